// The two key decoders agree: a key pressed with the same modifiers gives the same key text
// whether it comes from a terminal as bytes (key_decode.h) or from the Windows console as a key
// event (virtual_keys.h). Run on both hosts; no locale is needed, the characters are ASCII.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/key_decode.h"
#include "console/pc_keys.h"
#include "console/virtual_keys.h"

namespace toposhift::console {
namespace {

constexpr std::uint32_t kShift = 0x10, kLeftCtrl = 0x08, kLeftAlt = 0x02, kEnhanced = 0x100;

// A key without a character: its virtual-key code and its xterm form, CSI 1 ; m <final> or
// CSI <number> ; m ~, where m is 1 plus Shift 1, Alt 2 and Ctrl 4.
struct NamedKey {
  const char* name;
  PcKey key;
  std::uint16_t virtualKey;
  bool enhanced;       // a grey key, not the keypad's
  const char* number;  // the CSI number, "1" for the letter forms
  char final;
};

const NamedKey kNamedKeys[] = {
    {"Up", PcKey::Up, 0x26, true, "1", 'A'},       {"Down", PcKey::Down, 0x28, true, "1", 'B'},
    {"Right", PcKey::Right, 0x27, true, "1", 'C'}, {"Left", PcKey::Left, 0x25, true, "1", 'D'},
    {"Home", PcKey::Home, 0x24, true, "1", 'H'},   {"End", PcKey::End, 0x23, true, "1", 'F'},
    {"KeypadFive", PcKey::Begin, 0x0C, false, "1", 'E'},
    {"PgUp", PcKey::PgUp, 0x21, true, "5", '~'},   {"PgDn", PcKey::PgDn, 0x22, true, "6", '~'},
    {"Ins", PcKey::Ins, 0x2D, true, "2", '~'},     {"Del", PcKey::Del, 0x2E, true, "3", '~'},
    {"F1", PcKey::F1, 0x70, false, "1", 'P'},      {"F2", PcKey::F2, 0x71, false, "1", 'Q'},
    {"F3", PcKey::F3, 0x72, false, "1", 'R'},      {"F4", PcKey::F4, 0x73, false, "1", 'S'},
    {"F5", PcKey::F5, 0x74, false, "15", '~'},     {"F6", PcKey::F6, 0x75, false, "17", '~'},
    {"F7", PcKey::F7, 0x76, false, "18", '~'},     {"F8", PcKey::F8, 0x77, false, "19", '~'},
    {"F9", PcKey::F9, 0x78, false, "20", '~'},     {"F10", PcKey::F10, 0x79, false, "21", '~'},
    {"F11", PcKey::F11, 0x7A, false, "23", '~'},   {"F12", PcKey::F12, 0x7B, false, "24", '~'},
};

KeyText fromTerminal(const std::string& bytes) {
  const DecodedKey d = decodeKey(bytes, {}, false);
  EXPECT_EQ(d.length, bytes.size()) << "the whole input is one key";
  return d.kind == KeyKind::Key ? d.text : "(kind " + std::to_string(int(d.kind)) + ")";
}

KeyText fromConsole(std::uint16_t vk, char16_t c, std::uint32_t modifiers) {
  const DecodedKey d = decodeConsoleKey({true, vk, c, modifiers});
  return d.kind == KeyKind::Key ? d.text : "(kind " + std::to_string(int(d.kind)) + ")";
}

std::string codes(const KeyText& text) {
  std::string out;
  for (char c : text) out += std::to_string(static_cast<unsigned char>(c)) + " ";
  return out;
}

TEST(KeyAgreement, EveryKeyWithoutACharacterUnderEveryModifier) {
  for (const NamedKey& k : kNamedKeys) {
    for (int bits = 0; bits < 8; ++bits) {
      const bool shift = (bits & 1) != 0, alt = (bits & 2) != 0, ctrl = (bits & 4) != 0;
      // Alt with a keypad key is the Alt+number entry of the Windows console: no key there.
      if (alt && !ctrl && k.key == PcKey::Begin) continue;
      const std::string sequence =
          std::string("\x1b[") + k.number + ";" + std::to_string(1 + bits) + k.final;
      const std::uint32_t held = (shift ? kShift : 0) | (alt ? kLeftAlt : 0) |
                                 (ctrl ? kLeftCtrl : 0) | (k.enhanced ? kEnhanced : 0);
      const KeyText expected = pcKeyText(k.key, {shift, ctrl, alt});
      SCOPED_TRACE(std::string(k.name) + " with modifier " + std::to_string(1 + bits));
      EXPECT_EQ(codes(fromTerminal(sequence)), codes(expected));
      EXPECT_EQ(codes(fromConsole(k.virtualKey, 0, held)), codes(expected));
    }
  }
}

TEST(KeyAgreement, ShiftTabWithTheOtherModifiers) {
  for (int bits = 0; bits < 8; bits += 2) {  // Shift is always held: back tab
    const bool alt = (bits & 2) != 0, ctrl = (bits & 4) != 0;
    const std::string sequence =
        bits == 0 ? std::string("\x1b[Z") : "\x1b[1;" + std::to_string(2 + bits) + "Z";
    const std::uint32_t held = kShift | (alt ? kLeftAlt : 0) | (ctrl ? kLeftCtrl : 0);
    SCOPED_TRACE(sequence.substr(1));
    EXPECT_EQ(codes(fromTerminal(sequence)), codes(fromConsole(0x09, u'\t', held)));
  }
  EXPECT_EQ(codes(fromTerminal("\x1b[Z")), codes(scanKey(15)));
}

// Esc followed by a character is Alt with that key; Windows reports Alt with the key and,
// mostly, its character. Where it reports none, the key's US character stands in.
TEST(KeyAgreement, AltWithEveryAsciiCharacterAndKey) {
  for (char c = 0x20; c < 0x7F; ++c) {
    SCOPED_TRACE(std::string("Alt+") + c);
    const KeyText viaTerminal = fromTerminal(std::string("\x1b") + c);
    EXPECT_EQ(codes(viaTerminal), codes(fromConsole(0, static_cast<char16_t>(c), kLeftAlt)));
    EXPECT_EQ(codes(viaTerminal), codes(withAlt(KeyText(1, c))));
  }
  struct UsKey {
    std::uint16_t virtualKey;
    char character;
  };
  std::vector<UsKey> keys = {{0x20, ' '},  {0xBA, ';'}, {0xBB, '='}, {0xBC, ','},
                             {0xBD, '-'},  {0xBE, '.'}, {0xBF, '/'}, {0xC0, '`'},
                             {0xDB, '['},  {0xDC, '\\'}, {0xDD, ']'}, {0xDE, '\''}};
  for (char c = 'a'; c <= 'z'; ++c) keys.push_back({static_cast<std::uint16_t>(c - 32), c});
  for (char c = '0'; c <= '9'; ++c) keys.push_back({static_cast<std::uint16_t>(c), c});
  for (const UsKey& k : keys) {
    SCOPED_TRACE(std::string("Alt+key of ") + k.character);
    EXPECT_EQ(codes(fromConsole(k.virtualKey, 0, kLeftAlt)),
              codes(fromTerminal(std::string("\x1b") + k.character)));
  }
}

TEST(KeyAgreement, ControlKeysAloneAndWithAlt) {
  struct ControlKey {
    const char* name;
    std::uint16_t virtualKey;
    char16_t character;
    std::uint32_t modifiers;  // besides Alt
    std::string bytes;        // what a terminal sends without Alt
  };
  std::vector<ControlKey> keys = {
      {"Enter", 0x0D, u'\r', 0, "\r"},
      {"Backspace", 0x08, 8, 0, "\x7f"},
      {"Tab", 0x09, u'\t', 0, "\t"},
  };
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char control = static_cast<char>(letter - 'A' + 1);
    keys.push_back({"Ctrl+letter", static_cast<std::uint16_t>(letter),
                    static_cast<char16_t>(control), kLeftCtrl, std::string(1, control)});
  }
  for (const ControlKey& k : keys) {
    SCOPED_TRACE(std::string(k.name) + " " + codes(k.bytes));
    EXPECT_EQ(codes(fromConsole(k.virtualKey, k.character, k.modifiers)),
              codes(fromTerminal(k.bytes)));
    EXPECT_EQ(codes(fromConsole(k.virtualKey, k.character, k.modifiers | kLeftAlt)),
              codes(fromTerminal("\x1b" + k.bytes)));
  }
  // Esc alone, once nothing followed it; Esc twice is Alt+Esc.
  EXPECT_EQ(codes(fromConsole(0x1B, 27, 0)), codes(fromTerminal("\x1b")));
  EXPECT_EQ(codes(fromConsole(0x1B, 27, kLeftAlt)), codes(fromTerminal("\x1b\x1b")));
}

// Ctrl+@ (Ctrl+2, Ctrl+Space) reaches a terminal program as NUL: no key, on both hosts.
TEST(KeyAgreement, CtrlAtIsNoKeyOnEither) {
  EXPECT_EQ(decodeKey(std::string(1, '\0'), {}, false).kind, KeyKind::Nothing);
  EXPECT_EQ(decodeConsoleKey({true, '2', 0, kLeftCtrl}).kind, KeyKind::Nothing);
  EXPECT_EQ(decodeConsoleKey({true, 0x20, u' ', kLeftCtrl}).kind, KeyKind::Nothing);
}

}  // namespace
}  // namespace toposhift::console
