#include "console/screen.h"

#include <algorithm>
#include <cstring>

namespace toposhift::console {

namespace {

constexpr std::uint8_t kBlank = 0x20;

void blankRow(Screen& screen, int row) {
  auto& cells = screen.cells[static_cast<std::size_t>(row - 1)];
  cells.fill(kBlank);
}

}  // namespace

Screen::Screen() {
  for (auto& cellRow : cells) cellRow.fill(kBlank);
}

void clearTextArea(Screen& screen) {
  for (int row = 1; row <= kTextAreaRows; ++row) blankRow(screen, row);
  screen.row = 1;
  screen.column = 1;
  screen.waitingAtRowEnd = false;
}

void placeCursor(Screen& screen, int row, int column) {
  screen.row = std::clamp(row, 1, kRows);
  screen.column = std::clamp(column, 1, kColumns);
  screen.waitingAtRowEnd = false;
}

void scrollTextArea(Screen& screen) {
  std::memmove(&screen.cells[0], &screen.cells[1],
               sizeof(screen.cells[0]) * static_cast<std::size_t>(kTextAreaRows - 1));
  blankRow(screen, kTextAreaRows);
}

void lineEnd(Screen& screen) {
  // In the wait-at-row-end state the pending move to the next row is this line end itself.
  screen.waitingAtRowEnd = false;
  screen.column = 1;
  if (screen.row < kTextAreaRows) {
    ++screen.row;
  } else if (screen.row == kTextAreaRows) {
    scrollTextArea(screen);
  }
  // Row 25 lies outside the scrolling area: a line end there only returns to its column 1.
}

void putByte(Screen& screen, std::uint8_t byte) {
  if (screen.waitingAtRowEnd) lineEnd(screen);
  screen.cells[static_cast<std::size_t>(screen.row - 1)][static_cast<std::size_t>(screen.column - 1)] =
      byte;
  if (screen.column == kColumns) {
    screen.waitingAtRowEnd = true;
  } else {
    ++screen.column;
  }
}

void writeItem(Screen& screen, std::string_view item) {
  // The wait-at-row-end state counts as past column 80: not column 1, and no non-empty item fits.
  // The line end given first then only performs the pending move, so after an 80-character text
  // a short item starts at column 1 of the next row, with no blank row between them; an empty
  // item fits anywhere and moves nothing.
  const int column = screen.waitingAtRowEnd ? kColumns + 1 : screen.column;
  if (column != 1 && !item.empty() &&
      static_cast<std::size_t>(column - 1) + item.size() > static_cast<std::size_t>(kColumns)) {
    lineEnd(screen);
  }
  writeRaw(screen, item);
}

void writeRaw(Screen& screen, std::string_view text) {
  for (char c : text) putByte(screen, static_cast<std::uint8_t>(c));
}

std::string rowText(const Screen& screen, int row) {
  if (row < 1 || row > kRows) return std::string(kColumns, ' ');
  const auto& cells = screen.cells[static_cast<std::size_t>(row - 1)];
  return std::string(cells.begin(), cells.end());
}

}  // namespace toposhift::console
