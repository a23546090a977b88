#include "console/key_decode.h"

#define NCURSES_NOMACROS
#include <curses.h>

#include <optional>
#include <utility>

#include "console/cp437.h"

namespace toposhift::console {

namespace {

DecodedKey key(KeyText text) { return {KeyKind::Key, std::move(text)}; }
DecodedKey byteKey(std::uint8_t byte) { return key(KeyText(1, static_cast<char>(byte))); }

constexpr std::uint8_t kScanShiftTab = 15;

std::optional<std::uint8_t> scanCodeOf(std::uint32_t code) {
  switch (code) {
    case KEY_UP: return kScanUp;
    case KEY_DOWN: return kScanDown;
    case KEY_LEFT: return kScanLeft;
    case KEY_RIGHT: return kScanRight;
    case KEY_HOME: case KEY_A1: return kScanHome;
    case KEY_END: case KEY_C1: return kScanEnd;
    case KEY_PPAGE: case KEY_A3: return kScanPgUp;
    case KEY_NPAGE: case KEY_C3: return kScanPgDn;
    case KEY_IC: return kScanIns;
    case KEY_DC: return kScanDel;
    case KEY_BTAB: return kScanShiftTab;
    default: break;
  }
  if (code >= static_cast<std::uint32_t>(KEY_F(1)) && code <= static_cast<std::uint32_t>(KEY_F(10))) {
    return static_cast<std::uint8_t>(kScanF1 + (code - static_cast<std::uint32_t>(KEY_F(1))));
  }
  if (code == static_cast<std::uint32_t>(KEY_F(11))) return kScanF11;
  if (code == static_cast<std::uint32_t>(KEY_F(12))) return kScanF12;
  return std::nullopt;
}

DecodedKey decodeCharacter(std::uint32_t c) {
  switch (c) {
    case '\r': case '\n': return byteKey(static_cast<std::uint8_t>(kEnter));
    case 8: case 127: return byteKey(static_cast<std::uint8_t>(kBackspace));
    case 0: return {};  // Ctrl+@ has no key text of its own
    default: break;
  }
  // Tab, Esc and the other control keys are their own bytes, as is plain ASCII.
  if (c < 127) return byteKey(static_cast<std::uint8_t>(c));
  if (c > 0x10FFFF) return {KeyKind::Refused, {}};
  std::optional<std::uint8_t> byte = cp437Byte(static_cast<char32_t>(c));
  if (!byte) return {KeyKind::Refused, {}};
  return byteKey(*byte);
}

DecodedKey decodeKeyCode(std::uint32_t code) {
  if (code == static_cast<std::uint32_t>(KEY_RESIZE)) return {KeyKind::Resize, {}};
  if (code == static_cast<std::uint32_t>(KEY_ENTER)) return byteKey(static_cast<std::uint8_t>(kEnter));
  if (code == static_cast<std::uint32_t>(KEY_BACKSPACE)) {
    return byteKey(static_cast<std::uint8_t>(kBackspace));
  }
  if (std::optional<std::uint8_t> scan = scanCodeOf(code)) return key(scanKey(*scan));
  return {};
}

}  // namespace

DecodedKey decodeKey(int status, std::uint32_t value) {
  if (status == OK) return decodeCharacter(value);
  if (status == KEY_CODE_YES) return decodeKeyCode(value);
  return {};
}

}  // namespace toposhift::console
