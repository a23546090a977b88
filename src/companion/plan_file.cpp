/*
 * Turns the bytes of a plan into records and refusals, and renders names, lines and odd bytes for
 * messages. readPlanFile settles the encoding and the separator, then parseRecords feeds the text
 * to libcsv byte by byte. The parser's callbacks, endField and endRecord, collect the result in
 * one Reading, which parseRecords also uses to track lines. The first record goes to checkHeader,
 * the later ones through recordOf into fixed columns. Faults are returned as PlanRefusal values
 * beside whatever was read before them.
 */
#include "companion/plan_file.h"

#include <csv.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "companion/report_text.h"

namespace toposhift::companion {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// No byte is a blank to the parser: RFC 4180 keeps every byte of a field.
int noBlanks(unsigned char) { return 0; }

struct RawRecord {
  int line = 0;
  std::vector<std::string> fields;
};

// What the parser's callbacks fill, and where in the text it is.
struct Reading {
  std::vector<RawRecord> records;
  std::vector<std::string> fields;
  // The line of the byte being parsed. It moves on after that byte is handled, so a line end still
  // belongs to the line it closes.
  int line = 1;
  int recordLine = 1;
  int fieldLine = 1;
  bool recordPending = true;  // the next byte that is no line end starts a record
  bool fieldPending = true;   // the next byte starts a field
};

// libcsv calls this when a field ends, with the Reading as context. The bytes lie in the parser's
// own buffer, which the next field reuses, so they are copied.
void endField(void* data, std::size_t size, void* context) {
  auto& reading = *static_cast<Reading*>(context);
  if (data == nullptr || size == 0) {
    reading.fields.emplace_back();
  } else {
    reading.fields.emplace_back(static_cast<const char*>(data), size);
  }
  reading.fieldPending = true;
}

void endRecord(int, void* context) {
  auto& reading = *static_cast<Reading*>(context);
  reading.records.push_back(RawRecord{reading.recordLine, std::move(reading.fields)});
  // A moved-from vector has no promised content, so it is emptied before the next record's fields
  // go in.
  reading.fields.clear();
  reading.recordPending = true;
  reading.fieldPending = true;
}

// With no byte counted as a blank, strict parsing stops in two cases, told apart by the byte it
// stopped at: a"b stops at the quote, "a"b at the b. A space after a closing quote is the second
// case too.
std::string parseFault(int status, char at) {
  if (status == CSV_ENOMEM || status == CSV_ETOOBIG) return "the plan is too large to read";
  if (at == '"') {
    return "a quote stands inside a field that does not begin with one (a field that holds a "
           "quote is written in quotes, with the quote doubled)";
  }
  return "text follows the closing quote of a field (a quote inside a quoted field is written "
         "twice)";
}

// Parses the CSV text record by record, one byte at a time, so that each record knows the line
// it starts on however its quoted fields span lines.
std::optional<PlanRefusal> parseRecords(std::string_view text, char separator, Reading& reading) {
  csv_parser parser{};
  // CSV_STRICT makes misplaced quotes an error; CSV_STRICT_FINI does the same for a quoted field
  // still open at the end, which csv_fini would otherwise accept as complete.
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
    return PlanRefusal{1, "the plan could not be read"};
  }
  csv_set_delim(&parser, static_cast<unsigned char>(separator));
  csv_set_space_func(&parser, noBlanks);
  csv_set_blk_size(&parser, 1024);
  std::optional<PlanRefusal> fault;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (reading.recordPending && !isLineEnd(c)) {
      reading.recordPending = false;
      reading.recordLine = reading.line;
    }
    if (reading.fieldPending && !reading.recordPending) {
      reading.fieldPending = false;
      reading.fieldLine = reading.line;
    }
    // A return other than 1 means the parser refused this very byte, so c and reading.line
    // describe the fault. Leaving by break, not return, lets csv_free run.
    if (csv_parse(&parser, &c, 1, endField, endRecord, &reading) != 1) {
      fault = PlanRefusal{reading.line, parseFault(csv_error(&parser), c)};
      break;
    }
    // CRLF counts once, at its LF; a CR counts when no LF follows. Line ends inside quoted fields
    // count as well.
    if (c == '\n' || (c == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'))) {
      ++reading.line;
    }
  }
  // Also delivers the last record when the text does not end in a line end. After a fault it is
  // skipped, so the broken record is not added.
  if (!fault && csv_fini(&parser, endField, endRecord, &reading) != 0) {
    fault = PlanRefusal{reading.fieldLine,
                        "a quoted field begins here and is never closed (a quote inside a quoted "
                        "field is written twice)"};
  }
  csv_free(&parser);
  return fault;
}

// The separator the header row uses: its first comma or semicolon.
char separatorOf(std::string_view text) {
  for (const char c : text) {
    if (isLineEnd(c)) break;
    if (c == ',' || c == ';') return c;
  }
  return ',';
}

// The index found equals the PlanColumn value, as both follow the same order.
std::optional<std::size_t> columnIndex(std::string_view name) {
  const std::string keyword = planKeyword(name);
  for (std::size_t i = 0; i < kPlanColumnCount; ++i) {
    if (keyword == kPlanColumnNames[i]) return i;
  }
  return std::nullopt;
}

// The header must name every column once, in the plan's order.
std::vector<PlanRefusal> checkHeader(const RawRecord& header) {
  std::vector<PlanRefusal> refusals;
  // An empty field between named ones stays in and is refused below as an unknown column.
  std::size_t named = header.fields.size();
  while (named > 0 && header.fields[named - 1].empty()) --named;
  std::array<int, kPlanColumnCount> seen{};
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < named; ++i) {
    const std::optional<std::size_t> column = columnIndex(header.fields[i]);
    if (!column) {
      refusals.push_back({header.line, "unknown column " + shownPlanText(header.fields[i]) +
                                           "; the columns are " + planHeaderText()});
      continue;
    }
    // Testing for exactly 2 reports a name given three times once.
    if (++seen[*column] == 2) {
      refusals.push_back({header.line, "the column " + std::string(kPlanColumnNames[*column]) +
                                           " is named twice"});
    }
    order.push_back(*column);
  }
  // Stops here so that a misspelled column is not reported a second time as missing.
  if (!refusals.empty()) return refusals;
  for (std::size_t i = 0; i < kPlanColumnCount; ++i) {
    if (seen[i] == 0) {
      refusals.push_back({header.line, "the column " + std::string(kPlanColumnNames[i]) +
                                           " is missing; the columns are " + planHeaderText()});
    }
  }
  if (!refusals.empty()) return refusals;
  // By now order holds every column exactly once, so the first one out of place is enough to
  // refuse.
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] != i) {
      refusals.push_back({header.line, "the columns must come in this order: " + planHeaderText()});
      break;
    }
  }
  return refusals;
}

// Fields a short record lacks stay empty; those past the twelfth are kept in extraFields in file
// order.
PlanRecord recordOf(RawRecord&& raw) {
  PlanRecord record;
  record.line = raw.line;
  for (std::size_t i = 0; i < raw.fields.size(); ++i) {
    std::string field(csvFieldText(raw.fields[i]));
    if (i < kPlanColumnCount) {
      record.fields[i] = std::move(field);
    } else {
      record.extraFields.push_back(std::move(field));
    }
  }
  return record;
}

void appendEscaped(std::string& out, std::uint8_t byte) {
  // Room for the backslash, the x, two hex digits and the closing zero.
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  out += escaped;
}

// Holds back the control ranges, and U+2028 and U+2029, which are line and paragraph separators.
bool isShownAsItIs(char32_t c) {
  return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c != 0x2028 && c != 0x2029;
}

}  // namespace

std::string planHeaderText() {
  std::string out;
  for (const std::string_view name : kPlanColumnNames) {
    if (!out.empty()) out += ',';
    out += name;
  }
  return out;
}

std::string refusalText(const PlanRefusal& refusal) {
  return "line " + std::to_string(refusal.line) + ": " + refusal.reason;
}

// `at` must lie inside the text, since the lead byte is read unchecked.
Utf8Character utf8CharacterAt(std::string_view text, std::size_t at) {
  const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byteAt(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1FU;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0FU;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07U;
    least = 0x10000;
  } else {
    // Lands here for a stray continuation byte, for C0 and C1, which could begin only overlong
    // forms, and for F5 and up, which lie past U+10FFFF.
    return {};
  }
  if (text.size() - at < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byteAt(at + i);
    if ((next & 0xC0U) != 0x80U) return {};
    // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    value = (value << 6) | (next & 0x3FU);
  }
  // The lead byte alone does not rule these out: E0 80 AF decodes to 0x2F, below the 0x800 a
  // three-byte form must reach.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, length};
}

std::string shownPlanText(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character c = utf8CharacterAt(text, at);
    if (c.length == 0) {
      appendEscaped(out, static_cast<std::uint8_t>(text[at]));
      // Steps one byte, not a whole sequence, so a good character right after a bad byte is still
      // shown.
      ++at;
      continue;
    }
    if (isShownAsItIs(c.character)) {
      out.append(text.substr(at, c.length));
    } else {
      // A control character is escaped by its bytes, not its code point: U+0085 appears as
      // \xC2\x85.
      for (std::size_t i = 0; i < c.length; ++i) {
        appendEscaped(out, static_cast<std::uint8_t>(text[at + i]));
      }
    }
    at += c.length;
  }
  return out + "\"";
}

std::string planKeyword(std::string_view field) {
  std::size_t first = 0;
  std::size_t last = field.size();
  while (first < last && (field[first] == ' ' || field[first] == '\t')) ++first;
  while (last > first && (field[last - 1] == ' ' || field[last - 1] == '\t')) --last;
  std::string out(field.substr(first, last - first));
  // Bytes outside A to Z stay as they are, so the result does not depend on the locale.
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

PlanFile readPlanFile(std::string_view text) {
  PlanFile file;
  if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") {
    file.refusals.push_back({1, "the plan is saved as UTF-16; save it as CSV in UTF-8"});
    return file;
  }
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    // Left in place, the mark would become part of the first column's name and that column would
    // be unknown.
    text.remove_prefix(kByteOrderMark.size());
  }
  file.separator = separatorOf(text);
  Reading reading;
  const std::optional<PlanRefusal> fault = parseRecords(text, file.separator, reading);
  // A fault inside the header row leaves no record; it is then reported instead of a missing
  // header.
  if (reading.records.empty()) {
    file.refusals.push_back(
        fault ? *fault
              : PlanRefusal{1, "the plan has no header row; its first row names the columns " +
                                   planHeaderText()});
    return file;
  }
  file.refusals = checkHeader(reading.records.front());
  file.headerAccepted = file.refusals.empty();
  // Records are converted even when the header was refused, so their fields match the columns only
  // if headerAccepted is true.
  for (std::size_t i = 1; i < reading.records.size(); ++i) {
    file.records.push_back(recordOf(std::move(reading.records[i])));
  }
  if (fault) file.refusals.push_back(*fault);
  return file;
}

}  // namespace toposhift::companion
