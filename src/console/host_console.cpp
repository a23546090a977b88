#include "console/host_console.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "text/cp437.h"

namespace toposhift::console {

std::int64_t SteadyClock::nowMilliseconds() {
#ifdef CLOCK_MONOTONIC_COARSE
  // Read for every record of a pass: the coarse clock costs a few nanoseconds and its tick of a
  // few milliseconds is far finer than the refresh interval.
  timespec now{};
  if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0) {
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  }
#endif
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string plainScreenText(const Screen& screen) {
  std::string out;
  std::size_t kept = 0;  // the length of out up to the last row that holds anything
  for (const auto& row : screen.cells) {
    std::size_t end = row.size();
    while (end > 0 && (row[end - 1] == ' ' || row[end - 1] == 0)) --end;
    for (std::size_t c = 0; c < end; ++c) text::appendUtf8(out, text::cp437Glyph(row[c]));
    out.push_back('\n');
    if (end > 0) kept = out.size();
  }
  out.resize(kept);
  return out;
}

std::string tooSmallNotice(int columns, int lines) {
  return "TOPOSHIFT needs a terminal of " + std::to_string(kColumns) + "x" + std::to_string(kRows) +
         "; this one is " + std::to_string(columns) + "x" + std::to_string(lines) +
         ". Please make it larger.";
}

std::vector<std::string> noticeRows(const std::string& notice, int columns, int lines) {
  std::vector<std::string> rows;
  const std::size_t width = static_cast<std::size_t>(std::max(columns, 1));
  std::size_t at = 0;
  while (at < notice.size() && static_cast<int>(rows.size()) < lines) {
    std::size_t take = std::min(width, notice.size() - at);
    if (at + take < notice.size()) {
      const std::size_t blank = notice.rfind(' ', at + take);
      if (blank != std::string::npos && blank > at) take = blank - at;
    }
    std::string row = notice.substr(at, take);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(std::move(row));
    at += take;
    while (at < notice.size() && notice[at] == ' ') ++at;
  }
  return rows;
}

}  // namespace toposhift::console
