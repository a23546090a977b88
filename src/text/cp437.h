#pragma once
// The DOS code page 437, in which names are stored: the character each byte shows (on the screen,
// in a report, in a host path formed from a typed one), which byte a typed character is, and the
// UTF-8 form of a character. Below both the console and the file layer, which both need it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace toposhift::text {

// The character shown for each byte. Bytes below 32 and 127 are the code page's glyphs, never
// control codes; byte 0 shows as a blank.
const std::array<char32_t, 256>& cp437Glyphs();
inline char32_t cp437Glyph(std::uint8_t byte) { return cp437Glyphs()[byte]; }

// The byte that stands for a typed character, or nothing when the code page lacks it.
// A blank is byte 32, never byte 0.
std::optional<std::uint8_t> cp437Byte(char32_t character);

// Appends the UTF-8 form of one code point (a value that is no code point becomes U+FFFD).
void appendUtf8(std::string& out, char32_t character);

}  // namespace toposhift::text
