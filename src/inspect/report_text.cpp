/*
 * Turns database text into report text: readable UTF-8, a CSV field or HTML text. The three
 * functions share no state. The CSV and HTML ones pass bytes of 128 and above unchanged, so CP437
 * text needs shownText first.
 */
#include "inspect/report_text.h"

#include <cstdint>
#include <cstdio>

#include "console/cp437.h"

namespace toposhift::inspect {

std::string shownText(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char c : cp437) {
    // Where char is signed, bytes from 128 up would be negative, count as below 32 and be escaped.
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 32 || byte == 127) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      console::appendUtf8(out, console::cp437Glyph(byte));
    }
  }
  return out;
}

std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    // Doubles an inner quote: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string htmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c; break;
    }
  }
  return out;
}

}  // namespace toposhift::inspect
