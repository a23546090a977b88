// Keys as terminals really send them, in the real program at a real 80x25 terminal: sequences
// the terminal description does not name, Alt with a letter, and bytes that are no characters
// of the locale's encoding.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/name_oracle.h"
#include "support/paf_fixture.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace toposhift::testing {
namespace {

constexpr const char* kCtrlLeft = "\x1b[1;5D";
// What follows the Esc of Ctrl+Left.
constexpr const char* kCtrlLeftRest = "[1;5D";

PtyOptions withTerminal(const std::string& type, const std::string& locale = "C.UTF-8") {
  PtyOptions options;
  options.environment = {{"TERM", type}, {"LANG", locale}, {"LC_ALL", locale}};
  return options;
}

ExpectedScreen pathPrompt(const std::string& typed = "") {
  return {{{3, kPathPrompt + typed}}, {}, CursorPosition{3, 39 + static_cast<int>(typed.size())}};
}

::testing::AssertionResult waitForTitle(PtySession& session) {
  return session.waitForText("Press any key to continue...");
}

// A key without a character is "any key" at the title, whatever the terminal type: it leads to
// the data-path prompt, and the program does not end as it does for Esc.
struct TitleKeyCase {
  const char* name;
  const char* terminalType;
  std::string sent;
};

void PrintTo(const TitleKeyCase& c, std::ostream* os) { *os << c.name; }

class KeyAtTheTitle : public ::testing::TestWithParam<TitleKeyCase> {};

TEST_P(KeyAtTheTitle, IsAnyKeyAndNeverEsc) {
  PtySession session(TOPOSHIFT_BINARY, withTerminal(GetParam().terminalType));
  ASSERT_TRUE(waitForTitle(session));
  session.send(GetParam().sent);
  ASSERT_TRUE(session.waitForScreen(pathPrompt()));
  // Nothing of the sequence was left over to be typed at the prompt.
  session.sendEnter();  // an empty path at the first prompt shows the title again
  ASSERT_TRUE(waitForTitle(session));
  session.sendEsc();
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyAtTheTitle,
    ::testing::Values(TitleKeyCase{"ShiftUpUnderScreen", "screen", "\x1b[1;2A"},
                      TitleKeyCase{"AltXUnderScreen", "screen", "\x1bx"},
                      TitleKeyCase{"CtrlLeftUnderScreen", "screen", kCtrlLeft},
                      TitleKeyCase{"ShiftUpUnderLinux", "linux", "\x1b[1;2A"},
                      TitleKeyCase{"AltXUnderVt100", "vt100", "\x1bx"},
                      TitleKeyCase{"CtrlF5UnderVt220", "vt220", "\x1b[15;5~"},
                      TitleKeyCase{"ShiftUpUnderRxvt", "rxvt-unicode", "\x1b[a"},
                      TitleKeyCase{"ShiftF1UnderXterm", "xterm-256color", "\x1b[1;2P"},
                      TitleKeyCase{"CtrlUpUnderXterm", "xterm-256color", "\x1b[1;5A"},
                      TitleKeyCase{"AltXUnderXterm", "xterm-256color", "\x1bx"}),
    [](const auto& param) { return std::string(param.param.name); });

// A database whose every place holds Paris at level 1.
struct ParisDatabase {
  TempDir dir;
  const std::vector<std::string> names = {"Paris", "France"};
  ParisDatabase() {
    Bytes indiv = dataFile(kIndivLength, 4, 41);
    Bytes marr = dataFile(kMarrLength, 3, 42);
    const std::uint16_t paris = nameIndexOf(names, "Paris");
    for (std::size_t n = 2; n <= 4; ++n) {
      for (std::size_t at : kIndividualPlaces) {
        for (int level = 1; level <= 4; ++level) setLevelAt(indiv, kIndivLength, n, at, level, 0);
        setLevelAt(indiv, kIndivLength, n, at, 1, paris);
      }
    }
    for (std::size_t n = 2; n <= 3; ++n) {
      for (int level = 1; level <= 4; ++level) setLevelAt(marr, kMarrLength, n, 11, level, 0);
      setLevelAt(marr, kMarrLength, n, 11, 1, paris);
    }
    writeDatabase(dir, indiv, marr, nameFile(names));
  }
};

// The names the name file holds from its second record on, each up to its first zero byte.
std::vector<std::string> storedNames(const Bytes& file) {
  std::vector<std::string> out;
  for (std::size_t n = 2; n * kNameLength <= file.size(); ++n) out.push_back(storedTextAt(file, n));
  return out;
}

// Ctrl+Left, which the screen description does not name, at the path prompt and in a pair line:
// neither the path nor the name takes anything from it, and the job appends the name as typed.
TEST(KeysEndToEnd, CtrlLeftUnderScreenLeavesThePathAndTheNameAsTyped) {
  ParisDatabase db;
  PtySession session(TOPOSHIFT_BINARY, withTerminal("screen"));
  ASSERT_TRUE(waitForTitle(session));
  session.send(" ");
  ASSERT_TRUE(session.waitForScreen(pathPrompt()));
  session.send(db.dir.typed());
  session.send(kCtrlLeft);
  session.send("!");  // seen at the end: Ctrl+Left neither typed text nor moved the cursor
  ASSERT_TRUE(session.waitForScreen(pathPrompt(db.dir.typed() + "!")));
  session.sendKey(TermKey::Backspace);
  session.sendEnter();
  ASSERT_TRUE(session.waitForText("Select by number..."));

  session.send("1");
  ASSERT_TRUE(session.waitForText("Examples:   2,3     or   3,3"));
  session.sendLine("1,1");
  ASSERT_TRUE(session.waitForText("Do you wish to exclude any events from these changes ?"));
  session.send("n");
  ASSERT_TRUE(session.waitForText(" 1 : "));
  session.send("Paris,Parigi");
  session.send(kCtrlLeft);
  session.send("!");
  ASSERT_TRUE(session.waitFor(
      [](const EmulatedScreen& s) {
        for (int r = 1; r <= 24; ++r) {
          if (s.row(r) == " 1 : Paris,Parigi!") return s.cursor() == CursorPosition{r, 19};
        }
        return false;
      },
      "the pair line as typed, the cursor after it"));
  session.sendKey(TermKey::Backspace);
  session.sendEnter();
  ASSERT_TRUE(session.waitForText(" 2 : "));
  session.sendLine("END");
  ASSERT_TRUE(session.waitForText("All Done.  Do you want to <R>un again or <Q>uit ?"));
  session.send("q");
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();

  EXPECT_EQ(storedNames(readFile(db.dir.file("NAME2.DAT"))),
            (std::vector<std::string>{"Paris", "France", "Parigi"}));
}

// Typed characters at the path prompt, in a UTF-8 terminal whatever the locale says.
class TypedBytes : public ::testing::TestWithParam<const char*> {
 protected:
  TypedBytes() : session(TOPOSHIFT_BINARY, withTerminal("xterm-256color", GetParam())) {}

  void SetUp() override {
    ASSERT_TRUE(waitForTitle(session));
    session.send(" ");
    ASSERT_TRUE(session.waitForScreen(pathPrompt()));
  }

  ::testing::AssertionResult waitForBells(int count) {
    return session.waitFor([&](const EmulatedScreen& s) { return s.bells() == count; },
                           std::to_string(count) + " bells");
  }

  void eraseLine(std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) session.sendKey(TermKey::Backspace);
    ASSERT_TRUE(session.waitForScreen(pathPrompt()));
  }

  PtySession session;
};

// Latin-1 bytes are no UTF-8: each is refused with a bell, and every character after it is kept,
// whether the bytes come one at a time or pasted together.
TEST_P(TypedBytes, LatinOneBytesAreRefusedAndWhatFollowsIsKept) {
  int bells = session.screen().bells();
  std::string shown;
  for (char c : std::string("M\xFCnchen")) {
    session.send(std::string(1, c));
    if (static_cast<unsigned char>(c) < 0x80) {
      shown.push_back(c);
      ASSERT_TRUE(session.waitForScreen(pathPrompt(shown)));
    } else {
      ASSERT_TRUE(waitForBells(++bells));
    }
  }
  ASSERT_TRUE(session.waitForScreen(pathPrompt("Mnchen")));
  ASSERT_NO_FATAL_FAILURE(eraseLine(6));

  session.send("Orl\xE9" "ans|Gie\xDF" "en|K\xF6" "ln|");
  ASSERT_TRUE(session.waitForScreen(pathPrompt("Orlans|Gieen|Kln|")));
  EXPECT_TRUE(waitForBells(bells + 3));
  bells = session.screen().bells();
  ASSERT_NO_FATAL_FAILURE(eraseLine(17));

  // The code page's symbols for control bytes (☺ 1, § 21, ¶ 20) are refused with a bell too.
  session.send("\xE2\x98\xBA\xC2\xA7\xC2\xB6x");
  ASSERT_TRUE(session.waitForScreen(pathPrompt("x")));
  EXPECT_TRUE(waitForBells(bells + 3));

  session.send("\x03");
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();
}

INSTANTIATE_TEST_SUITE_P(Locales, TypedBytes, ::testing::Values("C.UTF-8", "C"),
                         [](const auto& param) {
                           return std::string(param.param) == "C" ? "C" : "CUtf8";
                         });

// ---- The escape delay: a key sequence that arrives in two pieces ----

// An Esc, a pause, then the rest of a key's sequence, as a slow link (ssh, a serial console)
// delivers it: within the escape delay (100 ms, or the user's ESCDELAY) it is still one key.
struct SplitKeyCase {
  const char* name;
  const char* escDelay;  // the user's ESCDELAY; nullptr for none
  int pauseMs;
  std::string rest;  // what follows the Esc
};

void PrintTo(const SplitKeyCase& c, std::ostream* os) { *os << c.name; }

PtyOptions withEscDelay(const char* escDelay) {
  PtyOptions options;
  if (escDelay != nullptr) options.environment = {{"ESCDELAY", escDelay}};
  return options;
}

void sendSplit(PtySession& session, const SplitKeyCase& c) {
  session.sendEsc();
  std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
  session.send(c.rest);
}

class SplitKey : public ::testing::TestWithParam<SplitKeyCase> {};

// At the title, where Esc quits: the key is any key, and nothing of it is left over.
TEST_P(SplitKey, AtTheTitleIsOneKeyAndNoEsc) {
  PtySession session(TOPOSHIFT_BINARY, withEscDelay(GetParam().escDelay));
  ASSERT_TRUE(waitForTitle(session));
  sendSplit(session, GetParam());
  ASSERT_TRUE(session.waitForScreen(pathPrompt())) << "the program ended on an Esc of its own";
  session.sendEnter();
  ASSERT_TRUE(waitForTitle(session));
  session.sendEsc();
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();
}

// In a line: the key types nothing and moves nothing.
TEST_P(SplitKey, InALineTypesNothing) {
  PtySession session(TOPOSHIFT_BINARY, withEscDelay(GetParam().escDelay));
  ASSERT_TRUE(waitForTitle(session));
  session.send(" ");
  ASSERT_TRUE(session.waitForScreen(pathPrompt()));
  session.send("ab");
  ASSERT_TRUE(session.waitForScreen(pathPrompt("ab")));
  sendSplit(session, GetParam());
  session.send("!");
  ASSERT_TRUE(session.waitForScreen(pathPrompt("ab!")));
  session.send("\x03");
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, SplitKey,
    ::testing::Values(SplitKeyCase{"CtrlLeftAfter30ms", nullptr, 30, kCtrlLeftRest},
                      SplitKeyCase{"AltXAfter30ms", nullptr, 30, "x"},
                      SplitKeyCase{"CtrlLeftAfter150msUnderEscdelay300", "300", 150, kCtrlLeftRest},
                      SplitKeyCase{"AltXAfter150msUnderEscdelay300", "300", 150, "x"}),
    [](const auto& param) { return std::string(param.param.name); });

// A lone Esc still quits the title at once: the program waits for the rest of a key no longer
// than its escape delay, never for a key that does not come.
TEST(LoneEsc, QuitsTheTitlePromptly) {
  for (const char* escDelay : {static_cast<const char*>(nullptr), "300"}) {
    SCOPED_TRACE(escDelay == nullptr ? "no ESCDELAY" : escDelay);
    PtySession session(TOPOSHIFT_BINARY, withEscDelay(escDelay));
    ASSERT_TRUE(waitForTitle(session));
    session.sendEsc();
    // Far above either delay, far below the waits of the other tests.
    EXPECT_EQ(session.waitExit(Millis(3000)), 0) << session.screen().grid();
  }
}

}  // namespace
}  // namespace toposhift::testing
