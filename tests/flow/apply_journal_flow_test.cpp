// A database whose apply has not ended (its journal stands beside the data files) is refused at
// its opening like one another run holds: the fatal stop with 70, at a step of its own, before
// anything is written, and given up again; once the journal is gone the database opens. A
// listing that fails there is a fatal stop too, not a look past the journal.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <tuple>
#include <vector>

#include "flow/program_flow.h"
#include "flow/run_ending.h"
#include "pafdb/apply_journal.h"
#include "pafdb/run_error.h"
#include "support/paf_fixture.h"
#include "support/test_console.h"
#include "testfs/faulty_file_system.h"
#include "testfs/memory_file_system.h"

namespace toposhift::testing {
namespace {

const std::string kFatal = "UNKNOWN INTERNAL ERROR--Program Terminated";
const std::string kMenuTitle = "            Would you like to:  ";

class ApplyJournalFlowTest : public ::testing::Test {
 protected:
  ApplyJournalFlowTest() {
    memory.setFile("db/INDIV2.DAT", indiv);
    memory.setFile("db/MARR2.DAT", marr);
    memory.setFile("db/NAME2.DAT", names);
  }

  // From the title to the opening of the database, which stops on the fatal screen.
  void expectRefusedWith(const std::string& codes, const std::string& words) {
    TestConsole tc;
    tc.keys.type("k");
    tc.keys.line("db");
    const flow::RunResult result = flow::runProgram(tc.con, fs);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(flow::endingLines(result.ending), std::vector<std::string>{"toposhift: " + words});
    EXPECT_EQ(tc.row(5), fullRow(kFatal)) << tc.rows();
    EXPECT_EQ(tc.row(6), fullRow(codes)) << tc.rows();
    EXPECT_EQ(tc.keys.pending(), 0U);
    EXPECT_EQ(fs.callCount(testfs::FileOp::Write), 0) << "nothing is written";
    EXPECT_EQ(fs.callCount(testfs::FileOp::Truncate), 0);
    EXPECT_EQ(memory.openHandles(), 0) << "the fatal stop closed the slot";
    EXPECT_EQ(memory.locksHeld(), 0) << "and gave the database up";
    EXPECT_EQ(*memory.file("db/INDIV2.DAT"), indiv);
    EXPECT_EQ(*memory.file("db/MARR2.DAT"), marr);
    EXPECT_EQ(*memory.file("db/NAME2.DAT"), names);
  }

  Bytes indiv = dataFile(kIndivLength, 4, 71);
  Bytes marr = dataFile(kMarrLength, 3, 72);
  Bytes names = nameFile({"Clark", "Utah"});
  testfs::MemoryFileSystem memory;
  testfs::FaultyFileSystem fs{memory};
};

// What is said below the final screen: which command finishes the apply.
const std::string kUnfinished =
    "a toposhift-db apply did not end on this database (its journal stands beside the data "
    "files): run any toposhift-db command on the directory, such as toposhift-db check, to "
    "finish or undo it";

TEST_F(ApplyJournalFlowTest, AJournalStopsTheOpeningWith70AtItsOwnStep) {
  static_assert(pafdb::number(pafdb::Step::ApplyJournal) == 17);
  // The journal is found as a data file is, in any case; the temporary files alone are no
  // journal (an apply stopped before it wrote one has not touched the data files).
  for (const std::string& name :
       {std::string(pafdb::kApplyJournalName), std::string("TOPOSHIFT-APPLY.JOURNAL")}) {
    SCOPED_TRACE(name);
    memory.setFile("db/" + name, Bytes{'x'});
    memory.setFile("db/" + pafdb::applyTemporaryName("INDIV2.DAT"), Bytes{1, 2});
    expectRefusedWith(" 70  17 ", kUnfinished);
    ASSERT_EQ(memory.remove("db/" + name), 0);
  }
  // Without the journal, the same database opens as ever.
  TestConsole tc;
  tc.keys.type("k");
  tc.keys.line("db");
  tc.keys.at([&] { EXPECT_EQ(tc.row(2), fullRow(kMenuTitle)) << tc.rows(); });
  tc.keys.type("3");
  EXPECT_EQ(flow::runProgram(tc.con, fs).status, 0);
  EXPECT_EQ(memory.locksHeld(), 0);
}

TEST_F(ApplyJournalFlowTest, ItIsLookedForUnderTheLockAfterTheOpen) {
  memory.setFile("db/" + std::string(pafdb::kApplyJournalName), Bytes{'x'});
  fs.keepLog(true);
  expectRefusedWith(" 70  17 ", kUnfinished);
  std::size_t lock = fs.log().size();
  std::size_t look = 0;
  for (std::size_t i = 0; i < fs.log().size(); ++i) {
    if (fs.log()[i] == "lock INDIV2.DAT" && lock == fs.log().size()) lock = i;
    if (fs.log()[i].rfind("list ", 0) == 0) look = i;
  }
  EXPECT_LT(lock, look) << "the journal is looked for once the run holds the database";
}

TEST_F(ApplyJournalFlowTest, AListingThatFailsThereIsAFatalStop) {
  for (const auto& [error, codes, why] :
       {std::tuple{EIO, " 57  17 ", "the device reports an input/output error"},
        std::tuple{ENOSPC, " 61  17 ", "the disk is full"}}) {
    SCOPED_TRACE(codes);
    testfs::Fault fault;
    fault.op = testfs::FileOp::List;
    fault.nth = 3;  // the probe's, the open's, then the look for the journal
    fault.error = error;
    fs.setFault(fault);
    expectRefusedWith(codes,
                      std::string("the directory cannot be searched for an apply that did not "
                                  "end: ") + why);
    EXPECT_TRUE(fs.faultFired());
    fs.clearFault();
  }
}

}  // namespace
}  // namespace toposhift::testing
