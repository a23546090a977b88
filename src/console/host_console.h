#pragma once
// What every real console backend shares, whatever the host: the clock, the notice shown instead
// of the screen where it does not fit, the final screen as plain lines, and the counts a
// benchmark or test reads off a backend.

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"

namespace toposhift::console {

// What a backend has been asked to do, for benchmarks and tests.
struct TerminalCounts {
  std::uint64_t shows = 0;        // calls of show()
  std::uint64_t rowsPainted = 0;  // rows handed to the host
  std::uint64_t resizes = 0;      // size changes, each followed by a whole repaint
};

class SteadyClock final : public Clock {
 public:
  std::int64_t nowMilliseconds() override;
};

// The screen as plain UTF-8 lines for the normal screen after the program: rows 1 to 25 with
// their trailing blanks trimmed, trailing empty rows dropped, each line ended by '\n'.
std::string plainScreenText(const Screen& screen);

// What a terminal or console window smaller than the screen shows instead of it.
std::string tooSmallNotice(int columns, int lines);

// The notice broken at blanks into rows of at most `columns` characters, as many rows as
// `lines` allows (a word longer than a row is cut at the row's end).
std::vector<std::string> noticeRows(const std::string& notice, int columns, int lines);

}  // namespace toposhift::console
