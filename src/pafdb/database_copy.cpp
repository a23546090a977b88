#include "pafdb/database_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "pafdb/checksum.h"
#include "pafdb/data_files.h"
#include "pafdb/database_lock.h"
#include "pafdb/file_io.h"

namespace toposhift::pafdb {
namespace {

// A restore renames the individuals last: the program's lock lives on that file, so a run that
// starts meanwhile meets the lock until every other file is in place. A backup names its copies
// in the same order, so that a directory holding a copy of INDIV2.DAT holds the others too.
constexpr std::array<std::size_t, kDatabaseFileCount> kRenameOrder = {2, 1, 0};
// Files are copied in pieces of this many bytes; a stop is looked for between two of them.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// "cannot WHAT PATH: REASON"
std::string cannot(std::string_view what, const std::string& path, std::int64_t negativeErrno) {
  return "cannot " + std::string(what) + " " + path + ": " + errnoText(negativeErrno);
}

std::string lastComponent(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The work in hand: its file system, the stop a person may ask for, and its notes.
struct Work {
  FileSystem& fs;
  const StopRequest& stop;
  std::vector<std::string>& notes;
  bool stopped = false;

  // Whether a stop has been asked for; once seen, it holds.
  bool stopNow() {
    if (!stopped && stop && stop()) stopped = true;
    return stopped;
  }
};

// ---- The database lock --------------------------------------------------------------------

// Takes, without waiting, the lock a run of the program holds on the database in the directory,
// kept until releaseDatabaseLock: 0, -EWOULDBLOCK when a run holds it, or -errno. A directory
// without an INDIV2.DAT file (none, or a directory of that name) has nothing a run could hold:
// it goes on without a lock, and the copy or the restore says what it finds there.
int takeLock(FileSystem& fs, const std::string& directory, DatabaseLock& hold) {
  const DirectoryLockResult locked = lockDatabaseDirectory(fs, directory, hold);
  switch (locked.status) {
    case DirectoryLockStatus::Held: return 0;
    case DirectoryLockStatus::InUse: return -EWOULDBLOCK;
    case DirectoryLockStatus::Failed:
      return locked.error == ENOENT || locked.error == EISDIR ? 0 : -locked.error;
  }
  return -EINVAL;
}

// Takes the lock; on failure says why in `failure` and gives the outcome.
bool lockDatabase(FileSystem& fs, const std::string& directory, DatabaseLock& hold,
                  CopyOutcome& outcome, std::string& failure) {
  const int locked = takeLock(fs, directory, hold);
  if (locked == 0) return true;
  if (locked == -EWOULDBLOCK || locked == -EAGAIN) {
    outcome = CopyOutcome::InUse;
    // A run holds the lock from the opening of the database to the end of its job, its menu
    // included; a backup or a restore holds it while it works.
    failure = "the database in " + directory +
              " is in use: toposhift has it open (it holds a database from opening it to the "
              "end of a job, its menu included), or a backup or restore of it is under way; try "
              "again when toposhift has quit or finished its job";
  } else {
    outcome = CopyOutcome::Failed;
    failure = cannot("lock the database in", directory, locked);
  }
  return false;
}

// ---- New files ------------------------------------------------------------------------------

// A temporary file this work makes, and the lock it holds on it from just after making it until
// it is renamed into place or removed, so that no sweep takes it for one left behind.
struct NewFile {
  std::string path;
  bool made = false;
  int lock = -1;
};

void releaseLock(FileSystem& fs, NewFile& file) {
  if (file.lock >= 0) fs.unlock(file.lock);  // released whatever it says
  file.lock = -1;
}

// Removes a file (or an empty directory) that this work made; says so in notes when it cannot.
void removeMade(FileSystem& fs, const std::string& path, std::vector<std::string>& notes) {
  const int removed = retryInterrupted([&] { return fs.remove(path); });
  if (removed < 0 && removed != -ENOENT) notes.push_back(cannot("remove", path, removed));
}

// Gives up a new file: removed, then its lock released.
void discard(FileSystem& fs, NewFile& file, std::vector<std::string>& notes) {
  if (file.made) removeMade(fs, file.path, notes);
  file.made = false;
  releaseLock(fs, file);
}

// Renames a new file into place and releases its lock: 0 or -errno (the file is kept then, for
// discard). The lock goes after the rename, or before it where another lock keeps every sweep
// away meanwhile (the database's, in a restore): Windows cannot put a file that another handle
// holds over one that the database's lock holds.
enum class LockUntil { Renamed, Renaming };
int putInPlace(FileSystem& fs, NewFile& file, const std::string& name, LockUntil until) {
  if (until == LockUntil::Renaming) releaseLock(fs, file);
  const int renamed = retryInterrupted([&] { return fs.rename(file.path, name); });
  if (renamed < 0) return renamed;
  file.made = false;
  releaseLock(fs, file);
  return 0;
}

int openFile(FileSystem& fs, const std::string& path, OpenMode mode) {
  return retryInterrupted([&] { return fs.open(path, mode); });
}

// Closes a handle that was only read: nothing can be lost, so a failure is of no account.
void closeRead(FileSystem& fs, int handle) {
  if (handle >= 0) fs.close(handle);
}

// The mode a new file takes from `from`: "" or what is wrong.
std::string modeToKeep(FileSystem& fs, const std::string& from, FileMode& mode) {
  const int read = retryInterrupted([&] { return fs.modeOf(from, mode); });
  return read < 0 ? cannot("read the mode of", from, read) : std::string();
}

// For a note: the new file whose owner could not be the one of the file it stands in for.
std::string ownerNotKept(const std::string& made, const std::string& from) {
  return made + " has the permissions of " + from +
         " but not its owner and group: only root may give a file away";
}

// ---- Reading, writing and comparing whole files ---------------------------------------------

// "the copy COPY does not match SOURCE: WHY"
std::string doesNotMatch(const std::string& copyPath, const std::string& sourcePath,
                         const std::string& why) {
  return "the copy " + copyPath + " does not match " + sourcePath + ": " + why;
}

// The source's length, which must still be the length copied: "" when it is, else what is wrong.
std::string sourceStillHolds(FileSystem& fs, int source, const std::string& sourcePath,
                             std::int64_t bytes, const std::string& copyPath) {
  const std::int64_t now = retryInterrupted([&] { return fs.size(source); });
  if (now < 0) return cannot("read again", sourcePath, now);
  if (now == bytes) return {};
  return doesNotMatch(copyPath, sourcePath,
                      "it changed while it was copied, from " + std::to_string(bytes) +
                          " bytes to " + std::to_string(now));
}

// The copy read back against the checksum of the source's bytes as they were read for it: ""
// when they are the same (or when a stop came), else what differs. The source's length is
// looked at again first, so a source that grew or shrank while it was copied is never taken for
// copied; the source itself is not read again.
std::string readBack(Work& work, int source, const std::string& sourcePath, std::int64_t bytes,
                     std::uint32_t sourceSum, const std::string& copyPath) {
  FileSystem& fs = work.fs;
  std::string problem = sourceStillHolds(fs, source, sourcePath, bytes, copyPath);
  if (!problem.empty()) return problem;
  const int copy = openFile(fs, copyPath, OpenMode::ReadOnly);
  if (copy < 0) return cannot("open again, to read it back,", copyPath, copy);
  const std::int64_t copyBytes = retryInterrupted([&] { return fs.size(copy); });
  if (copyBytes < 0) {
    problem = cannot("read back", copyPath, copyBytes);
  } else if (copyBytes != bytes) {
    problem = doesNotMatch(copyPath, sourcePath,
                           "it reads back as " + std::to_string(copyBytes) + " bytes, not " +
                               std::to_string(bytes));
  }
  std::vector<std::uint8_t> found(kBlockBytes);
  std::uint32_t sum = 0;
  for (std::int64_t offset = 0; problem.empty() && offset < bytes && !work.stopNow();) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kBlockBytes), bytes - offset));
    const std::int64_t got = readFully(fs, copy, found.data(), want, offset);
    if (got < 0) {
      problem = cannot("read back", copyPath, got);
    } else if (static_cast<std::size_t>(got) != want) {
      problem = doesNotMatch(copyPath, sourcePath,
                             "it reads back as " + std::to_string(offset + got) + " bytes, not " +
                                 std::to_string(bytes));
    } else {
      sum = crc32c(sum, found.data(), want);
    }
    offset += static_cast<std::int64_t>(want);
  }
  if (problem.empty() && !work.stopped && sum != sourceSum) {
    problem = doesNotMatch(copyPath, sourcePath,
                           "it reads back with other bytes than were copied into it (its "
                           "checksum differs)");
  }
  closeRead(fs, copy);
  return problem;
}

struct Copied {
  std::int64_t bytes = 0;
  bool ownerKept = true;
};

// Copies source into the new file `into` (its name must be free), holding a lock on it, gives it
// the mode, flushes it, closes it and reads it back. False on a failure (said in `failure`) and
// on a stop (failure stays empty); `into` says what there is to remove.
bool copyFile(Work& work, const std::string& source, const FileMode& mode, NewFile& into,
              Copied& copied, std::string& failure) {
  FileSystem& fs = work.fs;
  const int in = openFile(fs, source, OpenMode::ReadOnly);
  if (in < 0) {
    failure = cannot("open", source, in);
    return false;
  }
  const std::int64_t bytes = retryInterrupted([&] { return fs.size(in); });
  copied.bytes = bytes;
  if (bytes < 0) {
    failure = cannot("read", source, bytes);
    closeRead(fs, in);
    return false;
  }
  const int out = openFile(fs, into.path, OpenMode::CreateNew);
  if (out < 0) {
    failure = cannot("create", into.path, out);
    closeRead(fs, in);
    return false;
  }
  into.made = true;
  into.lock = retryInterrupted([&] { return fs.lock(into.path); });
  if (into.lock < 0) failure = cannot("lock", into.path, into.lock);
  std::vector<std::uint8_t> block(kBlockBytes);
  std::uint32_t sourceSum = 0;  // of the bytes as they were read, for the read-back
  for (std::int64_t offset = 0; failure.empty() && offset < bytes && !work.stopNow();) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kBlockBytes), bytes - offset));
    const std::int64_t got = readFully(fs, in, block.data(), want, offset);
    if (got < 0) {
      failure = cannot("read", source, got);
    } else if (static_cast<std::size_t>(got) < want) {
      failure = doesNotMatch(into.path, source,
                             "it changed while it was copied, ending at byte " +
                                 std::to_string(offset + got) + " of " + std::to_string(bytes));
    } else if (const int put = writeFully(fs, out, block.data(), want, offset); put < 0) {
      failure = cannot("write", into.path, put);
    } else {
      // On its way to the disk while the next block is read: the flush at the end waits less.
      startFlush(fs, out, offset, want);
      sourceSum = crc32c(sourceSum, block.data(), want);
    }
    offset += static_cast<std::int64_t>(want);
  }
  if (failure.empty() && !work.stopped) {
    const int kept = keepMode(fs, out, mode, copied.ownerKept);
    if (kept < 0) failure = cannot("give the mode of " + source + " to", into.path, kept);
  }
  if (failure.empty() && !work.stopped) {
    const int synced = retryInterrupted([&] { return fs.sync(out); });
    if (synced < 0) failure = cannot("flush to the disk", into.path, synced);
  }
  // A close that was interrupted has still released the handle.
  const int closed = fs.close(out);
  if (failure.empty() && closed < 0 && closed != -EINTR) {
    failure = cannot("close", into.path, closed);
  }
  if (failure.empty() && !work.stopped) {
    failure = readBack(work, in, source, bytes, sourceSum, into.path);
  }
  closeRead(fs, in);
  return failure.empty() && !work.stopped;
}

int syncDirectory(FileSystem& fs, const std::string& directory) {
  return retryInterrupted([&] { return fs.syncDirectory(directory); });
}

// The directory above a host directory ending in '/', for flushing the entry of a directory made
// in it.
std::string parentDirectory(const std::string& directory) {
  return directoryOf(directory.substr(0, directory.size() - 1));
}

void addStrays(std::vector<StrayFile>& into, Sweep& sweep) {
  for (StrayFile& stray : sweep.strays) into.push_back(std::move(stray));
}

// ---- Backup -----------------------------------------------------------------------------------

// Makes the destination, or takes it when it is an empty directory (once the temporary files an
// earlier backup left there are gone): "" or what is wrong.
std::string prepareDestination(FileSystem& fs, const std::string& destination,
                               const std::string& target, bool& created,
                               std::vector<StrayFile>& strays) {
  created = false;
  if (fs.isDirectory(target)) {
    Sweep sweep = removeStrayFiles(fs, target, false);
    addStrays(strays, sweep);
    if (!sweep.problem.empty()) return sweep.problem;
    std::vector<std::string> entries;
    const int listed = retryInterrupted([&] { return fs.listDirectory(target, entries); });
    if (listed < 0) return cannot("list", destination, listed);
    if (!entries.empty()) {
      return destination + " is not empty: a backup goes into a new or an empty directory";
    }
    return {};
  }
  const int made = retryInterrupted([&] { return fs.createDirectory(target); });
  if (made == -EEXIST) return destination + " exists and is not a directory";
  if (made < 0) return cannot("make the directory", destination, made);
  created = true;
  return {};
}

// Copies each data file into its temporary file in the destination.
void copyFiles(Work& work, const std::string& from, const std::string& to, BackupResult& result,
               std::array<NewFile, kDatabaseFileCount>& copies) {
  std::vector<std::string> entries;
  const int listed = retryInterrupted([&] { return work.fs.listDirectory(from, entries); });
  if (listed < 0) {
    result.failure = cannot("list", from, listed);
    return;
  }
  for (std::size_t i = 0; i < result.files.size(); ++i) {
    CopiedFile& file = result.files[i];
    const std::string stored = matchingEntry(entries, file.name);
    if (stored.empty()) {
      file.state = CopyState::Missing;
      continue;
    }
    file.source = from + stored;
    file.target = to + stored;
    copies[i].path = to + backupTemporaryName(stored);
    FileMode mode;
    result.failure = modeToKeep(work.fs, file.source, mode);
    if (!result.failure.empty()) return;
    Copied copied;
    const bool whole = copyFile(work, file.source, mode, copies[i], copied, result.failure);
    file.bytes = copied.bytes;
    if (!whole) return;
    if (!copied.ownerKept) result.notes.push_back(ownerNotKept(file.target, file.source));
  }
  if (std::all_of(result.files.begin(), result.files.end(),
                  [](const CopiedFile& file) { return file.state == CopyState::Missing; })) {
    result.failure = "none of " + std::string(kIndividualFileName) + ", " +
                     std::string(kMarriageFileName) + " and " + std::string(kNameFileName) +
                     " is in " + from;
  }
}

// Gives each whole copy its name; the names given go into `named`, for a failure to remove.
void nameCopies(Work& work, BackupResult& result, std::array<NewFile, kDatabaseFileCount>& copies,
                std::vector<std::string>& named) {
  for (const std::size_t i : kRenameOrder) {
    CopiedFile& file = result.files[i];
    if (!copies[i].made) continue;
    const int renamed = putInPlace(work.fs, copies[i], file.target, LockUntil::Renamed);
    if (renamed < 0) {
      result.failure = "cannot rename " + copies[i].path + " to " + file.target + ": " +
                       errnoText(renamed);
      return;
    }
    named.push_back(file.target);
    file.state = CopyState::Copied;
  }
}

// ---- Restore ----------------------------------------------------------------------------------

struct Replacement {
  NewFile temporary;
  std::string replaced;  // the file renamed over: the database's, or the one its link leads to
  bool existed = false;  // the database held the file before
};

// For a failure of a restore: which files are already the backup's and which are as they were.
std::string replacedSoFar(const RestoreResult& result) {
  std::string replaced;
  std::string kept;
  for (const CopiedFile& file : result.files) {
    if (file.state == CopyState::Replaced || file.state == CopyState::Added) {
      replaced += (replaced.empty() ? "" : ", ") + file.name;
    } else if (file.state == CopyState::Ready) {
      kept += (kept.empty() ? "" : ", ") + file.name;
    }
  }
  if (replaced.empty()) return "; no file of the database was changed";
  return "; already as in the backup: " + replaced +
         (kept.empty() ? "" : "; as they were: " + kept);
}

// Where the database's file is written: the file itself, or the one its symbolic link leads to.
// "" or why it cannot be replaced.
std::string whereToReplace(FileSystem& fs, CopiedFile& file, Replacement& replacement) {
  replacement.replaced = file.target;
  if (replacement.existed) {
    const std::string problem =
        fileToReplace(fs, file.target, "a restore", replacement.replaced);
    if (!problem.empty()) return problem;
    if (replacement.replaced != file.target) file.linkedTo = replacement.replaced;
  } else if (fs.isDirectory(replacement.replaced)) {
    return file.target + " is a directory: a restore replaces only files";
  }
  return {};
}

// Writes the backup's file into a temporary file beside the one it replaces, with that file's
// mode (the backup's, for a file the database lacks).
bool prepareReplacement(Work& work, CopiedFile& file, Replacement& replacement,
                        RestoreResult& result) {
  FileMode mode;
  result.failure =
      modeToKeep(work.fs, replacement.existed ? replacement.replaced : file.source, mode);
  if (!result.failure.empty()) return false;
  replacement.temporary.path = temporaryBeside(replacement.replaced, kRestoreSuffix);
  Copied copied;
  const bool whole =
      copyFile(work, file.source, mode, replacement.temporary, copied, result.failure);
  file.bytes = copied.bytes;
  if (!whole) return false;
  if (!copied.ownerKept) {
    result.notes.push_back(ownerNotKept(replacement.replaced, replacement.existed
                                                                  ? "the file it replaced"
                                                                  : file.source));
  }
  file.state = CopyState::Ready;
  return true;
}

// Puts the files the check found in the backup into the directory `to`.
void restoreFiles(Work& work, const std::string& to, const BackupFindings& backup,
                  RestoreResult& result) {
  FileSystem& fs = work.fs;
  std::vector<std::string> entries;
  const int listed = retryInterrupted([&] { return fs.listDirectory(to, entries); });
  if (listed < 0) {
    result.failure = cannot("list", to, listed);
    return;
  }
  std::array<Replacement, kDatabaseFileCount> replacements;
  // Where each file goes is settled before anything is written, so that a file the restore may
  // not replace stops it with nothing made.
  for (std::size_t i = 0; i < result.files.size() && result.failure.empty(); ++i) {
    CopiedFile& file = result.files[i];
    const std::string& inBackup = backup.paths[i];
    if (inBackup.empty()) {
      file.state = CopyState::Missing;
      continue;
    }
    file.source = inBackup;
    const std::string stored = matchingEntry(entries, file.name);
    replacements[i].existed = !stored.empty();
    file.target = to + (stored.empty() ? lastComponent(inBackup) : stored);
    result.failure = whereToReplace(fs, file, replacements[i]);
  }
  // Every new file is written, flushed and read back before the first one is renamed, so that a
  // full disk, a bad copy or a stop ends the restore with the database untouched.
  for (std::size_t i = 0; i < result.files.size() && result.failure.empty(); ++i) {
    if (result.files[i].state == CopyState::Missing) continue;
    if (!prepareReplacement(work, result.files[i], replacements[i], result)) break;
  }
  std::vector<std::string> written;  // the directories of the files renamed
  if (result.failure.empty() && !work.stopNow()) {
    // From the first rename on, a stop waits for the last: the renames take a moment, and the
    // files are never left some old and some new by a stop.
    for (const std::size_t i : kRenameOrder) {
      CopiedFile& file = result.files[i];
      Replacement& replacement = replacements[i];
      if (file.state != CopyState::Ready) continue;
      const std::string temporary = replacement.temporary.path;
      const int renamed =
          putInPlace(fs, replacement.temporary, replacement.replaced, LockUntil::Renaming);
      if (renamed < 0) {
        result.failure = "cannot rename " + temporary + " to " + replacement.replaced + ": " +
                         errnoText(renamed) + replacedSoFar(result);
        break;
      }
      file.state = replacement.existed ? CopyState::Replaced : CopyState::Added;
      const std::string directory = directoryOf(replacement.replaced);
      if (std::find(written.begin(), written.end(), directory) == written.end()) {
        written.push_back(directory);
      }
    }
  } else if (!result.failure.empty()) {
    result.failure += replacedSoFar(result);
  }
  for (Replacement& replacement : replacements) discard(fs, replacement.temporary, result.notes);
  if (!result.failure.empty() || work.stopped) return;
  for (const std::string& directory : written) {
    const int synced = syncDirectory(fs, directory);
    if (synced < 0) {
      result.failure = cannot("flush the directory", directory, synced) +
                       "; every file is replaced, but a crash now could still undo that";
      return;
    }
  }
}

}  // namespace

namespace {

BackupResult backup(FileSystem& fs, const std::string& directory, const std::string& destination,
                    const StopRequest& stop, bool lockHeld) {
  BackupResult result;
  result.destination = destination;
  for (std::size_t i = 0; i < result.files.size(); ++i) {
    result.files[i].name = std::string(fileNameOf(kDatabaseFiles[i]));
  }
  const std::string from = directoryPath(directory);
  const std::string to = directoryPath(destination);
  if (!fs.isDirectory(from)) {
    result.failure = directory + ": no such directory";
    return result;
  }
  DatabaseLock lock;
  if (!lockHeld && !lockDatabase(fs, directory, lock, result.outcome, result.failure)) {
    return result;
  }

  Work work{fs, stop, result.notes};
  Sweep swept = removeStrayFiles(fs, from, true);
  addStrays(result.strays, swept);
  result.failure = swept.problem;
  bool createdDestination = false;
  if (result.failure.empty()) {
    result.failure = prepareDestination(fs, destination, to, createdDestination, result.strays);
  }
  std::array<NewFile, kDatabaseFileCount> copies;
  std::vector<std::string> named;
  if (result.failure.empty()) copyFiles(work, from, to, result, copies);
  if (result.failure.empty() && !work.stopNow()) nameCopies(work, result, copies, named);
  if (result.failure.empty() && !work.stopped) {
    int synced = syncDirectory(fs, to);
    if (synced < 0) {
      result.failure = cannot("flush the directory", destination, synced);
    } else if (createdDestination) {
      synced = syncDirectory(fs, parentDirectory(to));
      if (synced < 0) result.failure = cannot("flush the directory above", destination, synced);
    }
  }
  releaseDatabaseLock(fs, lock);
  if (result.failure.empty() && !work.stopped) {
    result.outcome = CopyOutcome::Done;
    return result;
  }
  // A backup that failed or was stopped is no backup: what it wrote goes, so that it is never
  // restored.
  for (NewFile& copy : copies) discard(fs, copy, result.notes);
  for (const std::string& path : named) removeMade(fs, path, result.notes);
  if (createdDestination) removeMade(fs, to, result.notes);
  for (CopiedFile& file : result.files) {
    if (file.state == CopyState::Copied) file.state = CopyState::NotReached;
  }
  result.outcome = result.failure.empty() ? CopyOutcome::Stopped : CopyOutcome::Failed;
  return result;
}

}  // namespace

BackupResult backupDatabase(FileSystem& fs, const std::string& directory,
                            const std::string& destination, const StopRequest& stop) {
  return backup(fs, directory, destination, stop, false);
}

BackupResult backupHeldDatabase(FileSystem& fs, const std::string& directory,
                                const std::string& destination, const StopRequest& stop) {
  return backup(fs, directory, destination, stop, true);
}

RestoreResult restoreDatabase(FileSystem& fs, const std::string& backup,
                              const std::string& directory, bool force, const BackupCheck& check,
                              const StopRequest& stop) {
  RestoreResult result;
  for (std::size_t i = 0; i < result.files.size(); ++i) {
    result.files[i].name = std::string(fileNameOf(kDatabaseFiles[i]));
  }
  const std::string from = directoryPath(backup);
  const std::string to = directoryPath(directory);
  if (!fs.isDirectory(to)) {
    result.failure = directory + ": no such directory";
    return result;
  }
  if (!fs.isDirectory(from)) {
    result.failure = backup + ": no such directory";
    return result;
  }
  DatabaseLock lock;
  if (!lockDatabase(fs, directory, lock, result.outcome, result.failure)) return result;

  Work work{fs, stop, result.notes};
  Sweep swept = removeStrayFiles(fs, to, true);
  addStrays(result.strays, swept);
  if (!swept.problem.empty()) {
    releaseDatabaseLock(fs, lock);
    result.failure = swept.problem + "; no file of the database was changed";
    result.outcome = CopyOutcome::Failed;
    return result;
  }
  const BackupFindings found = check(fs, backup);
  result.backup = found.health;
  if (found.health == BackupHealth::Unreadable ||
      (found.health == BackupHealth::Damaged && !force)) {
    releaseDatabaseLock(fs, lock);
    result.outcome = CopyOutcome::Refused;
    return result;
  }
  result.forced = found.health == BackupHealth::Damaged;
  if (!work.stopNow()) restoreFiles(work, to, found, result);
  releaseDatabaseLock(fs, lock);
  if (work.stopped) {
    result.outcome = CopyOutcome::Stopped;
    return result;
  }
  result.outcome = result.failure.empty() ? CopyOutcome::Done : CopyOutcome::Failed;
  return result;
}

std::string defaultBackupDirectory(std::string_view directory, const std::tm& localTime) {
  std::string base(directory);
  std::replace(base.begin(), base.end(), '\\', '/');
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty() || lastComponent(base) == "." || lastComponent(base) == "..") return {};
  char stamp[64] = {};
  if (std::strftime(stamp, sizeof stamp, "-backup-%Y%m%d-%H%M%S", &localTime) == 0) return {};
  return base + stamp;
}

}  // namespace toposhift::pafdb
