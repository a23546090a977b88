#include "pafdb/database_lock.h"

#include <cerrno>
#include <cstdlib>

#include "pafdb/data_files.h"
#include "pafdb/run_error.h"

namespace toposhift::pafdb {
namespace {

// As for the record operations: an interrupted lock is asked for again, a bounded number of times.
constexpr int kInterruptRetries = 1000;

int lockRetryingInterrupted(FileSystem& fs, const std::string& path) {
  int handle = fs.lock(path);
  for (int tries = 0; handle == -EINTR && tries < kInterruptRetries; ++tries) {
    handle = fs.lock(path);
  }
  return handle;
}

bool isInUse(int err) { return err == EWOULDBLOCK || err == EAGAIN; }

}  // namespace

bool isHeld(const DatabaseLock& lock) { return lock.handle >= 0; }

int errorCodeForLock(FileSystem& fs, const std::string& path, int err) {
  err = std::abs(err);
  if (isInUse(err)) return kPermissionDenied;
  if (err == ENOLCK || err == ENOSYS) return kDeviceIoError;
  return errorCodeForOpen(fs, path, err, OpenMode::ReadOnly);
}

void takeDatabaseLock(FileSystem& fs, DatabaseLock& lock, const std::string& path, int step) {
  if (isHeld(lock)) {
    if (lock.path == path) return;
    releaseDatabaseLock(fs, lock);
  }
  const int handle = lockRetryingInterrupted(fs, path);
  if (handle < 0) throw RunError{errorCodeForLock(fs, path, -handle), step};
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
  if (!dataPath.empty() && dataPath.back() != '/' && dataPath.back() != '\\') dataPath += '/';
  DirectoryLockResult result;
  int listError = 0;
  result.path = hostPath(fs, dataPath, "INDIV2.DAT", listError);
  if (listError != 0) {
    result.error = listError;
    return result;
  }
  const int handle = lockRetryingInterrupted(fs, result.path);
  if (handle < 0) {
    result.status = isInUse(-handle) ? DirectoryLockStatus::InUse : DirectoryLockStatus::Failed;
    result.error = result.status == DirectoryLockStatus::InUse ? 0 : -handle;
    return result;
  }
  lock.handle = handle;
  lock.path = result.path;
  result.status = DirectoryLockStatus::Held;
  return result;
}

}  // namespace toposhift::pafdb
