// Every file-system call of a backup and of a restore, failed in turn with each kind of fault:
// the database's files always stay whole (a backup leaves them as they were; a restore leaves
// each one either as it was or as in the backup), a failure says which file and why, and nothing
// is left behind that the result does not name. Faults that fail no call (a disk that stores or
// reads back other bytes, a source that grows meanwhile) fail the work all the same, and the
// calls of a clean copy flush each file before it is closed or renamed.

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

// On POSIX, the database's files have modes and owners of their own, and its marriages are a
// symbolic link to a file in another directory: a restore keeps the modes and replaces the linked
// file where it lies. (Wine can make no link and keeps no mode: there the files are plain.)
#ifndef _WIN32
constexpr bool kModesAndLinks = true;
#else
constexpr bool kModesAndLinks = false;
#endif

pafdb::FileMode modeOf(const std::string& path) {
  pafdb::FileMode mode;
  EXPECT_EQ(pafdb::makeHostFileSystem()->modeOf(path, mode), 0) << path;
  return mode;
}

// Gives the file the mode through the host's own file system.
void giveMode(const std::string& path, const pafdb::FileMode& mode) {
  const std::unique_ptr<pafdb::FileSystem> host = pafdb::makeHostFileSystem();
  const int handle = host->open(path, pafdb::OpenMode::ReadOnly);
  ASSERT_GE(handle, 0) << path;
  EXPECT_EQ(host->setMode(handle, mode), 0) << path;
  EXPECT_EQ(host->close(handle), 0);
}

struct CopyRun {
  TempDir root;
  std::string dir = root.file("PAF");
  std::string copy = root.file("PAF-copy");
  std::string elsewhere = root.file("elsewhere");  // where the linked marriages lie (POSIX)
  std::unique_ptr<pafdb::FileSystem> posix = pafdb::makeHostFileSystem();
  testfs::FaultyFileSystem faulty{*posix};
  Files old = database(91);
  Files saved = database(93);  // restore: the backup's files, under the same names
  // Left in the database by a restore that did not end: every work removes it first.
  std::string stray = dir + "/INDIV2.DAT.toposhift-restore";

  explicit CopyRun(Work work) {
    writeFiles(dir, old);
    writeFile(stray, Bytes(40, 9));
    if (kModesAndLinks) {
      std::filesystem::create_directories(elsewhere);
      std::filesystem::rename(dir + "/marr2.dat", elsewhere + "/marriages.dat");
      std::filesystem::create_symlink(elsewhere + "/marriages.dat", dir + "/marr2.dat");
      for (const auto& [path, mode] : modes()) giveMode(path, mode);
    }
    if (work == Work::Restore) writeFiles(copy, saved);
  }

  // The files of the database that a restore keeps the modes of, and their modes.
  std::map<std::string, pafdb::FileMode> modes() const {
    return {{dir + "/INDIV2.DAT", {0600, 1234, 5678}},
            {elsewhere + "/marriages.dat", {0640, 0, 100}},
            {dir + "/NAME2.DAT", {0604, 0, 0}}};
  }
  // A backup's copies, with the modes of the files they copy.
  std::map<std::string, pafdb::FileMode> copyModes() const {
    return {{copy + "/INDIV2.DAT", {0600, 1234, 5678}},
            {copy + "/marr2.dat", {0640, 0, 100}},
            {copy + "/NAME2.DAT", {0604, 0, 0}}};
  }
};

// What one run of the work did.
struct Outcome {
  pafdb::CopyOutcome outcome;
  std::string failure;
  std::vector<std::string> notes;
  companion::CheckStatus check = companion::CheckStatus::Healthy;
  std::vector<pafdb::StrayFile> strays;
};

Outcome perform(CopyRun& run, Work work, const pafdb::StopRequest& stop = {}) {
  if (work == Work::Backup) {
    const pafdb::BackupResult result = pafdb::backupDatabase(run.faulty, run.dir, run.copy, stop);
    return {result.outcome, result.failure, result.notes, companion::CheckStatus::Healthy,
            result.strays};
  }
  companion::DatabaseReport check;
  const pafdb::RestoreResult result = pafdb::restoreDatabase(
      run.faulty, run.copy, run.dir, false,
      [&](pafdb::FileSystem& fs, const std::string& backup) {
        check = companion::checkDatabase(fs, backup);
        return companion::backupFindings(check);
      },
      stop);
  return {result.outcome, result.failure, result.notes, companion::checkStatus(check),
          result.strays};
}

// Whether a note of the outcome names the path.
bool said(const Outcome& outcome, const std::string& path) {
  return std::any_of(outcome.notes.begin(), outcome.notes.end(),
                     [&](const std::string& note) { return note.find(path) != std::string::npos; });
}

// Whether the outcome names the temporary file left behind as one it could not remove, or says
// that it could not look for such files, or failed before it could look (at the lock).
bool strayNamed(const Outcome& outcome, const std::string& path) {
  const bool named = std::any_of(outcome.strays.begin(), outcome.strays.end(),
                                 [&](const pafdb::StrayFile& stray) {
                                   return stray.path == path && stray.error != 0;
                                 });
  return named ||
         outcome.failure.find("to look for temporary files left behind") != std::string::npos ||
         outcome.failure.rfind("cannot lock the database in ", 0) == 0;
}

// The files of the directory the work writes into, once it has done its work.
Files doneFiles(const CopyRun& run, Work work) { return work == Work::Backup ? run.old : run.saved; }

// The data files in the database, under their names there (the marriages through their link).
Files dataFilesIn(const CopyRun& run) {
  Files files = filesIn(run.dir);
  for (auto entry = files.begin(); entry != files.end();) {
    entry = run.old.count(entry->first) == 0 ? files.erase(entry) : std::next(entry);
  }
  return files;
}

// What a work leaves in the database's directories, whatever became of it: each data file old or
// new (a backup's: old), the marriages still a link to their file and every file with its mode
// (POSIX); and nothing else but the temporary file left behind, when the outcome names it, and a
// failed work's temporary files, when its notes say they could not be removed.
void expectDatabaseWhole(const CopyRun& run, Work work, const Outcome& outcome) {
  std::vector<std::string> directories = {run.dir};
  if (kModesAndLinks) directories.push_back(run.elsewhere);
  for (const std::string& directory : directories) {
    for (const auto& [name, bytes] : filesIn(directory)) {
      const std::string path = directory + "/" + name;
      const std::string dataName = directory == run.dir ? name
                                   : name == "marriages.dat" ? "marr2.dat"
                                                             : "";
      if (run.old.count(dataName) != 0) {
        const bool asSaved = work == Work::Restore && bytes == run.saved.at(dataName);
        EXPECT_TRUE(bytes == run.old.at(dataName) || asSaved) << path;
        continue;
      }
      // (The restore's own temporary file for INDIV2.DAT has that name too, once it is gone.)
      if (path == run.stray && !said(outcome, path)) {
        EXPECT_TRUE(strayNamed(outcome, path))
            << path << " left behind and not named; " << outcome.failure;
        continue;
      }
      EXPECT_FALSE(namedLikeADataFile(name)) << path;
      EXPECT_NE(name.find(".toposhift-restore"), std::string::npos) << path;
      EXPECT_EQ(work, Work::Restore) << path << " written by a backup into the database";
      EXPECT_NE(outcome.outcome, pafdb::CopyOutcome::Done) << path << " left after success";
      // A temporary file the restore could not remove is said, as the backup's are.
      EXPECT_TRUE(said(outcome, path)) << path << " left and not said";
    }
  }
  for (const auto& [name, bytes] : run.old) EXPECT_EQ(filesIn(run.dir).count(name), 1U) << name;
  if (kModesAndLinks) {
    EXPECT_TRUE(std::filesystem::is_symlink(run.dir + "/marr2.dat")) << "the link stays";
    for (const auto& [path, mode] : run.modes()) EXPECT_EQ(modeOf(path), mode) << path;
  }
}

// A backup done: its copies, each with the mode of its file.
void expectBackupDone(const CopyRun& run) {
  EXPECT_EQ(filesIn(run.copy), run.old);
  if (kModesAndLinks) {
    for (const auto& [path, mode] : run.copyModes()) EXPECT_EQ(modeOf(path), mode) << path;
  }
}

class CopyFaultSweep : public ::testing::TestWithParam<std::tuple<Work, FaultKind>> {};

TEST_P(CopyFaultSweep, EveryCallLeavesTheDatabaseWholeAndAFailureSaysWhat) {
  const Work work = std::get<0>(GetParam());
  const FaultKind kind = std::get<1>(GetParam());

  CopyRun clean(work);
  const Outcome done = perform(clean, work);
  ASSERT_EQ(done.outcome, pafdb::CopyOutcome::Done) << done.failure;
  ASSERT_EQ(filesIn(work == Work::Backup ? clean.copy : clean.dir), doneFiles(clean, work))
      << "the temporary file left behind is gone";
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
    expectDatabaseWhole(run, work, outcome);
    const Files dir = dataFilesIn(run);
    if (work == Work::Backup) {
      EXPECT_EQ(dir, run.old);
    }

    if (!fired || kind == FaultKind::Interrupt || outcome.outcome == pafdb::CopyOutcome::Done) {
      // Past the last call, an interrupted call tried again, or a call the work can do without
      // (closing a file it only read): all done, as without a fault.
      EXPECT_EQ(outcome.outcome, pafdb::CopyOutcome::Done) << outcome.failure;
      if (work == Work::Backup) {
        expectBackupDone(run);
      } else {
        EXPECT_EQ(dir, run.saved);
      }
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
        EXPECT_TRUE(said(outcome, run.copy + "/" + name))
            << name << " left in the failed backup and not said";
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

// ---- Faults that fail no call -------------------------------------------------------------------

enum class Silent { CorruptWrite, CorruptRead, GrowAtRead, GrowAtSize };

std::string silentName(Silent fault) {
  switch (fault) {
    case Silent::CorruptWrite:
      return "CorruptWrite";
    case Silent::CorruptRead:
      return "CorruptRead";
    case Silent::GrowAtRead:
      return "GrowAtRead";
    case Silent::GrowAtSize:
      break;
  }
  return "GrowAtSize";
}

void PrintTo(Silent fault, std::ostream* out) { *out << silentName(fault); }

// The nth call the fault can act on: a write or a read of a copy the work makes, or a read or a
// size of a file it copies.
testfs::Fault silentAt(Silent kind, const CopyRun& run, Work work, int n) {
  testfs::Fault fault;
  fault.nth = n;
  const std::string copies = work == Work::Backup ? run.copy + "/" : ".toposhift-restore";
  const std::string sources = (work == Work::Backup ? run.dir : run.copy) + "/";
  switch (kind) {
    case Silent::CorruptWrite:
      fault.corruptWrite = true;
      fault.pathContains = copies;
      break;
    case Silent::CorruptRead:
      fault.corruptRead = true;
      fault.pathContains = copies;
      break;
    case Silent::GrowAtRead:
    case Silent::GrowAtSize:
      fault.op = kind == Silent::GrowAtRead ? testfs::FileOp::Read : testfs::FileOp::Size;
      fault.growBy = 5;
      fault.pathContains = sources;
      break;
  }
  return fault;
}

class SilentCopyFault : public ::testing::TestWithParam<std::tuple<Work, Silent>> {};

// A copy stored or read back with a changed byte, or a source that grew while it was copied: the
// work fails with a line saying which copy does not match, and leaves nothing behind. A file that
// grew before its copy began (before the copy takes its size) is copied as it has become; a
// restore's check may find such a backup damaged first.
TEST_P(SilentCopyFault, ACopyThatDoesNotMatchFailsAndLeavesNothing) {
  const Work work = std::get<0>(GetParam());
  const Silent kind = std::get<1>(GetParam());
  int failed = 0;
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE(workName(work) + ", " + silentName(kind) + " at call " + std::to_string(n));
    CopyRun run(work);
    run.faulty.setFault(silentAt(kind, run, work, n));
    const Outcome outcome = perform(run, work);
    const bool fired = run.faulty.faultFired();
    run.faulty.clearFault();
    if (!fired) {
      EXPECT_EQ(outcome.outcome, pafdb::CopyOutcome::Done) << outcome.failure;
      break;
    }
    // What the work copies from, as it stands now.
    const Files sources = filesIn(work == Work::Backup ? run.dir : run.copy);
    if (outcome.outcome == pafdb::CopyOutcome::Done) {
      EXPECT_TRUE(kind == Silent::GrowAtRead || kind == Silent::GrowAtSize);
      EXPECT_EQ(filesIn(work == Work::Backup ? run.copy : run.dir), sources)
          << "a copy said to be done is the file as it now is";
      continue;
    }
    if (outcome.outcome == pafdb::CopyOutcome::Refused) {
      EXPECT_EQ(work, Work::Restore);
      EXPECT_EQ(filesIn(run.dir), run.old);
      continue;
    }
    ++failed;
    ASSERT_EQ(outcome.outcome, pafdb::CopyOutcome::Failed);
    // (A backup's files grow by the fault itself, as by another program.)
    if (work == Work::Restore) expectDatabaseWhole(run, work, outcome);
    EXPECT_NE(outcome.failure.find(" does not match "), std::string::npos) << outcome.failure;
    EXPECT_TRUE(outcome.notes.empty());
    if (work == Work::Backup) {
      EXPECT_FALSE(std::filesystem::exists(run.copy)) << "nothing of the failed backup is left";
      EXPECT_EQ(filesIn(run.dir), sources);
    } else {
      EXPECT_NE(outcome.failure.find("no file of the database was changed"), std::string::npos)
          << outcome.failure;
      EXPECT_EQ(filesIn(run.dir), run.old) << "the database as it was, no temporary file left";
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(failed, 0);
  // Every file's copy met the fault at least once.
  EXPECT_GE(n, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Both, SilentCopyFault,
    ::testing::Combine(::testing::Values(Work::Backup, Work::Restore),
                       ::testing::Values(Silent::CorruptWrite, Silent::CorruptRead,
                                         Silent::GrowAtRead, Silent::GrowAtSize)),
    [](const auto& param) {
      return workName(std::get<0>(param.param)) + silentName(std::get<1>(param.param));
    });

// ---- A stop at every call --------------------------------------------------------------------

class CopyStopSweep : public ::testing::TestWithParam<Work> {};

// A stop asked for from each call of the work on, as a stop signal that comes meanwhile is seen:
// the work stops with nothing of it left (the database as it was, no backup directory), or, once
// its copies are being put in place, finishes them all.
TEST_P(CopyStopSweep, AStopAtAnyCallLeavesNothingOfTheWorkOrAllOfIt) {
  const Work work = GetParam();
  CopyRun clean(work);
  ASSERT_EQ(perform(clean, work).outcome, pafdb::CopyOutcome::Done);
  const int calls = clean.faulty.callCount(testfs::FileOp::Any);
  int stops = 0;
  int done = 0;
  for (int n = 1; n <= calls + 1; ++n) {
    SCOPED_TRACE(workName(work) + ", a stop from call " + std::to_string(n));
    CopyRun run(work);
    const Outcome outcome = perform(
        run, work, [&] { return run.faulty.callCount(testfs::FileOp::Any) >= n; });
    expectDatabaseWhole(run, work, outcome);
    EXPECT_TRUE(outcome.notes.empty());
    EXPECT_FALSE(std::filesystem::exists(run.stray)) << "removed before anything else";
    if (outcome.outcome == pafdb::CopyOutcome::Stopped) {
      EXPECT_EQ(done, 0) << "a stop that came earlier was not seen";
      ++stops;
      EXPECT_EQ(outcome.failure, "");
      EXPECT_EQ(dataFilesIn(run), run.old);
      if (work == Work::Backup) {
        EXPECT_FALSE(std::filesystem::exists(run.copy)) << "the backup's directory is gone";
      } else {
        EXPECT_EQ(filesIn(run.dir).size(), run.old.size()) << "a temporary file is left";
        EXPECT_EQ(filesIn(run.copy), run.saved);
      }
    } else {
      ASSERT_EQ(outcome.outcome, pafdb::CopyOutcome::Done) << outcome.failure;
      ++done;
      if (work == Work::Backup) {
        expectBackupDone(run);
      } else {
        EXPECT_EQ(dataFilesIn(run), run.saved);
      }
    }
    if (HasFailure()) return;
  }
  // Between the blocks of each file's copy and of its reading back, and before the renames.
  EXPECT_GE(stops, 7);
  EXPECT_GT(done, 0);
}

INSTANTIATE_TEST_SUITE_P(Both, CopyStopSweep, ::testing::Values(Work::Backup, Work::Restore),
                         [](const auto& param) { return workName(param.param); });

// ---- The order of a clean copy's calls ----------------------------------------------------------

struct Call {
  std::string verb;
  std::string path;  // the file or directory, whole; a rename's old name
  std::string to;    // a rename's new name
};

std::vector<Call> callsOf(const std::vector<std::string>& log) {
  std::vector<Call> calls;
  for (const std::string& entry : log) {
    Call call;
    const std::size_t space = entry.find(' ');
    call.verb = entry.substr(0, space);
    std::string rest = entry.substr(space + 1);
    if (call.verb == "read" || call.verb == "write") {
      rest = rest.substr(0, rest.rfind(' '));
      rest = rest.substr(0, rest.rfind(' '));
    } else if (call.verb == "open" || call.verb == "truncate") {
      rest = rest.substr(0, rest.rfind(' '));
    } else if (call.verb == "setmode") {
      for (int words = 0; words < 3; ++words) rest = rest.substr(0, rest.rfind(' '));
    } else if (call.verb == "rename") {
      // The test's paths hold no spaces.
      call.to = rest.substr(rest.find(' ') + 1);
      rest = rest.substr(0, rest.find(' '));
    }
    call.path = rest;
    calls.push_back(call);
  }
  return calls;
}

// Why the calls do not flush each new file's bytes before it is closed and before it is renamed,
// and the directory after the names in it are made or changed; "" when they do.
std::string unflushed(const std::vector<Call>& calls, const std::string& directory) {
  std::size_t lastNaming = 0;  // the last call that closed a new file there or renamed one
  int made = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].verb != "open" || calls[i].path.rfind(directory, 0) != 0) continue;
    const std::string& path = calls[i].path;
    // A new file: written, flushed, then closed, all on this handle.
    std::size_t close = i + 1;
    while (close < calls.size() && !(calls[close].verb == "close" && calls[close].path == path)) {
      ++close;
    }
    if (close == calls.size()) return path + " never closed";
    bool writes = false;
    bool flushed = false;
    for (std::size_t j = i + 1; j < close; ++j) {
      if (calls[j].path != path) continue;
      if (calls[j].verb == "write") {
        writes = true;
        flushed = false;
      }
      if (calls[j].verb == "sync") flushed = true;
    }
    if (!writes) continue;  // opened to be read back
    ++made;
    if (!flushed) return path + " closed without a flush after its last write";
    lastNaming = std::max(lastNaming, close);
    for (std::size_t j = close + 1; j < calls.size(); ++j) {
      if (calls[j].verb == "rename" && calls[j].path == path) lastNaming = std::max(lastNaming, j);
      if (calls[j].verb == "write" && calls[j].path == path) {
        return path + " written again after it was closed";
      }
    }
  }
  if (made == 0) return "no new file was made in " + directory;
  for (std::size_t j = lastNaming + 1; j < calls.size(); ++j) {
    if (calls[j].verb == "syncdir" && calls[j].path == directory) return {};
  }
  return directory + " not flushed after the last file was made or renamed in it";
}

// Why the temporary file renamed by calls[at] was not locked from just after its creation until
// the rename (a backup's: until after it; a restore's, under the database's lock: until just
// before it), or not given its mode before its flush; "" when it was.
std::string heldAndModed(const std::vector<Call>& calls, std::size_t at, Work work) {
  const std::string& path = calls[at].path;
  // The first index of a call of the verb on the path after `from`, or calls.size().
  const auto next = [&](const std::string& verb, std::size_t from) {
    for (std::size_t i = from; i < calls.size(); ++i) {
      if (calls[i].verb == verb && calls[i].path == path) return i;
    }
    return calls.size();
  };
  const std::size_t made = next("open", 0);
  const std::size_t locked = next("lock", made);
  const std::size_t moded = next("setmode", made);
  const std::size_t synced = next("sync", made);
  const std::size_t unlocked = next("unlock", made);
  if (locked != made + 1) return "not locked right after it was made";
  if (moded > synced) return "its mode was given after its flush, or not at all";
  if (work == Work::Backup && (unlocked < at || unlocked == calls.size())) {
    return "its lock was let go before the rename";
  }
  if (work == Work::Restore && unlocked + 1 != at) return "its lock was not held to the rename";
  return {};
}

// A clean backup and restore: each new file is flushed after its last write and before it is
// closed, every rename comes after the flush and the close of the file renamed, and the directory
// is flushed after the last of them (the backup's parent too, as it made the backup's directory).
TEST(CopyCallOrder, EachCopyIsFlushedBeforeItIsClosedOrRenamedAndTheDirectoryAfter) {
  for (const Work work : {Work::Backup, Work::Restore}) {
    SCOPED_TRACE(workName(work));
    CopyRun run(work);
    run.faulty.keepLog(true);
    run.faulty.logWholePaths(true);
    const Outcome done = perform(run, work);
    ASSERT_EQ(done.outcome, pafdb::CopyOutcome::Done) << done.failure;
    const std::vector<Call> calls = callsOf(run.faulty.log());
    const std::string into = (work == Work::Backup ? run.copy : run.dir) + "/";
    EXPECT_EQ(unflushed(calls, into), "");
    int renames = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].verb != "rename") continue;
      ++renames;
      bool closed = false;
      bool flushed = false;
      for (std::size_t j = 0; j < i; ++j) {
        if (calls[j].path != calls[i].path) continue;
        if (calls[j].verb == "sync") flushed = true;
        if (calls[j].verb == "close" && flushed) closed = true;
      }
      EXPECT_TRUE(flushed && closed) << calls[i].path << " renamed before it was flushed and closed";
      EXPECT_EQ(heldAndModed(calls, i, work), "") << calls[i].path;
    }
    // A backup, too, writes each copy under a temporary name and renames it once all are whole.
    EXPECT_EQ(renames, 3);
    // The database's lock is held from before the first call that writes to after the last.
    const auto isDatabaseLock = [&](const Call& call) {
      return call.path == run.dir + "/INDIV2.DAT";
    };
    const auto locked = std::find_if(calls.begin(), calls.end(), [&](const Call& call) {
      return call.verb == "lock" && isDatabaseLock(call);
    });
    const auto unlocked = std::find_if(calls.begin(), calls.end(), [&](const Call& call) {
      return call.verb == "unlock" && isDatabaseLock(call);
    });
    ASSERT_NE(locked, calls.end());
    ASSERT_NE(unlocked, calls.end());
    for (auto call = calls.begin(); call != calls.end(); ++call) {
      const bool changes = call->verb == "open" || call->verb == "rename" ||
                           call->verb == "remove" || call->verb == "mkdir";
      if (changes && call->path != run.dir + "/INDIV2.DAT") {
        EXPECT_TRUE(call > locked && call < unlocked) << call->verb << " " << call->path;
      }
    }
    if (work == Work::Backup) {
      // The directory the backup made is flushed into its parent once its files are in it.
      const std::string parent = run.root.path() + "/";
      std::size_t made = calls.size();
      std::size_t flushedParent = 0;
      for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].verb == "mkdir") made = i;
        if (calls[i].verb == "syncdir" && calls[i].path == parent) flushedParent = i;
      }
      EXPECT_LT(made, flushedParent);
    }
  }
}

}  // namespace
}  // namespace toposhift::testing
