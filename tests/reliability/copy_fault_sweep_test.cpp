// Every file-system call of a backup and of a restore, failed in turn with each kind of fault:
// the database's files always stay whole (a backup leaves them as they were; a restore leaves
// each one either as it was or as in the backup, and no temporary file named like a data file),
// and a failure says which file and why.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "companion/database_check.h"
#include "pafdb/database_copy.h"
#include "reliability/fault_kinds.h"
#include "support/paf_fixture.h"
#include "support/temp_dir.h"
#include "testfs/faulty_file_system.h"

namespace toposhift::testing {
namespace {

enum class Work { Backup, Restore };

std::string workName(Work work) { return work == Work::Backup ? "Backup" : "Restore"; }

void PrintTo(Work work, std::ostream* out) { *out << workName(work); }

using Files = std::map<std::string, Bytes>;

// A healthy database; `seed` makes the bytes outside the places differ.
Files database(std::uint32_t seed) {
  const std::vector<std::string> names = {"Mason", "Dover", "Salem"};
  Bytes indiv = dataFile(kIndivLength, 5, seed);
  Bytes marr = dataFile(kMarrLength, 3, seed + 1);
  for (std::size_t n = 2; n <= 5; ++n) {
    for (std::size_t start : {16, 28, 40, 52}) {
      for (int level = 1; level <= 4; ++level) {
        setLevelAt(indiv, kIndivLength, n, start, level, static_cast<std::uint16_t>(level % 4));
      }
    }
  }
  for (std::size_t n = 2; n <= 3; ++n) {
    for (int level = 1; level <= 4; ++level) setLevelAt(marr, kMarrLength, n, 11, level, 0);
  }
  return {{"INDIV2.DAT", indiv}, {"marr2.dat", marr}, {"NAME2.DAT", nameFile(names)}};
}

Files filesIn(const std::string& dir) {
  Files files;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    files[item.path().filename().string()] = readFile(item.path().string());
  }
  return files;
}

void writeFiles(const std::string& dir, const Files& files) {
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : files) writeFile(dir + "/" + name, bytes);
}

bool namedLikeADataFile(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  return name == "INDIV2.DAT" || name == "MARR2.DAT" || name == "NAME2.DAT";
}

struct CopyRun {
  TempDir root;
  std::string dir = root.file("PAF");
  std::string copy = root.file("PAF-copy");
  std::unique_ptr<pafdb::FileSystem> posix = pafdb::makeHostFileSystem();
  testfs::FaultyFileSystem faulty{*posix};
  Files old = database(91);
  Files saved = database(93);  // restore: the backup's files, under the same names

  explicit CopyRun(Work work) {
    writeFiles(dir, old);
    if (work == Work::Restore) writeFiles(copy, saved);
  }
};

// What one run of the work did.
struct Outcome {
  pafdb::CopyOutcome outcome;
  std::string failure;
  std::vector<std::string> notes;
  companion::CheckStatus check = companion::CheckStatus::Healthy;
};

Outcome perform(CopyRun& run, Work work) {
  if (work == Work::Backup) {
    const pafdb::BackupResult result = pafdb::backupDatabase(run.faulty, run.dir, run.copy);
    return {result.outcome, result.failure, result.notes};
  }
  companion::DatabaseReport check;
  const pafdb::RestoreResult result = pafdb::restoreDatabase(
      run.faulty, run.copy, run.dir, false, [&](pafdb::FileSystem& fs, const std::string& backup) {
        check = companion::checkDatabase(fs, backup);
        return companion::backupFindings(check);
      });
  return {result.outcome, result.failure, result.notes, companion::checkStatus(check)};
}

// The files of the directory the work writes into, once it has done its work.
Files doneFiles(const CopyRun& run, Work work) { return work == Work::Backup ? run.old : run.saved; }

class CopyFaultSweep : public ::testing::TestWithParam<std::tuple<Work, FaultKind>> {};

TEST_P(CopyFaultSweep, EveryCallLeavesTheDatabaseWholeAndAFailureSaysWhat) {
  const Work work = std::get<0>(GetParam());
  const FaultKind kind = std::get<1>(GetParam());

  CopyRun clean(work);
  ASSERT_EQ(perform(clean, work).outcome, pafdb::CopyOutcome::Done);
  ASSERT_EQ(filesIn(work == Work::Backup ? clean.copy : clean.dir), doneFiles(clean, work));
  const int calls = kind == FaultKind::ShortWrite ? clean.faulty.callCount(testfs::FileOp::Write)
                                                  : clean.faulty.callCount(testfs::FileOp::Any);
  ASSERT_GT(calls, kind == FaultKind::ShortWrite ? 2 : 20);

  int quietFrom = 0;
  for (int n = 1; n <= calls + 1; ++n) {
    SCOPED_TRACE(workName(work) + ", " + kindName(kind) + " at call " + std::to_string(n));
    CopyRun run(work);
    run.faulty.setFault(faultAt(kind, n));
    const Outcome outcome = perform(run, work);
    const bool fired = run.faulty.faultFired();
    run.faulty.clearFault();

    // The database: a backup never writes there; a restore leaves each data file old or new.
    const Files dir = filesIn(run.dir);
    if (work == Work::Backup) {
      EXPECT_EQ(dir, run.old);
    } else {
      for (const auto& [name, bytes] : dir) {
        if (run.old.count(name) != 0) {
          EXPECT_TRUE(bytes == run.old.at(name) || bytes == run.saved.at(name)) << name;
        } else {
          EXPECT_FALSE(namedLikeADataFile(name)) << name;
          EXPECT_NE(name.find(".toposhift-restore"), std::string::npos) << name;
          EXPECT_EQ(outcome.outcome, pafdb::CopyOutcome::Failed) << name << " left after success";
        }
      }
      for (const auto& [name, bytes] : run.old) EXPECT_EQ(dir.count(name), 1U) << name;
    }

    if (!fired || kind == FaultKind::Interrupt || outcome.outcome == pafdb::CopyOutcome::Done) {
      // Past the last call, an interrupted call tried again, or a call the work can do without
      // (closing a file it only read): all done, as without a fault.
      EXPECT_EQ(outcome.outcome, pafdb::CopyOutcome::Done) << outcome.failure;
      EXPECT_EQ(filesIn(work == Work::Backup ? run.copy : run.dir), doneFiles(run, work));
      if (!fired) {
        quietFrom = n;
        break;
      }
      continue;
    }
    if (outcome.outcome == pafdb::CopyOutcome::Refused) {
      // The restore's check of the backup could not read everything (a listing that failed
      // leaves a file unfound): nothing was touched.
      EXPECT_EQ(work, Work::Restore);
      EXPECT_NE(outcome.check, companion::CheckStatus::Healthy);
      EXPECT_EQ(dir, run.old);
      continue;
    }
    ASSERT_EQ(outcome.outcome, pafdb::CopyOutcome::Failed);
    // The failure names a path of the work and the host's reason.
    EXPECT_NE(outcome.failure.find(run.root.path()), std::string::npos) << outcome.failure;
    EXPECT_NE(outcome.failure.find(": "), std::string::npos) << outcome.failure;
    if (work == Work::Backup) {
      // What the failed backup wrote is gone, or each thing left is said.
      for (const auto& [name, bytes] : filesIn(run.copy)) {
        const bool said =
            std::any_of(outcome.notes.begin(), outcome.notes.end(), [&](const std::string& note) {
              return note.find(run.copy + "/" + name) != std::string::npos;
            });
        EXPECT_TRUE(said) << name << " left in the failed backup and not said";
      }
    } else if (outcome.failure.find("no file of the database was changed") != std::string::npos) {
      for (const auto& [name, bytes] : run.old) EXPECT_EQ(dir.at(name), bytes) << name;
    }
    if (HasFailure()) return;  // one failing call is enough to read
  }
  EXPECT_EQ(quietFrom, calls + 1) << "the sweep covered every call";
}

INSTANTIATE_TEST_SUITE_P(
    Both, CopyFaultSweep,
    ::testing::Combine(::testing::Values(Work::Backup, Work::Restore),
                       ::testing::Values(FaultKind::DeviceError, FaultKind::DeviceDies,
                                         FaultKind::DiskFull, FaultKind::ReadOnly,
                                         FaultKind::ShortWrite, FaultKind::Interrupt)),
    [](const auto& param) {
      return workName(std::get<0>(param.param)) + kindName(std::get<1>(param.param));
    });

}  // namespace
}  // namespace toposhift::testing
