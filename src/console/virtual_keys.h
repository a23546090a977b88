#pragma once
// Turns one key event of a Windows console (virtual-key code, character, modifier state) into the
// system's key text. Pure, with the Windows numbers spelled out here, so the rules are tested on
// every host.
//
// The texts are those of pc_keys.h, the table the terminal's decoder uses too: the key and the
// modifiers held are read off the event, and the same key gives the same text on both hosts.
// Keys with a character give its code page 437 byte; a character the code page lacks, or one
// whose byte stands for a control key, is refused with a beep. Keys without one give byte 0 and
// the PC keyboard's code (Ctrl+Left 115, Alt+F4 107, Alt+X 45); Alt with a key follows the US
// keyboard, by the character the key types or, where the console reports none, by the key. A key
// held with Ctrl or Alt that has neither a character nor a code of its own (Ctrl+1, Alt+F13) is
// still one key without a character: byte 0 twice (kScanNone). Ctrl+2 and Ctrl+Space, which a
// terminal sends as NUL, give nothing, as there. Modifier keys alone, dead keys and the keypad
// digits of an Alt+number entry give nothing.

#include <cstdint>

#include "console/key_decode.h"

namespace toposhift::console {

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
