/*
 * Checks how a notice is broken into rows for a window of a given size, and that the notice for a
 * window below 80x25 names both sizes.
 */
#include "console/host_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace toposhift::console {
namespace {

using Rows = std::vector<std::string>;

struct NoticeCase {
  const char* name;
  std::string notice;
  int columns;
  int lines;
  Rows rows;
};

void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.name; }

class NoticeRowsTest : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(NoticeRowsTest, BreaksAtBlanksWithinTheWindow) {
  const NoticeCase& c = GetParam();
  EXPECT_EQ(noticeRows(c.notice, c.columns, c.lines), c.rows);
}

// In 8 columns "one two" takes 7 and "three" no longer fits. A word is cut only when it is longer
// than a row, and "kl" then starts a new one. A width of 0 is treated as 1, while 0 lines give no
// rows.
const NoticeCase kNoticeCases[] = {
    {"FitsOnOneRow", "too small", 20, 5, {"too small"}},
    {"BreaksAtTheLastBlankThatFits", "one two three", 8, 5, {"one two", "three"}},
    {"BlanksAtTheBreakAreDropped", "one   two", 4, 5, {"one", "two"}},
    {"AWordLongerThanARowIsCut", "abcdefghij kl", 4, 5, {"abcd", "efgh", "ij", "kl"}},
    {"StopsAtTheLastVisibleRow", "a b c d", 1, 2, {"a", "b"}},
    {"NoRowsNothingShown", "a b", 10, 0, {}},
    {"ANarrowWindowStillShowsSomething", "ab", 0, 3, {"a", "b"}},
    {"ExactlyTheWidth", "abcd efgh", 4, 3, {"abcd", "efgh"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, NoticeRowsTest, ::testing::ValuesIn(kNoticeCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(TooSmallNoticeTest, NamesBothSizesAndFitsTwoRowsOfSixty) {
  const std::string notice = tooSmallNotice(60, 20);
  EXPECT_NE(notice.find("80x25"), std::string::npos);
  EXPECT_NE(notice.find("60x20"), std::string::npos);
  const Rows rows = noticeRows(notice, 60, 20);
  ASSERT_EQ(rows.size(), 2u);
  // Joining the rows with one blank restores the notice, so no word was lost or cut.
  EXPECT_EQ(rows[0] + " " + rows[1], notice);
}

}  // namespace
}  // namespace toposhift::console
