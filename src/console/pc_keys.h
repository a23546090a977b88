#pragma once
// The key texts of the PC keyboard, one table for every console backend: the terminal's byte
// decoder (key_decode.h) and the Windows console's virtual-key decoder (virtual_keys.h) both
// turn what they read into a key and its modifiers and ask here for its text, so the same key
// gives the same text on every host.
//
// Keys without a character give byte 0 and the PC's scan code; with Shift, Ctrl or Alt the code
// the PC keyboard gives for that combination (Ctrl+Left 115, Alt+X 45, Shift+F1 84), or the plain
// key's where it has none of its own (Shift+Left is Left); Alt comes before Ctrl and Ctrl before
// Shift. A key the PC has no code for gives byte 0 twice (kScanNone). A typed character is its
// code page 437 byte, or refused with a beep.

#include <cstdint>

#include "console/console.h"
#include "console/key_decode.h"

namespace toposhift::console {

// The keys without a character. Begin is the keypad's 5 without NumLock; Tab stands here for Tab
// held with a modifier (Shift+Tab 15), since Tab alone is the character 9.
enum class PcKey : std::uint8_t {
  Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del, Begin,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, Tab,
};

struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// F1 to F12 by number.
PcKey functionKey(int number);

// The key's text with the modifiers held.
KeyText pcKeyText(PcKey key, KeyModifiers held);

// A key pressed with Alt: Alt+Esc 1, Alt+Backspace 14, Alt+Enter 28, Alt+Tab 165; a character of
// the US keyboard gives the code of its key, shifted or not (Alt+x and Alt+X 45, Alt+1 and Alt+!
// 120, Alt+, 51); a control letter is Alt with its letter; a key without a character its Alt
// code. Anything else (a letter beyond ASCII) is a key without a character and without a code.
KeyText withAlt(const KeyText& key);

// A typed character (a code point) as a key: CR and LF are Enter, BS and DEL Backspace, the other
// control characters their own bytes, NUL no key at all; everything else its code page 437 byte,
// refused when the code page lacks it or keeps its byte for a control key (a symbol such as the
// smiley that shows byte 1 would be taken as that key). The length is left 0 for the caller.
DecodedKey characterKey(char32_t character);

}  // namespace toposhift::console
