#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/test_console.h"

namespace toposhift::console {
namespace {

using testing::TestConsole;
using testing::fullRow;

class ConsoleTest : public ::testing::Test {
 protected:
  void TearDown() override { clearStopRequest(); }
  TestConsole t;
  Console& con = t.con;
};

KeyText key(char c) { return KeyText(1, c); }

// ---- writes and the screen -------------------------------------------------------------------

TEST_F(ConsoleTest, NumberLinesOfTheRule) {
  writeNumberLine(con, 1.0F);
  writeNumberLine(con, -1.0F);
  writeNumberLine(con, 0.0F);
  writeNumberLine(con, 12345678.0F);
  writeNumber(con, 53);
  writeNumber(con, -7);
  EXPECT_EQ(t.row(1), fullRow(" 1 "));
  EXPECT_EQ(t.row(2), fullRow("-1 "));
  EXPECT_EQ(t.row(3), fullRow(" 0 "));
  EXPECT_EQ(t.row(4), fullRow(" 1.234568E+07 "));
  EXPECT_EQ(t.row(5), fullRow(" 53 -7 "));
}

TEST_F(ConsoleTest, NumbersFollowTheFitRuleWithTheirTrailingSpace) {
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
  writeText(con, "abcdefghijklm");  // one item from column 70: next row as a whole
  EXPECT_EQ(t.row(1), fullRow(std::string(69, ' ') + "abcdefghij"));
  EXPECT_EQ(t.row(2), fullRow("klm"));
  EXPECT_EQ(t.trimmedRow(5), "");
  EXPECT_EQ(t.row(6), fullRow("abcdefghijklm"));
}

TEST_F(ConsoleTest, EmptyWriteLineEndsTheRowOrLeavesABlankOne) {
  writeText(con, "half");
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
  EXPECT_EQ(static_cast<unsigned char>(scanKey(kScanF12)[1]), 134);
  EXPECT_NE(up, key('H'));  // 'H' is 72
  EXPECT_FALSE(isYesKey(scanKey('y')));
}

TEST(KeyTest, YesAndNoKeys) {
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

TEST_F(ConsoleTest, WaitAnyKeyTakesTwoCharacterKeysToo) {
  t.keys.scan(kScanF1);
  t.keys.type("q");
  EXPECT_EQ(waitAnyKey(con), scanKey(kScanF1));
  EXPECT_EQ(waitAnyKey(con), "q");
  EXPECT_EQ(t.rows(), TestConsole().rows());
}

// ---- line input ------------------------------------------------------------------------------

struct EditCase {
  const char* name;
  std::vector<KeyText> keys;
  std::string line;
};

KeyText scan(std::uint8_t code) { return scanKey(code); }

std::vector<KeyText> typed(std::string_view text) {
  std::vector<KeyText> keys;
  for (char c : text) keys.push_back(key(c));
  return keys;
}

std::vector<KeyText> operator+(std::vector<KeyText> a, const std::vector<KeyText>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const KeyText kBs = key(kBackspace);

class ReadLineEditTest : public ConsoleTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(ReadLineEditTest, ReturnsTheEditedLineAndShowsExactlyPromptAndLine) {
  const EditCase& c = GetParam();
  moveCursor(con, 3, 1);
  for (const KeyText& k : c.keys) t.keys.press(k);
  t.keys.enter();
  EXPECT_EQ(readLine(con, "Name: "), c.line);
  EXPECT_EQ(t.row(3), fullRow("Name: " + c.line)) << t.rows(1, 5);
  EXPECT_EQ(con.screen.row, 4);
  EXPECT_EQ(con.screen.column, 1);
}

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
  moveCursor(con, 2, 60);
  t.keys.line("xy");
  readLine(con, "Enter drive:/path of PAF Data Files : ");
  EXPECT_EQ(t.row(2), fullRow(std::string(59, ' ') + "Enter drive:/path of "));
  EXPECT_EQ(t.row(3), fullRow("PAF Data Files : xy"));
}

TEST_F(ConsoleTest, ReadLineRefusesTheCharacterAfter255WithABeep) {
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
  EXPECT_EQ(t.row(4), fullRow(std::string(14, 'k') + "Z"));
}

TEST_F(ConsoleTest, ReadLineWrapsAndEditsAcrossRows) {
  const std::string prompt(38, 'p');
  t.keys.type(std::string(42, 'a'));  // fills row 1 to column 80
  t.keys.type("bcd");                 // row 2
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
  con.screen.cells[24].fill('#');
  moveCursor(con, 24, 1);
  t.keys.type(std::string(100, 'a'));  // 22 characters onto a new row 24
  t.keys.scan(kScanHome);
  t.keys.type("S");
  t.keys.scan(kScanEnd);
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
  t.keys.line(" 2 , 3 ");
  const TwoNumbers n = readTwoNumbers(con, "");
  EXPECT_EQ(n.first, 2.0F);
  EXPECT_EQ(n.second, 3.0F);
  EXPECT_EQ(t.row(1), fullRow("?  2 , 3 "));
  EXPECT_EQ(con.screen.row, 2);
}

TEST_F(ConsoleTest, ReadTwoNumbersAsksAgainUntilTheLineIsTwoNumbers) {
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
  t.keys.line("1E40,1");
  t.keys.line("1,2");
  const TwoNumbers n = readTwoNumbers(con, "");
  EXPECT_EQ(n.first, 1.0F);
  EXPECT_EQ(n.second, 2.0F);
  EXPECT_EQ(t.rows(10, 16), "10|? 1E40,1\n11|\n12|Overflow\n13|Redo from start\n14|? 1,2\n15|\n16|\n");
}

TEST_F(ConsoleTest, ReadTwoNumbersEditsLikeReadLine) {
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
    if (i % 100 == 0) ++t.clock.now;  // ten seconds in all
  }
  EXPECT_GE(t.display.shows, 150);
  EXPECT_LE(t.display.shows, 250);
  // What was shown last is no older than one refresh interval.
  const std::string shown = rowText(t.display.lastShown, 5).substr(39, 9);
  EXPECT_GE(std::stoi(shown), 1'000'000 - 100 * static_cast<int>(kRefreshIntervalMs));
}

TEST_F(ConsoleTest, WritesWithinOneIntervalShowNothingUntilAWait) {
  for (int i = 1; i <= 1'000'000; ++i) {
    moveCursor(con, 5, 40);
    writeNumberLine(con, static_cast<float>(i));
  }
  EXPECT_EQ(t.display.shows, 0);
  t.keys.type("k");
  waitAnyKey(con);
  EXPECT_EQ(t.display.shows, 1);
  EXPECT_EQ(rowText(t.display.lastShown, 5), fullRow(std::string(39, ' ') + " 1000000 "));
}

TEST_F(ConsoleTest, ClearScreenShowsUnshownTextFirst) {
  writeLine(con, "a screen never shown");
  clearScreen(con);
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
  ASSERT_EQ(t.display.shows, 1);
  EXPECT_EQ(rowText(t.display.lastShown, 1), fullRow("Replace county?"));
}

// ---- stop requests ---------------------------------------------------------------------------

TEST_F(ConsoleTest, AStopAskedForBeforeAWaitEndsItWithoutTakingAKey) {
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
    std::raise(SIGINT);
    return {};
  }
  int waits = 0;
};

// Armed again each time: a C library may reset a handler to the default as it runs it.
void onTestSignal(int signal) {
  std::signal(signal, onTestSignal);
  requestStop();
}

TEST_F(ConsoleTest, ASignalDuringAWaitEndsTheWait) {
  InterruptedKeyboard keyboard;
  Console interrupted(keyboard, t.display, t.speaker, t.clock);
  const auto previous = std::signal(SIGINT, onTestSignal);
  EXPECT_THROW(waitKeyFrom(interrupted, "yn"), StopRequested);
  clearStopRequest();
  EXPECT_THROW(readLine(interrupted, "Path: "), StopRequested);
  std::signal(SIGINT, previous);
  EXPECT_EQ(keyboard.waits, 2);
  EXPECT_EQ(t.display.shows, 2);  // each wait showed the screen first
}

}  // namespace
}  // namespace toposhift::console
