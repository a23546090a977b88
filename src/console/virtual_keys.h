#pragma once
// Turns one key event of a Windows console (virtual-key code, character, modifier state) into the
// system's key text. Pure, with the Windows numbers spelled out here, so the rules are tested on
// every host.
//
// Keys with a character give its code page 437 byte; a character the code page lacks, or one
// whose byte stands for a control key, is refused with a beep. Keys without one give byte 0 and
// the PC keyboard's code, also with Shift, Ctrl or Alt (Ctrl+Left 115, Alt+F4 107, Alt+X 45);
// Shift leaves the cursor keys as they are, as on the PC. A key held with Ctrl or Alt that has
// neither a character nor a code of its own (Ctrl+1, Alt+comma) is still one key without a
// character: byte 0 and kScanUnnamed. Modifier keys alone, dead keys and the keypad digits of an
// Alt+number entry give nothing.

#include <cstdint>

#include "console/key_decode.h"

namespace toposhift::console {

// The code of a key without a character that the PC keyboard has no code for.
inline constexpr std::uint8_t kScanUnnamed = 0;

// The bits of a key event's modifier state, as the Windows console sets them.
enum ControlKeyBit : std::uint32_t {
  kRightAltPressed = 0x0001,
  kLeftAltPressed = 0x0002,
  kRightCtrlPressed = 0x0004,
  kLeftCtrlPressed = 0x0008,
  kShiftPressed = 0x0010,
  kNumLockOn = 0x0020,
  kEnhancedKey = 0x0100,  // the grey cursor keys, not the numeric keypad's
};

// One key event as the Windows console reports it.
struct ConsoleKeyEvent {
  bool keyDown = true;
  std::uint16_t virtualKey = 0;
  char16_t character = 0;  // one UTF-16 unit; 0 when the key gives none
  std::uint32_t controlKeys = 0;
};

DecodedKey decodeConsoleKey(const ConsoleKeyEvent& event);

}  // namespace toposhift::console
