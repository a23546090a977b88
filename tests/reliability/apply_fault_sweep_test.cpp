// Every file-system call of a whole apply (the plan read, the lock, the run on the overlay, the
// backup, the new files, the journal, the renames, the change log), failed in turn with each kind
// of fault: once the next command has run, the database is as it was or as the plan makes it,
// never part of each, the check finds it healthy and nothing of the apply is left in it; while a
// journal stands, the program refuses the database; and a failure says what and why.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "companion/apply_transaction.h"
#include "companion/database_check.h"
#include "companion/leftover_files.h"
#include "companion/plan_apply.h"
#include "companion/report_streams.h"
#include "flow/program_flow.h"
#include "pafdb/apply_journal.h"
#include "reliability/fault_kinds.h"
#include "support/move_rows_runner.h"
#include "support/paf_fixture.h"
#include "support/temp_dir.h"
#include "support/test_console.h"
#include "testfs/faulty_file_system.h"

namespace toposhift::testing {
namespace {

using Files = std::map<std::string, Bytes>;

const std::vector<std::string> kNames = {"Mason", "Dover", "Salem", "USA"};
const std::string kPlan =
    "apply,job,levels,old,new,city,county,state,policy,exclude,where,note\r\n"
    "yes,move,\"1,1\",Salem,Boston,,,,,,,appends Boston\r\n"
    "yes,move,\"1,2\",Dover,Dover,,,,,death,,\r\n";

Files filesIn(const std::string& dir) {
  Files files;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    files[item.path().filename().string()] = readFile(item.path().string());
  }
  return files;
}

Files database() {
  Bytes indiv = dataFile(kIndivLength, 7, 81);
  Bytes marr = dataFile(kMarrLength, 4, 82);
  for (std::size_t n = 2; n <= 7; ++n) {
    for (const std::size_t at : kIndividualPlaces) {
      setPlace(indiv, kIndivLength, n, at,
               {static_cast<std::uint16_t>(1 + (n + at) % 3), 0, 0, nameIndexOf(kNames, "USA")});
    }
  }
  for (std::size_t n = 2; n <= 4; ++n) {
    setPlace(marr, kMarrLength, n, kMarriagePlace,
             {static_cast<std::uint16_t>(1 + n % 3), 0, 0, 0});
  }
  return {{"INDIV2.DAT", indiv}, {"MARR2.DAT", marr}, {"NAME2.DAT", nameFile(kNames)}};
}

// The database in PAF; with `linked`, its NAME2.DAT a symbolic link to a file kept in another
// directory, which an apply replaces where it is.
struct ApplyRun {
  TempDir root;
  std::string dir = root.file("PAF");
  std::string kept = root.file("kept");
  std::string plan = root.file("plan.csv");
  std::string backup = root.file("PAF-backup");
  std::unique_ptr<pafdb::FileSystem> host = pafdb::makeHostFileSystem();
  testfs::FaultyFileSystem faulty{*host};
  std::ostringstream out;
  std::ostringstream err;

  explicit ApplyRun(bool linked) {
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : database()) {
      if (linked && name == "NAME2.DAT") {
        std::filesystem::create_directories(kept);
        writeFile(kept + "/names.dat", bytes);
        std::filesystem::create_symlink("../kept/names.dat", dir + "/" + name);
        continue;
      }
      writeFile(dir + "/" + name, bytes);
    }
    writeFile(plan, Bytes(kPlan.begin(), kPlan.end()));
  }
  int perform() {
    companion::ApplyRequest request;
    request.directory = dir;
    request.plan = plan;
    request.yes = true;
    request.backup = backup;
    companion::ApplyHost apply;
    apply.fs = &faulty;
    apply.out = &out;
    apply.err = &err;
    apply.runPlan = runMoveRowsAsJobs;
    return companion::applyPlan(request, apply);
  }
};

// A run of the program on the database, from the title to its opening: the fatal stop with 70
// at step 17 while a journal stands.
std::string programAtTheOpening(pafdb::FileSystem& fs, const std::string& dir) {
  TestConsole tc;
  tc.keys.type("k");
  tc.keys.line(dir);
  EXPECT_EQ(flow::runProgram(tc.con, fs).status, 0);
  return tc.trimmedRow(5) + "|" + tc.trimmedRow(6);
}

class ApplyFaultSweep : public ::testing::TestWithParam<std::tuple<FaultKind, bool>> {};

TEST_P(ApplyFaultSweep, AfterTheNextCommandTheDatabaseIsOldOrNewAndHealthy) {
  const FaultKind kind = std::get<0>(GetParam());
  const bool linked = std::get<1>(GetParam());
#ifdef _WIN32
  // Symbolic links want a privilege there; the POSIX run covers the links.
  if (linked) GTEST_SKIP() << "no symbolic links on Windows";
#endif
  ApplyRun clean(linked);
  ASSERT_EQ(clean.perform(), 0) << clean.err.str();
  const Files old = database();
  const Files now = filesIn(clean.dir);
  ASSERT_NE(now, old);
  const int calls = kind == FaultKind::ShortWrite ? clean.faulty.callCount(testfs::FileOp::Write)
                                                  : clean.faulty.callCount(testfs::FileOp::Any);
  ASSERT_GT(calls, kind == FaultKind::ShortWrite ? 5 : 60);

  int quietFrom = 0;
  int refusedWhileAJournalStood = 0;
  int leftNew = 0;
  for (int n = 1; n <= calls + 1; ++n) {
    SCOPED_TRACE(kindName(kind) + " at call " + std::to_string(n));
    ApplyRun run(linked);
    run.faulty.keepLog(true);
    run.faulty.setFault(faultAt(kind, n));
    const int status = run.perform();
    const bool fired = run.faulty.faultFired();
    run.faulty.clearFault();

    if (pafdb::applyJournalStands(*run.host, run.dir) == 1) {
      EXPECT_EQ(programAtTheOpening(*run.host, run.dir),
                "UNKNOWN INTERNAL ERROR--Program Terminated| 70  17");
      ++refusedWhileAJournalStood;
    }
    // The next command.
    const companion::Leftovers leftovers = companion::removeLeftovers(*run.host, run.dir);
    const companion::Recovery& recovery = leftovers.recovery;
    EXPECT_NE(recovery.outcome, companion::RecoveryOutcome::Failed) << recovery.line;
    const Files after = filesIn(run.dir);
    EXPECT_TRUE(after == old || after == now) << "part old, part new, or a file of the apply left";
    if (linked) {
      EXPECT_TRUE(std::filesystem::is_symlink(run.dir + "/NAME2.DAT")) << "the link stays";
      EXPECT_EQ(filesIn(run.kept).size(), 1U) << "nothing of the apply beside the link's end";
    }
    EXPECT_EQ(companion::checkStatus(companion::checkDatabase(*run.host, run.dir)),
              companion::CheckStatus::Healthy);
    if (after == now) ++leftNew;

    if (!fired || kind == FaultKind::Interrupt) {
      EXPECT_EQ(status, 0) << run.err.str() << ::testing::PrintToString(run.faulty.log());
      EXPECT_EQ(after, now);
      if (!fired) {
        quietFrom = n;
        break;
      }
      continue;
    }
    if (status == 0) {
      // A call the apply can do without (closing a file it only read, giving a lock back).
      EXPECT_EQ(after, now);
      continue;
    }
    EXPECT_EQ(status, companion::kStatusUsage) << run.err.str();
    // One line at least naming what failed and why.
    EXPECT_NE(run.err.str().find("toposhift-db: "), std::string::npos);
    EXPECT_NE(run.err.str().find(": "), std::string::npos) << run.err.str();
    if (after == old) {
      EXPECT_TRUE(run.err.str().find("nothing was applied") != std::string::npos ||
                  run.err.str().find("nothing in the database was changed") != std::string::npos ||
                  run.err.str().find("finishes or undoes") != std::string::npos ||
                  recovery.outcome == companion::RecoveryOutcome::Undone)
          << run.err.str();
    }
    if (HasFailure()) return;  // one failing call is enough to read
  }
  EXPECT_EQ(quietFrom, calls + 1) << "the sweep covered every call";
  if (kind != FaultKind::Interrupt && kind != FaultKind::ShortWrite) {
    EXPECT_GT(refusedWhileAJournalStood, 0) << "some faults met the renames";
    EXPECT_GT(leftNew, 1) << "some were finished by the next command, or came after the renames";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ApplyFaultSweep,
    ::testing::Combine(::testing::Values(FaultKind::DeviceError, FaultKind::DeviceDies,
                                         FaultKind::DiskFull, FaultKind::ReadOnly,
                                         FaultKind::ShortWrite, FaultKind::Interrupt),
                       ::testing::Bool()),
    [](const auto& param) {
      return kindName(std::get<0>(param.param)) +
             (std::get<1>(param.param) ? "ALinkedNameFile" : "");
    });

}  // namespace
}  // namespace toposhift::testing
