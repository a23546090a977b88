#include "console/locale_text.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "console/cp437.h"

namespace toposhift::console {
namespace {

void appendEscaped(std::string& out, unsigned char byte) {
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  out += escaped;
}

// One character of the text at `at`: its length in bytes (0 when the bytes there are no
// character of the locale's encoding) and its value.
struct Decoded {
  std::size_t length = 0;
  char32_t character = 0;
};

#ifdef _WIN32
// On Windows the text is UTF-8 whatever the C library's locale: the companion makes its
// arguments UTF-8 from the UTF-16 command line, and the seam's paths are UTF-8.
Decoded decodeAt(std::string_view text, std::size_t at, std::mbstate_t&) {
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
bool isPrintable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  if (c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029) return false;
  if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return false;
  if (c == 0xFFFE || c == 0xFFFF) return false;
  return c < 0xE0000;  // beyond: the tag characters and the private planes
}
#else
Decoded decodeAt(std::string_view text, std::size_t at, std::mbstate_t& state) {
  Decoded decoded;
  wchar_t wide = 0;
  const std::size_t got = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
  decoded.character = static_cast<char32_t>(wide);
  if (got == static_cast<std::size_t>(-1) || got == static_cast<std::size_t>(-2)) {
    state = std::mbstate_t{};
    return Decoded{};
  }
  // A NUL byte decodes with the length 0; it is one byte long.
  decoded.length = got == 0 ? 1 : got;
  return decoded;
}

bool isPrintable(char32_t c) { return std::iswprint(static_cast<std::wint_t>(c)) != 0; }
#endif

}  // namespace

std::string shownLocaleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::mbstate_t state{};
  for (std::size_t at = 0; at < text.size();) {
    const Decoded decoded = decodeAt(text, at, state);
    if (decoded.length == 0) {
      appendEscaped(out, static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    if (isPrintable(decoded.character)) {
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

std::optional<std::string> cp437FromLocale(std::string_view text, Cp437Refusal* refusal) {
  std::string bytes;
  bytes.reserve(text.size());
  std::mbstate_t state{};
  for (std::size_t at = 0; at < text.size();) {
    const Decoded decoded = decodeAt(text, at, state);
    const std::size_t length = decoded.length == 0 ? 1 : decoded.length;
    const std::optional<std::uint8_t> byte =
        decoded.length == 0 ? std::nullopt : cp437Byte(decoded.character);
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
