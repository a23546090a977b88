#include "pafdb/database_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "pafdb/data_files.h"
#include "pafdb/database_lock.h"
#include "pafdb/file_io.h"

namespace toposhift::pafdb {
namespace {

// A restore renames the individuals last: the program's lock lives on that file, so a run that
// starts meanwhile meets the lock until every other file is in place.
constexpr std::array<std::size_t, kDatabaseFileCount> kRenameOrder = {2, 1, 0};
// Files are copied in pieces of this many bytes.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// "cannot WHAT PATH: REASON"
std::string cannot(std::string_view what, const std::string& path, std::int64_t negativeErrno) {
  return "cannot " + std::string(what) + " " + path + ": " + errnoText(negativeErrno);
}

// The directory as a host path ending in '/': backslashes separate as slashes do.
std::string hostDirectory(const std::string& directory) {
  std::string path = directory;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty()) return "./";
  if (path.back() != '/') path.push_back('/');
  return path;
}

std::string lastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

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
    failure = "the database in " + directory +
              " is in use: toposhift is running a job on it; try again when it has ended";
  } else {
    outcome = CopyOutcome::Failed;
    failure = cannot("lock the database in", directory, locked);
  }
  return false;
}

// ---- Reading, writing and comparing whole files ---------------------------------------------

int openFile(FileSystem& fs, const std::string& path, OpenMode mode) {
  return retryInterrupted([&] { return fs.open(path, mode); });
}

// Closes a handle that was only read: nothing can be lost, so a failure is of no account.
void closeRead(FileSystem& fs, int handle) {
  if (handle >= 0) fs.close(handle);
}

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

// The copy's bytes compared with the source's, read again from both: "" when the same, else what
// differs. The source's length is looked at before and after, so a source that grew or shrank
// meanwhile is never taken for copied.
std::string compareWithSource(FileSystem& fs, int source, const std::string& sourcePath,
                              std::int64_t bytes, const std::string& copyPath) {
  const int copy = openFile(fs, copyPath, OpenMode::ReadOnly);
  if (copy < 0) return cannot("open again, to read it back,", copyPath, copy);
  std::string problem;
  const std::int64_t copyBytes = retryInterrupted([&] { return fs.size(copy); });
  if (copyBytes < 0) {
    problem = cannot("read back", copyPath, copyBytes);
  } else {
    problem = sourceStillHolds(fs, source, sourcePath, bytes, copyPath);
  }
  if (problem.empty() && copyBytes != bytes) {
    problem = doesNotMatch(copyPath, sourcePath,
                           "it reads back as " + std::to_string(copyBytes) + " bytes, not " +
                               std::to_string(bytes));
  }
  std::vector<std::uint8_t> expected(kBlockBytes);
  std::vector<std::uint8_t> found(kBlockBytes);
  for (std::int64_t offset = 0; problem.empty() && offset < bytes;) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kBlockBytes), bytes - offset));
    const std::int64_t a = readFully(fs, source, expected.data(), want, offset);
    const std::int64_t b = readFully(fs, copy, found.data(), want, offset);
    if (a < 0) {
      problem = cannot("read again", sourcePath, a);
    } else if (b < 0) {
      problem = cannot("read back", copyPath, b);
    } else if (a != b || static_cast<std::size_t>(a) != want ||
               !std::equal(expected.begin(), expected.begin() + a, found.begin())) {
      const auto differs =
          std::mismatch(expected.begin(), expected.begin() + std::min(a, b), found.begin());
      problem = doesNotMatch(copyPath, sourcePath,
                             "they differ at byte " +
                                 std::to_string(offset + (differs.first - expected.begin())));
    }
    offset += static_cast<std::int64_t>(want);
  }
  if (problem.empty()) problem = sourceStillHolds(fs, source, sourcePath, bytes, copyPath);
  closeRead(fs, copy);
  return problem;
}

// Copies source into a new file at target (which must not exist), flushes it, closes it and
// reads it back. `created` tells whether target was made, so a failure can remove it.
bool copyFile(FileSystem& fs, const std::string& source, const std::string& target,
              std::int64_t& bytes, bool& created, std::string& failure) {
  created = false;
  const int in = openFile(fs, source, OpenMode::ReadOnly);
  if (in < 0) {
    failure = cannot("open", source, in);
    return false;
  }
  bytes = retryInterrupted([&] { return fs.size(in); });
  if (bytes < 0) {
    failure = cannot("read", source, bytes);
    closeRead(fs, in);
    return false;
  }
  const int out = openFile(fs, target, OpenMode::CreateNew);
  if (out < 0) {
    failure = cannot("create", target, out);
    closeRead(fs, in);
    return false;
  }
  created = true;
  std::vector<std::uint8_t> block(kBlockBytes);
  for (std::int64_t offset = 0; failure.empty() && offset < bytes;) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kBlockBytes), bytes - offset));
    const std::int64_t got = readFully(fs, in, block.data(), want, offset);
    if (got < 0) {
      failure = cannot("read", source, got);
    } else if (static_cast<std::size_t>(got) < want) {
      failure = doesNotMatch(target, source,
                             "it changed while it was copied, ending at byte " +
                                 std::to_string(offset + got) + " of " + std::to_string(bytes));
    } else if (const int put = writeFully(fs, out, block.data(), want, offset); put < 0) {
      failure = cannot("write", target, put);
    }
    offset += static_cast<std::int64_t>(want);
  }
  if (failure.empty()) {
    const int synced = retryInterrupted([&] { return fs.sync(out); });
    if (synced < 0) failure = cannot("flush to the disk", target, synced);
  }
  // A close that was interrupted has still released the handle.
  const int closed = fs.close(out);
  if (failure.empty() && closed < 0 && closed != -EINTR) failure = cannot("close", target, closed);
  if (failure.empty()) failure = compareWithSource(fs, in, source, bytes, target);
  closeRead(fs, in);
  return failure.empty();
}

// Removes a file (or an empty directory) that this work made; says so in notes when it cannot.
void removeMade(FileSystem& fs, const std::string& path, std::vector<std::string>& notes) {
  const int removed = retryInterrupted([&] { return fs.remove(path); });
  if (removed < 0 && removed != -ENOENT) notes.push_back(cannot("remove", path, removed));
}

int syncDirectory(FileSystem& fs, const std::string& directory) {
  return retryInterrupted([&] { return fs.syncDirectory(directory); });
}

// The directory above a host directory ending in '/', for flushing the entry of a directory made
// in it.
std::string parentDirectory(const std::string& directory) {
  const std::string trimmed = directory.substr(0, directory.size() - 1);
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return "./";
  return trimmed.substr(0, slash + 1);
}

// ---- Backup -----------------------------------------------------------------------------------

// Makes the destination, or takes it when it is an empty directory: "" or what is wrong.
std::string prepareDestination(FileSystem& fs, const std::string& destination,
                               const std::string& target, bool& created) {
  created = false;
  if (fs.isDirectory(target)) {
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

void copyFiles(FileSystem& fs, const std::string& from, const std::string& to, BackupResult& result,
               std::vector<std::string>& made) {
  std::vector<std::string> entries;
  const int listed = retryInterrupted([&] { return fs.listDirectory(from, entries); });
  if (listed < 0) {
    result.failure = cannot("list", from, listed);
    return;
  }
  for (CopiedFile& file : result.files) {
    const std::string stored = matchingEntry(entries, file.name);
    if (stored.empty()) {
      file.state = CopyState::Missing;
      continue;
    }
    file.source = from + stored;
    file.target = to + stored;
    bool created = false;
    const bool copied = copyFile(fs, file.source, file.target, file.bytes, created, result.failure);
    if (created) made.push_back(file.target);
    if (!copied) return;
    file.state = CopyState::Copied;
  }
  if (std::all_of(result.files.begin(), result.files.end(),
                  [](const CopiedFile& file) { return file.state == CopyState::Missing; })) {
    result.failure = "none of " + std::string(kIndividualFileName) + ", " +
                     std::string(kMarriageFileName) + " and " + std::string(kNameFileName) +
                     " is in " + from;
  }
}

// ---- Restore ----------------------------------------------------------------------------------

struct Replacement {
  std::string temporary;
  bool made = false;
  bool existed = false;  // the database held the file before
};

// Writes the backup's file into its temporary file beside the target. A temporary file left by
// an earlier restore that did not end is removed first: the name is this work's own.
bool prepareReplacement(FileSystem& fs, const std::vector<std::string>& entries, CopiedFile& file,
                        Replacement& replacement, std::string& failure) {
  if (std::find(entries.begin(), entries.end(), lastComponent(replacement.temporary)) !=
      entries.end()) {
    const int removed = retryInterrupted([&] { return fs.remove(replacement.temporary); });
    if (removed < 0 && removed != -ENOENT) {
      failure =
          cannot("remove the file left by an earlier restore,", replacement.temporary, removed);
      return false;
    }
  }
  bool created = false;
  const bool copied =
      copyFile(fs, file.source, replacement.temporary, file.bytes, created, failure);
  replacement.made = created;
  if (copied) file.state = CopyState::Ready;
  return copied;
}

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

// Puts the files the check found in the backup into the directory `to`.
void restoreFiles(FileSystem& fs, const std::string& to, const BackupFindings& backup,
                  RestoreResult& result) {
  std::vector<std::string> entries;
  const int listed = retryInterrupted([&] { return fs.listDirectory(to, entries); });
  if (listed < 0) {
    result.failure = cannot("list", to, listed);
    return;
  }
  std::array<Replacement, kDatabaseFileCount> replacements;
  // Every new file is written, flushed and read back before the first one is renamed, so that a
  // full disk or a bad copy stops the restore with the database untouched.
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
    if (fs.isDirectory(file.target)) {
      result.failure = file.target + " is a directory: a restore replaces only files";
      break;
    }
    replacements[i].temporary = to + restoreTemporaryName(lastComponent(file.target));
    prepareReplacement(fs, entries, file, replacements[i], result.failure);
  }
  if (result.failure.empty()) {
    for (const std::size_t i : kRenameOrder) {
      CopiedFile& file = result.files[i];
      if (file.state != CopyState::Ready) continue;
      const int renamed =
          retryInterrupted([&] { return fs.rename(replacements[i].temporary, file.target); });
      if (renamed < 0) {
        result.failure = "cannot rename " + replacements[i].temporary + " to " + file.target +
                         ": " + errnoText(renamed) + replacedSoFar(result);
        break;
      }
      replacements[i].made = false;
      file.state = replacements[i].existed ? CopyState::Replaced : CopyState::Added;
    }
  } else {
    result.failure += replacedSoFar(result);
  }
  for (const Replacement& replacement : replacements) {
    if (replacement.made) removeMade(fs, replacement.temporary, result.notes);
  }
  if (!result.failure.empty()) return;
  const int synced = syncDirectory(fs, to);
  if (synced < 0) {
    result.failure = cannot("flush the directory", to, synced) +
                     "; every file is replaced, but a crash now could still undo that";
  }
}

}  // namespace

namespace {

BackupResult backup(FileSystem& fs, const std::string& directory, const std::string& destination,
                    bool lockHeld) {
  BackupResult result;
  result.destination = destination;
  for (std::size_t i = 0; i < result.files.size(); ++i) {
    result.files[i].name = std::string(fileNameOf(kDatabaseFiles[i]));
  }
  const std::string from = hostDirectory(directory);
  const std::string to = hostDirectory(destination);
  if (!fs.isDirectory(from)) {
    result.failure = directory + ": no such directory";
    return result;
  }
  DatabaseLock lock;
  if (!lockHeld && !lockDatabase(fs, directory, lock, result.outcome, result.failure)) {
    return result;
  }

  bool createdDestination = false;
  result.failure = prepareDestination(fs, destination, to, createdDestination);
  std::vector<std::string> made;
  if (result.failure.empty()) copyFiles(fs, from, to, result, made);
  if (result.failure.empty()) {
    int synced = syncDirectory(fs, to);
    if (synced < 0) {
      result.failure = cannot("flush the directory", destination, synced);
    } else if (createdDestination) {
      synced = syncDirectory(fs, parentDirectory(to));
      if (synced < 0) result.failure = cannot("flush the directory above", destination, synced);
    }
  }
  releaseDatabaseLock(fs, lock);
  if (result.failure.empty()) {
    result.outcome = CopyOutcome::Done;
    return result;
  }
  // A backup that failed is no backup: what it wrote goes, so that it is never restored.
  for (const std::string& path : made) removeMade(fs, path, result.notes);
  if (createdDestination) removeMade(fs, to, result.notes);
  result.outcome = CopyOutcome::Failed;
  return result;
}

}  // namespace

BackupResult backupDatabase(FileSystem& fs, const std::string& directory,
                            const std::string& destination) {
  return backup(fs, directory, destination, false);
}

BackupResult backupHeldDatabase(FileSystem& fs, const std::string& directory,
                                const std::string& destination) {
  return backup(fs, directory, destination, true);
}

RestoreResult restoreDatabase(FileSystem& fs, const std::string& backup,
                              const std::string& directory, bool force, const BackupCheck& check) {
  RestoreResult result;
  for (std::size_t i = 0; i < result.files.size(); ++i) {
    result.files[i].name = std::string(fileNameOf(kDatabaseFiles[i]));
  }
  const std::string from = hostDirectory(backup);
  const std::string to = hostDirectory(directory);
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

  const BackupFindings found = check(fs, backup);
  result.backup = found.health;
  if (found.health == BackupHealth::Unreadable ||
      (found.health == BackupHealth::Damaged && !force)) {
    releaseDatabaseLock(fs, lock);
    result.outcome = CopyOutcome::Refused;
    return result;
  }
  result.forced = found.health == BackupHealth::Damaged;
  restoreFiles(fs, to, found, result);
  releaseDatabaseLock(fs, lock);
  for (const CopiedFile& file : result.files) {
    if (file.state == CopyState::Missing) {
      result.notes.push_back(file.name + " is not in the backup: the database's own is kept");
    }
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

std::string restoreTemporaryName(std::string_view fileName) {
  return std::string(fileName) + ".toposhift-restore";
}

}  // namespace toposhift::pafdb
