#include "console/pc_keys.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "text/cp437.h"

namespace toposhift::console {

namespace {

constexpr unsigned char kEscByte = 0x1B;

struct ScanCodes {
  std::uint8_t plain, shift, ctrl, alt;
};

// What the PC keyboard gives for each key alone and with a modifier, in the order of PcKey; where
// it gives nothing of its own with Shift, the plain key's code stands.
// clang-format off
constexpr std::array<ScanCodes, 24> kScanCodes = {{
    {72, 72, 141, 152}, {80, 80, 145, 160}, {75, 75, 115, 155}, {77, 77, 116, 157},  // arrows
    {71, 71, 119, 151}, {79, 79, 117, 159}, {73, 73, 132, 153}, {81, 81, 118, 161},  // Home..PgDn
    {82, 82, 146, 162}, {83, 83, 147, 163}, {76, 76, 143, 76},                       // Ins Del 5
    {59, 84, 94, 104}, {60, 85, 95, 105}, {61, 86, 96, 106}, {62, 87, 97, 107},      // F1..F4
    {63, 88, 98, 108}, {64, 89, 99, 109}, {65, 90, 100, 110}, {66, 91, 101, 111},    // F5..F8
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
    {15, 15, 148, 165},                                                              // Tab
}};
// clang-format on

DecodedKey keyOf(KeyText text) { return {KeyKind::Key, std::move(text), 0}; }
DecodedKey byteKey(std::uint8_t byte) { return keyOf(KeyText(1, static_cast<char>(byte))); }

// The PC scan code of the key that gives an ASCII character on a US keyboard, Shift or not.
std::uint8_t altScanOfCharacter(unsigned char c) {
  static constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr std::uint8_t kRowStart[] = {16, 30, 44};
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
  for (std::size_t r = 0; r < 3; ++r) {
    const std::size_t i = kRows[r].find(static_cast<char>(c));
    if (i != std::string_view::npos) return static_cast<std::uint8_t>(kRowStart[r] + i);
  }
  // The digit row (Alt+1..Alt+0 are 120..129), shifted or not, then the other keys.
  static constexpr std::string_view kDigits = "1234567890";
  static constexpr std::string_view kShiftedDigits = "!@#$%^&*()";
  if (std::size_t i = kDigits.find(static_cast<char>(c)); i != std::string_view::npos) {
    return static_cast<std::uint8_t>(120 + i);
  }
  if (std::size_t i = kShiftedDigits.find(static_cast<char>(c)); i != std::string_view::npos) {
    return static_cast<std::uint8_t>(120 + i);
  }
  switch (c) {
    case '-': case '_': return 130;
    case '=': case '+': return 131;
    case '[': case '{': return 26;
    case ']': case '}': return 27;
    case ';': case ':': return 39;
    case '\'': case '"': return 40;
    case '`': case '~': return 41;
    case '\\': case '|': return 43;
    case ',': case '<': return 51;
    case '.': case '>': return 52;
    case '/': case '?': return 53;
    case ' ': return 57;
    default: return kScanNone;
  }
}

}  // namespace

PcKey functionKey(int number) {
  return static_cast<PcKey>(static_cast<int>(PcKey::F1) + number - 1);
}

KeyText pcKeyText(PcKey key, KeyModifiers held) {
  const ScanCodes& codes = kScanCodes[static_cast<std::size_t>(key)];
  if (held.alt) return scanKey(codes.alt);
  if (held.ctrl) return scanKey(codes.ctrl);
  if (held.shift) return scanKey(codes.shift);
  return scanKey(codes.plain);
}

KeyText withAlt(const KeyText& key) {
  if (key.size() == 2) {
    const auto code = static_cast<std::uint8_t>(key[1]);
    for (const ScanCodes& codes : kScanCodes) {
      if (codes.plain == code) return scanKey(codes.alt);
    }
    return key;
  }
  const auto c = static_cast<unsigned char>(key[0]);
  switch (c) {
    case kEscByte: return scanKey(1);
    case static_cast<unsigned char>(kBackspace): return scanKey(14);
    case static_cast<unsigned char>(kEnter): return scanKey(28);
    case static_cast<unsigned char>(kTab): return scanKey(165);
    default: break;
  }
  if (c >= 1 && c <= 26) {
    return scanKey(altScanOfCharacter(static_cast<unsigned char>('a' + c - 1)));
  }
  if (c < 127) return scanKey(altScanOfCharacter(c));
  return scanKey(kScanNone);  // a letter beyond ASCII has no key of its own on the PC
}

DecodedKey characterKey(char32_t character) {
  switch (character) {
    case '\r': case '\n': return byteKey(static_cast<std::uint8_t>(kEnter));
    case 8: case 127: return byteKey(static_cast<std::uint8_t>(kBackspace));
    case 0: return {};  // Ctrl+@ has no key text of its own
    default: break;
  }
  if (character < 0x20) return byteKey(static_cast<std::uint8_t>(character));  // Tab, Esc, ...
  if (character < 0x7F) return byteKey(static_cast<std::uint8_t>(character));
  if (character > 0x10FFFF) return {KeyKind::Refused, {}, 0};
  const std::optional<std::uint8_t> byte = text::cp437Byte(character);
  if (!byte || *byte < 0x20) return {KeyKind::Refused, {}, 0};
  return byteKey(*byte);
}

}  // namespace toposhift::console
