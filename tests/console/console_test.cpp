/*
 * Drives the text console through scripted keys, a hand-set clock and a recording display and
 * speaker, and checks the screen, the keys left over and the number of shows. Writes change the
 * screen model at once but reach the display when a refresh falls due, before a wait, a tone or a
 * clear, or on an explicit present. The counter tests play one script twice, writing each number
 * whole and then through writeCounterLine, and compare the screens shown. Stop requests are state
 * shared by the whole process, so the fixtures clear them after each test.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/screen_log.h"
#include "support/test_console.h"

namespace toposhift::console {
namespace {

using testing::ScreenLog;
using testing::TestConsole;
using testing::fullRow;
using testing::shownRow;

class ConsoleTest : public ::testing::Test {
 protected:
  // A stop request outlives the console that saw it. Left set, it would make the first wait of the
  // next test throw StopRequested.
  void TearDown() override { clearStopRequest(); }
  TestConsole t;
  Console& con = t.con;
};

// Built from a count and a character, not from a C string, so that key(0) is one NUL byte and not
// an empty key.
KeyText key(char c) { return KeyText(1, c); }

// ---- writes and the screen -------------------------------------------------------------------

TEST_F(ConsoleTest, NumberLinesOfTheRule) {
  writeNumberLine(con, 1.0F);
  writeNumberLine(con, -1.0F);
  writeNumberLine(con, 0.0F);
  writeNumberLine(con, 12345678.0F);
  // writeNumber leaves the cursor on the row, so both numbers share row 5: " 53 " ends in a blank
  // and "-7 " follows it directly, its minus standing where a positive number has a blank.
  writeNumber(con, 53);
  writeNumber(con, -7);
  EXPECT_EQ(t.row(1), fullRow(" 1 "));
  EXPECT_EQ(t.row(2), fullRow("-1 "));
  EXPECT_EQ(t.row(3), fullRow(" 0 "));
  EXPECT_EQ(t.row(4), fullRow(" 1.234568E+07 "));
  EXPECT_EQ(t.row(5), fullRow(" 53 -7 "));
}

TEST_F(ConsoleTest, NumbersFollowTheFitRuleWithTheirTrailingSpace) {
  // The trailing blank counts in the fit: " 12 " is four cells, so from column 77 it ends in
  // column 80 and stays, and from column 78 it moves to row 4 and leaves row 3 empty.
  moveCursor(con, 2, 77);
  writeNumber(con, 12.0F);  // " 12 " would end in column 80
  moveCursor(con, 3, 78);
  writeNumber(con, 12.0F);  // would end in column 81
  EXPECT_EQ(t.row(2), fullRow(std::string(76, ' ') + " 12 "));
  EXPECT_EQ(t.trimmedRow(3), "");
  EXPECT_EQ(t.row(4), fullRow(" 12 "));
}

TEST_F(ConsoleTest, EachWrittenPieceIsJudgedAlone) {
  moveCursor(con, 1, 70);
  writeText(con, "abcde");
  writeText(con, "fghij");  // ends in column 79: fits
  writeText(con, "klm");    // would end in column 81: next row
  moveCursor(con, 5, 70);
  // The thirteen letters a to m would run from column 70 to 82 as one item. The first ten of them
  // stayed on row 1 above because they came in pieces that each fitted.
  writeText(con, "abcdefghijklm");  // one item from column 70: next row as a whole
  EXPECT_EQ(t.row(1), fullRow(std::string(69, ' ') + "abcdefghij"));
  EXPECT_EQ(t.row(2), fullRow("klm"));
  EXPECT_EQ(t.trimmedRow(5), "");
  EXPECT_EQ(t.row(6), fullRow("abcdefghijklm"));
}

TEST_F(ConsoleTest, EmptyWriteLineEndsTheRowOrLeavesABlankOne) {
  writeText(con, "half");
  // The first empty line ends the row that "half" began. The second starts in column 1 and so
  // leaves row 2 blank, which puts "after" on row 3.
  writeLine(con, "");
  writeLine(con, "");
  writeLine(con, "after");
  EXPECT_EQ(t.row(1), fullRow("half"));
  EXPECT_EQ(t.trimmedRow(2), "");
  EXPECT_EQ(t.row(3), fullRow("after"));
}

TEST_F(ConsoleTest, ClearScreenHomesAndTheNextLineIsRowOne) {
  moveCursor(con, 12, 40);
  writeLine(con, "old");
  clearScreen(con);
  writeLine(con, "new");
  EXPECT_EQ(t.row(1), fullRow("new"));
  EXPECT_EQ(t.trimmedRow(13), "");
  EXPECT_EQ(con.screen.row, 2);
  EXPECT_EQ(con.screen.column, 1);
}

// ---- keys ------------------------------------------------------------------------------------

TEST(KeyTest, ScanKeysAreTwoBytesAndEqualNoCharacterKey) {
  const KeyText up = scanKey(kScanUp);
  ASSERT_EQ(up.size(), 2U);
  EXPECT_EQ(up[0], '\0');
  EXPECT_EQ(static_cast<unsigned char>(up[1]), 72);
  // 134 does not fit a signed char. Without the cast it would compare as a negative number on
  // platforms where char is signed.
  EXPECT_EQ(static_cast<unsigned char>(scanKey(kScanF12)[1]), 134);
  EXPECT_NE(up, key('H'));  // 'H' is 72
  // The second byte of this key is 'y', but a two-byte key must not pass for the letter, or a scan
  // code that equals a letter's value could answer a question.
  EXPECT_FALSE(isYesKey(scanKey('y')));
}

TEST(KeyTest, YesAndNoKeys) {
  // The key "\0Y" needs its length given, since a plain literal would end at the NUL and become
  // the empty key. "yes" is there because a match takes the whole key and not its first letter.
  const std::vector<std::pair<KeyText, std::pair<bool, bool>>> cases{
      {"Y", {true, false}},  {"y", {true, false}},   {"N", {false, true}},
      {"n", {false, true}},  {"", {false, false}},   {"yes", {false, false}},
      {" ", {false, false}}, {"\r", {false, false}}, {KeyText("\0Y", 2), {false, false}},
      {"j", {false, false}}};
  for (const auto& [k, answer] : cases) {
    EXPECT_EQ(isYesKey(k), answer.first) << k;
    EXPECT_EQ(isNoKey(k), answer.second) << k;
  }
}

TEST_F(ConsoleTest, PollKeyReturnsAtOnceAndInTypedOrder) {
  // An empty key means that nothing is waiting. The same answer after the last typed key shows
  // that polling took each key once.
  EXPECT_EQ(pollKey(con), "");
  t.keys.type("ab");
  t.keys.scan(kScanLeft);
  EXPECT_EQ(pollKey(con), "a");
  EXPECT_EQ(pollKey(con), "b");
  EXPECT_EQ(pollKey(con), scanKey(kScanLeft));
  EXPECT_EQ(pollKey(con), "");
}

TEST_F(ConsoleTest, WaitKeyFromDropsEveryOtherKeySilently) {
  writeText(con, "Sure (Y/N)? ");
  // A copy taken before the wait. Comparing the cells and the column with it later proves that the
  // seven dropped keys were neither echoed nor moved the cursor.
  const Screen before = con.screen;
  t.keys.type("ax ");
  t.keys.scan(kScanUp);
  t.keys.press(scanKey('Y'));  // two characters: never a match
  t.keys.esc();
  t.keys.enter();
  t.keys.type("nY");
  EXPECT_EQ(waitKeyFrom(con, "YyNn"), "n");
  EXPECT_EQ(t.keys.pending(), 1U);  // the "Y" after it stays queued
  EXPECT_EQ(con.screen.cells, before.cells);
  EXPECT_EQ(con.screen.column, before.column);
  EXPECT_EQ(waitKeyFrom(con, "YyNn"), "Y");
}

// An answer that changes data takes only a key pressed once its question is shown: what was
// typed before is dropped first. Every other wait takes keys typed ahead.
TEST_F(ConsoleTest, AFreshWaitDropsTheKeysTypedBeforeItAndShowsTheScreenFirst) {
  writeText(con, "Replace it ?  [Y/N] ");
  t.keys.typeAhead("Yy");
  // The check is queued among the keys and runs inside the wait, which is the only moment when the
  // order of show, discard and read can be seen from outside.
  t.keys.at([&] {
    // The question is on the display as the wait begins, and what was typed before it is gone.
    EXPECT_EQ(t.display.lastShown.cells, con.screen.cells);
    EXPECT_EQ(t.keys.discarded(), 2U);
  });
  // These keys arrive after the discard, so they count: 'x' is dropped for not being in the set,
  // 'n' is the answer, and the discard count stays at the two typed before.
  t.keys.type("xn");
  EXPECT_EQ(waitFreshKeyFrom(con, "YyNn"), "n");
  EXPECT_EQ(t.keys.discarded(), 2U);
  EXPECT_EQ(t.keys.pending(), 0U);

  // The ordinary waits must accept keys typed ahead. The discard count still being 2 at the end
  // shows that neither of them emptied the queue.
  t.keys.typeAhead("Y");
  EXPECT_EQ(waitKeyFrom(con, "YyNn"), "Y");
  t.keys.typeAhead("q");
  EXPECT_EQ(waitAnyKey(con), "q");
  EXPECT_EQ(t.keys.discarded(), 2U);
}

TEST_F(ConsoleTest, WaitAnyKeyTakesTwoCharacterKeysToo) {
  t.keys.scan(kScanF1);
  t.keys.type("q");
  EXPECT_EQ(waitAnyKey(con), scanKey(kScanF1));
  EXPECT_EQ(waitAnyKey(con), "q");
  // A fresh console has a blank screen, so equal rows mean that the waits echoed nothing.
  EXPECT_EQ(t.rows(), TestConsole().rows());
}

// ---- line input ------------------------------------------------------------------------------

struct EditCase {
  // One editing run: the name labels the test, the keys are pressed in order without the final
  // Enter, which the test adds, and the line is what readLine must return.
  const char* name;
  std::vector<KeyText> keys;
  std::string line;
};

KeyText scan(std::uint8_t code) { return scanKey(code); }

// One key for each byte of the text, so bytes above 127 and a '\r' pass through as single keys
// too.
std::vector<KeyText> typed(std::string_view text) {
  std::vector<KeyText> keys;
  for (char c : text) keys.push_back(key(c));
  return keys;
}

// Lets a case join typed text and special keys in one expression. The left side is taken by value
// and extended, so neither operand changes.
std::vector<KeyText> operator+(std::vector<KeyText> a, const std::vector<KeyText>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const KeyText kBs = key(kBackspace);

// Joins the console fixture with a parameter, so that each case gets a new console and the same
// clearing of the stop request.
class ReadLineEditTest : public ConsoleTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(ReadLineEditTest, ReturnsTheEditedLineAndShowsExactlyPromptAndLine) {
  const EditCase& c = GetParam();
  // Starting on row 3 shows that editing works from where the cursor stands and not from the top.
  // After Enter the cursor must be in column 1 of row 4, even when Enter came with the cursor
  // inside the line.
  moveCursor(con, 3, 1);
  for (const KeyText& k : c.keys) t.keys.press(k);
  t.keys.enter();
  EXPECT_EQ(readLine(con, "Name: "), c.line);
  EXPECT_EQ(t.row(3), fullRow("Name: " + c.line)) << t.rows(1, 5);
  EXPECT_EQ(con.screen.row, 4);
  EXPECT_EQ(con.screen.column, 1);
}

// Backspace takes the character before the cursor and Del the one on it. With "abcd", one Left
// puts the cursor on 'd' and Backspace removes 'c'; two Lefts put it on 'c' and Del removes that,
// so both give "abd". Erasing or moving past either end changes nothing, hence four Backspaces for
// three letters. A line feed, other control characters and a key of three NULs are ignored and do
// not end the line.
INSTANTIATE_TEST_SUITE_P(
    Keys, ReadLineEditTest,
    ::testing::Values(
        EditCase{"EnterAlone", {}, ""},
        EditCase{"AsTyped", typed("  a, \"b\" ; c  "), "  a, \"b\" ; c  "},
        EditCase{"HighBytesAsTyped", typed("\x81\xE1\xFF z"), "\x81\xE1\xFF z"},
        EditCase{"Backspace", typed("abc") + std::vector<KeyText>{kBs}, "ab"},
        EditCase{"BackspaceAll", typed("abc") + std::vector<KeyText>{kBs, kBs, kBs, kBs}, ""},
        EditCase{"InsertInTheMiddle", typed("abc") + std::vector<KeyText>{scan(kScanLeft), scan(kScanLeft)} + typed("XY"), "aXYbc"},
        EditCase{"InsertAtHome", typed("abc") + std::vector<KeyText>{scan(kScanHome)} + typed("X"), "Xabc"},
        EditCase{"DelAtHome", typed("abc") + std::vector<KeyText>{scan(kScanHome), scan(kScanDel)}, "bc"},
        EditCase{"DelInTheMiddle", typed("abcd") + std::vector<KeyText>{scan(kScanLeft), scan(kScanLeft), scan(kScanDel)}, "abd"},
        EditCase{"BackspaceInTheMiddle", typed("abcd") + std::vector<KeyText>{scan(kScanLeft), kBs}, "abd"},
        EditCase{"EndThenType", typed("abc") + std::vector<KeyText>{scan(kScanHome), scan(kScanEnd)} + typed("d"), "abcd"},
        EditCase{"RightAfterLeft", typed("abc") + std::vector<KeyText>{scan(kScanLeft), scan(kScanLeft), scan(kScanRight)} + typed("X"), "abXc"},
        EditCase{"EnterInTheMiddleKeepsAll", typed("abc") + std::vector<KeyText>{scan(kScanHome)}, "abc"},
        EditCase{"NothingToErase", std::vector<KeyText>{kBs, scan(kScanDel), scan(kScanLeft)} + typed("ab") + std::vector<KeyText>{scan(kScanDel), scan(kScanRight)} + typed("c"), "abc"},
        EditCase{"OtherKeysIgnored", typed("a") + std::vector<KeyText>{key(kTab), key(kEsc), key(1), key(10), key(0), scan(kScanUp), scan(kScanF1), scan(kScanPgDn), scan(kScanIns), KeyText("\0\0\0", 3)} + typed("b"), "ab"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ConsoleTest, ReadLineBlanksReleasedCellsAndKeepsTheRestOfTheRow) {
  writeText(con, "0123456789ABCDEF");
  moveCursor(con, 1, 1);
  t.keys.type("abcdef");
  // The prompt and six letters cover the old cells 0 to 7. Three Backspaces blank the cells of d,
  // e and f and do not bring back the old 5, 6 and 7, while 89ABCDEF was never reached and stays.
  for (int i = 0; i < 3; ++i) t.keys.press(kBs);
  t.keys.enter();
  EXPECT_EQ(readLine(con, "> "), "abc");
  EXPECT_EQ(t.row(1), fullRow("> abc   89ABCDEF"));
}

TEST_F(ConsoleTest, ReadLineEnterAloneEndsTheRow) {
  moveCursor(con, 5, 1);
  t.keys.enter();
  EXPECT_EQ(readLine(con, ""), "");
  EXPECT_EQ(con.screen.row, 6);
  EXPECT_EQ(con.screen.column, 1);
  EXPECT_EQ(t.rows(), TestConsole().rows());
}

TEST_F(ConsoleTest, ReadLineWritesThePromptWithoutTheFitRule) {
  // From column 60 there are 21 cells left, and the prompt has 38 characters. It is split after
  // "of " at column 80, where the fit rule would have moved it whole to row 3.
  moveCursor(con, 2, 60);
  t.keys.line("xy");
  readLine(con, "Enter drive:/path of PAF Data Files : ");
  EXPECT_EQ(t.row(2), fullRow(std::string(59, ' ') + "Enter drive:/path of "));
  EXPECT_EQ(t.row(3), fullRow("PAF Data Files : xy"));
}

TEST_F(ConsoleTest, ReadLineRefusesTheCharacterAfter255WithABeep) {
  // 255 characters is the longest line. Two more are refused with one beep each; the Backspace at
  // Home erases nothing and makes no sound. The Backspace at the end brings the length to 254, so
  // 'Z' is accepted as character 255.
  const std::string full(255, 'k');
  t.keys.type(full);
  t.keys.type("X");                 // refused at the end
  t.keys.scan(kScanHome);
  t.keys.type("Y");                 // refused in the middle too
  t.keys.press(kBs);                // at Home: nothing to erase
  t.keys.scan(kScanEnd);
  t.keys.press(kBs);
  t.keys.type("Z");                 // room again
  t.keys.enter();
  const std::string line = readLine(con, "");
  EXPECT_EQ(line, std::string(254, 'k') + "Z");
  EXPECT_EQ(t.speaker.sounds, (std::vector<std::string>{"beep", "beep"}));
  // With no prompt, 255 characters fill three rows of 80 and 15 cells of row 4: 14 times 'k' and
  // the 'Z'.
  EXPECT_EQ(t.row(4), fullRow(std::string(14, 'k') + "Z"));
}

TEST_F(ConsoleTest, ReadLineWrapsAndEditsAcrossRows) {
  const std::string prompt(38, 'p');
  t.keys.type(std::string(42, 'a'));  // fills row 1 to column 80
  t.keys.type("bcd");                 // row 2
  // The line has 45 characters, so four Lefts from its end put the cursor on index 41, the last
  // 'a', in column 80 of row 1. The inserted 'X' takes that cell and the 'a' must be redrawn at
  // the start of row 2.
  for (int i = 0; i < 4; ++i) t.keys.scan(kScanLeft);
  t.keys.type("X");                   // before the last 'a': pushes it onto row 2
  t.keys.enter();
  moveCursor(con, 1, 1);
  EXPECT_EQ(readLine(con, prompt), std::string(41, 'a') + "Xabcd");
  EXPECT_EQ(t.row(1), prompt + std::string(41, 'a') + "X");
  EXPECT_EQ(t.row(2), fullRow("abcd"));
  EXPECT_EQ(con.screen.row, 3);
}

TEST_F(ConsoleTest, ReadLineEndingInColumn80LeavesNoBlankRow) {
  const std::string prompt(38, 'p');
  // 38 and 43 characters make 81, so the last 'a' goes onto row 8 until Backspace removes it. The
  // line then ends in column 80, and Enter must lead to row 8, not past it to row 9.
  t.keys.type(std::string(43, 'a'));
  t.keys.press(kBs);  // back to exactly column 80
  t.keys.enter();
  moveCursor(con, 7, 1);
  readLine(con, prompt);
  writeLine(con, "next");
  EXPECT_EQ(t.row(7), prompt + std::string(42, 'a'));
  EXPECT_EQ(t.row(8), fullRow("next"));
}

TEST_F(ConsoleTest, ReadLineAfterAPromptEndingInColumn80) {
  // Three answers after prompts that fill their row: Enter alone, a letter typed and erased, and a
  // letter kept. The first two leave no blank row between prompts; in the third the 'r' stands on
  // row 4.
  t.keys.enter();
  t.keys.type("q");
  t.keys.press(kBs);
  t.keys.enter();
  t.keys.line("r");
  readLine(con, std::string(80, 'p'));
  readLine(con, std::string(80, 'P'));
  readLine(con, std::string(80, '>'));
  EXPECT_EQ(t.row(1), std::string(80, 'p'));
  EXPECT_EQ(t.row(2), std::string(80, 'P'));
  EXPECT_EQ(t.row(3), std::string(80, '>'));
  EXPECT_EQ(t.row(4), fullRow("r"));
  EXPECT_EQ(con.screen.row, 5);
}

TEST_F(ConsoleTest, ReadLineOnRow24ScrollsAndStillEditsTheRightCells) {
  for (int r = 1; r <= 24; ++r) {
    moveCursor(con, r, 1);
    writeText(con, "row " + std::to_string(r));
  }
  // The cells are indexed from 0, so this is row 25. It is filled directly to show at the end that
  // scrolling moves rows 1 to 24 and leaves it alone.
  con.screen.cells[24].fill('#');
  moveCursor(con, 24, 1);
  // The prompt and 100 letters are 102 cells, 80 on the row where input began and 22 after it. The
  // screen scrolls once, so the start of the input is now on row 23, and later edits must use that
  // row.
  t.keys.type(std::string(100, 'a'));  // 22 characters onto a new row 24
  t.keys.scan(kScanHome);
  t.keys.type("S");
  t.keys.scan(kScanEnd);
  // With the 'S' the line has 101 characters, 23 of them on row 24. Twenty-five Backspaces empty
  // that row and erase two more on row 23, leaving 76; 'E' makes 77, and with the prompt 79 cells
  // are used, so column 80 is blank.
  for (int i = 0; i < 25; ++i) t.keys.press(kBs);  // back onto the row above
  t.keys.type("E");
  t.keys.enter();
  const std::string line = readLine(con, "> ");
  EXPECT_EQ(line, "S" + std::string(75, 'a') + "E");
  EXPECT_EQ(t.row(1), fullRow("row 2"));
  EXPECT_EQ(t.row(22), fullRow("row 23"));
  EXPECT_EQ(t.row(23), "> S" + std::string(75, 'a') + "E" + " ");
  // The scrolled row stays blank; the Enter gave the line end from row 23.
  EXPECT_EQ(t.trimmedRow(24), "");
  EXPECT_EQ(t.row(25), std::string(80, '#'));
  EXPECT_EQ(con.screen.row, 24);
  EXPECT_EQ(con.screen.column, 1);
}

TEST_F(ConsoleTest, KeysTypedAheadAnswerTheNextQuestionsInOrder) {
  t.keys.line("first");
  t.keys.line("second");
  t.keys.type("y");
  EXPECT_EQ(readLine(con, "1? "), "first");
  EXPECT_EQ(readLine(con, "2? "), "second");
  EXPECT_EQ(waitKeyFrom(con, "yn"), "y");
  EXPECT_EQ(t.row(1), fullRow("1? first"));
  EXPECT_EQ(t.row(2), fullRow("2? second"));
}

// ---- two numbers -----------------------------------------------------------------------------

TEST_F(ConsoleTest, ReadTwoNumbersReadsAPair) {
  // Blanks around the numbers are accepted and stay in the echo. The empty prompt still gets "? ",
  // so the row has two blanks before the 2: one from the prompt and one typed.
  t.keys.line(" 2 , 3 ");
  const TwoNumbers n = readTwoNumbers(con, "");
  EXPECT_EQ(n.first, 2.0F);
  EXPECT_EQ(n.second, 3.0F);
  EXPECT_EQ(t.row(1), fullRow("?  2 , 3 "));
  EXPECT_EQ(con.screen.row, 2);
}

TEST_F(ConsoleTest, ReadTwoNumbersAsksAgainUntilTheLineIsTwoNumbers) {
  // Too few, too many, a wrong separator, no numbers and an empty line. Each costs three rows, the
  // question, a blank one and the message, so the good answer is asked for on row 16.
  for (const char* bad : {"2", "2,3,4", "2;3", "a,b", ""}) t.keys.line(bad);
  t.keys.line("4,5");
  const TwoNumbers n = readTwoNumbers(con, "Levels");
  EXPECT_EQ(n.first, 4.0F);
  EXPECT_EQ(n.second, 5.0F);
  const std::string expected =
      "1 |Levels? 2\n2 |\n3 |Redo from start\n"
      "4 |Levels? 2,3,4\n5 |\n6 |Redo from start\n"
      "7 |Levels? 2;3\n8 |\n9 |Redo from start\n"
      "10|Levels? a,b\n11|\n12|Redo from start\n"
      "13|Levels?\n14|\n15|Redo from start\n"
      "16|Levels? 4,5\n17|\n";
  EXPECT_EQ(t.rows(1, 17), expected);
}

TEST_F(ConsoleTest, ReadTwoNumbersOverflowThenRedo) {
  moveCursor(con, 10, 1);
  // 1E40 is beyond the range of a float. The overflow is reported on a line of its own before the
  // usual message, so this refusal takes four rows and the next question is on row 14.
  t.keys.line("1E40,1");
  t.keys.line("1,2");
  const TwoNumbers n = readTwoNumbers(con, "");
  EXPECT_EQ(n.first, 1.0F);
  EXPECT_EQ(n.second, 2.0F);
  EXPECT_EQ(t.rows(10, 16), "10|? 1E40,1\n11|\n12|Overflow\n13|Redo from start\n14|? 1,2\n15|\n16|\n");
}

TEST_F(ConsoleTest, ReadTwoNumbersEditsLikeReadLine) {
  // The line goes from "12,x" to "12,3", and Home with Del then removes the 1, which leaves "2,3".
  t.keys.type("12,x");
  t.keys.press(kBs);
  t.keys.type("3");
  t.keys.scan(kScanHome);
  t.keys.scan(kScanDel);
  t.keys.enter();
  const TwoNumbers n = readTwoNumbers(con, "");
  EXPECT_EQ(n.first, 2.0F);
  EXPECT_EQ(n.second, 3.0F);
  EXPECT_EQ(t.row(1), fullRow("? 2,3"));
}

// ---- refresh ---------------------------------------------------------------------------------

TEST_F(ConsoleTest, AMillionCounterWritesCostFewShows) {
  for (int i = 1; i <= 1'000'000; ++i) {
    moveCursor(con, 5, 40);
    writeNumberLine(con, static_cast<float>(i));
    // One millisecond for 100 writes makes 10,000 ms for the run. The number of shows must follow
    // that time and not the million writes.
    if (i % 100 == 0) ++t.clock.now;  // ten seconds in all
  }
  EXPECT_GE(t.display.shows, 150);
  EXPECT_LE(t.display.shows, 250);
  // What was shown last is no older than one refresh interval.
  const std::string shown = rowText(t.display.lastShown, 5).substr(39, 9);
  // At 100 writes a millisecond, one refresh interval holds 100 times its length in counters,
  // which is as far as the shown number may lag behind the last.
  EXPECT_GE(std::stoi(shown), 1'000'000 - 100 * static_cast<int>(kRefreshIntervalMs));
}

TEST_F(ConsoleTest, WritesWithinOneIntervalShowNothingUntilAWait) {
  for (int i = 1; i <= 1'000'000; ++i) {
    moveCursor(con, 5, 40);
    writeNumberLine(con, static_cast<float>(i));
  }
  // The clock never moved, so no refresh fell due. The wait below then makes the single show, with
  // the last number on it.
  EXPECT_EQ(t.display.shows, 0);
  t.keys.type("k");
  waitAnyKey(con);
  EXPECT_EQ(t.display.shows, 1);
  EXPECT_EQ(rowText(t.display.lastShown, 5), fullRow(std::string(39, ' ') + " 1000000 "));
}

TEST_F(ConsoleTest, ClearScreenShowsUnshownTextFirst) {
  writeLine(con, "a screen never shown");
  clearScreen(con);
  // Clearing would otherwise lose text that no refresh had shown yet, so clearScreen shows it
  // before it blanks the model.
  ASSERT_EQ(t.display.shows, 1);
  EXPECT_EQ(rowText(t.display.lastShown, 1), fullRow("a screen never shown"));
  t.keys.type("k");
  waitAnyKey(con);  // the cleared screen reaches the display before the wait
  EXPECT_EQ(t.display.shows, 2);
  EXPECT_EQ(rowText(t.display.lastShown, 1), fullRow(""));
  clearScreen(con);  // nothing unshown: no show of its own
  EXPECT_EQ(t.display.shows, 2);
}

TEST_F(ConsoleTest, EveryWaitShowsTheScreenAsItIs) {
  int checks = 0;
  auto checkedKey = [&](const KeyText& k) {
    // Queues the comparison just ahead of its key, so it runs while the console waits for that key
    // and sees what the user would see then.
    t.keys.at([&] {
      ++checks;
      EXPECT_EQ(t.display.lastShown.cells, con.screen.cells) << t.rows();
      EXPECT_EQ(t.display.lastShown.row, con.screen.row);
      EXPECT_EQ(t.display.lastShown.column, con.screen.column);
    });
    t.keys.press(k);
  };
  for (const KeyText& k : typed("abnxy") + std::vector<KeyText>{kBs, key(kEnter)} + typed("1,2\r")) {
    checkedKey(k);
  }
  writeLine(con, "Press any key");
  waitAnyKey(con);                // a
  writeLine(con, "Sure? ");
  waitKeyFrom(con, "n");          // b dropped, then n
  readLine(con, "Line: ");        // x, y, Backspace, Enter
  readTwoNumbers(con, "Levels");  // 1,2 and Enter
  // Five letters, Backspace, Enter, and then "1,2" with its Enter are eleven keys. The count
  // proves that each queued check ran, since one that was skipped could not fail.
  EXPECT_EQ(checks, 11);
  EXPECT_EQ(t.row(3), fullRow("Line: x"));
}

TEST_F(ConsoleTest, TheFirstWaitShowsEvenAnEmptyScreen) {
  t.keys.type("k");
  waitAnyKey(con);
  EXPECT_EQ(t.display.shows, 1);
}

TEST_F(ConsoleTest, ToneSoundsAfterTheTextBeforeItIsShown) {
  writeText(con, "Replace county?");
  tone(con, 1000, 8.0F);
  EXPECT_EQ(t.speaker.sounds, (std::vector<std::string>{"tone 1000 8"}));
  // The clock has not moved, so this one show came from the tone itself. The question is on the
  // display when the sound starts.
  ASSERT_EQ(t.display.shows, 1);
  EXPECT_EQ(rowText(t.display.lastShown, 1), fullRow("Replace county?"));
}

// ---- record counters -------------------------------------------------------------------------

// The console operations of a run, played once with each counter written whole (moveCursor, then
// writeNumberLine) and once through writeCounterLine.
struct Script {
  // The time is a reference to the console's own clock, so a script moves it directly. The flag
  // chooses how counters are written, while the other operations are the same in both runs.
  Console& con;
  testing::ScriptedKeyboard& keys;
  std::int64_t& nowMs;
  bool held;

  void counter(int row, int column, std::int64_t value) {
    if (held) {
      writeCounterLine(con, row, column, value);
    } else {
      moveCursor(con, row, column);
      // Goes through float as the numbers of the rule do, which gives the plain run the exponent
      // form and its rounding for large values. The held run must reproduce them.
      writeNumberLine(con, static_cast<float>(value));
    }
  }
  // Counters from first to last by stride; the clock moves msEach after each of them.
  void counters(int row, int column, std::int64_t first, std::int64_t last, int msEach,
                std::int64_t stride = 1) {
    // The sign of the stride decides which way the end is tested. The last value is written if the
    // stride lands on it, and a stride of 0 would not end.
    for (std::int64_t v = first; stride > 0 ? v <= last : v >= last; v += stride) {
      counter(row, column, v);
      nowMs += msEach;
    }
  }
  void line(int row, int column, std::string_view text) {
    moveCursor(con, row, column);
    writeLine(con, text);
  }
  void anyKey() {
    // The key is queued before the wait, because the wait reads it from the same scripted
    // keyboard.
    keys.type("k");
    waitAnyKey(con);
  }
};

struct CounterCase {
  const char* name;
  std::function<void(Script&)> play;
  std::size_t minShows;  // what the run must show at least, so that the comparison means much
};
// Makes a failing case print its name instead of the bytes of the struct.
void PrintTo(const CounterCase& c, std::ostream* out) { *out << c.name; }

// What one run left behind: the screens shown in order, the final screen model, and the sounds in
// order.
struct Played {
  std::vector<Screen> shown;
  Screen model;  // after the last operation, a held counter put in
  std::vector<std::string> sounds;
};

Played play(const CounterCase& c, bool held) {
  TestConsole t;
  ScreenLog log;
  // A console of its own, with the screen log as display, so that whole screens are kept and not
  // just the last one. The keys, speaker and clock come from the test console, which is new for
  // each run.
  Console con(t.keys, log, t.speaker, t.clock);
  Script script{con, t.keys, t.clock.now, held};
  c.play(script);
  // A counter may still be held back when the script ends. It is put into the model here, or the
  // final models could not be compared.
  settleCounter(con);
  return {log.screens, con.screen, t.speaker.sounds};
}

::testing::AssertionResult sameScreen(const Screen& got, const Screen& want) {
  // The cursor and the state of waiting at a row end count too: two screens with equal cells could
  // still place the next character differently.
  if (got.cells == want.cells && got.row == want.row && got.column == want.column &&
      got.waitingAtRowEnd == want.waitingAtRowEnd) {
    return ::testing::AssertionSuccess();
  }
  auto describe = [](const Screen& s) {
    std::string text;
    // Only rows with text are listed, so a failure message stays readable.
    for (int r = 1; r <= kRows; ++r) {
      if (!shownRow(s, r).empty()) text += std::to_string(r) + "|" + shownRow(s, r) + "\n";
    }
    return text + "cursor " + std::to_string(s.row) + "," + std::to_string(s.column) +
           (s.waitingAtRowEnd ? " waiting at the row end" : "");
  };
  return ::testing::AssertionFailure() << "got\n" << describe(got) << "\nwanted\n" << describe(want);
}

class CounterLineTest : public ::testing::TestWithParam<CounterCase> {
 protected:
  void TearDown() override { clearStopRequest(); }
};

TEST_P(CounterLineTest, ShowsExactlyTheScreensOfWritingEveryNumber) {
  const Played whole = play(GetParam(), false);
  const Played held = play(GetParam(), true);
  // A script that shows too little would pass without comparing much, so the plain run has to
  // reach the least count first. The two counts must then agree before the screens are paired by
  // index.
  ASSERT_GE(whole.shown.size(), GetParam().minShows);
  ASSERT_EQ(held.shown.size(), whole.shown.size());
  for (std::size_t i = 0; i < whole.shown.size(); ++i) {
    EXPECT_TRUE(sameScreen(held.shown[i], whole.shown[i])) << "show " << i + 1;
  }
  EXPECT_TRUE(sameScreen(held.model, whole.model)) << "the model at the end";
  EXPECT_EQ(held.sounds, whole.sounds);
}

// Each script aims at a moment when a held number has to appear just as if it had been written
// whole: a refresh falling due, a label, a scroll, a clear, a tone or a wait. Clock steps of 0
// keep refreshes away, so that such a moment alone brings the number out.
const CounterCase kCounterCases[] = {
    {"OneCounterRefreshedAsTheClockMoves",
     [](Script& s) {
       s.counters(8, 48, 1, 5000, 1);
       s.anyKey();
     },
     50},
    {"TwoPhasesOfAPass",
     [](Script& s) {
       clearScreen(s.con);
       s.line(5, 28, "***** STANDBY *****");
       s.line(8, 24, "Checking/Modifying RIN#");
       s.counters(8, 48, 1, 2000, 3);
       s.line(10, 23, "Checking/Modifying MRIN#");
       s.counters(10, 48, 1, 700, 3);
       writeLine(s.con, "");
       writeLine(s.con, "              All Done.  Do you want to <R>un again or <Q>uit ?");
       s.anyKey();
     },
     100},
    {"ALastNumberNotYetDueIsShownWithTheNextLabel",
     [](Script& s) {
       s.counters(8, 48, 1, 120, 2);
       // The last count may be unshown when the label is written. The later write, 100 ms on,
       // brings a show, and both runs must have the number and the label on it.
       s.nowMs += 5;  // no refresh due at the label
       s.line(10, 23, "Checking/Modifying MRIN#");
       s.nowMs += 100;
       s.line(11, 1, "");
     },
     4},
    {"IntoTheExponentForm",
     [](Script& s) { s.counters(8, 48, 9'999'000, 10'001'000, 1); },
     20},
    {"ShorterExponentFormsLeaveCellsBehind",
     [](Script& s) {
       s.counters(8, 48, 19'999'900, 20'000'100, 3);
       s.counters(9, 48, 99'999'000, 100'001'000, 2, 7);
     },
     15},
    {"FallingCountersGetShorter",
     [](Script& s) { s.counters(8, 48, 1200, 900, 1, -1); },
     5},
    {"ARiseAfterAFall",
     [](Script& s) {
       s.counters(8, 48, 100'050, 99'990, 0, -1);
       // A number covers its own cells and no more. Over " 99990 " at column 48, " 5 " reaches
       // column 50 and leaves the digits 990 standing from column 51, and the held run must leave
       // the same remains.
       s.counters(8, 48, 5, 12, 0);
       s.anyKey();
     },
     1},
    {"NegativeAndZero",
     [](Script& s) {
       s.counters(8, 48, -12, 12, 7);
       s.anyKey();
     },
     3},
    {"OnRow24EachLineEndScrolls",
     [](Script& s) {
       s.line(1, 1, "top");
       // Each line end on row 24 scrolls the screen, so the numbers climb and the held run cannot
       // skip any of them: they remain visible on the rows above.
       s.counters(24, 48, 1, 60, 5);
       s.anyKey();
     },
     5},
    {"OnRow25",
     [](Script& s) {
       s.counters(25, 48, 1, 60, 5);
       s.anyKey();
     },
     5},
    {"PastColumn72TheFitRuleMovesIt",
     [](Script& s) {
       s.counters(6, 72, 9'999'980, 10'000'010, 3);
       s.counters(8, 75, 1, 200, 5);
       // " 999999 " is eight cells and ends in column 80 from column 73. From 1,000,002 on a
       // number needs nine, so it moves to the next row, and the held run must change rows at the
       // same count.
       s.counters(12, 73, 999'990, 1'000'010, 3);
     },
     15},
    {"TwoPlacesByTurns",
     [](Script& s) {
       // The place changes with each call, so a number held for one row has to be put in before
       // the other row's number replaces it.
       for (int i = 1; i <= 300; ++i) {
         s.counter(8, 48, i);
         s.counter(10, 48, 3 * i);
         s.nowMs += 3;
       }
       s.anyKey();
     },
     15},
    {"OtherWritesBetweenCounters",
     [](Script& s) {
       for (int n = 2; n <= 400; ++n) {
         s.counter(10, 48, n);
         if (n % 37 == 0) {
           s.line(12, 1, "                    Place is now Salem, Middlesex, Massachusetts");
           writeText(s.con, "                Do you want to replace ");
           writeLine(s.con, " ?  [Y/N] ");
           tone(s.con, 1000, 8.0F);
           s.anyKey();
           s.line(12, 1, std::string(76, ' '));
           writeLine(s.con, std::string(76, ' '));
         }
         s.nowMs += 2;
       }
     },
     20},
    {"AFailureClearsTheScreenForTheTrap",
     [](Script& s) {
       s.line(8, 24, "Checking/Modifying RIN#");
       s.anyKey();  // everything written so far has been shown
       // The clock stands still, so 77 is unshown when the screen is cleared. The clear must show
       // it first, and that is the second of the three shows asked for.
       s.counters(8, 48, 1, 77, 0);
       clearScreen(s.con);
       s.line(4, 1, "UNKNOWN INTERNAL ERROR--Program Terminated");
       s.anyKey();
     },
     3},
    {"AStopShowsTheScreenAsTheProgramEnds",
     [](Script& s) {
       s.counters(10, 48, 2, 5, 0);
       // No key and no due refresh here: the explicit show alone has to bring out the held number.
       present(s.con);
     },
     1},
    {"LineInputAfterCounters",
     [](Script& s) {
       s.counters(8, 48, 1, 30, 0);
       s.keys.line("abc");
       readLine(s.con, "Name: ");
       s.counters(8, 48, 31, 40, 0);
       s.keys.line("1,2");
       readTwoNumbers(s.con, "Levels");
       s.counters(3, 48, 1, 5, 0);
       s.keys.type("y");
       waitKeyFrom(s.con, "y");
     },
     2},
};

INSTANTIATE_TEST_SUITE_P(Cases, CounterLineTest, ::testing::ValuesIn(kCounterCases),
                         [](const auto& entry) { return std::string(entry.param.name); });

// The number after a progress label on a shown row: -1 when the row holds the label alone.
std::int64_t counterAfter(const std::string& row, std::string_view label) {
  const std::size_t at = row.find(label);
  // The results are ordered as the row fills: no label gives -2, the label alone -1, and then the
  // number itself. A row that only moves forward therefore never gives a smaller result.
  if (at == std::string::npos) return -2;
  const std::string rest = row.substr(at + label.size());
  if (rest.empty()) return -1;
  return std::stoll(rest);
}

TEST(CounterLineShowsTest, NumbersShownOnlyGrowAndEachPhaseEndsOnItsLast) {
  TestConsole t;
  ScreenLog log;
  // The loops below never set the time, so refreshes come from this clock moving by itself and
  // fall at points the test does not choose.
  testing::TickingClock clock(3);
  Console con(t.keys, log, t.speaker, clock);
  const std::string rin = "Checking/Modifying RIN#";
  const std::string mrin = "Checking/Modifying MRIN#";
  clearScreen(con);
  moveCursor(con, 8, 24);
  writeLine(con, rin);
  for (std::int64_t c = 1; c <= 1000; ++c) writeCounterLine(con, 8, 48, c);
  // Puts the last number of the first phase in before the second label is written. Without it a
  // show could carry the new label beside an older count.
  settleCounter(con);
  moveCursor(con, 10, 23);
  writeLine(con, mrin);
  for (std::int64_t c = 1; c <= 400; ++c) writeCounterLine(con, 10, 48, c);
  settleCounter(con);
  present(con);

  ASSERT_GE(log.screens.size(), 20U);
  std::int64_t lastRin = -2;  // -2: no label yet, -1: the label alone
  std::int64_t lastMrin = -2;
  for (const Screen& shown : log.screens) {
    const std::int64_t r = counterAfter(shownRow(shown, 8), rin);
    const std::int64_t m = counterAfter(shownRow(shown, 10), mrin);
    EXPECT_GE(r, lastRin) << shownRow(shown, 8);
    EXPECT_GE(m, lastMrin) << shownRow(shown, 10);
    // The marriages' label never comes before the individuals' last number.
    if (m != -2) {
      EXPECT_EQ(r, 1000) << shownRow(shown, 8);
    }
    lastRin = r;
    lastMrin = m;
  }
  // The label ends in column 46 and the counter starts in column 48 with its sign blank, which
  // makes two blanks before the number.
  EXPECT_EQ(shownRow(log.screens.back(), 8), std::string(23, ' ') + rin + "  1000");
  EXPECT_EQ(shownRow(log.screens.back(), 10), std::string(22, ' ') + mrin + "  400");
}

// ---- stop requests ---------------------------------------------------------------------------

TEST_F(ConsoleTest, AStopAskedForBeforeAWaitEndsItWithoutTakingAKey) {
  // A key is ready, so a wait that looked at the keyboard first would return it. All four waits
  // must throw instead, and the key must still be there once the request is cleared.
  t.keys.type("y");
  requestStop();
  EXPECT_TRUE(stopRequested());
  EXPECT_THROW(waitAnyKey(con), StopRequested);
  EXPECT_THROW(waitKeyFrom(con, "y"), StopRequested);
  EXPECT_THROW(readLine(con, ""), StopRequested);
  EXPECT_THROW(readTwoNumbers(con, ""), StopRequested);
  EXPECT_EQ(t.keys.pending(), 1U);
  clearStopRequest();
  EXPECT_FALSE(stopRequested());
  EXPECT_NO_THROW(checkStop());
  EXPECT_EQ(waitAnyKey(con), "y");
}

// A keyboard whose wait is cut short by a signal, as the terminal's is.
class InterruptedKeyboard : public Keyboard {
 public:
  KeyText poll() override { return {}; }
  KeyText wait() override {
    ++waits;
    // raise returns after the handler has run, so the stop is already requested when the empty key
    // is handed back. The console has to check for it then and not simply wait again.
    std::raise(SIGINT);
    return {};
  }
  void discardWaiting() override {}
  int waits = 0;
};

// Armed again each time: a C library may reset a handler to the default as it runs it.
void onTestSignal(int signal) {
  std::signal(signal, onTestSignal);
  requestStop();
}

TEST_F(ConsoleTest, ASignalDuringAWaitEndsTheWait) {
  InterruptedKeyboard keyboard;
  // Uses the fixture's display, so the shows made before each wait can be counted at the end.
  Console interrupted(keyboard, t.display, t.speaker, t.clock);
  const auto previous = std::signal(SIGINT, onTestSignal);
  EXPECT_THROW(waitKeyFrom(interrupted, "yn"), StopRequested);
  // Without this, readLine would throw on the old request before it reached the keyboard, and the
  // count of two waits below would not be met.
  clearStopRequest();
  EXPECT_THROW(readLine(interrupted, "Path: "), StopRequested);
  // The handler belongs to the whole process, so the earlier one is put back for the tests that
  // follow.
  std::signal(SIGINT, previous);
  EXPECT_EQ(keyboard.waits, 2);
  EXPECT_EQ(t.display.shows, 2);  // each wait showed the screen first
}

}  // namespace
}  // namespace toposhift::console
