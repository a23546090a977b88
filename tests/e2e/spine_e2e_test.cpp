// The real program in a real 80x25 pseudo-terminal, driven as a user would drive it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/paf_fixture.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace toposhift::testing {
namespace {

// A small database the program can open.
struct Database {
  TempDir dir;
  Database() {
    writeDatabase(dir, dataFile(kIndivLength, 4, 11), dataFile(kMarrLength, 3, 12),
                  nameFile({"Boston", "Suffolk", "Massachusetts"}));
  }
};

ExpectedScreen menuScreen() { return {menuRows(), {}, CursorPosition{9, 1}}; }

// The terminal's line settings are those of a shell again: echo, line editing, signals.
void expectModesRestored(const PtySession& session) {
  termios modes = session.modes();
  EXPECT_NE(modes.c_lflag & ECHO, 0u);
  EXPECT_NE(modes.c_lflag & ICANON, 0u);
  EXPECT_NE(modes.c_lflag & ISIG, 0u);
  EXPECT_NE(modes.c_oflag & OPOST, 0u);
}

// After the end the normal screen holds the last screen as plain lines, the cursor below it.
void expectFinalMenuPrinted(const PtySession& session) {
  EXPECT_FALSE(session.screen().altScreen());
  EXPECT_EQ(mismatch(session.screen(), menuScreen()), "") << session.screen().grid();
}

PtyOptions inDirectory(const TempDir& dir) {
  PtyOptions options;
  options.workingDirectory = dir.path();
  return options;
}

// Starts the program and brings it to the main menu of the database.
void reachMenu(PtySession& session, const Database& db) {
  ASSERT_TRUE(session.waitForScreen(titleScreen()));
  session.send(" ");
  ASSERT_TRUE(session.waitForScreen({{{3, kPathPrompt}}, {}, CursorPosition{3, 39}}));
  session.sendLine(db.dir.typed());
  ASSERT_TRUE(session.waitForScreen(menuScreen()));
}

TEST(SpineEndToEnd, TitlePathMenuAndQuit) {
  Database db;
  TempDir cwd;
  PtySession session(TOPOSHIFT_BINARY, inDirectory(cwd));
  ASSERT_TRUE(session.waitForScreen(titleScreen()));
  EXPECT_TRUE(session.screen().altScreen());

  session.send("x");
  ASSERT_TRUE(session.waitForScreen({{{3, kPathPrompt}}, {}, CursorPosition{3, 39}}));
  session.send(db.dir.typed());
  const int end = 39 + static_cast<int>(db.dir.typed().size());
  ASSERT_LE(end, 80) << "the fixture path must fit on the prompt's row";
  ASSERT_TRUE(session.waitForScreen(
      {{{3, std::string(kPathPrompt) + db.dir.typed()}}, {}, CursorPosition{3, end}}));
  session.sendEnter();
  ASSERT_TRUE(session.waitForScreen(menuScreen()));

  session.send("3");
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();
  expectFinalMenuPrinted(session);
  expectModesRestored(session);
}

TEST(SpineEndToEnd, KeysOtherThanTheChoicesChangeNothingAtTheMenu) {
  Database db;
  PtySession session(TOPOSHIFT_BINARY);
  reachMenu(session, db);
  session.send("x9\r");
  session.sendKey(TermKey::Up);
  session.sendKey(TermKey::F1);
  // The "1" after them is taken in order: the move dialog starts below the menu as it stood, so
  // none of the ignored keys ended the program, redrew the menu or wrote anything.
  session.send("1");
  ASSERT_TRUE(session.waitForScreen({moveLevelsRows(), {}, CursorPosition{13, 3}}));
  session.send("\x03");  // Ctrl+C: the dialog has written nothing to leave behind
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();
}

TEST(SpineEndToEnd, EscAtTheTitleEndsWithTheTitleLeftReadable) {
  PtySession session(TOPOSHIFT_BINARY);
  ASSERT_TRUE(session.waitForScreen(titleScreen()));
  session.sendEsc();
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();
  EXPECT_FALSE(session.screen().altScreen());
  EXPECT_EQ(mismatch(session.screen(), titleScreen()), "") << session.screen().grid();
  expectModesRestored(session);
}

TEST(SpineEndToEnd, TypedCharactersAreTakenThroughTheCodePage) {
  Database db;
  PtySession session(TOPOSHIFT_BINARY);
  ASSERT_TRUE(session.waitForScreen(titleScreen()));
  session.sendKey(TermKey::Down);  // a key without a character is "any key" too
  ASSERT_TRUE(session.waitForScreen({{{3, kPathPrompt}}, {}, CursorPosition{3, 39}}));

  const int bells = session.screen().bells();
  session.send("\xC3\xA9\xE2\x82\xAC\xC3\xB1");  // é, € (not in the code page), ñ
  ASSERT_TRUE(session.waitForScreen(
      {{{3, std::string(kPathPrompt) + "\xC3\xA9\xC3\xB1"}}, {}, CursorPosition{3, 41}}));
  EXPECT_EQ(session.screen().bells(), bells + 1);

  session.sendKey(TermKey::Backspace);
  session.sendKey(TermKey::Backspace);
  ASSERT_TRUE(session.waitForScreen({{{3, kPathPrompt}}, {}, CursorPosition{3, 39}}));
  session.sendLine(db.dir.typed());
  ASSERT_TRUE(session.waitForScreen(menuScreen()));
  session.send("3");
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();
}

struct StopCase {
  const char* name;
  int signal;     // sent to the program, or 0
  const char* typed;  // typed at the terminal instead
};

class SpineStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(SpineStop, AStopAtTheMenuEndsWithStatusZeroAndTheTerminalRestored) {
  Database db;
  PtySession session(TOPOSHIFT_BINARY);
  reachMenu(session, db);
  if (GetParam().signal != 0) {
    session.kill(GetParam().signal);
  } else {
    session.send(GetParam().typed);
  }
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();
  expectFinalMenuPrinted(session);
  expectModesRestored(session);
  // The keypad is out of its application mode: the cursor keys send their normal forms again.
  EXPECT_EQ(session.keyBytes(TermKey::Up), "\x1b[A");
}

INSTANTIATE_TEST_SUITE_P(Signals, SpineStop,
                         ::testing::Values(StopCase{"CtrlC", 0, "\x03"},
                                           StopCase{"CtrlBackslash", 0, "\x1c"},
                                           StopCase{"Quit", SIGQUIT, nullptr},
                                           StopCase{"Term", SIGTERM, nullptr},
                                           StopCase{"Hangup", SIGHUP, nullptr},
                                           StopCase{"Interrupt", SIGINT, nullptr}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(SpineEndToEnd, ASmallTerminalIsToldAndTheScreenReturnsWhole) {
  Database db;
  PtySession session(TOPOSHIFT_BINARY);
  reachMenu(session, db);

  session.resize(20, 60);
  ASSERT_TRUE(session.waitFor(
      [](const EmulatedScreen& s) {
        return s.row(1).find("needs a terminal of 80x25") != std::string::npos &&
               s.row(1).find("60x20") != std::string::npos && s.row(5).empty();
      },
      "the notice that the terminal is too small"));

  session.resize(25, 80);
  ASSERT_TRUE(session.waitForScreen(menuScreen()));
  session.send("3");
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();
}

TEST(SpineEndToEnd, ALargerTerminalShowsTheScreenAtTheTopLeft) {
  Database db;
  PtyOptions options;
  options.rows = 40;
  options.columns = 120;
  PtySession session(TOPOSHIFT_BINARY, options);
  reachMenu(session, db);  // every row but those of the menu is blank, the larger part too
  session.send("3");
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();
}

TEST(SpineEndToEnd, AnUnknownTerminalTypeIsNamedAndNothingStarts) {
  PtyOptions options;
  options.environment = {{"TERM", "no-such-terminal"}};
  PtySession session(TOPOSHIFT_BINARY, options);
  EXPECT_EQ(session.waitExit(), 1) << session.screen().grid();
  EXPECT_EQ(mismatch(session.screen(),
                     {{{1, "toposhift: unknown terminal type \"no-such-terminal\""}}, {}, CursorPosition{2, 1}}),
            "")
      << session.screen().grid();
}

// A terminal type that cannot place the cursor could show no screen: refused before anything
// is drawn, like an unknown one.
TEST(SpineEndToEnd, ATerminalTypeWithoutCursorAddressingIsRefused) {
  PtyOptions options;
  options.environment = {{"TERM", "dumb"}};
  PtySession session(TOPOSHIFT_BINARY, options);
  EXPECT_EQ(session.waitExit(), 1) << session.screen().grid();
  EXPECT_EQ(mismatch(session.screen(),
                     {{{1, "toposhift: terminal type \"dumb\" cannot move the cursor; use an "
                           "80x25 terminal"}},
                      {},
                      CursorPosition{2, 1}}),
            "")
      << session.screen().grid();
}

TEST(SpineEndToEnd, WithoutATerminalItRefusesToStart) {
  // Its standard input is /dev/null.
  const ToolResult run = runTool(TOPOSHIFT_BINARY, {});
  ASSERT_TRUE(run.exited) << run.shown();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out + run.err, "toposhift: needs a terminal; run it in an 80x25 text terminal\n");
}

// --help and --version answer on standard output without a terminal; anything else is refused
// with one line and status 2, before the terminal is looked at.
TEST(SpineEndToEnd, TakesOnlyHelpAndVersionOnItsCommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string outStart;  // the beginning of standard output
    std::string err;
  };
  const std::string refusal = ": it takes no arguments but --help and --version\n";
  const Case cases[] = {
      {{"--help"}, 0, "Usage: toposhift [--help | --version]\n", ""},
      {{"--version"}, 0, "toposhift 2.0.0\n", ""},
      {{"-h"}, 2, "", "toposhift: unknown option -h" + refusal},
      {{"--verbose"}, 2, "", "toposhift: unknown option --verbose" + refusal},
      {{"/home/ann/paf"}, 2, "", "toposhift: unexpected argument /home/ann/paf" + refusal},
      {{"--help", "extra"}, 2, "", "toposhift: unexpected argument extra" + refusal},
      {{"--version", "--help"}, 2, "", "toposhift: unknown option --help" + refusal},
      {{"a\x1b[2Jb"}, 2, "", "toposhift: unexpected argument a\\x1B[2Jb" + refusal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ToolResult run = runTool(TOPOSHIFT_BINARY, c.args);  // standard input is /dev/null
    ASSERT_TRUE(run.exited) << run.shown();
    EXPECT_EQ(run.status, c.status) << run.shown();
    EXPECT_EQ(run.out.substr(0, c.outStart.size()), c.outStart) << run.shown();
    if (c.outStart.empty()) {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(run.err, c.err);
  }
  // The usage says where the directory is asked for and where to read more, in 80 columns.
  const ToolResult help = runTool(TOPOSHIFT_BINARY, {"--help"});
  EXPECT_NE(help.out.find("it asks for the directory of the data files at its prompt"),
            std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("toposhift(1)"), std::string::npos) << help.out;
  for (const std::string& line : help.lines) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
}  // namespace toposhift::testing
