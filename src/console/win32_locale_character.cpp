// A character of UTF-8, read without the C library, whose Windows locales know no UTF-8.

#include "console/locale_character.h"

namespace toposhift::console {

LocaleCharacter localeCharacterAt(std::string_view text, std::size_t at, std::mbstate_t&) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, lead};
  // The lead byte gives the length; a longer form of a smaller value is no UTF-8.
  std::size_t length = 4;
  char32_t least = 0x10000;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
  } else if (lead < 0xF0 || lead > 0xF4) {
    return {};
  }
  if (text.size() - at < length) return {};
  char32_t c = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return {};
    c = (c << 6) | (byte(i) & 0x3Fu);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
  return {length, c};
}

// Printable unless a control character or one that changes how the text around it is shown
// (the bidirectional marks and embeddings, the line and paragraph separators): the C library's
// own classes on Windows know little beyond ASCII.
bool isPrintableCharacter(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  if (c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029) return false;
  if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return false;
  if (c == 0xFFFE || c == 0xFFFF) return false;
  return c < 0xE0000;  // beyond: the tag characters and the private planes
}

}  // namespace toposhift::console
