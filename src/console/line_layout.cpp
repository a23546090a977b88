#include "console/line_layout.h"

#include <algorithm>

#include "console/screen.h"

namespace toposhift::console {
namespace {

// A byte in the last cell of the text area. Every line ends with a line end, and one in row 24
// scrolls, blanking that row: so the byte is still there at the end exactly when nothing
// scrolled, whatever bytes the lines hold.
constexpr std::uint8_t kFootMark = 0x01;

std::string trimmedRow(const Screen& screen, int row) {
  std::string text = rowText(screen, row);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace

LaidOutLines layOutLines(const std::vector<std::vector<std::string>>& lines) {
  Screen screen;
  std::uint8_t& foot = screen.cells[kTextAreaRows - 1][kColumns - 1];
  foot = kFootMark;
  for (const std::vector<std::string>& line : lines) {
    for (const std::string& piece : line) writeItem(screen, piece);
    lineEnd(screen);
  }
  LaidOutLines laid;
  laid.scrolled = foot != kFootMark;
  if (!laid.scrolled) foot = ' ';
  for (int row = 1; row <= std::min(screen.row, kTextAreaRows); ++row) {
    laid.rows.push_back(trimmedRow(screen, row));
  }
  while (!laid.rows.empty() && laid.rows.back().empty()) laid.rows.pop_back();
  return laid;
}

}  // namespace toposhift::console
