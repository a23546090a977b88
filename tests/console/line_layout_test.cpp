// Lines laid out on the rows of a cleared screen as the console writes them.

#include "console/line_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_console.h"

namespace toposhift::console {
namespace {

// The same lines written on a console with writePieces, its rows read back.
std::vector<std::string> writtenRows(const std::vector<std::vector<std::string>>& lines) {
  testing::TestConsole tc;
  for (const std::vector<std::string>& line : lines) writePieces(tc.con, line);
  std::vector<std::string> rows;
  for (int row = 1; row <= std::min(tc.con.screen.row, kTextAreaRows); ++row) {
    rows.push_back(tc.trimmedRow(row));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

TEST(LineLayout, FallsOnTheRowsAsTheConsoleWritesIt) {
  const std::vector<std::vector<std::vector<std::string>>> cases = {
      {},
      {{"Nobody", " not found. "}},
      {{""}, {"Nowhere", "  not found"}, {""}},
      // The fit rule: the second piece does not fit behind the first and starts a row.
      {{std::string(70, 'a'), " -- too long: a name holds at most 17 characters. "}},
      // A piece of exactly 80 and one longer than a row.
      {{std::string(80, 'b')}, {std::string(200, 'c'), " not found. "}},
  };
  for (const auto& lines : cases) {
    const LaidOutLines laid = layOutLines(lines);
    EXPECT_EQ(laid.rows, writtenRows(lines));
    EXPECT_FALSE(laid.scrolled);
  }
  EXPECT_EQ(layOutLines({{"Nobody", " not found. "}}).rows,
            (std::vector<std::string>{"Nobody not found."}));
  EXPECT_EQ(layOutLines({{std::string(70, 'a'), " -- x"}}).rows,
            (std::vector<std::string>{std::string(70, 'a') + " -- x"}));
  EXPECT_EQ(layOutLines({{std::string(70, 'a'), " -- name file is damaged here. "}}).rows,
            (std::vector<std::string>{std::string(70, 'a'), " -- name file is damaged here."}));
}

TEST(LineLayout, SaysWhenTheTopRowsScrolledOff) {
  // 23 lines leave the cursor on row 24: nothing scrolled. The 24th line's end scrolls.
  std::vector<std::vector<std::string>> lines;
  for (int i = 1; i <= 23; ++i) lines.push_back({"line " + std::to_string(i)});
  LaidOutLines laid = layOutLines(lines);
  EXPECT_FALSE(laid.scrolled);
  ASSERT_EQ(laid.rows.size(), 23u);
  EXPECT_EQ(laid.rows.front(), "line 1");

  lines.push_back({"line 24"});
  laid = layOutLines(lines);
  EXPECT_TRUE(laid.scrolled);
  EXPECT_EQ(laid.rows.front(), "line 2");
  EXPECT_EQ(laid.rows.back(), "line 24");

  // A text that fills row 24 to column 80 scrolls as its line ends, whatever its bytes.
  lines.resize(23);
  lines.push_back({std::string(80, '\x01')});
  laid = layOutLines(lines);
  EXPECT_TRUE(laid.scrolled);
  EXPECT_EQ(laid.rows.back(), std::string(80, '\x01'));
  EXPECT_EQ(laid.rows, writtenRows(lines));
}

}  // namespace
}  // namespace toposhift::console
