// What the program says after its final screen, in words: a table of failures and stops and the
// lines they give, then whole runs in-process, each ending its own way, and the lines their
// ending gives.

#include "flow/run_ending.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "flow/program_flow.h"
#include "pafdb/database_layout.h"
#include "pafdb/run_error.h"
#include "support/paf_fixture.h"
#include "support/test_console.h"
#include "testfs/faulty_file_system.h"
#include "testfs/file_system_wrapper.h"
#include "testfs/memory_file_system.h"

namespace toposhift::testing {
namespace {

using pafdb::DatabaseFile;
using pafdb::ErrorCode;
using pafdb::RunError;
using pafdb::Step;
using Lines = std::vector<std::string>;

// Takes a record number, not the RIN or MRIN that the words print, which is one lower:
// at(DatabaseFile::Individuals, 6) is reported as RIN 5. The flag says whether running the same
// job again would finish it, and it selects the second line of a stop during a pass.
flow::PassReached at(DatabaseFile file, pafdb::RecordNumber record, bool again = true) {
  return {{file, record}, again};
}

// One ending and the exact lines it must give. An ending has two parts that may each be absent:
// the error, and the place the pass had reached. An error alone is a failure tied to no record, a
// place alone is a stop during a pass, and neither means that there is nothing to say.
struct WordsCase {
  const char* name;
  flow::RunEnding ending;
  Lines lines;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages. Without it
// a struct that has no printer is shown as raw bytes.
void PrintTo(const WordsCase& c, std::ostream* out) { *out << c.name; }

class EndingWords : public ::testing::TestWithParam<WordsCase> {};

// Tests the wording by itself: endingLines() gets a ready-made ending, so no console or file
// system is involved and errors that are hard to provoke can be covered too.
TEST_P(EndingWords, SayWhyTheRunEnded) {
  EXPECT_EQ(flow::endingLines(GetParam().ending), GetParam().lines);
}

// Belongs to record 40407, one above the RIN shown. The number lies above 32767, so a signed
// 16-bit RIN could not hold it. Two table rows share the text and differ in the line that follows.
const std::string kStopIndiv =
    "toposhift: stopped at INDIV2.DAT RIN 40406: the records before it hold the job's changes, "
    "it and the rest are as they were";
// Used by the table and by the whole runs, so that both insist on the same wording.
const std::string kAgain = "toposhift: running the same job again finishes it";

// The file comes from the step, as in MoveReadIndiv, or from the pass when the step is a close
// that serves either file; ResetClosePass with no pass just says a data file. A record is named
// only when the step works on the pass's own file. The reason comes from errno, and from the error
// code when errno is 0. The code can still matter beside errno: ENOENT means a missing file with
// FileNotFound but a missing directory with PathNotFound.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EndingWords,
    ::testing::Values(
        // A normal end, and a stop outside a pass: nothing.
        WordsCase{"NormalEnd", {}, {}},
        // The fatal stops.
        WordsCase{"LockedByAnotherRun",
                  {RunError{ErrorCode::PermissionDenied, Step::LockDatabase, EWOULDBLOCK}, {}},
                  {"toposhift: INDIV2.DAT is locked: another toposhift is using this database"}},
        WordsCase{"LockImpossible",
                  {RunError{ErrorCode::DeviceIoError, Step::LockDatabase, ENOLCK}, {}},
                  {"toposhift: INDIV2.DAT cannot be locked: the file system cannot lock files"}},
        WordsCase{"FullDiskAtTheAppend",
                  {RunError{ErrorCode::DiskFull, Step::AppendWriteNode, ENOSPC}, {}},
                  {"toposhift: NAME2.DAT cannot be written: the disk is full"}},
        WordsCase{"ShortWriteAtTheHeader",
                  {RunError{ErrorCode::DiskFull, Step::AppendWriteHeader, 0}, {}},
                  {"toposhift: NAME2.DAT cannot be written: the disk is full"}},
        WordsCase{"ReadOnlyFileSystemAtTheOpen",
                  {RunError{ErrorCode::PermissionDenied, Step::OpenDatabase, EROFS}, {}},
                  {"toposhift: INDIV2.DAT cannot be opened: read-only file system"}},
        WordsCase{"FlushFailsAtTheEndOfACountyJob",
                  {RunError{ErrorCode::DiskFull, Step::EndOfJobClosePass, EDQUOT}, {}},
                  {"toposhift: MARR2.DAT cannot be flushed to the disk and closed: the disk "
                   "quota is used up"}},
        WordsCase{"DeviceErrorAtARecordOfThePass",
                  {RunError{ErrorCode::DeviceIoError, Step::MoveReadIndiv, EIO},
                   at(DatabaseFile::Individuals, 6)},
                  {"toposhift: INDIV2.DAT cannot be read at RIN 5: the device reports an "
                   "input/output error"}},
        WordsCase{"WriteOfAMarriage",
                  {RunError{ErrorCode::DiskMediaError, Step::CountyWriteMarr, 0},
                   at(DatabaseFile::Marriages, 3)},
                  {"toposhift: MARR2.DAT cannot be written at MRIN 2: the disk cannot be read"}},
        // The question's read of the name file is no record of the pass's file: no RIN.
        WordsCase{"NameReadForACountyQuestion",
                  {RunError{ErrorCode::DeviceIoError, Step::CountyQueryRead, EIO},
                   at(DatabaseFile::Individuals, 9)},
                  {"toposhift: NAME2.DAT cannot be read: the device reports an input/output "
                   "error"}},
        WordsCase{"TheStopsFlushFails",
                  {RunError{ErrorCode::DeviceIoError, Step::StopClosePass, EIO},
                   at(DatabaseFile::Marriages, 40)},
                  {"toposhift: MARR2.DAT cannot be flushed to the disk and closed: the device "
                   "reports an input/output error"}},
        WordsCase{"ACloseOfTheSlotOutsideAPass",
                  {RunError{ErrorCode::DeviceIoError, Step::ResetClosePass, EIO}, {}},
                  {"toposhift: a data file cannot be flushed to the disk and closed: the device "
                   "reports an input/output error"}},
        WordsCase{"AnUnsoundRequest",
                  {RunError{ErrorCode::IllegalFunctionCall, Step::MoveCheckRequest, 0}, {}},
                  {"toposhift: the job's request cannot be carried out: an internal check "
                   "failed"}},
        WordsCase{"TooManyFiles",
                  {RunError{ErrorCode::TooManyFiles, Step::ResolveOpenNameFile, EMFILE}, {}},
                  {"toposhift: NAME2.DAT cannot be opened: too many files are open"}},
        // The not-found screens that the user left with Q.
        WordsCase{"ReadOnlyFileSystemAtTheCheck",
                  {RunError{ErrorCode::PathFileAccessError, Step::MoveCheckIndiv, EROFS}, {}},
                  {"toposhift: INDIV2.DAT cannot be written: read-only file system"}},
        WordsCase{"NoWriteAccessAtTheCountysCheck",
                  {RunError{ErrorCode::PathFileAccessError, Step::CountyCheckMarr, EACCES}, {}},
                  {"toposhift: MARR2.DAT cannot be written: permission denied"}},
        WordsCase{"ImmutableFile",
                  {RunError{ErrorCode::PathFileAccessError, Step::MoveCheckMarr, EPERM}, {}},
                  {"toposhift: MARR2.DAT cannot be written: the system does not permit it (the "
                   "file may be immutable)"}},
        WordsCase{"MissingFile",
                  {RunError{ErrorCode::FileNotFound, Step::ProbeOpen, ENOENT}, {}},
                  {"toposhift: INDIV2.DAT cannot be opened: it is not in that directory"}},
        WordsCase{"MissingDirectory",
                  {RunError{ErrorCode::PathNotFound, Step::ProbeOpen, ENOENT}, {}},
                  {"toposhift: INDIV2.DAT cannot be opened: a directory of the path does not "
                   "exist"}},
        WordsCase{"PathThroughAFile",
                  {RunError{ErrorCode::PathNotFound, Step::ProbeOpen, ENOTDIR}, {}},
                  {"toposhift: INDIV2.DAT cannot be opened: a directory of the path does not "
                   "exist"}},
        WordsCase{"MissingNameFile",
                  {RunError{ErrorCode::FileNotFound, Step::CountyOpenNameFile, ENOENT}, {}},
                  {"toposhift: NAME2.DAT cannot be opened: it is not in that directory"}},
        WordsCase{"NameFileWithoutItsHeader",
                  {RunError{ErrorCode::FileNotFound, Step::ResolveHeaderCheck, 0}, {}},
                  {"toposhift: NAME2.DAT is shorter than its header record: it is no PAF name "
                   "file"}},
        WordsCase{"ADanglingLink",
                  {RunError{ErrorCode::PathFileAccessError, Step::MoveOpenMarr, EEXIST}, {}},
                  {"toposhift: MARR2.DAT cannot be opened: a symbolic link to nothing stands "
                   "under its name"}},
        WordsCase{"ADirectoryInItsPlace",
                  {RunError{ErrorCode::PathFileAccessError, Step::ProbeOpen, EISDIR}, {}},
                  {"toposhift: INDIV2.DAT cannot be opened: it is a directory"}},
        WordsCase{"NoErrnoKept",
                  {RunError{ErrorCode::PathFileAccessError, Step::MoveWriteIndiv, 0},
                   at(DatabaseFile::Individuals, 2)},
                  {"toposhift: INDIV2.DAT cannot be written at RIN 1: access is refused"}},
        // The stops during a pass.
        WordsCase{"StopInTheIndividuals", {{}, at(DatabaseFile::Individuals, 40407)},
                  {kStopIndiv, kAgain}},
        WordsCase{"StopInTheMarriages", {{}, at(DatabaseFile::Marriages, 2)},
                  {"toposhift: stopped at MARR2.DAT MRIN 1: INDIV2.DAT and the records before "
                   "it hold the job's changes, it and the rest are as they were",
                   kAgain}},
        WordsCase{"StopOfARenameThatARunAgainWouldRepeat",
                  {{}, at(DatabaseFile::Individuals, 40407, false)},
                  {kStopIndiv,
                   "toposhift: running the same job again would not finish it: a pair's new "
                   "name is the old name of a later pair, so the records already done would "
                   "change again"}}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- whole runs --------------------------------------------------------------------------------

// A disk mounted read-only: every open asking for write access is refused EROFS.
class ReadOnlyMount final : public testfs::FileSystemWrapper {
 public:
  using testfs::FileSystemWrapper::FileSystemWrapper;
  // Failure is returned as a negated errno value. Read-only opens still succeed, so the start can
  // fall back to reading and the menu is reached; the refusal shows up only when a job needs to
  // write.
  int open(const std::string& path, pafdb::OpenMode mode) override {
    if (mode != pafdb::OpenMode::ReadOnly) return -EROFS;
    return FileSystemWrapper::open(path, mode);
  }
};

// Asks for a stop as soon as the nth write has been made, as a signal in mid-pass would.
class StopAfterWrite final : public testfs::FileSystemWrapper {
 public:
  // Counts from 1, so 3 means that the stop comes right after the third write. A count of 0 would
  // never fire, because the first write already takes it below zero.
  StopAfterWrite(pafdb::FileSystem& target, int nth) : FileSystemWrapper(target), left_(nth) {}
  std::int64_t writeAt(int handle, const std::uint8_t* data, std::size_t size,
                       std::int64_t offset) override {
    // The write is completed before the request is raised, so the nth record counts as done when
    // the pass comes to look for a stop.
    const std::int64_t written = FileSystemWrapper::writeAt(handle, data, size, offset);
    // The count passes zero once and then goes on below it, so later writes do not raise the
    // request again.
    if (--left_ == 0) console::requestStop();
    return written;
  }

 private:
  int left_;
};

// Runs whole sessions on an in-memory database and turns each result into its closing lines. A
// test queues open(), perhaps moveJob(), and then the keys that end the session, and calls run()
// with either the plain memory files or a wrapper that injects a condition. The wrappers hold a
// reference to the file system below them, so that one must outlive them.
class RunEndingTest : public ::testing::Test {
 protected:
  // The directory part db has to match what open() types at the prompt.
  RunEndingTest() {
    memory.setFile("db/INDIV2.DAT", dataFile(kIndivLength, 6, 71));
    memory.setFile("db/MARR2.DAT", dataFile(kMarrLength, 4, 72));
    memory.setFile("db/NAME2.DAT", nameFile({"Clark", "Utah", "Salt Lake"}));
  }
  // A stop raised in one test would otherwise still be pending when the next one starts its run.
  void TearDown() override { console::clearStopRequest(); }

  // The first key leaves the title, and the line answers the path prompt. The script then stands
  // at the menu.
  void open() {
    tc.keys.type("k");
    tc.keys.line("db");
  }
  // A rename at level 1, Clark to Utah, typed up to its END.
  void moveJob() {
    tc.keys.type("1");
    tc.keys.line("1,1");
    tc.keys.type("n");
    tc.keys.line("Clark,Utah");
    tc.keys.line("END");
  }
  Lines run(pafdb::FileSystem& fs) {
    const flow::RunResult result = flow::runProgram(tc.con, fs);
    // A failed run also has status 0, so the reason for its ending is found only in the result's
    // ending and not in the status.
    EXPECT_EQ(result.status, 0);
    return flow::endingLines(result.ending);
  }
  // Looks for a whole row equal to the text, not for a part of one. Trailing blanks are trimmed
  // from the row but leading ones are kept, so callers must give the indentation exactly and leave
  // out the blank that follows a fatal stop's numbers.
  bool screenHas(const std::string& text) const {
    for (int r = 1; r <= 25; ++r) {
      if (tc.trimmedRow(r) == text) return true;
    }
    return false;
  }

  // Shared by all the runs of a test, so a later run sees what an earlier one wrote.
  testfs::MemoryFileSystem memory;
  TestConsole tc;
};

// Covers three ways to leave: Esc at the title, Quit at the menu, and Q after a finished job. Each
// run gets a console of its own, because both the script and the screen belong to the console.
TEST_F(RunEndingTest, NothingIsSaidForANormalEnd) {
  tc.keys.esc();  // at the title
  EXPECT_EQ(run(memory), Lines{});

  TestConsole menu;
  menu.keys.type("k");
  menu.keys.line("db");
  menu.keys.type("3");
  EXPECT_EQ(flow::endingLines(flow::runProgram(menu.con, memory).ending), Lines{});

  // Here a pass really runs and writes. Since it reaches its end, no place is left in the ending
  // and nothing is said.
  TestConsole job;
  job.keys.type("k");
  job.keys.line("db");
  job.keys.type("1");
  job.keys.line("1,1");
  job.keys.type("n");
  job.keys.line("Clark,Utah");
  job.keys.line("END");
  job.keys.type("q");
  EXPECT_EQ(flow::endingLines(flow::runProgram(job.con, memory).ending), Lines{});
}

TEST_F(RunEndingTest, TheFatalStopOfALockedDatabaseSaysWhoHasIt) {
  // The lock is taken before the run, so the program meets it after the path has been entered and
  // no job needs to be typed.
  memory.lockElsewhere("db/INDIV2.DAT");
  open();
  EXPECT_EQ(run(memory),
            Lines{"toposhift: INDIV2.DAT is locked: another toposhift is using this database"});
  // The screen shows only code 70 and step 16; the closing line puts them into words that tell the
  // user what to do about it.
  EXPECT_TRUE(screenHas(" 70  16")) << tc.rows();
}

// The not-found screen of a read-only disk and of a file held for reading only read alike; the
// words tell them apart.
TEST_F(RunEndingTest, TheNotFoundScreenLeftWithQGivesItsCause) {
  // Lets the session get as far as the job. The refusal comes when the job checks that it may
  // write, and it leads to the same not-found screen as a wrong path.
  ReadOnlyMount readOnly(memory);
  open();
  moveJob();
  tc.keys.at([&] { EXPECT_TRUE(screenHas("PAF data files not found in db\\")) << tc.rows(); });
  tc.keys.type("q");
  EXPECT_EQ(run(readOnly), Lines{"toposhift: INDIV2.DAT cannot be written: read-only file system"});

  TestConsole refused;
  testfs::FaultyFileSystem faulty(memory);
  // Only the marriage file refuses writing. The closing line must therefore name MARR2.DAT and not
  // the individuals file, which passes its own check first.
  faulty.refuseWrites("MARR2");
  refused.keys.type("k");
  refused.keys.line("db");
  refused.keys.type("1");
  refused.keys.line("1,1");
  refused.keys.type("n");
  refused.keys.line("Clark,Utah");
  refused.keys.line("END");
  // The capital letter must quit in the same way as the small one used in the first half.
  refused.keys.type("Q");
  EXPECT_EQ(flow::endingLines(flow::runProgram(refused.con, faulty).ending),
            Lines{"toposhift: MARR2.DAT cannot be written: permission denied"});
}

// The cause of a not-found screen is worth reporting only if the run ends there. Once the user has
// gone back to the prompt it no longer explains the ending, and leaving by Esc gives no lines.
TEST_F(RunEndingTest, ANotFoundScreenLeftForThePromptIsForgotten) {
  tc.keys.type("k");
  tc.keys.line("nowhere");
  tc.keys.enter();  // back to the prompt, whose Enter alone shows the title
  tc.keys.enter();
  tc.keys.esc();
  EXPECT_EQ(run(memory), Lines{});

  // A stop at the not-found screen ends the run with it shown: its cause is said.
  TestConsole stopped;
  stopped.keys.type("k");
  stopped.keys.line("nowhere");
  // The request stays raised until TearDown(), so this run has to be the last one in the test; a
  // run after it would be stopped as well.
  stopped.keys.at([] { console::requestStop(); });
  const flow::RunResult result = flow::runProgram(stopped.con, memory);
  EXPECT_EQ(flow::endingLines(result.ending),
            Lines{"toposhift: INDIV2.DAT cannot be opened: a directory of the path does not "
                  "exist"});
}

// The pass begins at record 2, so its third read is record 4, which the user knows as RIN 3. The
// closing line gives the RIN and the reason; the words must come from the place reached, since the
// error itself holds no record number.
TEST_F(RunEndingTest, AFailureInThePassNamesTheRecordInHand) {
  testfs::FaultyFileSystem faulty(memory);
  testfs::Fault read;
  read.op = testfs::FileOp::Read;
  read.nth = 3;  // record 4, the third the pass reads
  read.error = EIO;
  read.pathContains = "INDIV2";
  faulty.setFault(read);
  open();
  // No key follows the job: the read error ends the run before another question is asked.
  moveJob();
  EXPECT_EQ(run(faulty), Lines{"toposhift: INDIV2.DAT cannot be read at RIN 3: the device "
                               "reports an input/output error"});
  EXPECT_TRUE(faulty.faultFired());
}

TEST_F(RunEndingTest, AStopDuringThePassNamesWhereItStoodAndHowToFinish) {
  // Records 2 to 4 are written: the pass stops before record 5, the RIN 4, having shown RIN 3.
  StopAfterWrite stopping(memory, 3);
  open();
  moveJob();
  // Three writes cover records 2, 3 and 4. Record 5 is the first one left untouched, so it is
  // reported, as RIN 4. Naming the last one done instead would make the promise about the records
  // before it wrong by one.
  EXPECT_EQ(run(stopping),
            (Lines{"toposhift: stopped at INDIV2.DAT RIN 4: the records before it hold the "
                   "job's changes, it and the rest are as they were",
                   kAgain}));
  // The counter is one behind the closing line because the stop is noticed before the next record
  // is drawn. With a read error both would show the same RIN.
  EXPECT_TRUE(screenHas(std::string(23, ' ') + "Checking/Modifying RIN#  3")) << tc.rows();
}

TEST_F(RunEndingTest, AStopAtTheCountyQuestionNamesThePlaceAskedAbout) {
  Bytes indiv = dataFile(kIndivLength, 6, 73);
  const std::vector<std::string> names = {"Salem", "Essex", "Massachusetts", "Suffolk"};
  // Empties every place of records 2 to 6, so that nothing in the generated data can raise a
  // question before the record set up below.
  for (std::size_t n = 2; n <= 6; ++n) {
    for (std::size_t start : kIndividualPlaces) setPlace(indiv, kIndivLength, n, start, {});
  }
  // Record 4 gets Salem in Suffolk, Massachusetts, while the job asks for Essex as the county.
  // Town and state match and the county differs, which is the case that needs the user's decision.
  // The fourth level stays 0.
  setPlace(indiv, kIndivLength, 4, 28,
           {nameIndexOf(names, "Salem"), nameIndexOf(names, "Suffolk"),
            nameIndexOf(names, "Massachusetts"), 0});
  memory.setFile("db/INDIV2.DAT", indiv);
  memory.setFile("db/NAME2.DAT", nameFile(names));
  open();
  tc.keys.type("2");
  tc.keys.line("Salem");
  tc.keys.line("Essex");
  tc.keys.line("Massachusetts");
  tc.keys.type("2");
  tc.keys.type("3");  // be asked
  // The check and the stop share one wait. Looking at the question first proves that the stop
  // arrives while the program is waiting for the answer and not earlier in the pass.
  tc.keys.at([&] {
    EXPECT_TRUE(screenHas("                Do you want to replace Suffolk with Essex ?  [Y/N]"))
        << tc.rows();
    console::requestStop();
  });
  // The question concerned record 4, so the line names RIN 3. It was not answered, so that record
  // counts among those left as they were, and running the job again would ask about it once more.
  EXPECT_EQ(run(memory),
            (Lines{"toposhift: stopped at INDIV2.DAT RIN 3: the records before it hold the "
                   "job's changes, it and the rest are as they were",
                   kAgain}));
}

TEST_F(RunEndingTest, AStopOutsideAPassSaysNothing) {
  open();
  // No pass is under way at the menu, so no file is half changed and the ending holds neither an
  // error nor a place.
  tc.keys.at([] { console::requestStop(); });  // at the menu
  EXPECT_EQ(run(memory), Lines{});
}

TEST_F(RunEndingTest, AStopWhoseFlushFailsGivesTheFailureNotTheStop) {
  StopAfterWrite stopping(memory, 1);
  // The order of the layers matters little to the writes, which pass through to the stopping layer
  // below, while the flush is refused up here before it gets there. The first write thus raises
  // the stop, and the close that follows meets the error.
  testfs::FaultyFileSystem faulty(stopping);
  testfs::Fault flush;
  flush.op = testfs::FileOp::Sync;
  flush.nth = 1;
  flush.error = EIO;
  faulty.setFault(flush);
  open();
  moveJob();
  // The ending has both an error and a stopped pass behind it, and the error wins. The usual
  // promise that the earlier records hold the changes is left out, since the flush that would have
  // secured them failed.
  EXPECT_EQ(run(faulty), Lines{"toposhift: INDIV2.DAT cannot be flushed to the disk and closed: "
                               "the device reports an input/output error"});
  // Screen and closing line describe the same failure: code 57 at step 14 is the flush and close
  // that the stop brought about.
  EXPECT_TRUE(screenHas(" 57  14")) << tc.rows();
}

}  // namespace
}  // namespace toposhift::testing
