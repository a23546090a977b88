#include "console/virtual_keys.h"

#include <array>
#include <optional>
#include <utility>

#include "console/cp437.h"

namespace toposhift::console {

namespace {

// Windows virtual-key codes.
enum VirtualKey : std::uint16_t {
  kVkBack = 0x08,
  kVkTab = 0x09,
  kVkClear = 0x0C,
  kVkReturn = 0x0D,
  kVkShift = 0x10,
  kVkControl = 0x11,
  kVkMenu = 0x12,  // Alt
  kVkPause = 0x13,
  kVkCapital = 0x14,
  kVkEscape = 0x1B,
  kVkPrior = 0x21,
  kVkNext = 0x22,
  kVkEnd = 0x23,
  kVkHome = 0x24,
  kVkLeft = 0x25,
  kVkUp = 0x26,
  kVkRight = 0x27,
  kVkDown = 0x28,
  kVkInsert = 0x2D,
  kVkDelete = 0x2E,
  kVkDigit0 = 0x30,
  kVkDigit9 = 0x39,
  kVkLetterA = 0x41,
  kVkLetterZ = 0x5A,
  kVkLeftWindows = 0x5B,
  kVkApps = 0x5D,
  kVkNumpad0 = 0x60,
  kVkNumpad9 = 0x69,
  kVkF1 = 0x70,
  kVkF12 = 0x7B,
  kVkNumLock = 0x90,
  kVkScroll = 0x91,
  kVkLeftShift = 0xA0,
  kVkRightMenu = 0xA5,
  kVkOemPlus = 0xBB,
  kVkOemMinus = 0xBD,
};

enum Modifier : std::uint8_t { kPlain, kShift, kCtrl, kAlt };

// A key without a character and its PC keyboard codes: alone, with Shift, Ctrl and Alt.
struct NamedKey {
  std::uint16_t virtualKey;
  std::array<std::uint8_t, 4> codes;
};

constexpr NamedKey kNamedKeys[] = {
    {kVkHome, {71, 71, 119, 151}},   {kVkUp, {72, 72, 141, 152}},
    {kVkPrior, {73, 73, 132, 153}},  {kVkLeft, {75, 75, 115, 155}},
    {kVkRight, {77, 77, 116, 157}},  {kVkEnd, {79, 79, 117, 159}},
    {kVkDown, {80, 80, 145, 160}},   {kVkNext, {81, 81, 118, 161}},
    {kVkInsert, {82, 82, 146, 162}}, {kVkDelete, {83, 83, 147, 163}},
    {kVkF1 + 10, {133, 135, 137, 139}}, {kVkF12, {134, 136, 138, 140}},
};

// The PC keyboard's scan codes of the letters A to Z, which Alt+letter gives.
constexpr std::array<std::uint8_t, 26> kLetterScanCodes = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

DecodedKey key(KeyText text) { return {KeyKind::Key, std::move(text)}; }
DecodedKey byteKey(std::uint8_t byte) { return key(KeyText(1, static_cast<char>(byte))); }
DecodedKey unnamedKey() { return key(scanKey(kScanUnnamed)); }

bool isModifierKey(std::uint16_t vk) {
  return vk == kVkShift || vk == kVkControl || vk == kVkMenu || vk == kVkPause ||
         vk == kVkCapital || vk == kVkNumLock || vk == kVkScroll ||
         (vk >= kVkLeftWindows && vk <= kVkApps) || (vk >= kVkLeftShift && vk <= kVkRightMenu);
}

// A key of the numeric keypad, which Alt+number entry types on.
bool isKeypadKey(const ConsoleKeyEvent& e) {
  const std::uint16_t vk = e.virtualKey;
  if (vk >= kVkNumpad0 && vk <= kVkNumpad9) return true;
  if ((e.controlKeys & kEnhancedKey) != 0) return false;
  return vk == kVkClear || (vk >= kVkPrior && vk <= kVkDown) || vk == kVkInsert ||
         vk == kVkDelete;
}

std::optional<std::uint8_t> namedKeyCode(std::uint16_t vk, Modifier modifier) {
  if (vk >= kVkF1 && vk < kVkF1 + 10) {
    const auto index = static_cast<std::uint8_t>(vk - kVkF1);
    constexpr std::array<std::uint8_t, 4> kFirst = {59, 84, 94, 104};
    return static_cast<std::uint8_t>(kFirst[modifier] + index);
  }
  for (const NamedKey& named : kNamedKeys) {
    if (named.virtualKey == vk) return named.codes[modifier];
  }
  return std::nullopt;
}

// The code Alt gives with a key that has a character of its own.
std::optional<std::uint8_t> altKeyCode(std::uint16_t vk) {
  if (vk >= kVkLetterA && vk <= kVkLetterZ) return kLetterScanCodes[vk - kVkLetterA];
  if (vk >= kVkDigit0 + 1 && vk <= kVkDigit9) return static_cast<std::uint8_t>(120 + vk - 0x31);
  switch (vk) {
    case kVkDigit0: return 129;
    case kVkOemMinus: return 130;
    case kVkOemPlus: return 131;
    case kVkReturn: return 28;
    case kVkBack: return 14;
    case kVkEscape: return 1;
    default: return std::nullopt;
  }
}

// A character the key typed: Enter, Backspace and the control keys as their bytes, everything
// else as its code page 437 byte when it has one that is no control key's.
DecodedKey typedCharacter(char16_t c) {
  switch (c) {
    case 0: return {};
    case '\r': case '\n': return byteKey(static_cast<std::uint8_t>(kEnter));
    case 8: case 127: return byteKey(static_cast<std::uint8_t>(kBackspace));
    default: break;
  }
  if (c < 32) return byteKey(static_cast<std::uint8_t>(c));
  // A character beyond the first plane comes in two halves; it is refused once, at the first.
  if (c >= 0xD800 && c <= 0xDBFF) return {KeyKind::Refused, {}};
  if (c >= 0xDC00 && c <= 0xDFFF) return {};
  const std::optional<std::uint8_t> byte = cp437Byte(static_cast<char32_t>(c));
  if (!byte || *byte < 32) return {KeyKind::Refused, {}};
  return byteKey(*byte);
}

}  // namespace

DecodedKey decodeConsoleKey(const ConsoleKeyEvent& e) {
  const bool shift = (e.controlKeys & kShiftPressed) != 0;
  const bool ctrl = (e.controlKeys & (kLeftCtrlPressed | kRightCtrlPressed)) != 0;
  const bool alt = (e.controlKeys & (kLeftAltPressed | kRightAltPressed)) != 0;
  if (!e.keyDown) {
    // An Alt+number entry, and text pasted as one, gives its character as Alt is let go.
    if (e.virtualKey == kVkMenu && e.character != 0) return typedCharacter(e.character);
    return {};
  }
  if (isModifierKey(e.virtualKey)) return {};
  // Ctrl and Alt together are AltGr where the key gives a character; otherwise Alt counts.
  const Modifier modifier = alt ? kAlt : ctrl ? kCtrl : shift ? kShift : kPlain;
  const bool altAlone = alt && !ctrl;
  if (altAlone && isKeypadKey(e)) return {};  // the digits of an Alt+number entry

  if (std::optional<std::uint8_t> code = namedKeyCode(e.virtualKey, modifier)) {
    return key(scanKey(*code));
  }
  if (e.virtualKey == kVkTab) {
    constexpr std::array<std::uint8_t, 4> kTabCodes = {0, 15, 148, 165};
    if (modifier == kPlain) return byteKey(static_cast<std::uint8_t>(kTab));
    return key(scanKey(kTabCodes[modifier]));
  }
  if (altAlone) {
    const std::optional<std::uint8_t> code = altKeyCode(e.virtualKey);
    return key(scanKey(code ? *code : kScanUnnamed));
  }
  if (e.character != 0) return typedCharacter(e.character);
  if (ctrl || alt) return unnamedKey();
  return {};  // a dead key, a media key: nothing to give
}

}  // namespace toposhift::console
