#pragma once
// How the companion's reports write what they read from a database: names as the characters the
// terminal shows for their CP437 bytes, in UTF-8, with control bytes escaped so that no byte of a
// file can act on the reader's terminal; the quoting of CSV fields and HTML text; and the lines
// of a text report.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace toposhift::companion {

// CP437 bytes as UTF-8 through the terminal's table; bytes below 32 and 127 as \xNN.
std::string shownText(std::string_view cp437);
// The same, added to the end of out.
void appendShownText(std::string& out, std::string_view cp437);
// A stored name as the health check shows it: in double quotes, with every byte outside printable
// ASCII (and the quote and backslash) as \xNN, so no byte of a file reaches a terminal.
std::string shownName(const std::string& text);
// A path or file name of the host as the reports show it: the user's own text in the locale's
// encoding, kept as given, with control characters and undecodable bytes as \xNN.
std::string shownPath(std::string_view path);
// The same in double quotes, as every report names a path: "\"/home/ann/paf\"".
inline std::string quotedPath(std::string_view path) { return "\"" + shownPath(path) + "\""; }

// Whether a spreadsheet would run a field that begins so as a formula (=, +, -, @, a tab or a
// carriage return), or the field begins with the apostrophe that guards one. Such a field is
// written with one apostrophe before it, so that a spreadsheet shows it as text; the apostrophe
// itself is in the rule so that a reader takes exactly the one it added off again.
bool needsFormulaGuard(std::string_view text);
// One field of an RFC 4180 row: guarded as needsFormulaGuard says, then quoted when it holds a
// comma, a quote, CR or LF. Every CSV the companion writes has its fields written by this.
std::string csvField(std::string_view text);
// The same field, added to the end of out.
void appendCsvField(std::string& out, std::string_view text);
// What a field that csvField wrote stands for, its quotes already taken off: without the guard's
// apostrophe.
std::string_view csvFieldText(std::string_view unquoted);

// Text for an HTML page: &, <, >, " and ' as entities.
std::string htmlEscaped(std::string_view text);

// The columns a UTF-8 text takes on a terminal: one per character (the code page's glyphs and
// the escapes of shownText are all one column wide).
std::size_t textWidth(std::string_view utf8);
// Blanks added after (padRight) or before (padLeft) a UTF-8 text up to the width.
std::string padRight(std::string_view utf8, std::size_t width);
std::string padLeft(std::string_view utf8, std::size_t width);
// A UTF-8 text broken at blanks into lines of at most `width` columns, the first beginning with
// `first` and the others with `next`; a word longer than a line is cut.
std::vector<std::string> wrapText(std::string_view utf8, std::size_t width, std::string_view first,
                                  std::string_view next);
// A count as plain digits.
std::string countText(std::int64_t count);
// "1 record", "2 records".
std::string countText(std::int64_t count, std::string_view one, std::string_view many);

// The width of a text report: every line fits 80 columns.
inline constexpr std::size_t kReportWidth = 80;

// The lines of a text report, written to a stream as they come: each ends in a line feed, a long
// text is broken into lines of at most kReportWidth columns, and a gap between two sections is one
// blank line however often it is asked for.
struct TextWriter {
  std::ostream& out;
  bool lastBlank = true;  // nothing written yet, or the last line was blank

  void line(std::string_view text = {});
  void gap();
  void wrapped(std::string_view text, std::string_view first, std::string_view next);
};

}  // namespace toposhift::companion
