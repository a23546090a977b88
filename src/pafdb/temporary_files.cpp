#include "pafdb/temporary_files.h"

#include <algorithm>
#include <cerrno>

#include "pafdb/data_files.h"
#include "pafdb/database_layout.h"
#include "pafdb/database_lock.h"
#include "pafdb/file_io.h"

namespace toposhift::pafdb {
namespace {

std::string withSuffix(std::string_view fileName, std::string_view suffix) {
  return std::string(fileName) + std::string(suffix);
}

std::string cannotLook(std::string_view what, const std::string& path, int negativeErrno) {
  return "cannot " + std::string(what) + " " + path +
         " to look for temporary files left behind: " + errnoText(negativeErrno);
}

// Lists the directory: true, or false with what went wrong said in the sweep.
bool listFor(FileSystem& fs, const std::string& at, std::vector<std::string>& names,
             Sweep& sweep) {
  const int listed = retryInterrupted([&] { return fs.listDirectory(at, names); });
  if (listed < 0) sweep.problem = cannotLook("list", at, listed);
  return listed >= 0;
}

// Removes the file when a lock on it can be taken (no work holds it): 0, or -errno. While the
// database is in use, nothing is removed (-EBUSY).
int removeUnheld(FileSystem& fs, const std::string& path, bool databaseInUse) {
  if (databaseInUse) return -EBUSY;
  const int lock = retryInterrupted([&] { return fs.lock(path); });
  if (lock < 0) return lock == -EAGAIN ? -EWOULDBLOCK : lock;
  const int removed = retryInterrupted([&] { return fs.remove(path); });
  fs.unlock(lock);
  return removed;
}

Sweep sweepDirectory(FileSystem& fs, std::string_view directory, bool databaseInUse) {
  const std::string at = directoryPath(directory);
  std::vector<std::string> names;
  Sweep sweep;
  if (!listFor(fs, at, names, sweep)) return sweep;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const TemporaryKind* kind = temporaryKindOf(name);
    if (kind == nullptr) continue;
    StrayFile stray{at + name, kind->work, 0};
    const int removed = removeUnheld(fs, stray.path, databaseInUse);
    if (removed == -ENOENT) continue;  // its work renamed or removed it meanwhile
    stray.error = -removed;
    sweep.strays.push_back(stray);
  }
  if (std::any_of(sweep.strays.begin(), sweep.strays.end(),
                  [](const StrayFile& stray) { return stray.error == 0; })) {
    // The removals are the disk's to keep; a failure here loses nothing.
    retryInterrupted([&] { return fs.syncDirectory(at); });
  }
  return sweep;
}

// The sweep of a database's directory and of those its data files' links lead to.
Sweep databaseSweep(FileSystem& fs, const std::string& at, bool inUse) {
  std::vector<std::string> directories = {at};
  std::vector<std::string> names;
  Sweep sweep;
  if (!listFor(fs, at, names, sweep)) return sweep;
  for (const DatabaseFile file : kDatabaseFiles) {
    const std::string stored = matchingEntry(names, fileNameOf(file));
    if (stored.empty()) continue;
    std::string leadsTo;
    const int followed = retryInterrupted([&] { return fs.linkTarget(at + stored, leadsTo); });
    // A link that leads nowhere has nothing written beside its end.
    if (followed == -ENOENT || followed == -ENOTDIR) continue;
    if (followed < 0) {
      sweep.problem = cannotLook("follow", at + stored, followed);
      return sweep;
    }
    const std::string other = directoryOf(leadsTo);
    if (leadsTo != at + stored &&
        std::find(directories.begin(), directories.end(), other) == directories.end()) {
      directories.push_back(other);
    }
  }
  for (const std::string& each : directories) {
    Sweep found = sweepDirectory(fs, each, inUse);
    for (StrayFile& stray : found.strays) sweep.strays.push_back(std::move(stray));
    if (!found.problem.empty()) {
      sweep.problem = found.problem;
      break;
    }
  }
  return sweep;
}

}  // namespace

std::string restoreTemporaryName(std::string_view fileName) {
  return withSuffix(fileName, kRestoreSuffix);
}

std::string backupTemporaryName(std::string_view fileName) {
  return withSuffix(fileName, kBackupSuffix);
}

const TemporaryKind* temporaryKindOf(std::string_view name) {
  for (const TemporaryKind& kind : kTemporaryKinds) {
    if (name.size() > kind.suffix.size() && name.ends_with(kind.suffix)) return &kind;
  }
  return nullptr;
}

std::string directoryPath(std::string_view directory) {
  std::string path(directory);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty()) return "./";
  if (path.back() != '/') path.push_back('/');
  return path;
}

std::string directoryOf(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  if (separator == std::string_view::npos) return "./";
  return std::string(path.substr(0, separator + 1));
}

Sweep removeStrayFiles(FileSystem& fs, std::string_view directory, bool lockHeld) {
  const std::string at = directoryPath(directory);
  DatabaseLock lock;
  bool inUse = false;
  if (!lockHeld) {
    const DirectoryLockResult locked = lockDatabaseDirectory(fs, at, lock);
    inUse = locked.status == DirectoryLockStatus::InUse;
    // A directory without an INDIV2.DAT has no database whose lock could be held.
    if (locked.status == DirectoryLockStatus::Failed && locked.error != ENOENT &&
        locked.error != EISDIR) {
      Sweep failed;
      failed.problem = cannotLook("lock the database in", at, -locked.error);
      return failed;
    }
  }
  Sweep sweep = databaseSweep(fs, at, inUse);
  releaseDatabaseLock(fs, lock);
  return sweep;
}

}  // namespace toposhift::pafdb
