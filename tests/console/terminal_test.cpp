// The terminal backend on a pseudo-terminal in this process, read back through an emulator.

#include "console/terminal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "console/console.h"
#include "text/cp437.h"
#include "console/screen.h"
#include "support/pty_session.h"
#include "support/test_console.h"

namespace toposhift::console {
namespace {

using testing::CursorPosition;
using testing::EmulatedScreen;
using testing::PtyPair;

// Input and output are the same terminal side of the pair. The tests create the pair before the
// Terminal, so the Terminal is destroyed first, while its descriptors still belong to a living
// pair.
TerminalSetup on(const PtyPair& pty) {
  TerminalSetup setup;
  setup.inputFd = pty.terminalFd();
  setup.outputFd = pty.terminalFd();
  setup.terminalType = testing::sessionTerminalType();
  return setup;
}

// Takes a 1-based row and gives one code point per cell, trailing blanks included, so a comparison
// covers the full width of the row.
std::u32string glyphsOf(const Screen& screen, int row) {
  std::u32string out;
  for (std::uint8_t b : screen.cells[static_cast<std::size_t>(row - 1)]) out.push_back(text::cp437Glyph(b));
  return out;
}

// The emulated terminal shows exactly the model: every cell's glyph and the cursor.
::testing::AssertionResult showsModel(PtyPair& pty, const Screen& model, CursorPosition cursor) {
  // Output reaches the emulator some time after show returns, so the comparison is a condition to
  // wait for, not a single look. The cursor counts too: matching cells with a misplaced cursor do
  // not pass.
  return pty.reader().waitFor(
      [&](const EmulatedScreen& s) {
        for (int r = 1; r <= kRows; ++r) {
          if (s.cells(r) != glyphsOf(model, r)) return false;
        }
        return s.cursor() == cursor;
      },
      "the model's cells and cursor");
}

// The next key, taken by polling until a deadline, so a key that never comes fails instead of hanging.
KeyText nextKey(Terminal& terminal, PtyPair& pty) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    KeyText key = terminal.poll();
    if (!key.empty()) return key;
    // Pumping between polls lets the emulator take in what the terminal writes meanwhile, such as
    // a bell.
    pty.reader().pump(testing::Millis(5));
  }
  // Empty text already means that no key is waiting, so a timeout gets a text of its own that
  // shows up in the failed comparison.
  return "(no key)";
}

// Row and column are 1-based, and the bytes go in as code page 437 values. Nothing wraps or clips,
// so the text must end by the last column: row 25, column 80 has room for one byte, at
// cells[24][79]. The model's cursor stays put.
void putText(Screen& screen, int row, int column, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    screen.cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1) + i] =
        static_cast<std::uint8_t>(text[i]);
  }
}

TEST(TerminalTest, EveryByteIsDrawnAsItsGlyphNeverSentRaw) {
  PtyPair pty;
  Terminal terminal(on(pty));
  Screen model;
  // Bytes 0..255 on rows 3 to 6, among them ESC, CR, LF, BEL, backspace and DEL.
  for (int b = 0; b < 256; ++b) {
    // Byte 27 lands in row 3, column 28, and byte 255 in row 6, column 16 (255 / 80 = 3, 255 % 80
    // = 15).
    model.cells[static_cast<std::size_t>(2 + b / 80)][static_cast<std::size_t>(b % 80)] =
        static_cast<std::uint8_t>(b);
  }
  // This row lies below the control bytes: a CR, LF or ESC that got through raw could displace or
  // swallow it.
  putText(model, 10, 1, "after");
  model.row = 12;
  model.column = 7;
  // Bells are counted from here, so the later comparison concerns just what show sends.
  const int bells = pty.reader().screen().bells();
  terminal.show(model);
  ASSERT_TRUE(showsModel(pty, model, {12, 7}));
  EXPECT_EQ(pty.reader().row(10), "after");
  EXPECT_EQ(pty.reader().screen().bells(), bells);  // byte 7 rang nothing
  EXPECT_TRUE(pty.reader().screen().altScreen());
}

TEST(TerminalTest, AFullScreenFillsTheBottomRightCellWithoutScrolling) {
  PtyPair pty;
  Terminal terminal(on(pty));
  Screen model;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      // Neighbouring cells differ both across and down: row 1 starts with C, row 2 with D. A
      // screen shifted by one row or column therefore cannot match the model.
      model.cells[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] =
          static_cast<std::uint8_t>('A' + (r + c) % 26);
    }
  }
  // Printing in the last column of the last row is where a wrapping terminal would scroll, moving
  // every row up by one.
  model.cells[kRows - 1][kColumns - 1] = 0xDB;  // the full block in the last cell
  model.row = 1;
  model.column = 1;
  terminal.show(model);
  EXPECT_TRUE(showsModel(pty, model, {1, 1}));
}

struct CursorCase {
  int row;
  int column;
  // Set when a row has been filled to its end and the cursor waits there instead of moving to the
  // next row.
  bool waiting;
  CursorPosition shown;
};

class TerminalCursorTest : public ::testing::TestWithParam<CursorCase> {};

TEST_P(TerminalCursorTest, StandsWhereTheModelsCursorIs) {
  PtyPair pty;
  Terminal terminal(on(pty));
  Screen model;
  putText(model, 2, 1, "x");
  model.row = GetParam().row;
  model.column = GetParam().column;
  model.waitingAtRowEnd = GetParam().waiting;
  terminal.show(model);
  EXPECT_TRUE(showsModel(pty, model, GetParam().shown));
}

// Column 80 appears with and without the waiting flag, and on the last two rows, where a wrap
// could scroll. In each case the expected place is the model's own row and column.
INSTANTIATE_TEST_SUITE_P(Places, TerminalCursorTest,
                         ::testing::Values(CursorCase{1, 1, false, {1, 1}},
                                           CursorCase{9, 39, false, {9, 39}},
                                           CursorCase{7, 80, true, {7, 80}},
                                           CursorCase{24, 80, false, {24, 80}},
                                           CursorCase{25, 80, false, {25, 80}}));

TEST(TerminalTest, OnlyChangedRowsArePaintedAgain) {
  PtyPair pty;
  Terminal terminal(on(pty));
  Screen model;
  putText(model, 3, 5, "first");
  terminal.show(model);
  ASSERT_TRUE(showsModel(pty, model, {1, 1}));
  // The first show has nothing earlier to compare with, so it paints all the rows.
  const std::uint64_t painted = terminal.counts().rowsPainted;
  EXPECT_EQ(painted, static_cast<std::uint64_t>(kRows));

  // Taken after the first screen has been seen in full, so its bytes do not count against the
  // second show.
  const std::size_t before = pty.reader().bytesReceived();
  putText(model, 17, 70, "second");
  terminal.show(model);
  ASSERT_TRUE(showsModel(pty, model, {1, 1}));
  EXPECT_EQ(terminal.counts().rowsPainted, painted + 1);
  // A row is 80 cells wide, so 40 bytes leave no room for sending it again cell by cell.
  EXPECT_LT(pty.reader().bytesReceived() - before, 40u);

  terminal.show(model);  // nothing changed: nothing painted
  EXPECT_EQ(terminal.counts().rowsPainted, painted + 1);
}

TEST(TerminalTest, AScrolledTextAreaLeavesRowTwentyFiveAlone) {
  PtyPair pty;
  Terminal terminal(on(pty));
  testing::FakeClock clock;
  Console con(terminal, terminal, terminal, clock);
  putText(con.screen, 25, 1, "status row");
  for (int i = 1; i <= 30; ++i) writeLine(con, "line " + std::to_string(i));
  present(con);
  EXPECT_TRUE(showsModel(pty, con.screen, {24, 1}));
  EXPECT_EQ(pty.reader().row(1), "line 8");
  EXPECT_EQ(pty.reader().row(23), "line 30");
  EXPECT_EQ(pty.reader().row(25), "status row");
}

TEST(TerminalTest, ALongRunOfCounterWritesCostsLittleOutput) {
  PtyPair pty;
  Terminal terminal(on(pty));
  testing::FakeClock clock;
  Console con(terminal, terminal, terminal, clock);
  moveCursor(con, 5, 1);
  writeText(con, "Record");
  present(con);
  ASSERT_TRUE(pty.reader().waitFor([](const EmulatedScreen& s) { return s.row(5) == "Record"; },
                                   "the label"));
  const std::size_t before = pty.reader().bytesReceived();
  constexpr int kWrites = 20000;
  for (int i = 1; i <= kWrites; ++i) {
    moveCursor(con, 5, 8);
    writeNumber(con, i);
    ++clock.now;  // a write a millisecond: 20 seconds of counting
    // Both ends of the pair are served by this thread, so output left unread could fill the
    // pseudo-terminal's buffer with nobody to empty it.
    if (i % 64 == 0) pty.reader().drain();
  }
  // The last writes may fall between two timed refreshes; this brings the final count out. The
  // number's leading blank takes column 8, so its digits start in column 9.
  present(con);
  ASSERT_TRUE(pty.reader().waitFor(
      [](const EmulatedScreen& s) { return s.row(5) == "Record  20000"; }, "the last count"));
  // About 20 refreshes a second, a few bytes each: far less than a byte per write.
  EXPECT_LT(pty.reader().bytesReceived() - before, static_cast<std::size_t>(kWrites / 2));
  // 20 seconds at 20 refreshes a second make 400 shows, with 5 to spare for the explicit ones and
  // rounding.
  EXPECT_LE(terminal.counts().shows, 20u * 20u + 5u);
}

TEST(TerminalTest, ASmallTerminalShowsTheNoticeInItsVisiblePart) {
  // The pair takes rows first, while tooSmallNotice takes columns first: both mean 60 columns by
  // 20 rows.
  PtyPair pty(20, 60);
  Terminal terminal(on(pty));
  Screen model;
  putText(model, 1, 1, "hidden for now");
  terminal.show(model);
  ASSERT_TRUE(pty.reader().waitFor(
      [](const EmulatedScreen& s) {
        // The notice is too long for one row of 60 and breaks at a space, so joining the two rows
        // with a space restores it.
        std::string all = s.row(1) + " " + s.row(2);
        return all == tooSmallNotice(60, 20) && s.row(3).empty();
      },
      "the notice"));
  EXPECT_LE(pty.reader().row(1).size(), 60u);
  EXPECT_NE(tooSmallNotice(60, 20).find("80x25"), std::string::npos);
  EXPECT_NE(tooSmallNotice(60, 20).find("60x20"), std::string::npos);
}

struct KeyBytesCase {
  // Becomes the end of the test's name, so it must be unique here and made of letters and digits.
  const char* name;
  std::string sent;
  std::vector<KeyText> keys;
};

class TerminalKeysTest : public ::testing::TestWithParam<KeyBytesCase> {};

TEST_P(TerminalKeysTest, TypedBytesArriveAsKeysInOrder) {
  PtyPair pty;
  Terminal terminal(on(pty));
  terminal.show(Screen{});
  pty.reader().send(GetParam().sent);
  for (const KeyText& expected : GetParam().keys) EXPECT_EQ(nextKey(terminal, pty), expected);
  // Nothing may be left over, as it would be if a sequence broke up into extra keys.
  EXPECT_EQ(terminal.poll(), "");
}

// Several inputs share a result: CR, LF and keypad Enter give "\r", and DEL and backspace give
// "\b". Ctrl+Left has its own code, 115, while Shift+Up gives the same 72 as plain Up. The UTF-8
// pair C3 A9, e acute, becomes the code page byte 0x82.
INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalKeysTest,
    ::testing::Values(
        KeyBytesCase{"TypedAhead", "ab1\r", {"a", "b", "1", "\r"}},
        KeyBytesCase{"LineFeedIsEnter", "x\n", {"x", "\r"}},
        KeyBytesCase{"Backspaces", std::string("\x7f\x08", 2), {"\b", "\b"}},
        KeyBytesCase{"CursorKeys", "\x1bOA\x1bOD\x1b[6~", {scanKey(72), scanKey(75), scanKey(81)}},
        KeyBytesCase{"FunctionKeys", "\x1bOP\x1b[24~", {scanKey(59), scanKey(134)}},
        KeyBytesCase{"LoneEsc", "\x1b", {"\x1b"}},
        KeyBytesCase{"ModifiedCursorKeys", "\x1b[1;5D\x1b[1;2A", {scanKey(115), scanKey(72)}},
        KeyBytesCase{"AltLetterBeforeText", "\x1bxab", {scanKey(45), "a", "b"}},
        KeyBytesCase{"KeypadEnter", "\x1bOM", {"\r"}},
        KeyBytesCase{"CodePageLetters", "\xC3\xA9\xC3\x91", {"\x82", "\xA5"}}),
    [](const auto& param) { return std::string(param.param.name); });

// Dropping what was typed ahead takes the bytes already read and held by the decoder as well as
// those still waiting in the terminal, a whole key sequence among them; the next key is one
// sent after it.
TEST(TerminalTest, DiscardingDropsEveryKeyTypedBeforeIt) {
  PtyPair pty;
  Terminal terminal(on(pty));
  terminal.show(Screen{});
  pty.reader().send("xy\x1b[1;5DY");
  EXPECT_EQ(nextKey(terminal, pty), "x");  // one read: y and the rest wait in the decoder
  pty.reader().send("Yes");
  // Pumping does not poll the terminal, so these bytes stay in its input queue while the earlier
  // ones sit in the decoder. The discard has to empty both places.
  pty.reader().pump(testing::Millis(50));
  terminal.discardWaiting();
  EXPECT_EQ(terminal.poll(), "");
  pty.reader().send("n");
  EXPECT_EQ(nextKey(terminal, pty), "n");
  EXPECT_EQ(terminal.poll(), "");
}

TEST(TerminalTest, ACharacterOutsideTheCodePageIsRefusedWithABell) {
  PtyPair pty;
  Terminal terminal(on(pty));
  terminal.show(Screen{});
  const int bells = pty.reader().screen().bells();
  pty.reader().send("\xE2\x82\xAC" "z");  // the euro sign, then z
  // The first key to arrive is z, so the refused character made no key. Its three bytes together
  // ring one bell, not three.
  EXPECT_EQ(nextKey(terminal, pty), "z");
  EXPECT_TRUE(pty.reader().waitFor([&](const EmulatedScreen& s) { return s.bells() == bells + 1; },
                                   "the bell"));
}

TEST(TerminalTest, ABytePastTheEncodingIsRefusedWithABellAndTheNextKept) {
  PtyPair pty;
  Terminal terminal(on(pty));
  terminal.show(Screen{});
  const int bells = pty.reader().screen().bells();
  // In UTF-8, E9 opens a three-byte sequence, and z cannot continue it. The decoder has to give up
  // E9 alone and still deliver z.
  pty.reader().send("\xE9z");  // a Latin-1 e acute, then z
  EXPECT_EQ(nextKey(terminal, pty), "z");
  EXPECT_TRUE(pty.reader().waitFor([&](const EmulatedScreen& s) { return s.bells() == bells + 1; },
                                   "the bell"));
}

TEST(TerminalTest, AWaitGivesUpOnAStopRequest) {
  PtyPair pty;
  Terminal terminal(on(pty));
  requestStop();
  EXPECT_EQ(terminal.wait(), "");
  // The stop request outlives the Terminal, so it is cleared here lest it end the waits of later
  // tests.
  clearStopRequest();
}

TEST(TerminalTest, AWaitOnATerminalThatWentAwayAsksForAStop) {
  auto pty = std::make_unique<PtyPair>();
  Terminal terminal(on(*pty));
  terminal.show(Screen{});
  pty->reader().drain();
  pty->reader().hangUp();
  // A watchdog ends the wait should the hang-up go unseen, and says so: the wait itself must
  // notice the terminal has gone.
  std::atomic<bool> done{false};
  // The watchdog also requests a stop, so stopRequested alone could not tell who ended the wait.
  std::atomic<bool> watchdogFired{false};
  std::thread watchdog([&done, &watchdogFired] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!done) {
      watchdogFired = true;
      requestStop();
    }
  });
  KeyText key = terminal.wait();
  // Set before the join; otherwise the watchdog would run to its 30-second limit and then fire.
  done = true;
  watchdog.join();
  EXPECT_EQ(key, "");
  EXPECT_TRUE(stopRequested());
  EXPECT_FALSE(watchdogFired) << "the wait did not see the hang-up";
  clearStopRequest();
}

TEST(TerminalTest, EndingGivesTheTerminalBack) {
  PtyPair pty;
  Terminal terminal(on(pty));
  terminal.show(Screen{});
  ASSERT_TRUE(pty.reader().waitFor([](const EmulatedScreen& s) { return s.altScreen(); },
                                   "the full-screen mode"));
  terminal.end();
  EXPECT_FALSE(terminal.active());
  EXPECT_TRUE(pty.reader().waitFor([](const EmulatedScreen& s) { return !s.altScreen(); },
                                   "the normal screen"));
  termios modes = pty.reader().modes();
  // Echo and line-by-line input must be on again, as the user's shell expects them.
  EXPECT_NE(modes.c_lflag & ECHO, 0u);
  EXPECT_NE(modes.c_lflag & ICANON, 0u);
  terminal.end();  // a second end does nothing
  terminal.show(Screen{});
  EXPECT_EQ(terminal.poll(), "");
}

TEST(PlainScreenTextTest, TrimsBlanksAndDropsTrailingEmptyRows) {
  Screen model;
  putText(model, 2, 13, "Would you like to:  ");
  // These are code page bytes: 0x01 shows as a smiley and 0xE9 as a capital theta, not as the
  // Latin-1 e acute.
  putText(model, 4, 1, "\x01 \xE9t\xE9");
  putText(model, 6, 1, std::string(80, 'x'));
  // Blank rows 1, 3 and 5 stay as empty lines and the 12 leading blanks of row 2 are kept, but
  // nothing follows row 6. The full 80-column row gets one line end like the others.
  EXPECT_EQ(plainScreenText(model),
            "\n            Would you like to:\n\n☺ ΘtΘ\n\n" + std::string(80, 'x') + "\n");
  EXPECT_EQ(plainScreenText(Screen{}), "");
  Screen bottom;
  putText(bottom, 25, 80, "!");
  // Rows 1 to 24 give 24 line ends, and the 79 blanks before the mark are kept because they are
  // not trailing.
  EXPECT_EQ(plainScreenText(bottom), std::string(24, '\n') + std::string(79, ' ') + "!\n");
}

}  // namespace
}  // namespace toposhift::console
