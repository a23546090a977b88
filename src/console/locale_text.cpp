/*
 * Walks a text one decoded character at a time, either to rebuild it with unprintable parts
 * escaped or to map it to code page 437 bytes. Both walks carry one conversion state from
 * character to character. Where nothing decodes, the first escapes a single byte and goes on,
 * while the second gives up and has the first describe the offending bytes.
 */
#include "console/locale_text.h"

#include <cstdio>
#include <cwchar>

#include "text/cp437.h"
#include "console/locale_character.h"

namespace toposhift::console {
namespace {

void appendEscaped(std::string& out, unsigned char byte) {
  // Backslash, x, two hex digits and the closing NUL fill this exactly: byte 0x1B gives \x1B.
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  out += escaped;
}

}  // namespace

std::string shownLocaleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::mbstate_t state{};
  for (std::size_t at = 0; at < text.size();) {
    const LocaleCharacter decoded = localeCharacterAt(text, at, state);
    // A length of 0 would never advance the loop, so one byte is taken.
    if (decoded.length == 0) {
      appendEscaped(out, static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    if (isPrintableCharacter(decoded.character)) {
      out.append(text.substr(at, decoded.length));
    } else {
      for (std::size_t i = 0; i < decoded.length; ++i) {
        appendEscaped(out, static_cast<unsigned char>(text[at + i]));
      }
    }
    at += decoded.length;
  }
  return out;
}

// The refusal is written only on failure; bytes already converted are then dropped.
std::optional<std::string> cp437FromLocale(std::string_view text, Cp437Refusal* refusal) {
  std::string bytes;
  bytes.reserve(text.size());
  std::mbstate_t state{};
  for (std::size_t at = 0; at < text.size();) {
    const LocaleCharacter decoded = localeCharacterAt(text, at, state);
    const std::size_t length = decoded.length == 0 ? 1 : decoded.length;
    const std::optional<std::uint8_t> byte =
        decoded.length == 0 ? std::nullopt : text::cp437Byte(decoded.character);
    // Byte 0 ends a stored name, so no character may become it.
    if (!byte || *byte == 0) {
      if (refusal != nullptr) {
        refusal->character = shownLocaleText(text.substr(at, length));
        refusal->invalid = decoded.length == 0;
      }
      return std::nullopt;
    }
    bytes.push_back(static_cast<char>(*byte));
    at += length;
  }
  return bytes;
}

}  // namespace toposhift::console
