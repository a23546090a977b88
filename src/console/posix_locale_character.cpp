// A character of the C library's LC_CTYPE locale.

#include <cwctype>

#include "console/locale_character.h"

namespace toposhift::console {

LocaleCharacter localeCharacterAt(std::string_view text, std::size_t at, std::mbstate_t& state) {
  wchar_t wide = 0;
  const std::size_t got = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
  if (got == static_cast<std::size_t>(-1) || got == static_cast<std::size_t>(-2)) {
    state = std::mbstate_t{};
    return {};
  }
  // A NUL byte decodes with the length 0; it is one byte long.
  return {got == 0 ? 1 : got, static_cast<char32_t>(wide)};
}

bool isPrintableCharacter(char32_t character) {
  return std::iswprint(static_cast<std::wint_t>(character)) != 0;
}

}  // namespace toposhift::console
