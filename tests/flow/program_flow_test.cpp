// The whole program run in-process: a scripted keyboard, a fixture database in a temporary
// directory, and the screen asserted row by row at chosen waits.

#include "flow/program_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "flow/error_trap.h"
#include "pafdb/run_error.h"
#include "support/paf_fixture.h"
#include "support/run_error_text.h"
#include "support/temp_dir.h"
#include "support/test_console.h"
#include "testfs/faulty_file_system.h"

namespace toposhift::testing {
namespace {

// Plays whole sessions of the program against a scripted keyboard and compares the screen, the
// exit status and the files afterwards. The session tests queue keys and checks in tc.keys before
// the run starts, because the run returns only when the program has ended; a check queued with
// at() fires at the wait that stands at its place in the script. File operations go through a
// FaultyFileSystem, which counts calls and injects errors. The ErrorTrapTest cases skip the
// session and call the error routines directly. The prompt is 38 characters long, so typing starts
// in column 39.
const std::string kPrompt = "Enter drive:/path of PAF Data Files : ";

class ProgramFlowTest : public ::testing::Test {
 protected:
  // Builds the three files as bytes in memory and leaves the directory empty. A test can therefore
  // change the bytes, or write just one file, before anything is on disk, and the same members
  // later serve as the expected contents.
  void SetUp() override {
    indiv = dataFile(kIndivLength, 4, 11);
    marr = dataFile(kMarrLength, 3, 12);
    names = nameFile({"Clark", "Utah", "Salt Lake"});
  }
  // The stop request is held outside the fixture, so one raised by a test would still stand when
  // the next test in the process starts its run.
  void TearDown() override { console::clearStopRequest(); }

  void makeDatabase() { writeDatabase(dir, indiv, marr, names); }
  // Needs makeDatabase() first. The comparison covers every byte of the three files, so a record
  // rewritten with other contents fails it even when the file length stays the same.
  void expectDatabaseUnchanged() {
    EXPECT_EQ(readFile(dir.file("INDIV2.DAT")), indiv);
    EXPECT_EQ(readFile(dir.file("MARR2.DAT")), marr);
    EXPECT_EQ(readFile(dir.file("NAME2.DAT")), names);
  }
  // Starts the program on the script queued so far. The status is 0 in these tests even after a
  // fatal stop, so a failure has to be recognised by the screen or the call counts.
  int run() { return flow::runProgram(tc.con, fs).status; }
  void expectCursor(int row, int column) {
    EXPECT_EQ(tc.con.screen.row, row);
    EXPECT_EQ(tc.con.screen.column, column);
  }
  void expectTitle() {
    EXPECT_EQ(tc.row(2), fullRow(std::string(29, ' ') + "TOPOSHIFT ")) << tc.rows();
    EXPECT_EQ(tc.row(3), fullRow(std::string(24, ' ') + "Version 2.0, 11 Nov 1994 "));
    EXPECT_EQ(tc.row(6), fullRow(std::string(14, ' ') + "Moves PAF names between place name levels"));
    EXPECT_EQ(tc.row(7), fullRow(std::string(16, ' ') + "with possible name change during move."));
    EXPECT_EQ(tc.row(9), fullRow(std::string(19, ' ') + "Press any key to continue..."));
    // Row 4 is checked loosely: 14 leading blanks and then some text. Its wording can change
    // without breaking the test, but an empty row fails the size check.
    EXPECT_EQ(tc.trimmedRow(4).substr(0, 14), std::string(14, ' '));
    EXPECT_GT(tc.trimmedRow(4).size(), 14U) << "an attribution line on row 4";
  }
  void expectMenu() {
    EXPECT_EQ(tc.row(1), fullRow(""));
    EXPECT_EQ(tc.row(2), fullRow("            Would you like to:  ")) << tc.rows();
    EXPECT_EQ(tc.row(3), fullRow(""));
    EXPECT_EQ(tc.row(4), fullRow("               1> Move names between place levels. "));
    EXPECT_EQ(tc.row(5), fullRow("               2> Insert missing county names. "));
    EXPECT_EQ(tc.row(6), fullRow("               3> Quit "));
    EXPECT_EQ(tc.row(7), fullRow(""));
    EXPECT_EQ(tc.row(8), fullRow("            Select by number... "));
    // The blank rows prove that the menu cleared what the prompt or an earlier screen had left
    // behind, down to row 24.
    for (int r = 9; r <= 24; ++r) EXPECT_EQ(tc.row(r), fullRow("")) << "row " << r;
    expectCursor(9, 1);
  }
  // The rows of the not-found screen after a probe of `typed`, which fits on row 3.
  void expectNotFound(const std::string& typed, const std::string& shownPath) {
    // Typed text and shown path are separate arguments because the screen adds a backslash to a
    // path that lacks one, while the prompt row keeps exactly what was typed.
    EXPECT_EQ(tc.row(3), fullRow(kPrompt + typed)) << tc.rows();
    EXPECT_EQ(tc.row(4), fullRow(""));
    EXPECT_EQ(tc.row(5), fullRow("PAF data files not found in " + shownPath));
    EXPECT_EQ(tc.row(6), fullRow(""));
    EXPECT_EQ(tc.row(7), fullRow("Press <ENTER> to re-enter or <Q> to Quit"));
    expectCursor(8, 1);
  }

  TempDir dir;
  Bytes indiv, marr, names;
  TestConsole tc;
  std::unique_ptr<pafdb::FileSystem> posix = pafdb::makeHostFileSystem();
  // Keeps a reference to *posix, so posix has to be declared above it: members are built in
  // declaration order and destroyed in reverse.
  testfs::FaultyFileSystem fs{*posix};
};

// The title is checked twice, at the wait before Esc and again after the run, to show that leaving
// does not wipe the screen.
TEST_F(ProgramFlowTest, EscAtTitleEndsWithTitleStillShown) {
  tc.keys.at([&] { expectTitle(); });
  tc.keys.esc();
  EXPECT_EQ(run(), 0);
  expectTitle();
  EXPECT_EQ(tc.display.lastShown.cells, tc.con.screen.cells) << "the last screen reached the display";
  // No file operation of any kind has happened yet: the disk is first touched after a path has
  // been entered.
  EXPECT_EQ(fs.callCount(testfs::FileOp::Any), 0);
}

// ProgramFlowTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class AnyKeyAtTitle : public ProgramFlowTest, public ::testing::WithParamInterface<console::KeyText> {};

TEST_P(AnyKeyAtTitle, LeadsToThePromptOnRow3AndEnterAloneBack) {
  tc.keys.press(GetParam());
  tc.keys.at([&] {
    EXPECT_EQ(tc.row(1), fullRow(""));
    EXPECT_EQ(tc.row(2), fullRow(""));
    EXPECT_EQ(tc.row(3), fullRow(kPrompt)) << tc.rows();
    expectCursor(3, 39);
  });
  // Enter on an empty prompt returns to the title instead of probing a path, so Esc is then needed
  // to end the run.
  tc.keys.enter();
  tc.keys.at([&] { expectTitle(); });
  tc.keys.esc();
  EXPECT_EQ(run(), 0);
}

// Esc is left out because it ends the run at the title. Enter and q are included to show that they
// have no special meaning there, and the two scan keys stand for keys that give no character.
INSTANTIATE_TEST_SUITE_P(Keys, AnyKeyAtTitle,
                         ::testing::Values(console::KeyText("x"), console::KeyText("\r"),
                                           console::KeyText("q"), console::scanKey(console::kScanUp),
                                           console::scanKey(console::kScanF1)));

TEST_F(ProgramFlowTest, ProbeOpenMenuAndQuit) {
  makeDatabase();
  tc.keys.type(" ");
  tc.keys.line(dir.path());
  tc.keys.at([&] { expectMenu(); });
  // Letters, a number past the last choice and Enter must all be swallowed by the menu. If one
  // were taken as a choice, the second expectMenu() would meet another screen.
  tc.keys.type("x4\r");
  tc.keys.scan(console::kScanDown);
  tc.keys.at([&] { expectMenu(); });  // ignored keys change nothing
  tc.keys.type("3");
  EXPECT_EQ(run(), 0);
  expectDatabaseUnchanged();
  // Quitting closes what the menu held open.
  EXPECT_EQ(fs.callCount(testfs::FileOp::Open), fs.callCount(testfs::FileOp::Close));
}

TEST_F(ProgramFlowTest, PathWithBackslashesOpensTheDirectory) {
  makeDatabase();
  std::string typed = dir.path();
  for (auto& c : typed) {
    if (c == '/') c = '\\';
  }
  tc.keys.type("k");
  tc.keys.line(typed + "\\");
  tc.keys.at([&] { expectMenu(); });
  tc.keys.type("3");
  EXPECT_EQ(run(), 0);
}

TEST_F(ProgramFlowTest, LowerCaseFileNamesAreFound) {
  // Only the individuals file exists, and under a lower-case name. Reaching the menu shows that
  // the start needs neither of the other two files.
  writeFile(dir.file("indiv2.dat"), indiv);
  tc.keys.type("k");
  tc.keys.line(dir.path());
  tc.keys.at([&] { expectMenu(); });
  tc.keys.type("3");
  EXPECT_EQ(run(), 0);
  // An open that missed the lower-case name and created a new file would leave INDIV2.DAT behind.
  EXPECT_FALSE(fileExists(dir.file("INDIV2.DAT")));
  EXPECT_EQ(readFile(dir.file("indiv2.dat")), indiv);
}

// A directory named with a letter outside ASCII: typed, its name is CP437 bytes (0x81 for the
// u with umlaut); on the disk it is UTF-8. The path is shown as typed and opens that directory.
TEST_F(ProgramFlowTest, DirectoryWithALetterOutsideAsciiOpensAndIsShownAsTyped) {
  // A hex escape runs on for as long as hex digits follow. It ends here because r is not one; a
  // name with a letter from a to f after the escape would need the literal split.
  const std::string zurich = dir.file("Z\xC3\xBCrich");
  std::filesystem::create_directory(libraryPath(zurich));
  // Plants Clark at level 1 of a known place in record 2, so that the rename has a certain target.
  // The same position is read back after the run.
  setLevelAt(indiv, kIndivLength, 2, 16, 1, nameIndexOf({"Clark", "Utah", "Salt Lake"}, "Clark"));
  writeFile(zurich + "/INDIV2.DAT", indiv);
  writeFile(zurich + "/MARR2.DAT", marr);
  writeFile(zurich + "/NAME2.DAT", names);
  std::filesystem::create_directory(libraryPath(dir.file("M\xC3\xBCnchen")));  // no database
  const std::string typed = dir.path() + "/Z\x81rich";
  const std::string typedEmpty = dir.path() + "/M\x81nchen";
  ASSERT_LT(kPrompt.size() + typed.size(), 80U);

  tc.keys.type("k");
  tc.keys.line(typedEmpty);
  tc.keys.at([&] { expectNotFound(typedEmpty, typedEmpty + "\\"); });
  // Enter on the not-found screen leads back to the prompt, so the second path can be typed in the
  // same session.
  tc.keys.enter();
  tc.keys.line(typed);
  tc.keys.at([&] { expectMenu(); });
  // Clark renamed in place to Clarke, which the name file lacks.
  tc.keys.type("1");
  tc.keys.line("1,1");
  tc.keys.type("n");
  tc.keys.line("Clark,Clarke");
  tc.keys.line("END");
  tc.keys.at([&] {
    // The question is found relative to the cursor, on the row above it, so the check does not
    // depend on how many rows the job used.
    EXPECT_EQ(tc.trimmedRow(tc.con.screen.row - 1),
              "              All Done.  Do you want to <R>un again or <Q>uit ?")
        << tc.rows();
  });
  tc.keys.type("q");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(readFile(zurich + "/NAME2.DAT"), nameFile({"Clark", "Utah", "Salt Lake", "Clarke"}));
  // Clarke is appended behind the three existing names and so gets index 4. The place must now
  // hold 4 where it held the index of Clark.
  EXPECT_EQ(levelAt(readFile(zurich + "/INDIV2.DAT"), kIndivLength, 2, 16, 1), 4) << "Clarke";
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(libraryPath(dir.path()))) {
    entries.push_back(utf8Name(entry.path().filename()));
  }
  // A directory iterator returns entries in no particular order, so they are sorted before the
  // comparison.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"M\xC3\xBCnchen", "Z\xC3\xBCrich"}))
      << "no directory made under the typed bytes";
}

struct NotFoundCase {
  std::string name;
  std::string subPath;  // appended to the temp dir
  // When true the whole database is written, not just the individuals. PathThroughAFile needs
  // this, so that /INDIV2.DAT names a real file that is then used as if it were a directory.
  bool createIndividuals;
};

class NotFoundAtProbe : public ProgramFlowTest, public ::testing::WithParamInterface<NotFoundCase> {};

TEST_P(NotFoundAtProbe, ShowsTheScreenThenQuits) {
  const NotFoundCase& c = GetParam();
  if (c.createIndividuals) makeDatabase();
  std::string typed = dir.path() + c.subPath;
  // Guards the test's own assumption. The prompt takes 38 columns, so a typed path of up to 41
  // characters stays on row 3; a longer one would wrap and move the rows that expectNotFound()
  // reads. A deep temporary directory could cause that.
  ASSERT_LT(kPrompt.size() + typed.size(), 80U);
  tc.keys.type("k");
  tc.keys.line(typed);
  tc.keys.at([&] { expectNotFound(typed, typed + "\\"); });
  tc.keys.type("q");
  EXPECT_EQ(run(), 0);
  // A failed probe must not write anything, whether the path is missing, empty of data or leads
  // through a file.
  EXPECT_EQ(fs.callCount(testfs::FileOp::Write), 0);
}

// The name field becomes the test's suffix, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Probe, NotFoundAtProbe,
    ::testing::Values(NotFoundCase{"MissingDirectory", "/no-such-dir", false},
                      NotFoundCase{"DirectoryWithoutIndividuals", "", false},
                      NotFoundCase{"PathThroughAFile", "/INDIV2.DAT", true}),
    [](const auto& p) { return p.param.name; });

TEST_F(ProgramFlowTest, NotFoundThenAnotherKeyResetsAndEnterAloneShowsTitle) {
  std::string typed = dir.path() + "/missing";
  tc.keys.type("k");
  tc.keys.line(typed);
  tc.keys.at([&] { expectNotFound(typed, typed + "\\"); });
  // Left arrow stands for a key that is neither Enter nor Q. It also leads back to the prompt.
  tc.keys.scan(console::kScanLeft);
  tc.keys.at([&] {
    EXPECT_EQ(tc.row(3), fullRow(kPrompt)) << tc.rows();
    EXPECT_EQ(tc.row(5), fullRow("")) << "the prompt clears the screen";
  });
  tc.keys.enter();  // DataPath was reset: back to the title
  tc.keys.at([&] { expectTitle(); });
  tc.keys.esc();
  EXPECT_EQ(run(), 0);
}

// A failed first path must leave nothing behind that spoils the second: the session goes on to the
// menu as if the right path had been typed at once.
TEST_F(ProgramFlowTest, NotFoundThenReenterTheRightPath) {
  makeDatabase();
  tc.keys.type("k");
  tc.keys.line(dir.path() + "/nope");
  tc.keys.enter();
  tc.keys.line(dir.path());
  tc.keys.at([&] { expectMenu(); });
  tc.keys.type("3");
  EXPECT_EQ(run(), 0);
}

struct PathCase {
  std::string typed;
  std::string shown;
};

class DataPathRules : public ProgramFlowTest, public ::testing::WithParamInterface<PathCase> {};

// The database is not created, so each entry ends on the not-found screen, which shows the path
// after the program has completed it.
TEST_P(DataPathRules, BackslashAppendedOnlyWhenMissing) {
  tc.keys.type("k");
  tc.keys.line(GetParam().typed);
  tc.keys.at([&] { expectNotFound(GetParam().typed, GetParam().shown); });
  tc.keys.type("Q");
  EXPECT_EQ(run(), 0);
}

// A backslash already present is not doubled, and a bare drive gets one too. Blanks belong to the
// path: the trailing blank stays in front of the added backslash, and leading blanks are kept. The
// Q in the third entry is text at the prompt, not the answer that quits.
INSTANTIATE_TEST_SUITE_P(Entries, DataPathRules,
                         ::testing::Values(PathCase{"Z:\\NOPAF", "Z:\\NOPAF\\"},
                                           PathCase{"Z:\\NOPAF\\", "Z:\\NOPAF\\"},
                                           PathCase{"Q:", "Q:\\"},
                                           PathCase{"/no/such ", "/no/such \\"},
                                           PathCase{"  lead", "  lead\\"}));

TEST_F(ProgramFlowTest, LongDataPathStartsOnItsOwnRow) {
  // The message text takes 28 columns and the path with its backslash 60, together 88, which is
  // more than the 80 of a row. So the path goes to a row of its own.
  std::string typed = "/no-such-directory/" + std::string(40, 'p');  // 59 + backslash = 60
  tc.keys.type("k");
  tc.keys.line(typed);
  // Prompt and path together take 97 cells, 80 on row 3 and 17 on row 4, which puts each later row
  // one further down than on the usual not-found screen.
  tc.keys.at([&] {
    // The 38-character prompt and 59 typed characters fill row 3 and 17 cells of row 4.
    EXPECT_EQ(tc.row(5), fullRow("")) << tc.rows();
    EXPECT_EQ(tc.row(6), fullRow("PAF data files not found in ")) << tc.rows();
    EXPECT_EQ(tc.row(7), fullRow(typed + "\\"));
    EXPECT_EQ(tc.row(9), fullRow("Press <ENTER> to re-enter or <Q> to Quit"));
  });
  tc.keys.type("q");
  EXPECT_EQ(run(), 0);
}

struct FaultCase {
  std::string name;
  testfs::Fault fault;
  // Selects which of the two endings the test expects. fatalRow is compared only when this is true
  // and stays empty otherwise.
  bool fatal;
  std::string fatalRow;  // the code and step row of the fatal stop
};

class FaultAtStart : public ProgramFlowTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultAtStart, ReachesItsScreen) {
  makeDatabase();
  // The database is written by the fixture's own helpers and not through fs, so the fault counts
  // the program's calls alone.
  fs.setFault(GetParam().fault);
  tc.keys.type("k");
  tc.keys.line(dir.path());
  if (GetParam().fatal) {
    // No key follows the path in the fatal case: the run has to end by itself, with the script
    // used up.
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(tc.row(5), fullRow("UNKNOWN INTERNAL ERROR--Program Terminated")) << tc.rows();
    EXPECT_EQ(tc.row(6), fullRow(GetParam().fatalRow));
    EXPECT_EQ(tc.keys.pending(), 0U);
  } else {
    tc.keys.at([&] { expectNotFound(dir.path(), dir.path() + "\\"); });
    tc.keys.type("q");
    EXPECT_EQ(run(), 0);
  }
  // Shows that the screen came from the injected error. Without this check a wrong path could give
  // the same not-found screen and the test would still pass.
  EXPECT_TRUE(fs.faultFired());
  expectDatabaseUnchanged();
  EXPECT_EQ(fs.callCount(testfs::FileOp::Write), 0);
}

// The nth open is counted from 1: the first is the probe and the second the random-access open of
// the same start.
testfs::Fault openFault(int nth, int error) {
  testfs::Fault f;
  f.op = testfs::FileOp::Open;
  f.nth = nth;
  f.error = error;
  return f;
}

// A sticky fault also refuses the opens after the nth one. That is needed where the program tries
// again in another mode, since a single refusal would let the next try succeed.
testfs::Fault stickyOpenFault(int nth, int error) {
  testfs::Fault f = openFault(nth, error);
  f.sticky = true;
  return f;
}

// Each number on the fatal row has a blank on both sides, which makes two blanks between them:
// code 57 at step 3 reads as blank, 57, two blanks, 3, blank. The same EIO gives the not-found
// screen at open 1 and a fatal stop at open 2, so the step matters as well as the code.
INSTANTIATE_TEST_SUITE_P(
    Errors, FaultAtStart,
    ::testing::Values(
        // The probe's open leads to the not-found screen whatever the cause.
        FaultCase{"ProbeEio", openFault(1, EIO), false, ""},
        FaultCase{"ProbeTooManyFiles", openFault(1, EMFILE), false, ""},
        // The random-access open: access refused in every mode is 75, not found.
        FaultCase{"OpenRefused", stickyOpenFault(2, EACCES), false, ""},
        FaultCase{"OpenNoDirectory", stickyOpenFault(2, ENOTDIR), false, ""},
        // Any other code there is a fatal stop with the code and the open's step.
        FaultCase{"OpenEio", openFault(2, EIO), true, " 57  3 "},
        FaultCase{"OpenTooManyFiles", openFault(2, EMFILE), true, " 67  3 "},
        FaultCase{"OpenReadOnlyFileSystem", stickyOpenFault(2, EROFS), true, " 70  3 "}),
    [](const auto& p) { return p.param.name; });

TEST(ErrorTrapTest, ChoosesTheScreenByCodeAndStep) {
  struct Case {
    pafdb::ErrorCode code;
    pafdb::Step step;
    flow::State screen;
  };
  // Codes 52, 53, 75 and 76 lead to the not-found screen at the steps tried here. Other codes do
  // so only at ProbeOpen: 57 is not found there but fatal at ProbeClose and at OpenDatabase.
  const Case cases[] = {
      {pafdb::ErrorCode{52}, pafdb::Step::MoveReadIndiv, flow::State::NotFoundScreen},
      {pafdb::ErrorCode{53}, pafdb::Step::ResolveHeaderCheck, flow::State::NotFoundScreen},
      {pafdb::ErrorCode{75}, pafdb::Step::MoveWriteIndiv, flow::State::NotFoundScreen},
      {pafdb::ErrorCode{76}, pafdb::Step::OpenDatabase, flow::State::NotFoundScreen},
      {pafdb::ErrorCode{57}, pafdb::Step::ProbeOpen, flow::State::NotFoundScreen},
      {pafdb::ErrorCode{64}, pafdb::Step::ProbeOpen, flow::State::NotFoundScreen},
      {pafdb::ErrorCode{57}, pafdb::Step::ProbeClose, flow::State::FatalStop},
      {pafdb::ErrorCode{5}, pafdb::Step::MoveApplyIndiv, flow::State::FatalStop},
      {pafdb::ErrorCode{57}, pafdb::Step::OpenDatabase, flow::State::FatalStop},
      {pafdb::ErrorCode{61}, pafdb::Step::MoveWriteMarr, flow::State::FatalStop},
      {pafdb::ErrorCode{63}, pafdb::Step::TreeWalkRead, flow::State::FatalStop},
      {pafdb::ErrorCode{70}, pafdb::Step::CountyOpenIndiv, flow::State::FatalStop},
      {pafdb::ErrorCode{67}, pafdb::Step::ResolveOpenNameFile, flow::State::FatalStop},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flow::errorTrap(pafdb::RunError{c.code, c.step}), c.screen)
        << "code " << pafdb::number(c.code) << " step " << pafdb::number(c.step);
  }
}

TEST(ErrorTrapTest, FatalStopScreenShowsCodeAndStep) {
  TestConsole tc;
  auto posix = pafdb::makeHostFileSystem();
  flow::ProgramState state(*posix);
  // The fatal text is placed relative to the cursor: from row 3 that row stays blank, the message
  // goes to row 4 and the numbers to row 5.
  console::moveCursor(tc.con, 3, 1);
  const pafdb::RunError error{pafdb::ErrorCode{5}, pafdb::Step{12}};
  // Returning Exit is what ends the program's state loop, so fatalStop() asks for no key.
  EXPECT_EQ(flow::fatalStop(tc.con, state, error), flow::State::Exit);
  EXPECT_EQ(tc.row(3), fullRow(""));
  EXPECT_EQ(tc.row(4), fullRow("UNKNOWN INTERNAL ERROR--Program Terminated"));
  EXPECT_EQ(tc.row(5), fullRow(" 5  12 "));
}

TEST_F(ProgramFlowTest, StopRequestedAtAWaitEndsWithStatusZeroAndFilesClosed) {
  makeDatabase();
  tc.keys.type("k");
  tc.keys.line(dir.path());
  tc.keys.at([&] {
    expectMenu();
    // Raised from inside the wait at the menu, with a key still queued behind it, to test which of
    // the two the program takes first.
    console::requestStop();
  });
  tc.keys.type("1");  // never taken: the stop comes first
  EXPECT_EQ(run(), 0);
  tc.keys.expectUnread(1);
  EXPECT_EQ(fs.callCount(testfs::FileOp::Open), fs.callCount(testfs::FileOp::Close));
  expectDatabaseUnchanged();
}


TEST_F(ProgramFlowTest, AFailureInMidPassLeavesTheRecordInHandAboveTheFatalStop) {
  // The default individuals file is too short for a fault at record 6, so a longer one replaces it
  // before the database is written.
  indiv = dataFile(kIndivLength, 9, 13);
  makeDatabase();
  testfs::Fault read;
  read.op = testfs::FileOp::Read;
  read.nth = 5;  // record 6, the fifth the pass reads
  read.error = EIO;
  // Narrows the fault to the individuals file. The pass starts at record 2, so its reads are
  // records 2, 3, 4, 5 and 6, and the fifth is record 6.
  read.pathContains = "INDIV2";
  fs.setFault(read);
  tc.keys.type("k");
  tc.keys.line(dir.path());
  tc.keys.type("1");
  tc.keys.line("1,1");
  tc.keys.type("n");
  tc.keys.line("Clark,Utah");
  tc.keys.line("END");
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(fs.faultFired());
  // What the user is left with is the screen shown last, and it is the model as it stands.
  EXPECT_EQ(tc.display.lastShown.cells, tc.con.screen.cells);
  EXPECT_EQ(tc.row(5), fullRow(std::string(27, ' ') + "***** STANDBY *****")) << tc.rows();
  // RINs run one behind record numbers, so record 6 is RIN 5. The counter already shows it
  // although its read failed, so it is drawn before the read.
  EXPECT_EQ(tc.row(8), fullRow(std::string(23, ' ') + "Checking/Modifying RIN#  5"));
  EXPECT_EQ(tc.row(9), fullRow(""));
  EXPECT_EQ(tc.row(10), fullRow("UNKNOWN INTERNAL ERROR--Program Terminated"));
  // The step number is taken from the enum and not written out, so the row follows the enum if its
  // values change.
  EXPECT_EQ(tc.row(11),
            fullRow(" 57  " + std::to_string(pafdb::number(pafdb::Step::MoveReadIndiv)) + " "));
}

// Asks for a stop as soon as the first record has been written, as a signal in mid-pass would.
class StopAfterFirstWrite : public testfs::FaultyFileSystem {
 public:
  using testfs::FaultyFileSystem::FaultyFileSystem;
  // The write is passed on first and the stop raised after it, so the record is already in the
  // file when the pass notices the request. Deriving from FaultyFileSystem lets one object both
  // raise the stop and fail the later flush.
  std::int64_t writeAt(int handle, const std::uint8_t* data, std::size_t size,
                       std::int64_t offset) override {
    std::int64_t written = testfs::FaultyFileSystem::writeAt(handle, data, size, offset);
    console::requestStop();
    return written;
  }
};

TEST_F(ProgramFlowTest, StopInMidPassWhoseFlushFailsIsReportedNotHidden) {
  makeDatabase();
  // Stands in for the fixture's fs, which is why the run below is started directly and not through
  // run().
  StopAfterFirstWrite stopping(*posix);
  testfs::Fault flush;
  // The write itself succeeds. The error comes at the first flush, when the stop closes the file
  // the pass was working on.
  flush.op = testfs::FileOp::Sync;
  flush.nth = 1;
  flush.error = EIO;
  stopping.setFault(flush);
  tc.keys.type("k");
  tc.keys.line(dir.path());
  tc.keys.type("1");
  tc.keys.line("1,1");
  tc.keys.type("n");
  tc.keys.line("Clark,Utah");
  tc.keys.line("END");
  EXPECT_EQ(flow::runProgram(tc.con, stopping).status, 0);
  EXPECT_TRUE(stopping.faultFired());
  // A stop alone would end without a message. Here data already written may not have reached the
  // disk, so the failure takes precedence and is shown with its code and step.
  EXPECT_EQ(tc.trimmedRow(10), "UNKNOWN INTERNAL ERROR--Program Terminated") << tc.rows();
  EXPECT_EQ(tc.row(11), fullRow(" 57  14 "));
  // Every opened file is closed, even though the flush before the close failed.
  EXPECT_EQ(stopping.callCount(testfs::FileOp::Open), stopping.callCount(testfs::FileOp::Close));
}

}  // namespace
}  // namespace toposhift::testing
