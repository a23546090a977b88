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

// The directories to look in: the database's, and those its data files' links lead to. Empty,
// with the problem said, when they cannot all be known.
std::vector<std::string> directoriesToLookIn(FileSystem& fs, const std::string& at,
                                             Sweep& sweep) {
  std::vector<std::string> names;
  if (!listFor(fs, at, names, sweep)) return {};
  std::vector<std::string> directories = {at};
  for (const DatabaseFile file : kDatabaseFiles) {
    const std::string stored = matchingEntry(names, fileNameOf(file));
    if (stored.empty()) continue;
    std::string leadsTo;
    const int followed = retryInterrupted([&] { return fs.linkTarget(at + stored, leadsTo); });
    // A link that leads nowhere has nothing written beside its end.
    if (followed == -ENOENT || followed == -ENOTDIR) continue;
    if (followed < 0) {
      sweep.problem = cannotLook("follow", at + stored, followed);
      return {};
    }
    const std::string other = directoryOf(leadsTo);
    if (leadsTo != at + stored &&
        std::find(directories.begin(), directories.end(), other) == directories.end()) {
      directories.push_back(other);
    }
  }
  return directories;
}

// Removes the file when a lock on it can be taken (no work holds it): 0, or -errno.
int removeUnheld(FileSystem& fs, const std::string& path) {
  const int lock = retryInterrupted([&] { return fs.lock(path); });
  if (lock < 0) return lock == -EAGAIN ? -EWOULDBLOCK : lock;
  const int removed = retryInterrupted([&] { return fs.remove(path); });
  fs.unlock(lock);
  return removed;
}

}  // namespace

std::string restoreTemporaryName(std::string_view fileName) {
  return withSuffix(fileName, kRestoreSuffix);
}

std::string backupTemporaryName(std::string_view fileName) {
  return withSuffix(fileName, kBackupSuffix);
}

std::string applyTemporaryName(std::string_view fileName) {
  return withSuffix(fileName, kApplySuffix);
}

std::string reportTemporaryName(std::string_view fileName, int n) {
  return withSuffix(fileName, kReportSuffix) + (n > 1 ? "-" + std::to_string(n) : std::string());
}

const TemporaryKind* temporaryKindOf(std::string_view name) {
  for (const TemporaryKind& kind : kTemporaryKinds) {
    std::string_view rest = name;
    if (kind.numbered) {
      // "-N" after the suffix, N of 2 or more.
      const std::size_t dash = rest.rfind('-');
      if (dash != std::string_view::npos && dash + 1 < rest.size() && rest[dash + 1] != '0' &&
          rest.find_first_not_of("0123456789", dash + 1) == std::string_view::npos &&
          rest.substr(0, dash).ends_with(kind.suffix)) {
        rest = rest.substr(0, dash);
      }
    }
    if (rest.size() > kind.suffix.size() && rest.ends_with(kind.suffix)) return &kind;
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

std::string fileToReplace(FileSystem& fs, const std::string& path, std::string_view work,
                          std::string& replaced) {
  std::string leadsTo;
  const int followed = retryInterrupted([&] { return fs.linkTarget(path, leadsTo); });
  if (followed == -ENOENT) {
    return path + " is a symbolic link that leads to no file: " + std::string(work) +
           " replaces only files";
  }
  if (followed < 0) {
    return "cannot follow the link " + path + ": " + errnoText(followed);
  }
  if (fs.isDirectory(leadsTo)) {
    return path + " is a directory: " + std::string(work) + " replaces only files";
  }
  replaced = leadsTo;
  return {};
}

std::string temporaryBeside(std::string_view path, std::string_view suffix) {
  const std::size_t separator = path.find_last_of("/\\");
  const std::string_view name =
      separator == std::string_view::npos ? path : path.substr(separator + 1);
  return directoryOf(path) + withSuffix(name, suffix);
}

Sweep removeStrayFiles(FileSystem& fs, std::string_view directory, bool lockHeld) {
  const std::string at = directoryPath(directory);
  Sweep sweep;
  const std::vector<std::string> directories = directoriesToLookIn(fs, at, sweep);
  for (const std::string& each : directories) {
    std::vector<std::string> names;
    if (!listFor(fs, each, names, sweep)) return sweep;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (const TemporaryKind* kind = temporaryKindOf(name)) {
        sweep.strays.push_back(StrayFile{each + name, kind->work, 0});
      }
    }
  }
  if (sweep.strays.empty()) return sweep;
  // Found some: the database's lock (most often free), so that none is taken from under a
  // restore that lets its temporary file go to rename it.
  DatabaseLock lock;
  bool inUse = false;
  if (!lockHeld) {
    const DirectoryLockResult locked = lockDatabaseDirectory(fs, at, lock);
    inUse = locked.status == DirectoryLockStatus::InUse;
    // A directory without an INDIV2.DAT has no database whose lock could be held.
    if (locked.status == DirectoryLockStatus::Failed && locked.error != ENOENT &&
        locked.error != EISDIR) {
      sweep.strays.clear();
      sweep.problem = cannotLook("lock the database in", at, -locked.error);
      return sweep;
    }
  }
  std::vector<std::string> removedIn;
  std::vector<StrayFile> left;
  for (StrayFile& stray : sweep.strays) {
    const int removed = inUse ? -EBUSY : removeUnheld(fs, stray.path);
    if (removed == -ENOENT) continue;  // its work renamed or removed it meanwhile
    stray.error = -removed;
    if (removed == 0) removedIn.push_back(directoryOf(stray.path));
    left.push_back(std::move(stray));
  }
  sweep.strays = std::move(left);
  releaseDatabaseLock(fs, lock);
  std::sort(removedIn.begin(), removedIn.end());
  removedIn.erase(std::unique(removedIn.begin(), removedIn.end()), removedIn.end());
  // The removals are the disk's to keep; a failure here loses nothing.
  for (const std::string& each : removedIn) {
    retryInterrupted([&] { return fs.syncDirectory(each); });
  }
  return sweep;
}

}  // namespace toposhift::pafdb
