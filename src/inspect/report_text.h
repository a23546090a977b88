#pragma once
// How the companion's reports write what they read from a database: names as the characters the
// terminal shows for their CP437 bytes, in UTF-8, with control bytes escaped so that no byte of a
// file can act on the reader's terminal; and the quoting of CSV fields and HTML text.

#include <string>
#include <string_view>

namespace toposhift::inspect {

// CP437 bytes as UTF-8 through the terminal's table; bytes below 32 and 127 as \xNN.
std::string shownText(std::string_view cp437);

// One field of an RFC 4180 row: quoted when it holds a comma, a quote, CR or LF.
std::string csvField(std::string_view text);

// Text for an HTML page: &, <, >, " and ' as entities.
std::string htmlEscaped(std::string_view text);

}  // namespace toposhift::inspect
