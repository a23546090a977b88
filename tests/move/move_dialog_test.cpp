/*
 * Types a scripted session into a test console, lets moveDialog read it, and compares the outcome
 * with fixed expectations. The keys are queued before the dialog starts, in the order it asks:
 * levels, exclusions, then name pairs up to an end mark or the tenth pair. Results come back by
 * two ways: the returned request carries the offsets and exclusion flags, while the pair table is
 * filled through the argument. The row checks depend on what came before, since each refused line
 * or extra question pushes the later prompts further down the screen.
 */
#include "move/move_dialog.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_console.h"

namespace toposhift::move {
namespace {

using toposhift::testing::fullRow;
using toposhift::testing::TestConsole;

const std::string kExcludeAny = "Do you wish to exclude any events from these changes ? [Y/N] ";
// In the order the dialog asks them, so that index k is the question expected on row 9 + k.
const std::array<std::string, 4> kEventQuestions = {
    "Do you wish to exclude the BIRTH field ? [Y/N] ",
    "Do you wish to exclude the CHRISTENING field ? [Y/N ",
    "Do you wish to exclude the DEATH field ? [Y/N] ",
    "Do you wish to exclude the BURIAL field ? [Y/N] ",
};
const std::string kPairIntro1 = "Enter name to move and name to enter separated by a comma";
const std::string kPairIntro2 = "Examples:   Clark,Clarke    or     Douglas,Douglas";
const std::string kPairIntro3 = " Enter up to 10 moves.  Enter END (no comma) if less than ten.";
const std::string kLevelsRefused = "Levels must be whole numbers from 1 to 4.";

// The dialog from a cleared screen: rows 1-4 the level question, row 5 the answer, rows 6-7 the
// first exclusion question; answered "n", the pair lines start on row 12.
constexpr int kFirstPairRow = 12;

// GoogleTest builds a new fixture for each test, so the console, request and pair table carry
// nothing over from one test to the next. Tests that loop over cases make their own console and
// table instead.
class MoveDialogTest : public ::testing::Test {
 protected:
  // Runs the dialog on what was typed; every key typed must be taken.
  void run() {
    // The returned request replaces the fixture's whole request, whereas pairs is changed in
    // place; slots the dialog does not fill keep what the test put there.
    request = moveDialog(tc.con, pairs);
    EXPECT_EQ(tc.keys.pending(), 0u) << tc.rows();
  }
  // Levels 2,3 and no exclusions; the pair lines follow.
  void typeLevelsAndNo() {
    tc.keys.line("2,3");
    tc.keys.press("n");
  }

  TestConsole tc;
  MoveRequest request;
  pafdb::PairTable pairs;
};

// Pins the whole screen of the shortest useful session, blank rows included. The "n" that answers
// the exclusion question is not echoed, so row 7 ends with the question itself.
TEST_F(MoveDialogTest, ScreenOfAShortDialog) {
  typeLevelsAndNo();
  tc.keys.line("Clark,Clarke");
  tc.keys.line("END");
  run();

  const std::vector<std::string> expected = {
      "",
      "Enter levels to move from and to separated by a comma",
      "To change a name without moving it enter the same level twice.",
      "Examples:   2,3     or   3,3",
      "? 2,3",
      "",
      kExcludeAny,
      "",
      kPairIntro1,
      kPairIntro2,
      kPairIntro3,
      " 1 : Clark,Clarke",
      " 2 : END",
      "",
  };
  // The list counts from 0 and the screen from 1: expected[4], the answered level prompt, is row
  // 5.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(tc.row(static_cast<int>(i) + 1), fullRow(expected[i])) << tc.rows();
  }
  // END was typed on row 13, and the cursor must be left at the start of the row below.
  EXPECT_EQ(tc.con.screen.row, 14);
  EXPECT_EQ(tc.con.screen.column, 1);
  // An offset is twice the level less one: level 2 gives 2 and level 3 gives 4.
  EXPECT_EQ(request.fromOffset, 2);
  EXPECT_EQ(request.toOffset, 4);
  ASSERT_EQ(pairs.usedSlots, 1);
  EXPECT_EQ(pairs.slot(1).fromName, "Clark");
  EXPECT_EQ(pairs.slot(1).toName, "Clarke");
}

TEST_F(MoveDialogTest, AcceptedLevelsGiveTheirOffsets) {
  struct Case {
    const char* line;
    int fromOffset;
    int toOffset;
  };
  // Blanks around a level are accepted, and so are other spellings of a whole number: "2.0,3E0"
  // reads as levels 2 and 3, giving offsets 2 and 4.
  const Case cases[] = {{"1,4", 0, 6}, {"3,3", 4, 4}, {"4,1", 6, 0}, {" 2 , 2 ", 2, 2},
                        {"2.0,3E0", 2, 4}};
  for (const Case& c : cases) {
    // A fresh console for each case keeps the row numbers fixed; on a shared one the second dialog
    // would not find its rows where the first did.
    TestConsole console;
    console.keys.line(c.line);
    console.keys.press("n");
    console.keys.line("END");
    pafdb::PairTable table;
    const MoveRequest req = moveDialog(console.con, table);
    EXPECT_EQ(req.fromOffset, c.fromOffset) << c.line;
    EXPECT_EQ(req.toOffset, c.toOffset) << c.line;
    // Row 6 is where a refusal would stand, so a blank row shows that the line was accepted the
    // first time.
    EXPECT_EQ(console.trimmedRow(6), "") << c.line << "\n" << console.rows();
  }
}

class MoveDialogRefusedLevelsTest : public MoveDialogTest,
                                    public ::testing::WithParamInterface<const char*> {};

TEST_P(MoveDialogRefusedLevelsTest, AnsweredWithTheAllowedLevelsAndAskedAgain) {
  tc.keys.line(GetParam());
  tc.keys.line("2,3");
  tc.keys.press("n");
  tc.keys.line("END");
  run();

  // A refusal leaves the typed line standing, puts the message below it and prompts again with a
  // bare "? ", without repeating the level question. That costs two rows, so the exclusion
  // question moves from row 7 to row 9.
  EXPECT_EQ(tc.trimmedRow(5), std::string("? ") + GetParam());
  EXPECT_EQ(tc.trimmedRow(6), kLevelsRefused);
  EXPECT_EQ(tc.trimmedRow(7), "? 2,3");
  EXPECT_EQ(tc.trimmedRow(8), "");
  EXPECT_EQ(tc.row(9), fullRow(kExcludeAny));
  EXPECT_EQ(request.fromOffset, 2);
  EXPECT_EQ(request.toOffset, 4);
}

// Each side is tried below and above the range or with a fraction, since one bad level refuses the
// whole line. "2," lacks its second level, and "1E9,1" is a whole number but far above 4.
INSTANTIATE_TEST_SUITE_P(Lines, MoveDialogRefusedLevelsTest,
                         ::testing::Values("0,3", "5,2", "2.5,3", "-1,2", "2,0", "3,4.5", "2,",
                                           "1E9,1"));

// Two refusals in a row take rows 5 to 8, which puts the accepted line on row 9. In "3,7" the
// valid first level does not save the line, and nothing of it may remain in the offsets.
TEST_F(MoveDialogTest, RefusedAgainUntilBothLevelsAreAllowed) {
  tc.keys.line("0,0");
  tc.keys.line("3,7");
  tc.keys.line("4,4");
  tc.keys.press("N");
  tc.keys.line("END");
  run();

  EXPECT_EQ(tc.trimmedRow(5), "? 0,0");
  EXPECT_EQ(tc.trimmedRow(6), kLevelsRefused);
  EXPECT_EQ(tc.trimmedRow(7), "? 3,7");
  EXPECT_EQ(tc.trimmedRow(8), kLevelsRefused);
  EXPECT_EQ(tc.trimmedRow(9), "? 4,4");
  EXPECT_EQ(request.fromOffset, 6);
  EXPECT_EQ(request.toOffset, 6);
}

struct ExclusionCase {
  const char* name;
  std::vector<console::KeyText> keys;  // the first question's answer and any that follow
  std::array<bool, 4> excluded;        // birth, christening, death, burial
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages.
void PrintTo(const ExclusionCase& c, std::ostream* out) { *out << c.name; }

class MoveDialogExclusionTest : public MoveDialogTest,
                                public ::testing::WithParamInterface<ExclusionCase> {};

TEST_P(MoveDialogExclusionTest, FlagsFollowTheAnswersAndStartClear) {
  const ExclusionCase& c = GetParam();
  // An earlier request excluded everything; a new one starts clear.
  request.excludeBirth = request.excludeChristening = true;
  request.excludeDeath = request.excludeBurial = true;
  tc.keys.line("2,3");
  // Each entry is pressed as one key, because a scan key cannot be written as an ordinary typed
  // character.
  for (const console::KeyText& key : c.keys) tc.keys.press(key);
  tc.keys.line("END");
  run();

  const std::array<bool, 4> excluded = {request.excludeBirth, request.excludeChristening,
                                        request.excludeDeath, request.excludeBurial};
  EXPECT_EQ(excluded, c.excluded);
}

// The first question waits for Y or N in either case and drops other keys, but each event question
// takes exactly one key and counts anything except Y or y as no. In the first case Y opens the
// event questions, then Y, n, x, y give true, false, false, true; the x uses up the death
// question.
const ExclusionCase kExclusionCases[] = {
    {"YesThenYnxy", {"Y", "Y", "n", "x", "y"}, {true, false, false, true}},
    {"yesThenAllNo", {"y", "N", "n", "N", "n"}, {false, false, false, false}},
    {"YesThenOtherKeysLeaveClear",
     {"Y", console::scanKey(console::kScanUp), "Y", std::string(1, console::kEnter), "y"},
     {false, true, false, true}},
    {"No", {"n"}, {false, false, false, false}},
    {"NoCapital", {"N"}, {false, false, false, false}},
    {"IgnoredKeysThenNo", {"x", "1", std::string(1, console::kEnter), "q", "n"},
     {false, false, false, false}},
    {"IgnoredKeysThenYes",
     {"Q", console::scanKey(console::kScanF1), "Y", "y", "y", "y", "y"},
     {true, true, true, true}},
};

// The case name becomes part of the test name, so it must be unique here and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MoveDialogExclusionTest, ::testing::ValuesIn(kExclusionCases),
                         [](const auto& entry) { return std::string(entry.param.name); });

TEST_F(MoveDialogTest, EventQuestionsStandOneAfterAnotherWithoutEcho) {
  tc.keys.line("2,3");
  // The x is dropped by the first question, Y opens the event questions, and Y, n, x, y answer the
  // four of them. Their rows, 9 to 12, and the blank after them push the first pair line from row
  // 12 to row 17.
  tc.keys.type("xYYnxy");
  tc.keys.line("END");
  run();

  EXPECT_EQ(tc.row(7), fullRow(kExcludeAny)) << tc.rows();
  EXPECT_EQ(tc.trimmedRow(8), "");
  for (int k = 0; k < 4; ++k) EXPECT_EQ(tc.row(9 + k), fullRow(kEventQuestions[k])) << tc.rows();
  EXPECT_EQ(tc.trimmedRow(13), "");
  EXPECT_EQ(tc.trimmedRow(14), kPairIntro1);
  EXPECT_EQ(tc.trimmedRow(15), kPairIntro2);
  EXPECT_EQ(tc.row(16), fullRow(kPairIntro3));
  EXPECT_EQ(tc.trimmedRow(17), " 1 : END");
}

TEST_F(MoveDialogTest, KeysOutsideTheAnswersAreDroppedSilently) {
  tc.keys.line("2,3");
  tc.keys.type("x1 q");
  tc.keys.scan(console::kScanDown);
  tc.keys.press("n");
  tc.keys.line("END");
  run();

  EXPECT_EQ(tc.row(7), fullRow(kExcludeAny)) << tc.rows();
  EXPECT_EQ(tc.trimmedRow(8), "");
  // The pair intro on its usual row shows that the dropped keys neither printed anything nor moved
  // the cursor.
  EXPECT_EQ(tc.trimmedRow(9), kPairIntro1);
}

struct EndMarkCase {
  std::vector<std::string> lines;
  int usedSlots;
};

// Three spellings end the list: END, end and End. The end mark is typed at the prompt of the next
// free slot but does not fill it.
TEST_F(MoveDialogTest, EndMarksStopThePairs) {
  const EndMarkCase cases[] = {
      {{"END"}, 0},
      {{"end"}, 0},
      {{"End"}, 0},
      {{"a,b", "c,d", "e,f", "END"}, 3},
      {{"a,b", "End"}, 1},
  };
  for (const EndMarkCase& c : cases) {
    TestConsole console;
    console.keys.line("2,3");
    console.keys.press("n");
    for (const std::string& line : c.lines) console.keys.line(line);
    pafdb::PairTable table;
    // A leftover count that the dialog must overwrite, even when no pair is entered and the result
    // is 0.
    table.usedSlots = 7;
    moveDialog(console.con, table);
    EXPECT_EQ(table.usedSlots, c.usedSlots) << c.lines.back();
    EXPECT_EQ(console.keys.pending(), 0u);
    // Each pair takes one row, so after three pairs the end mark stands on row 15, labelled " 4 :
    // END".
    const int lastRow = kFirstPairRow + c.usedSlots;
    EXPECT_EQ(console.trimmedRow(lastRow),
              " " + std::to_string(c.usedSlots + 1) + " : " + c.lines.back())
        << console.rows();
    EXPECT_EQ(console.con.screen.row, lastRow + 1);
  }
}

class MoveDialogNotAnEndMarkTest : public MoveDialogTest,
                                   public ::testing::WithParamInterface<const char*> {};

// A refused line does not use up its slot: the re-entered pair still goes into slot 1, and the
// next prompt is number 2.
TEST_P(MoveDialogNotAnEndMarkTest, LineWithoutCommaIsAskedForAgainBelowReEnter) {
  typeLevelsAndNo();
  tc.keys.line(GetParam());
  tc.keys.line("Clark,Clarke");
  tc.keys.line("END");
  run();

  EXPECT_EQ(tc.row(kFirstPairRow), fullRow(std::string(" 1 : ") + GetParam())) << tc.rows();
  EXPECT_EQ(tc.row(kFirstPairRow + 1), fullRow("Re-Enter : "));
  // The new line starts in column 1 of the row below, with no pair number.
  EXPECT_EQ(tc.trimmedRow(kFirstPairRow + 2), "Clark,Clarke");
  EXPECT_EQ(tc.trimmedRow(kFirstPairRow + 3), " 2 : END");
  ASSERT_EQ(pairs.usedSlots, 1);
  EXPECT_EQ(pairs.slot(1).fromName, "Clark");
  EXPECT_EQ(pairs.slot(1).toName, "Clarke");
}

// The end mark is matched exactly, so other mixes of case and added blanks do not count. An empty
// line and a lone name are refused in the same way, for want of a comma.
INSTANTIATE_TEST_SUITE_P(Lines, MoveDialogNotAnEndMarkTest,
                         ::testing::Values("eNd", "END ", " END", "ENd", "eND", "", "Clark"));

// The dialog keeps asking until a line has a comma or is an end mark, and an end mark also works
// at the unnumbered prompt. Each refusal adds two rows: "nocomma" is on row 13, "again" on row 15
// and "end" on row 17. The pair already stored stays counted.
TEST_F(MoveDialogTest, ReEnterThenEndMarkStops) {
  typeLevelsAndNo();
  tc.keys.line("a,b");
  tc.keys.line("nocomma");
  tc.keys.line("again");
  tc.keys.line("end");
  run();

  EXPECT_EQ(pairs.usedSlots, 1);
  EXPECT_EQ(tc.trimmedRow(kFirstPairRow + 1), " 2 : nocomma");
  EXPECT_EQ(tc.trimmedRow(kFirstPairRow + 2), "Re-Enter :");
  EXPECT_EQ(tc.trimmedRow(kFirstPairRow + 3), "again");
  EXPECT_EQ(tc.trimmedRow(kFirstPairRow + 4), "Re-Enter :");
  EXPECT_EQ(tc.trimmedRow(kFirstPairRow + 5), "end");
  EXPECT_EQ(tc.con.screen.row, kFirstPairRow + 6);
}

TEST_F(MoveDialogTest, LinesSplitAtTheFirstCommaWithNothingTrimmed) {
  struct Case {
    std::string line;
    std::string from;
    std::string to;
  };
  // Only the first comma divides, so "A,B,C" gives "A" and "B,C". "END,Smith" is a pair because it
  // has a comma, and empty names on either side are stored as they are, not refused here.
  const std::vector<Case> cases = {
      {"Clark , Clarke", "Clark ", " Clarke"},
      {"A,B,C", "A", "B,C"},
      {",Smith", "", "Smith"},
      {"Smith,", "Smith", ""},
      {",", "", ""},
      {"END,Smith", "END", "Smith"},
      {"  lead,trail  ", "  lead", "trail  "},
  };
  typeLevelsAndNo();
  for (const Case& c : cases) tc.keys.line(c.line);
  tc.keys.line("END");
  run();

  ASSERT_EQ(pairs.usedSlots, static_cast<int>(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Slots count from 1 while the case list counts from 0.
    const pafdb::NamePair& pair = pairs.slot(static_cast<int>(i) + 1);
    EXPECT_EQ(pair.fromName, cases[i].from) << cases[i].line;
    EXPECT_EQ(pair.toName, cases[i].to) << cases[i].line;
  }
}

TEST_F(MoveDialogTest, TenPairsEndWithoutAnEndMark) {
  typeLevelsAndNo();
  for (int i = 1; i <= 10; ++i) tc.keys.line("N" + std::to_string(i) + ",T" + std::to_string(i));
  // Nothing more is typed: a dialog that asked for an eleventh line would run out of keys.
  run();

  ASSERT_EQ(pairs.usedSlots, 10);
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(pairs.slot(i).fromName, "N" + std::to_string(i));
    EXPECT_EQ(pairs.slot(i).toName, "T" + std::to_string(i));
    const std::string number = " " + std::to_string(i) + " : ";
    EXPECT_EQ(tc.trimmedRow(kFirstPairRow + i - 1),
              number + "N" + std::to_string(i) + ",T" + std::to_string(i));
  }
  // Ten pairs fill rows 12 to 21, so the cursor rests on row 22 with no eleventh prompt printed.
  EXPECT_EQ(tc.con.screen.row, kFirstPairRow + 10);
}

TEST_F(MoveDialogTest, FilledSlotsReferToNoRecordUntilResolved) {
  // Record numbers left from earlier use must be reset to 0 when a slot gets new names, or the new
  // names would seem to be resolved to the old records.
  pairs.slot(1).fromRecord = 44;
  pairs.slot(1).toRecord = 45;
  pairs.slot(2).fromRecord = 46;
  pairs.slot(2).toRecord = 47;
  pairs.slot(3).fromName = "kept";
  typeLevelsAndNo();
  tc.keys.line("a,b");
  tc.keys.line("c,d");
  tc.keys.line("END");
  run();

  for (int j = 1; j <= 2; ++j) {
    EXPECT_EQ(pairs.slot(j).fromRecord, 0);
    EXPECT_EQ(pairs.slot(j).toRecord, 0);
  }
  // Slot 3 lies beyond the two pairs entered; the dialog leaves such slots untouched, so usedSlots
  // and not a slot's contents tells which ones count.
  EXPECT_EQ(pairs.slot(3).fromName, "kept");
}

}  // namespace
}  // namespace toposhift::move
