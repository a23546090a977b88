#pragma once
// Turns the bytes a terminal sends into the system's key texts, one key press at a time.
// Pure and total over bytes: any input gives an answer, so a table or a fuzzer can drive it.
//
// An escape sequence is always one key, whether the terminal's description names it or not:
// CSI (Esc [) and SS3 (Esc O) forms with their parameters and intermediates, the Linux console's
// Esc [ [ letter, and Esc followed at once by a character or a sequence as Alt with that key.
// Keys without a character give byte 0 and the PC's scan code; with Shift, Ctrl or Alt they give
// the scan code the PC keyboard gives for that combination (Ctrl+Left 115, Alt+X 45, Shift+F1
// 84), or the plain key's where it has none of its own (Shift+Left is Left), and a key the PC
// keyboard has no code for at all gives byte 0 twice: the table of pc_keys.h, which the Windows
// console's decoder shares. Characters are read in the encoding of the current LC_CTYPE locale
// and stored as their code page 437 bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace toposhift::console {

enum class KeyKind : std::uint8_t {
  Key,         // a key press: see text
  Nothing,     // bytes that stand for no key (a NUL); dropped silently
  Refused,     // bytes that are no character of the encoding, or a character that the code page
               // lacks or keeps for a control byte; answered with a beep
  Incomplete,  // the start of a longer key: the rest may still come
};

struct DecodedKey {
  KeyKind kind = KeyKind::Nothing;
  KeyText text;
  std::size_t length = 0;  // the input bytes this answer takes; 0 only when Incomplete or empty
};

// Byte 0 twice: a key without a character that the PC keyboard has no scan code for.
inline constexpr std::uint8_t kScanNone = 0;

// A key sequence that the terminal's description names, taken before the general forms.
struct KnownSequence {
  std::string bytes;  // begins with Esc
  KeyText key;
};
using KnownSequences = std::vector<KnownSequence>;

// The key at the start of input. With moreMayCome, input that is the start of a longer key is
// Incomplete; without it (the escape delay has passed), it is decoded as it stands: a lone Esc is
// Esc, a cut sequence one key without a character, a cut character refused.
DecodedKey decodeKey(std::string_view input, const KnownSequences& known, bool moreMayCome);

}  // namespace toposhift::console
