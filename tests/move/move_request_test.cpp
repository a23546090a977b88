// The rules that make a move request of what is typed, case by case.

#include "move/move_request.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace toposhift::move {
namespace {

// An accepted level becomes the offset 2 * (level - 1), so 1 gives 0, 2 gives 2, 3 gives 4 and 4
// gives 6. Moves up, moves down and a move to the same level are all taken; one bad level refuses
// the pair.
TEST(MoveRequestRules, OnlyTheWholeLevelsOneToFourAreLevels) {
  struct Case {
    float from;
    float to;
    bool taken;
    int fromOffset;
    int toOffset;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 2.5 and 3.0001 lie in range but are not whole, so rounding or truncating them first would
  // wrongly let them in. NaN compares false with any number, and 1e30 does not fit an int, so the
  // range has to be settled before a conversion to an integer.
  const Case cases[] = {
      {1, 4, true, 0, 6},     {4, 1, true, 6, 0},      {2, 3, true, 2, 4},
      {3, 3, true, 4, 4},     {0, 3, false, 0, 0},     {2, 5, false, 0, 0},
      {-1, 2, false, 0, 0},   {2.5F, 3, false, 0, 0},  {2, 3.0001F, false, 0, 0},
      {nan, 2, false, 0, 0},  {1e30F, 1, false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::optional<MoveLevels> levels = moveLevels(c.from, c.to);
    ASSERT_EQ(levels.has_value(), c.taken) << c.from << "," << c.to;
    if (!levels) continue;
    EXPECT_EQ(levels->fromOffset, c.fromOffset);
    EXPECT_EQ(levels->toOffset, c.toOffset);
  }
}

TEST(MoveRequestRules, ARequestTreatsEveryEventNotLeftOut) {
  // The outer two flags end up in excludeBirth and excludeBurial, the inner two in the fields for
  // christening and death.
  const MoveRequest request = moveRequestOf(MoveLevels{2, 4}, {true, false, false, true});
  EXPECT_EQ(request.fromOffset, 2);
  EXPECT_EQ(request.toOffset, 4);
  EXPECT_TRUE(request.excludeBirth);
  EXPECT_FALSE(request.excludeChristening);
  EXPECT_FALSE(request.excludeDeath);
  EXPECT_TRUE(request.excludeBurial);
  // Empty braces leave the four flags false, which excludes nothing.
  const MoveRequest none = moveRequestOf(MoveLevels{0, 0}, {});
  EXPECT_FALSE(none.excludeBirth || none.excludeChristening || none.excludeDeath ||
               none.excludeBurial);
}

TEST(MoveRequestRules, APairLineIsSplitAtItsFirstCommaWithNothingTrimmed) {
  struct Case {
    std::string line;
    PairLineKind kind;
    std::string from;
    std::string to;
  };
  // The end mark is known in three spellings only, and only as the whole line: "eNd" and "END "
  // are ordinary lines without a comma. A comma anywhere makes a pair, even next to an empty name.
  const std::vector<Case> cases = {
      {"END", PairLineKind::EndMark, "", ""},
      {"end", PairLineKind::EndMark, "", ""},
      {"End", PairLineKind::EndMark, "", ""},
      {"eNd", PairLineKind::NoComma, "", ""},
      {"END ", PairLineKind::NoComma, "", ""},
      {" END", PairLineKind::NoComma, "", ""},
      {"Clark", PairLineKind::NoComma, "", ""},
      {"", PairLineKind::NoComma, "", ""},
      {"END,Smith", PairLineKind::Pair, "END", "Smith"},
      {"Clark , Clarke", PairLineKind::Pair, "Clark ", " Clarke"},
      {"A,B,C", PairLineKind::Pair, "A", "B,C"},
      {",Smith", PairLineKind::Pair, "", "Smith"},
      {"Smith,", PairLineKind::Pair, "Smith", ""},
      {",", PairLineKind::Pair, "", ""},
  };
  for (const Case& c : cases) {
    const PairLine pair = readPairLine(c.line);
    EXPECT_EQ(pair.kind, c.kind) << '"' << c.line << '"';
    EXPECT_EQ(pair.fromName, c.from) << '"' << c.line << '"';
    EXPECT_EQ(pair.toName, c.to) << '"' << c.line << '"';
  }
}

TEST(MoveRequestRules, PairsGoIntoTheFirstSlotsAndTheRestKeepWhatTheyHeld) {
  pafdb::PairTable pairs;
  // Slots count from 1. Each gets a recognisable old value, so that a slot left alone can be told
  // from one cleared.
  for (int j = 1; j <= pafdb::kMaxPairs; ++j) pairs.slot(j) = {"Old", "Older", 7, 8};
  pairs.usedSlots = pafdb::kMaxPairs;
  ASSERT_TRUE(putPairs(pairs, {readPairLine("Clark,Clarke"), readPairLine("A,B,C")}));
  EXPECT_EQ(pairs.usedSlots, 2);
  EXPECT_EQ(pairs.slot(1).fromName, "Clark");
  EXPECT_EQ(pairs.slot(2).toName, "B,C");
  // Until resolution looks them up, the new slots refer to no record.
  for (int j = 1; j <= 2; ++j) {
    EXPECT_EQ(pairs.slot(j).fromRecord, 0) << j;
    EXPECT_EQ(pairs.slot(j).toRecord, 0) << j;
  }
  EXPECT_EQ(pairs.slot(3).fromName, "Old");
  EXPECT_EQ(pairs.slot(3).fromRecord, 7);

  ASSERT_TRUE(putPairs(pairs, {}));
  EXPECT_EQ(pairs.usedSlots, 0);
}

TEST(MoveRequestRules, TenPairsAtMost) {
  pafdb::PairTable pairs;
  const std::vector<PairLine> ten(10, readPairLine("a,b"));
  ASSERT_TRUE(putPairs(pairs, ten));
  EXPECT_EQ(pairs.usedSlots, 10);
  EXPECT_EQ(pairs.slot(10).toName, "b");

  // Eleven pairs are refused as a whole: neither the count of 4 nor the first slot changes.
  pafdb::PairTable untouched;
  untouched.usedSlots = 4;
  const std::vector<PairLine> eleven(11, readPairLine("x,y"));
  EXPECT_FALSE(putPairs(untouched, eleven));
  EXPECT_EQ(untouched.usedSlots, 4);
  EXPECT_EQ(untouched.slot(1).fromName, "");
}

}  // namespace
}  // namespace toposhift::move
