#pragma once
// Making a copy of a database and putting one back, through the file-system seam. A backup reads
// the three data files and writes only into a directory of its own, flushes every copy and reads
// it back. A restore writes each file of the backup into a temporary file beside the database's
// own, flushes and reads it back, and only then renames it over the old file: a crash or a full
// disk at any moment leaves every data file either as it was or as in the backup.

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pafdb/database_layout.h"
#include "pafdb/file_system.h"

namespace toposhift::pafdb {

// What became of one data file.
enum class CopyState {
  NotReached,  // the work stopped before this file
  Missing,     // backup: not in the database; restore: not in the backup (the database's is kept)
  Copied,      // backup: copied, flushed and read back the same
  Ready,       // restore: its bytes wait in the temporary file (only seen when a later step failed)
  Replaced,    // restore: the database's file now holds the backup's bytes
  Added,       // restore: the database had no such file; it now holds the backup's
};

struct CopiedFile {
  std::string name;    // as the system spells it: "INDIV2.DAT", ...
  std::string source;  // the host path read
  std::string target;  // the host path written (under the name it keeps)
  std::int64_t bytes = 0;
  CopyState state = CopyState::NotReached;
};

enum class CopyOutcome {
  Done,     // every file there was is copied; see the states for the missing ones
  InUse,    // a run of the program holds the database: nothing was done
  Refused,  // restore: the backup's check did not allow it (see RestoreResult)
  Failed,   // a step failed: `failure` says which file and why
};

struct BackupResult {
  CopyOutcome outcome = CopyOutcome::Failed;
  std::string destination;  // as given
  std::array<CopiedFile, kDatabaseFileCount> files;
  std::string failure;             // one line: the path, what could not be done, and why
  std::vector<std::string> notes;  // what a failure left behind in the destination
};

// What the check of a backup found, as far as a restore goes.
enum class BackupHealth {
  Healthy,
  Damaged,     // the check found damage: restored only when forced
  Unreadable,  // not everything could be read: never restored
};

struct BackupFindings {
  BackupHealth health = BackupHealth::Unreadable;
  // The host path of each data file of the backup; "" for a file the backup lacks.
  std::array<std::string, kDatabaseFileCount> paths;
};

// The check a restore runs on the backup, under the database's lock, before it writes anything.
// The companion passes its health check (companion::checkDatabase), which the record layer cannot
// reach itself.
using BackupCheck = std::function<BackupFindings(FileSystem& fs, const std::string& backup)>;

struct RestoreResult {
  CopyOutcome outcome = CopyOutcome::Failed;
  BackupHealth backup = BackupHealth::Unreadable;  // what the check of the backup found
  bool forced = false;  // restored although the check found damage
  std::array<CopiedFile, kDatabaseFileCount> files;
  std::string failure;
  std::vector<std::string> notes;  // temporary files a failure could not remove, files kept
};

// Copies the database's three data files, under the names they have there, into destination: a
// directory that must not exist yet (it is made; its parent must exist) or must be empty. A
// missing data file is said in its state and the others are still copied. Nothing is ever
// written into directory; a failure removes what the backup itself wrote.
BackupResult backupDatabase(FileSystem& fs, const std::string& directory,
                            const std::string& destination);
// The same for a caller that holds the database's lock already (lockDatabaseDirectory), as an
// apply does from before its backup to its last rename: the lock is neither taken nor released.
BackupResult backupHeldDatabase(FileSystem& fs, const std::string& directory,
                                const std::string& destination);

// Checks the database in backup with `check` and, when it finds it healthy (or found damage and
// force is set, but never when something could not be read), puts its files back into directory.
// Each file keeps the name it has in directory, or takes the backup's where directory lacks it;
// a data file the backup lacks is left as it is.
RestoreResult restoreDatabase(FileSystem& fs, const std::string& backup,
                              const std::string& directory, bool force, const BackupCheck& check);

// The default destination of a backup of directory: a sibling named after it,
// "DIR-backup-YYYYMMDD-HHMMSS" at the given local time. Empty when directory has no name of its
// own (the root).
std::string defaultBackupDirectory(std::string_view directory, const std::tm& localTime);

// The temporary file a restore writes a data file's new bytes into, beside it: never a name the
// program would take for a data file.
std::string restoreTemporaryName(std::string_view fileName);

}  // namespace toposhift::pafdb
