// One run at a time on a database: the whole program in-process over a file system in memory,
// where another process's lock can be modelled, and with the lock failed on purpose. The run
// holds the lock from the opening of the database to the end-of-job close, gives it up on every
// way out, and takes it again when the same database is opened again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "flow/program_flow.h"
#include "support/paf_fixture.h"
#include "support/test_console.h"
#include "testfs/faulty_file_system.h"
#include "testfs/memory_file_system.h"

namespace toposhift::testing {
namespace {

const std::string kPrompt = "Enter drive:/path of PAF Data Files : ";
const std::string kMenuTitle = "            Would you like to:  ";
const std::string kRunAgain = "              All Done.  Do you want to <R>un again or <Q>uit ?";
const std::string kFatal = "UNKNOWN INTERNAL ERROR--Program Terminated";
const std::string kNotFound = "PAF data files not found in db\\";
const std::string kIndivPath = "db/INDIV2.DAT";

// Public, so that the ways out below can script the run.
class DatabaseLockFlowTest : public ::testing::Test {
 public:
  DatabaseLockFlowTest() {
    memory.setFile(kIndivPath, indiv);
    memory.setFile("db/MARR2.DAT", marr);
    memory.setFile("db/NAME2.DAT", names);
    fs.keepLog(true);
  }
  void TearDown() override { console::clearStopRequest(); }

  int run() { return flow::runProgram(tc.con, fs).status; }
  void start() {
    tc.keys.type("k");
    tc.keys.line("db");
  }
  // Levels 1,1 and one pair: Clark becomes Utah (or the name given, appended when new) at
  // level 1 wherever it stands.
  void moveJob(const std::string& pair = "Clark,Utah") {
    tc.keys.type("1");
    tc.keys.line("1,1");
    tc.keys.type("n");
    tc.keys.line(pair);
    tc.keys.line("END");
  }
  void expectHeld(bool held) {
    tc.keys.at([this, held] {
      EXPECT_EQ(memory.isLocked(kIndivPath), held) << tc.rows();
      EXPECT_EQ(memory.locksHeld(), held ? 1 : 0);
    });
  }
  bool screenHas(const std::string& text) const {
    for (int r = 1; r <= 25; ++r) {
      if (tc.row(r).find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Another run of the program on the same files, from the title to the menu and out.
  void expectAnotherRunReachesTheMenu() {
    TestConsole other;
    other.keys.type("k");
    other.keys.line("db");
    other.keys.at([&] { EXPECT_EQ(other.row(2), fullRow(kMenuTitle)) << other.rows(); });
    other.keys.type("3");
    EXPECT_EQ(flow::runProgram(other.con, fs).status, 0);
    EXPECT_EQ(other.keys.pending(), 0U);
  }
  // Another run that finds the database held: the fatal stop with 70 at the open.
  void expectAnotherRunIsRefused() {
    TestConsole other;
    other.keys.type("k");
    other.keys.line("db");
    const int writes = fs.callCount(testfs::FileOp::Write);
    EXPECT_EQ(flow::runProgram(other.con, fs).status, 0);
    EXPECT_EQ(other.row(5), fullRow(kFatal)) << other.rows();
    EXPECT_EQ(other.row(6), fullRow(" 70  16 "));
    EXPECT_EQ(other.keys.pending(), 0U);
    EXPECT_EQ(fs.callCount(testfs::FileOp::Write), writes) << "the refused run wrote nothing";
  }
  // Where the entry first stands in the log (its size when it is not there).
  std::size_t logIndex(const std::string& entry) const {
    const auto& log = fs.log();
    return static_cast<std::size_t>(std::find(log.begin(), log.end(), entry) - log.begin());
  }

  Bytes indiv = dataFile(kIndivLength, 4, 41);
  Bytes marr = dataFile(kMarrLength, 3, 42);
  Bytes names = nameFile({"Clark", "Utah", "Salt Lake"});
  testfs::MemoryFileSystem memory;
  testfs::FaultyFileSystem fs{memory};
  TestConsole tc;
};

TEST_F(DatabaseLockFlowTest, ADatabaseHeldByAnotherRunStopsWith70AtTheOpenWritingNothing) {
  memory.lockElsewhere(kIndivPath);
  start();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(tc.row(3), fullRow(kPrompt + "db")) << tc.rows();
  EXPECT_EQ(tc.row(4), fullRow(""));
  EXPECT_EQ(tc.row(5), fullRow(kFatal));
  EXPECT_EQ(tc.row(6), fullRow(" 70  16 "));
  EXPECT_EQ(tc.keys.pending(), 0U);
  EXPECT_EQ(fs.callCount(testfs::FileOp::Write), 0);
  EXPECT_EQ(*memory.file(kIndivPath), indiv);
  EXPECT_EQ(memory.openHandles(), 0) << "the fatal stop closed the slot";
  EXPECT_EQ(memory.locksHeld(), 0);
  // Once the other run has ended, the database opens.
  memory.unlockElsewhere(kIndivPath);
  expectAnotherRunReachesTheMenu();
}

TEST_F(DatabaseLockFlowTest, OneRunHoldsItFromTheOpenToTheEndOfJobCloseAndAgainAfterS) {
  start();
  tc.keys.at([&] {
    EXPECT_EQ(tc.row(2), fullRow(kMenuTitle)) << tc.rows();
    expectAnotherRunIsRefused();
  });
  moveJob("Clark,Newname");  // the name file is written, so the end-of-job close flushes it
  // At the run-again question the job's files are closed and the database is free.
  tc.keys.at([&] {
    EXPECT_TRUE(screenHas(kRunAgain)) << tc.rows();
    EXPECT_EQ(memory.openHandles(), 0);
    EXPECT_FALSE(memory.isLocked(kIndivPath));
    expectAnotherRunReachesTheMenu();
  });
  tc.keys.type("rs");
  // The same database again: the lock is taken again, and not refused against itself.
  tc.keys.at([&] {
    EXPECT_EQ(tc.row(2), fullRow(kMenuTitle)) << tc.rows();
    EXPECT_TRUE(memory.isLocked(kIndivPath));
    EXPECT_EQ(memory.locksHeld(), 1);
    expectAnotherRunIsRefused();
  });
  moveJob();
  tc.keys.type("q");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(memory.locksHeld(), 0);
  EXPECT_EQ(fs.locksHeld(), 0);

  // The end-of-job close gives the lock up only once the job's files are flushed and closed.
  const std::size_t firstUnlock = logIndex("unlock INDIV2.DAT");
  ASSERT_LT(firstUnlock, fs.log().size());
  EXPECT_EQ(fs.log()[firstUnlock - 1], "close NAME2.DAT");
  EXPECT_EQ(fs.log()[firstUnlock - 2], "sync NAME2.DAT");
  EXPECT_GT(firstUnlock, logIndex("close MARR2.DAT"));
}

TEST_F(DatabaseLockFlowTest, AnotherRunThatStartedDuringTheQuestionsStopsTheSameAtS) {
  start();
  moveJob();
  tc.keys.at([&] { memory.lockElsewhere(kIndivPath); });
  tc.keys.type("rs");
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(screenHas(kFatal)) << tc.rows();
  EXPECT_TRUE(screenHas(" 70  16 ")) << tc.rows();
  EXPECT_EQ(memory.openHandles(), 0);
  EXPECT_EQ(memory.locksHeld(), 0);
}

TEST_F(DatabaseLockFlowTest, NewDatabaseWithTheSamePathTakesItAgain) {
  start();
  moveJob();
  tc.keys.type("rn");
  expectHeld(false);
  tc.keys.enter();  // the previous path, probed and opened again
  expectHeld(true);
  tc.keys.type("3");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fs.callCount(testfs::FileOp::Lock), 2);
  EXPECT_EQ(memory.locksHeld(), 0);
}

// Each way a run can end or leave its database, with the lock held up to it.
struct WayOut {
  std::string name;
  std::function<void(DatabaseLockFlowTest&)> setUp;  // faults and files, before the run
  std::function<void(DatabaseLockFlowTest&)> script;
  std::string shown;  // a text the screen shows at the end
};

void PrintTo(const WayOut& way, std::ostream* out) { *out << way.name; }

class EveryWayOut : public DatabaseLockFlowTest, public ::testing::WithParamInterface<WayOut> {};

TEST_P(EveryWayOut, GivesTheDatabaseUpSoThatTheNextRunOpensIt) {
  const WayOut& way = GetParam();
  if (way.setUp) way.setUp(*this);
  way.script(*this);
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(screenHas(way.shown)) << tc.rows();
  EXPECT_EQ(tc.keys.pending(), 0U);
  EXPECT_EQ(memory.openHandles(), 0);
  EXPECT_EQ(memory.locksHeld(), 0);
  EXPECT_EQ(fs.locksHeld(), 0);
  EXPECT_EQ(fs.callCount(testfs::FileOp::Lock), fs.callCount(testfs::FileOp::Unlock));
  fs.clearFault();
  console::clearStopRequest();
  expectAnotherRunReachesTheMenu();
}

testfs::Fault faultAt(testfs::FileOp op, const std::string& path, int error) {
  testfs::Fault fault;
  fault.op = op;
  fault.nth = 1;
  fault.error = error;
  fault.pathContains = path;
  return fault;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, EveryWayOut,
    ::testing::Values(
        WayOut{"QuitAtTheMenu", nullptr,
               [](DatabaseLockFlowTest& f) {
                 f.start();
                 f.expectHeld(true);
                 f.tc.keys.type("3");
               },
               "3> Quit"},
        WayOut{"QuitAtRunAgain", nullptr,
               [](DatabaseLockFlowTest& f) {
                 f.start();
                 f.moveJob();
                 f.expectHeld(false);
                 f.tc.keys.type("q");
               },
               "All Done."},
        WayOut{"QuitAtTheMenuAfterSameDatabase", nullptr,
               [](DatabaseLockFlowTest& f) {
                 f.start();
                 f.moveJob();
                 f.tc.keys.type("rs");
                 f.expectHeld(true);
                 f.tc.keys.type("3");
               },
               "3> Quit"},
        WayOut{"CountyJobGivesUpThenQuitAtTheMenu", nullptr,
               [](DatabaseLockFlowTest& f) {
                 f.start();
                 f.tc.keys.type("2");
                 f.tc.keys.line("Nowhere");
                 f.tc.keys.line("Summit");
                 f.tc.keys.line("Utah");
                 f.tc.keys.type("31");
                 f.tc.keys.type("x");
                 f.expectHeld(true);  // back at the menu, the database still open
                 f.tc.keys.type("3");
               },
               "3> Quit"},
        // A name file without its header: the job reaches the not-found screen.
        WayOut{"QuitAtTheNotFoundScreen",
               [](DatabaseLockFlowTest& f) { f.memory.setFile("db/NAME2.DAT", Bytes{}); },
               [](DatabaseLockFlowTest& f) {
                 f.start();
                 f.moveJob();
                 f.expectHeld(true);
                 f.tc.keys.type("q");
               },
               kNotFound},
        WayOut{"ReenterFromTheNotFoundScreen",
               [](DatabaseLockFlowTest& f) { f.memory.setFile("db/NAME2.DAT", Bytes{}); },
               [](DatabaseLockFlowTest& f) {
                 f.start();
                 f.moveJob();
                 f.tc.keys.type("x");
                 f.expectHeld(false);  // the reset gave it up
                 f.tc.keys.enter();    // back to the title
                 f.tc.keys.esc();
               },
               "Press any key to continue..."},
        WayOut{"FatalStopInThePass",
               [](DatabaseLockFlowTest& f) {
                 f.fs.setFault(faultAt(testfs::FileOp::Read, "MARR2", EIO));
               },
               [](DatabaseLockFlowTest& f) {
                 f.start();
                 f.moveJob();
               },
               " 57  49 "},
        WayOut{"FatalStopAtTheEndOfJobClose",
               [](DatabaseLockFlowTest& f) {
                 f.fs.setFault(faultAt(testfs::FileOp::Sync, "NAME2", EIO));
               },
               [](DatabaseLockFlowTest& f) {
                 f.start();
                 f.moveJob("Clark,Newname");
               },
               " 57  7 "},
        WayOut{"StopSignalAtTheMenu", nullptr,
               [](DatabaseLockFlowTest& f) {
                 f.start();
                 f.expectHeld(true);
                 f.tc.keys.at([] { console::requestStop(); });
               },
               "Select by number..."},
        WayOut{"StopSignalInTheDialog", nullptr,
               [](DatabaseLockFlowTest& f) {
                 f.start();
                 f.tc.keys.type("1");
                 f.tc.keys.line("1,1");
                 f.tc.keys.at([] { console::requestStop(); });
               },
               "Do you wish to exclude"}),
    [](const auto& param) { return param.param.name; });

// The lock failed on purpose at the open: each errno reaches its screen, with nothing written,
// nothing left open and nothing held.
struct LockFault {
  std::string name;
  int error;
  std::string fatalRow;  // empty: the not-found screen
};

void PrintTo(const LockFault& c, std::ostream* out) { *out << c.name; }

class LockFaultAtTheOpen : public DatabaseLockFlowTest,
                           public ::testing::WithParamInterface<LockFault> {};

TEST_P(LockFaultAtTheOpen, ReachesItsScreenBeforeAnythingIsWritten) {
  const LockFault& c = GetParam();
  fs.setFault(faultAt(testfs::FileOp::Lock, "INDIV2", c.error));
  start();
  if (c.fatalRow.empty()) {
    tc.keys.at([&] {
      EXPECT_EQ(tc.row(5), fullRow(kNotFound)) << tc.rows();
      EXPECT_EQ(memory.locksHeld(), 0);
    });
    tc.keys.type("q");
  }
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(fs.faultFired());
  if (!c.fatalRow.empty()) {
    EXPECT_EQ(tc.row(5), fullRow(kFatal)) << tc.rows();
    EXPECT_EQ(tc.row(6), fullRow(c.fatalRow));
  }
  EXPECT_EQ(tc.keys.pending(), 0U);
  EXPECT_EQ(fs.callCount(testfs::FileOp::Write), 0);
  EXPECT_EQ(*memory.file(kIndivPath), indiv);
  EXPECT_EQ(memory.openHandles(), 0);
  EXPECT_EQ(memory.locksHeld(), 0);
}

INSTANTIATE_TEST_SUITE_P(Errors, LockFaultAtTheOpen,
                         ::testing::Values(LockFault{"HeldElsewhere", EWOULDBLOCK, " 70  16 "},
                                           LockFault{"TryAgain", EAGAIN, " 70  16 "},
                                           LockFault{"NoLocks", ENOLCK, " 57  16 "},
                                           LockFault{"DeviceError", EIO, " 57  16 "},
                                           LockFault{"TooManyFiles", EMFILE, " 67  16 "},
                                           LockFault{"AccessRefused", EACCES, ""}),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace toposhift::testing
