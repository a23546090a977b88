#pragma once
// One run at a time on a database: two runs that each read a record and write it back would undo
// each other's changes. The claim is an exclusive advisory lock on the database's INDIV2.DAT,
// taken without waiting on a lock handle of its own, so that the file slots can close and reopen
// INDIV2.DAT while it is held. Every program that changes a database, or copies or replaces one,
// takes it first.

#include <string>

#include "pafdb/file_system.h"
#include "pafdb/run_error.h"

namespace toposhift::pafdb {

struct DatabaseLock {
  int handle = -1;   // the lock handle; -1: not held
  std::string path;  // the host path of the locked file
};

bool isHeld(const DatabaseLock& lock);

// The error number for a host errno (given as errno or -errno) of a failed lock: EWOULDBLOCK or
// EAGAIN (another holds it) 70; ENOLCK (the host has no lock to give) and ENOSYS (a file system
// without locks) 57; anything else as at a read-only open of the file.
ErrorCode errorCodeForLock(FileSystem& fs, const std::string& path, int err);

// The program's lock, taken at the opening of the database on the host path that the pass slot
// opened. Already held on that path: nothing is done, so a run never fails against its own lock.
// Held on another path: released first. Raises a RunError with errorCodeForLock at the step
// when the lock cannot be taken; nothing is held then.
void takeDatabaseLock(FileSystem& fs, DatabaseLock& lock, const std::string& path, Step step);

// Releases the lock (not held: nothing). Never fails: the handle is released whatever the host
// says, and nothing was ever written through it.
void releaseDatabaseLock(FileSystem& fs, DatabaseLock& lock);

enum class DirectoryLockStatus {
  Held,    // the lock is taken: `lock` holds it until releaseDatabaseLock
  InUse,   // another run (or a backup or restore) holds it; nothing is held
  Failed,  // it could not be taken for another reason, given as `error`; nothing is held
};

struct DirectoryLockResult {
  DirectoryLockStatus status = DirectoryLockStatus::Failed;
  int error = 0;     // the errno when Failed: ENOENT means the directory holds no INDIV2.DAT
  std::string path;  // the host path of the INDIV2.DAT found (or looked for)
};

// For the companion command's backup and restore: takes the same lock as a run of the program,
// on the INDIV2.DAT of a database directory, so that no copy is taken of a database in the middle
// of a job and none is put back under one.
// - directory is a host path (a trailing '/' or '\\' is optional; backslashes separate too;
//   empty is the current directory).
// - INDIV2.DAT is found there as the program finds it: an exact match first, else the first
//   case-insensitive match in byte order. A listing that fails other than for a missing
//   directory is Failed with its errno, since a guessed spelling could lock another file.
// - Never waits: InUse at once when a run holds it. Never creates or changes a file.
// - `lock` must not be held on entry (a held lock is released first). After Held, the caller
//   calls releaseDatabaseLock(fs, lock) once it is done, on every way out.
// - A file put in place by a rename is a new file that nobody holds a lock on: a restore that
//   replaces INDIV2.DAT so must do so last, while it still holds the lock on the old one.
DirectoryLockResult lockDatabaseDirectory(FileSystem& fs, const std::string& directory,
                                          DatabaseLock& lock);

}  // namespace toposhift::pafdb
