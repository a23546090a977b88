#pragma once
// Turns what the terminal library reports for one key press into the system's key text.
// Pure and total: every status and value gives an answer, so it can be fed anything.

#include <cstdint>

#include "console/console.h"

namespace toposhift::console {

enum class KeyKind : std::uint8_t {
  Key,      // a key press: see text
  Nothing,  // no key, or a key the system has no text for; dropped silently
  Refused,  // a typed character the code page lacks; answered with a beep
  Resize,   // the terminal changed size; the screen is painted again
};

struct DecodedKey {
  KeyKind kind = KeyKind::Nothing;
  KeyText text;
};

// The status and value of one wide-character read of the terminal library: a character when
// the status is its OK, a key code when it is its KEY_CODE_YES, nothing otherwise.
DecodedKey decodeKey(int status, std::uint32_t value);

}  // namespace toposhift::console
