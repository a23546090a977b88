#include "console/virtual_keys.h"

#include <optional>

#include "console/pc_keys.h"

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
  kVkSpace = 0x20,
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
  kVkOem1 = 0xBA,  // the keys of the US keyboard's ; = , - . / ` [ \ ] '
  kVkOemPlus = 0xBB,
  kVkOemComma = 0xBC,
  kVkOemMinus = 0xBD,
  kVkOemPeriod = 0xBE,
  kVkOem2 = 0xBF,
  kVkOem3 = 0xC0,
  kVkOem4 = 0xDB,
  kVkOem5 = 0xDC,
  kVkOem6 = 0xDD,
  kVkOem7 = 0xDE,
};

// The keys without a character by virtual-key code; Clear is the keypad's 5 without NumLock.
std::optional<PcKey> pcKeyOf(std::uint16_t vk) {
  if (vk >= kVkF1 && vk <= kVkF12) return functionKey(vk - kVkF1 + 1);
  switch (vk) {
    case kVkUp: return PcKey::Up;
    case kVkDown: return PcKey::Down;
    case kVkLeft: return PcKey::Left;
    case kVkRight: return PcKey::Right;
    case kVkHome: return PcKey::Home;
    case kVkEnd: return PcKey::End;
    case kVkPrior: return PcKey::PgUp;
    case kVkNext: return PcKey::PgDn;
    case kVkInsert: return PcKey::Ins;
    case kVkDelete: return PcKey::Del;
    case kVkClear: return PcKey::Begin;
    default: return std::nullopt;
  }
}

// The character a key types on a US keyboard, for Alt with a key that reports none: the Alt codes
// follow the US keyboard on every host.
std::optional<char32_t> usCharacterOf(std::uint16_t vk) {
  if (vk >= kVkLetterA && vk <= kVkLetterZ) return static_cast<char32_t>('a' + (vk - kVkLetterA));
  if (vk >= kVkDigit0 && vk <= kVkDigit9) return static_cast<char32_t>('0' + (vk - kVkDigit0));
  switch (vk) {
    case kVkSpace: return U' ';
    case kVkReturn: return U'\r';
    case kVkBack: return char32_t{8};
    case kVkEscape: return char32_t{27};
    case kVkOem1: return U';';
    case kVkOemPlus: return U'=';
    case kVkOemComma: return U',';
    case kVkOemMinus: return U'-';
    case kVkOemPeriod: return U'.';
    case kVkOem2: return U'/';
    case kVkOem3: return U'`';
    case kVkOem4: return U'[';
    case kVkOem5: return U'\\';
    case kVkOem6: return U']';
    case kVkOem7: return U'\'';
    default: return std::nullopt;
  }
}

DecodedKey unnamedKey() { return {KeyKind::Key, scanKey(kScanNone), 0}; }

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

// The character a key event carries. A character beyond the first plane comes in two halves; it
// is refused once, at the first.
DecodedKey typedCharacter(char16_t c) {
  if (c >= 0xD800 && c <= 0xDBFF) return {KeyKind::Refused, {}, 0};
  if (c >= 0xDC00 && c <= 0xDFFF) return {};
  return characterKey(c);
}

}  // namespace

DecodedKey decodeConsoleKey(const ConsoleKeyEvent& e) {
  KeyModifiers held;
  held.shift = (e.controlKeys & kShiftPressed) != 0;
  held.ctrl = (e.controlKeys & (kLeftCtrlPressed | kRightCtrlPressed)) != 0;
  held.alt = (e.controlKeys & (kLeftAltPressed | kRightAltPressed)) != 0;
  if (!e.keyDown) {
    // An Alt+number entry, and text pasted as one, gives its character as Alt is let go.
    if (e.virtualKey == kVkMenu && e.character != 0) return typedCharacter(e.character);
    return {};
  }
  if (isModifierKey(e.virtualKey)) return {};
  if (held.alt && !held.ctrl && isKeypadKey(e)) return {};  // the digits of an Alt+number entry

  if (std::optional<PcKey> key = pcKeyOf(e.virtualKey)) {
    return {KeyKind::Key, pcKeyText(*key, held), 0};
  }
  if (e.virtualKey == kVkTab && (held.shift || held.ctrl || held.alt)) {
    return {KeyKind::Key, pcKeyText(PcKey::Tab, held), 0};
  }
  // Ctrl and Alt together are AltGr where the key gives a printable character.
  const bool altGr = held.ctrl && held.alt && e.character >= 0x20 && e.character != 0x7F;
  if (held.alt && !altGr) {
    // Alt with the key's character, or the US keyboard's where the console reports none.
    DecodedKey base = e.character != 0 ? typedCharacter(e.character) : DecodedKey{};
    if (e.character == 0) {
      if (std::optional<char32_t> us = usCharacterOf(e.virtualKey)) base = characterKey(*us);
    }
    if (base.kind == KeyKind::Key) return {KeyKind::Key, withAlt(base.text), 0};
    if (base.kind == KeyKind::Refused) return base;
    return unnamedKey();
  }
  // A terminal sends Ctrl+2 and Ctrl+Space (Ctrl+@) as NUL, which is no key.
  if (held.ctrl && !held.alt && (e.virtualKey == kVkDigit0 + 2 || e.virtualKey == kVkSpace)) {
    return {};
  }
  if (e.character != 0) return typedCharacter(e.character);
  if (held.ctrl || held.alt) return unnamedKey();
  return {};  // a dead key, a media key: nothing to give
}

}  // namespace toposhift::console
