#pragma once
// One character of text in the locale's encoding, for locale_text.cpp; the host's side is in
// posix_locale_character.cpp (the C library's locale) and win32_locale_character.cpp (UTF-8
// whatever the C library's locale: the companion's arguments are made UTF-8 from the UTF-16
// command line, as the file-system seam's paths are).

#include <cstddef>
#include <cwchar>
#include <string_view>

namespace toposhift::console {

struct LocaleCharacter {
  std::size_t length = 0;  // its bytes; 0 when the bytes at `at` are no character at all
  char32_t character = 0;
};

LocaleCharacter localeCharacterAt(std::string_view text, std::size_t at, std::mbstate_t& state);

// Whether the character is shown as it is, or escaped as a control.
bool isPrintableCharacter(char32_t character);

}  // namespace toposhift::console
