/*
 * Turns stored bytes, host paths and counts into the text of a report, a CSV field or an HTML
 * page. The functions keep nothing between calls; only a TextWriter carries state, the flag that
 * says whether its last line was blank. Padding and wrapping measure columns with textWidth, so
 * they need text that is already UTF-8, such as shownText returns. Wrapped text goes through
 * wrapText and then line by line through line(), which keeps that flag right for a later gap().
 */
#include "companion/report_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "text/cp437.h"
#include "console/locale_text.h"

namespace toposhift::companion {

std::string shownText(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  appendShownText(out, cp437);
  return out;
}

void appendShownText(std::string& out, std::string_view cp437) {
  for (const char c : cp437) {
    // Where char is signed, a byte from 128 up would be negative and take the escape branch below.
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 32 && byte < 127) {
      out.push_back(c);  // ASCII is its own glyph
    } else if (byte < 32 || byte == 127) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      text::appendUtf8(out, text::cp437Glyph(byte));
    }
  }
}

std::string shownName(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown = "\"";
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    // A stored backslash comes out as \x5C, so a backslash in the result always begins an escape.
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
      shown.push_back(c);
    } else {
      shown += "\\x";
      shown.push_back(kHex[byte >> 4]);
      shown.push_back(kHex[byte & 0x0F]);
    }
  }
  shown.push_back('"');
  return shown;
}

std::string shownPath(std::string_view path) { return console::shownLocaleText(path); }

bool needsFormulaGuard(std::string_view text) {
  return !text.empty() &&
         std::string_view("=+-@\t\r'").find(text.front()) != std::string_view::npos;
}

void appendCsvField(std::string& out, std::string_view text) {
  // Must accept exactly the fields that csvField would return unchanged: a character added to one
  // test belongs in the other.
  const bool plain =
      !needsFormulaGuard(text) && std::none_of(text.begin(), text.end(), [](char c) {
        return c == ',' || c == '"' || c == '\r' || c == '\n';
      });
  if (plain) {
    out.append(text);
  } else {
    out += csvField(text);
  }
}

std::string csvField(std::string_view text) {
  // The guard goes on before the quoting, so it ends up inside the quotes: =A,B becomes "'=A,B".
  std::string field = needsFormulaGuard(text) ? "'" + std::string(text) : std::string(text);
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string out = "\"";
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string_view csvFieldText(std::string_view unquoted) {
  // The apostrophe goes only when the rest would itself need a guard: '=1 gives =1, while 'tis
  // stays whole.
  if (unquoted.size() >= 2 && unquoted.front() == '\'' && needsFormulaGuard(unquoted.substr(1))) {
    unquoted.remove_prefix(1);
  }
  return unquoted;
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

std::size_t textWidth(std::string_view utf8) {
  std::size_t width = 0;
  for (const char c : utf8) {
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so the two bytes C3 A9 make one column.
    if ((static_cast<std::uint8_t>(c) & 0xC0) != 0x80) ++width;
  }
  return width;
}

std::string padRight(std::string_view utf8, std::size_t width) {
  std::string out(utf8);
  const std::size_t has = textWidth(utf8);
  // A text already too wide is returned uncut; the test also keeps the unsigned subtraction from
  // wrapping round.
  if (has < width) out.append(width - has, ' ');
  return out;
}

std::string padLeft(std::string_view utf8, std::size_t width) {
  const std::size_t has = textWidth(utf8);
  std::string out = has < width ? std::string(width - has, ' ') : std::string();
  out.append(utf8);
  return out;
}

namespace {

// The bytes of the first `columns` characters of a UTF-8 text.
std::size_t bytesOfColumns(std::string_view utf8, std::size_t columns) {
  std::size_t at = 0;
  std::size_t seen = 0;
  while (at < utf8.size()) {
    if ((static_cast<std::uint8_t>(utf8[at]) & 0xC0) != 0x80) {
      // Stops at the lead byte of the next character, so the continuation bytes of the last one
      // wanted are included.
      if (seen == columns) break;
      ++seen;
    }
    ++at;
  }
  return at;
}

}  // namespace

std::vector<std::string> wrapText(std::string_view utf8, std::size_t width, std::string_view first,
                                  std::string_view next) {
  std::vector<std::string> lines;
  std::string line(first);
  std::size_t lineStart = line.size();  // where the text begins after the indent
  std::size_t used = textWidth(first);
  const auto startNext = [&] {
    lines.push_back(line);
    line.assign(next);
    lineStart = line.size();
    used = textWidth(next);
  };
  std::size_t at = 0;
  while (at < utf8.size()) {
    while (at < utf8.size() && utf8[at] == ' ') ++at;
    if (at >= utf8.size()) break;
    std::size_t end = utf8.find(' ', at);
    if (end == std::string_view::npos) end = utf8.size();
    std::string_view word = utf8.substr(at, end - at);
    at = end;
    while (!word.empty()) {
      const std::size_t wordWidth = textWidth(word);
      // The extra column is the blank between two words.
      const std::size_t needed = (line.size() > lineStart ? 1 : 0) + wordWidth;
      if (used + needed <= width) {
        if (line.size() > lineStart) line.push_back(' ');
        line.append(word);
        used += needed;
        word = {};
      } else if (line.size() > lineStart) {
        // The word is not used up here; the loop tries it again on the fresh line.
        startNext();
      } else {
        // At least one column, even when the indent fills the width, so that the loop always
        // advances. With width 10 and indents of 2, a word of 20 characters is cut into 8, 8 and
        // 4.
        const std::size_t room = width > used ? width - used : 1;
        const std::size_t cut = bytesOfColumns(word, room);
        line.append(word.substr(0, cut));
        word.remove_prefix(cut);
        startNext();
      }
    }
  }
  // A line holding only its indent is dropped, unless it is the sole one: an empty text gives one
  // line, `first`.
  if (line.size() > lineStart || lines.empty()) lines.push_back(line);
  return lines;
}

std::string countText(std::int64_t count) { return std::to_string(count); }

std::string countText(std::int64_t count, std::string_view one, std::string_view many) {
  return countText(count) + " " + std::string(count == 1 ? one : many);
}

void TextWriter::line(std::string_view text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.put('\n');
  lastBlank = text.empty();
}

void TextWriter::gap() {
  // The flag starts true, so a gap asked for before any line writes nothing.
  if (!lastBlank) line();
}

void TextWriter::wrapped(std::string_view text, std::string_view first, std::string_view next) {
  for (const std::string& piece : wrapText(text, kReportWidth, first, next)) line(piece);
}

}  // namespace toposhift::companion
