#pragma once
// The 80x25 text screen as a pure model: cells hold CP437 bytes, rows and columns are 1-based.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace toposhift::console {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kTextAreaRows = 24;  // rows 1..24 scroll; row 25 never does

struct Screen {
  std::array<std::array<std::uint8_t, kColumns>, kRows> cells{};  // [row-1][col-1]
  int row = 1;
  int column = 1;
  bool waitingAtRowEnd = false;  // a character was just written in column 80

  Screen();
};

// Blanks rows 1..24 and homes the cursor; row 25 keeps its contents.
void clearTextArea(Screen& screen);
void placeCursor(Screen& screen, int row, int column);
// Moves rows 2..24 up one row and blanks row 24; the cursor stays where it is.
void scrollTextArea(Screen& screen);
// Moves to column 1 of the next row, scrolling rows 1..24 on row 24 (once only after column 80).
void lineEnd(Screen& screen);
// Stores one byte at the cursor and advances, following the wait-at-row-end rule.
void putByte(Screen& screen, std::uint8_t byte);
// Writes one item under the fit rule: a line end first when the cursor is past column 1 and the
// item would not end by column 80.
void writeItem(Screen& screen, std::string_view item);
// Writes bytes at the cursor without the fit rule (prompts, echoed keys).
void writeRaw(Screen& screen, std::string_view text);

// The 80 bytes of a row, as stored.
std::string rowText(const Screen& screen, int row);

}  // namespace toposhift::console
