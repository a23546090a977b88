/*
 * Drives the 80 by 25 character screen model through its free functions and reads the rows back as
 * text. The recurring subject is the state after column 80 is filled: the cursor stays there with
 * waitingAtRowEnd set, and the next byte, item or line end decides what happens. Rows 1 to 24 form
 * the text area that scrolls, while row 25 stays put. Rows and columns count from 1, but the cells
 * array counts from 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen.h"

namespace toposhift::console {
namespace {

std::string row(const Screen& screen, int r) { return rowText(screen, r); }

// The resize also cuts text longer than a row, so callers pass at most kColumns characters.
std::string padded(std::string text) {
  text.resize(kColumns, ' ');
  return text;
}

// Fills rows 1..25 with a letter each, so that every move of a row shows.
Screen letteredScreen() {
  Screen screen;
  for (int r = 1; r <= kRows; ++r) {
    // Row 1 holds A, row 24 X and row 25 Y. After one scroll, row r of the text area therefore
    // holds 'A' + r.
    screen.cells[static_cast<std::size_t>(r - 1)].fill(static_cast<std::uint8_t>('A' + r - 1));
  }
  return screen;
}

TEST(ScreenTest, StartsBlankAtHome) {
  Screen screen;
  for (int r = 1; r <= kRows; ++r) EXPECT_EQ(row(screen, r), std::string(80, ' ')) << r;
  EXPECT_EQ(screen.row, 1);
  EXPECT_EQ(screen.column, 1);
  EXPECT_FALSE(screen.waitingAtRowEnd);
}

struct FitCase {
  const char* name;
  int startColumn;
  std::size_t length;
  int endRow;     // the row holding the last character
  int firstRow;   // the row holding the first character
  int firstColumn;
};

class FitRuleTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitRuleTest, PlacesTheItem) {
  const FitCase& c = GetParam();
  Screen screen;
  placeCursor(screen, 3, c.startColumn);
  // The marker moves the cursor on by one: a start of 74 leaves the item at column 75 with six
  // free columns, too few for ten characters, so it moves down. A start of 1 gets no marker, since
  // the item itself must begin in column 1.
  if (c.startColumn > 1) putByte(screen, '>');  // something before it on the row
  const std::string item(c.length, 'x');
  writeItem(screen, item);
  std::string expected;
  // Joining the rows makes a wrapped item contiguous, so one substr can check it across the row
  // boundary.
  for (int r = c.firstRow; r <= c.endRow; ++r) expected += row(screen, r);
  const std::size_t offset = static_cast<std::size_t>(c.firstColumn - 1);
  EXPECT_EQ(expected.substr(offset, c.length), item);
  // An item at column 1 has no neighbour before it, and index offset - 1 would wrap around.
  if (offset > 0) {
    EXPECT_NE(expected[offset - 1], 'x');
  }
  if (offset + c.length < expected.size()) {
    EXPECT_NE(expected[offset + c.length], 'x');
  }
}

// The marker takes the start column, so the item begins one column later.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitRuleTest,
    ::testing::Values(
        FitCase{"TenCharsFromColumn71EndAt80", 70, 10, 3, 3, 71},
        FitCase{"TenCharsFromColumn75MoveDown", 74, 10, 4, 4, 1},
        FitCase{"EightyFromColumn1FillOneRow", 1, 80, 3, 3, 1},
        FitCase{"NinetyFromColumn1Wrap", 1, 90, 4, 3, 1},
        FitCase{"NinetyFromColumn20MoveDownThenWrap", 19, 90, 5, 4, 1},
        FitCase{"OneCharInColumn80Fits", 79, 1, 3, 3, 80}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ScreenTest, NinetyCharactersFromColumnOneContinueOnTheNextRow) {
  Screen screen;
  std::string text;
  for (int i = 0; i < 90; ++i) text += static_cast<char>('0' + i % 10);
  writeItem(screen, text);
  EXPECT_EQ(row(screen, 1), text.substr(0, 80));
  EXPECT_EQ(row(screen, 2), padded(text.substr(80)));
  EXPECT_EQ(screen.row, 2);
  EXPECT_EQ(screen.column, 11);
}

TEST(ScreenTest, EightyCharactersAndALineEndFillOneRowOnly) {
  Screen screen;
  writeItem(screen, std::string(80, 'a'));
  // The line end uses up this wait, so "next" lands on row 2 and not on row 3.
  EXPECT_TRUE(screen.waitingAtRowEnd);
  lineEnd(screen);
  writeItem(screen, "next");
  EXPECT_EQ(row(screen, 1), std::string(80, 'a'));
  EXPECT_EQ(row(screen, 2), padded("next"));
}

TEST(ScreenTest, ShortItemAfterAFullRowStartsTheNextRowWithoutABlankRow) {
  Screen screen;
  writeItem(screen, std::string(80, 'a'));
  writeItem(screen, "bc");
  // An empty item in the middle of a row must not move the cursor either: d follows bc directly.
  writeItem(screen, "");
  writeItem(screen, "d");
  EXPECT_EQ(row(screen, 2), padded("bcd"));
  EXPECT_EQ(row(screen, 3), std::string(80, ' '));
}

TEST(ScreenTest, EmptyItemAtRowEndMovesNothing) {
  Screen screen;
  writeItem(screen, std::string(80, 'a'));
  writeItem(screen, "");
  EXPECT_TRUE(screen.waitingAtRowEnd);
  EXPECT_EQ(screen.row, 1);
}

TEST(ScreenTest, RawWritesIgnoreTheFitRule) {
  Screen screen;
  placeCursor(screen, 2, 75);
  // Columns 75 to 80 take six bytes and the other four wrap. writeItem would have moved all ten to
  // row 3.
  writeRaw(screen, "0123456789");
  EXPECT_EQ(row(screen, 2), padded(std::string(74, ' ') + "012345"));
  EXPECT_EQ(row(screen, 3), padded("6789"));
}

TEST(ScreenTest, LineEndOnRow24ScrollsTheTextAreaAndKeepsRow25) {
  Screen screen = letteredScreen();
  placeCursor(screen, 24, 5);
  lineEnd(screen);
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(row(screen, r), std::string(80, 'A' + r)) << r;
  EXPECT_EQ(row(screen, 24), std::string(80, ' '));
  EXPECT_EQ(row(screen, 25), std::string(80, 'Y'));
  EXPECT_EQ(screen.row, 24);
  EXPECT_EQ(screen.column, 1);
}

TEST(ScreenTest, WrapFromColumn80OfRow24ScrollsOnce) {
  Screen screen = letteredScreen();
  placeCursor(screen, 24, 80);
  putByte(screen, '1');
  EXPECT_EQ(row(screen, 24), std::string(79, 'X') + "1");  // waits, nothing scrolled yet
  putByte(screen, '2');
  EXPECT_EQ(row(screen, 23), std::string(79, 'X') + "1");
  EXPECT_EQ(row(screen, 24), padded("2"));
  EXPECT_EQ(row(screen, 1), std::string(80, 'B'));
  EXPECT_EQ(row(screen, 25), std::string(80, 'Y'));
}

TEST(ScreenTest, LineEndAfterColumn80OfRow24ScrollsOnce) {
  Screen screen = letteredScreen();
  placeCursor(screen, 24, 80);
  putByte(screen, '1');
  lineEnd(screen);
  EXPECT_EQ(row(screen, 23), std::string(79, 'X') + "1");
  EXPECT_EQ(row(screen, 24), std::string(80, ' '));
  // The old row 23, all W, stands on row 22 after one scroll; a second scroll would have put it on
  // row 21.
  EXPECT_EQ(row(screen, 22), std::string(80, 'W'));
  EXPECT_EQ(screen.row, 24);
  EXPECT_EQ(screen.column, 1);
}

TEST(ScreenTest, ClearTextAreaBlanksRows1To24AndHomes) {
  Screen screen = letteredScreen();
  placeCursor(screen, 10, 80);
  // Filling column 80 leaves a wait pending, which the clear has to drop along with the cursor
  // position.
  putByte(screen, 'z');
  clearTextArea(screen);
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(row(screen, r), std::string(80, ' ')) << r;
  EXPECT_EQ(row(screen, 25), std::string(80, 'Y'));
  EXPECT_EQ(screen.row, 1);
  EXPECT_EQ(screen.column, 1);
  EXPECT_FALSE(screen.waitingAtRowEnd);
  writeItem(screen, "top");
  lineEnd(screen);
  EXPECT_EQ(row(screen, 1), padded("top"));
}

TEST(ScreenTest, CellsKeepEveryByteValue) {
  Screen screen;
  std::string all;
  // The values run from 10 to 247 in steps of 3, so line feed (10) and carriage return (13) are
  // among them and must be stored, not acted on.
  for (int b = 0; b < 80; ++b) all += static_cast<char>(b * 3 + 10);
  writeRaw(screen, all);
  EXPECT_EQ(row(screen, 1), all);
}

TEST(ScreenTest, PlaceCursorKeepsTheCursorOnTheScreen) {
  Screen screen;
  // Row and column are clamped separately: {-5, 200} becomes row 1, column 80.
  const std::vector<std::pair<int, int>> asked{{0, 0}, {26, 81}, {-5, 200}, {25, 80}};
  const std::vector<std::pair<int, int>> placed{{1, 1}, {25, 80}, {1, 80}, {25, 80}};
  for (std::size_t i = 0; i < asked.size(); ++i) {
    placeCursor(screen, asked[i].first, asked[i].second);
    EXPECT_EQ(screen.row, placed[i].first) << i;
    EXPECT_EQ(screen.column, placed[i].second) << i;
    putByte(screen, 'q');  // must stay inside the cells
  }
}

}  // namespace
}  // namespace toposhift::console
