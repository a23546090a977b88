/*
 * Claims a database for one run by locking its INDIV2.DAT, with two entry points that fill the
 * same DatabaseLock. One is given the host path and raises on failure; the other looks the file up
 * in a directory and returns the failure in its result. Both drop a lock held on another file
 * before asking for a new one, and record a handle only once it is granted.
 */
#include "pafdb/database_lock.h"

#include <cerrno>
#include <cstdlib>

#include "pafdb/data_files.h"
#include "pafdb/file_io.h"
#include "pafdb/individual_file.h"
#include "pafdb/run_error.h"

namespace toposhift::pafdb {
namespace {

bool isInUse(int err) { return err == EWOULDBLOCK || err == EAGAIN; }

}  // namespace

bool isHeld(const DatabaseLock& lock) { return lock.handle >= 0; }

ErrorCode errorCodeForLock(FileSystem& fs, const std::string& path, int err) {
  err = std::abs(err);
  if (isInUse(err)) return ErrorCode::PermissionDenied;
  if (err == ENOLCK || err == ENOSYS) return ErrorCode::DeviceIoError;
  return errorCodeForOpen(fs, path, err, OpenMode::ReadOnly);
}

void takeDatabaseLock(FileSystem& fs, DatabaseLock& lock, const std::string& path, Step step) {
  if (isHeld(lock)) {
    if (lock.path == path) return;
    // A second lock handle on the same file is refused even within one process, so the old one
    // must go first.
    releaseDatabaseLock(fs, lock);
  }
  const int handle = retryInterrupted([&] { return fs.lock(path); });
  if (handle < 0) raise(errorCodeForLock(fs, path, -handle), step, -handle);
  lock.handle = handle;
  lock.path = path;
}

void releaseDatabaseLock(FileSystem& fs, DatabaseLock& lock) {
  if (!isHeld(lock)) return;
  // An interrupted or failed release has still given the handle up; it is never released twice.
  static_cast<void>(fs.unlock(lock.handle));
  lock = DatabaseLock{};
}

DirectoryLockResult lockDatabaseDirectory(FileSystem& fs, const std::string& directory,
                                          DatabaseLock& lock) {
  releaseDatabaseLock(fs, lock);
  std::string dataPath = directory;  // empty: the current directory
  // "data" becomes "data/", but an empty path stays empty, since a lone '/' would name the root.
  if (!dataPath.empty() && dataPath.back() != '/' && dataPath.back() != '\\') dataPath += '/';
  DirectoryLockResult result;
  int listError = 0;
  result.path = hostPath(fs, dataPath, kIndividualFileName, listError);
  if (listError != 0) {
    result.error = listError;
    return result;
  }
  const int handle = retryInterrupted([&] { return fs.lock(result.path); });
  if (handle < 0) {
    result.status = isInUse(-handle) ? DirectoryLockStatus::InUse : DirectoryLockStatus::Failed;
    // A nonzero error thus accompanies Failed alone.
    result.error = result.status == DirectoryLockStatus::InUse ? 0 : -handle;
    return result;
  }
  lock.handle = handle;
  lock.path = result.path;
  result.status = DirectoryLockStatus::Held;
  return result;
}

}  // namespace toposhift::pafdb
