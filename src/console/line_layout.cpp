#include "console/line_layout.h"

#include <algorithm>

#include "console/screen.h"

namespace toposhift::console {
namespace {

// A byte in the last cell of the text area. Every line ends with a line end, and one in row 24
// scrolls, blanking that row: so the byte is still there at the end exactly when nothing
// scrolled, whatever bytes the lines hold. A scroll carries it up, so the rows themselves are
// read from a second screen without it.
constexpr std::uint8_t kFootMark = 0x01;

void writeLines(Screen& screen, const std::vector<std::vector<std::string>>& lines) {
  for (const std::vector<std::string>& line : lines) {
    for (const std::string& piece : line) writeItem(screen, piece);
    lineEnd(screen);
  }
}

std::string trimmedRow(const Screen& screen, int row) {
  std::string text = rowText(screen, row);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace

LaidOutLines layOutLines(const std::vector<std::vector<std::string>>& lines) {
  Screen marked;
  marked.cells[kTextAreaRows - 1][kColumns - 1] = kFootMark;
  writeLines(marked, lines);
  Screen screen;
  writeLines(screen, lines);
  LaidOutLines laid;
  laid.scrolled = marked.cells[kTextAreaRows - 1][kColumns - 1] != kFootMark;
  for (int row = 1; row <= std::min(screen.row, kTextAreaRows); ++row) {
    laid.rows.push_back(trimmedRow(screen, row));
  }
  while (!laid.rows.empty() && laid.rows.back().empty()) laid.rows.pop_back();
  return laid;
}

}  // namespace toposhift::console
