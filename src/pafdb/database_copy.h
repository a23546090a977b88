#pragma once
// Making a copy of a database and putting one back, through the file-system seam. A backup reads
// the three data files and writes only into a directory of its own: each copy into a temporary
// file there, flushed and read back (against the checksum of the source's bytes as they were
// read, the source's length looked at again), and only once all are whole are they renamed to
// the data files' names. A restore writes each file of the backup into a temporary file beside the
// database's own, flushes and reads it back, and only then renames it over the old file: a crash
// or a full disk at any moment leaves every data file either as it was or as in the backup. Each
// new file has the mode (and, where this process may give it, the owner) of the file it copies
// or replaces. A stop asked for between two blocks of a copy ends the work with what it wrote
// removed. Both first remove the temporary files that work which did not end left behind
// (temporary_files.h).

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pafdb/database_layout.h"
#include "pafdb/file_system.h"
#include "pafdb/temporary_files.h"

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
  // restore: where target leads when the database's file is a symbolic link: the file replaced,
  // in its own directory (the link stays); "" when it is none.
  std::string linkedTo;
  std::int64_t bytes = 0;
  CopyState state = CopyState::NotReached;
};

enum class CopyOutcome {
  Done,     // every file there was is copied; see the states for the missing ones
  InUse,    // a run of the program holds the database: nothing was done
  Refused,  // restore: the backup's check did not allow it (see RestoreResult)
  Failed,   // a step failed: `failure` says which file and why
  Stopped,  // a stop was asked for: what the work wrote is removed (notes: what could not be)
};

struct BackupResult {
  CopyOutcome outcome = CopyOutcome::Failed;
  std::string destination;  // as given
  std::array<CopiedFile, kDatabaseFileCount> files;
  std::string failure;  // one line: the path, what could not be done, and why
  // What a failure or a stop left behind in the destination; a copy without the owner of its
  // file.
  std::vector<std::string> notes;
  std::vector<StrayFile> strays;  // temporary files found, in the database and the destination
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
  // Temporary files a failure or a stop could not remove; a file without its owner.
  std::vector<std::string> notes;
  std::vector<StrayFile> strays;  // temporary files found in the database
};

// Asked between two blocks of a copy: true when the work is to stop. An empty one never stops.
using StopRequest = std::function<bool()>;

// Copies the database's three data files, under the names they have there, into destination: a
// directory that must not exist yet (it is made; its parent must exist) or must be empty (but
// for temporary files a backup left, which go). A missing data file is said in its state and the
// others are still copied. Nothing is written into directory but the removal of temporary files
// left there; a failure or a stop removes what the backup itself wrote, the directory it made
// included. A stop that comes once the copies are whole and being named is too late to undo
// them: the backup is done.
BackupResult backupDatabase(FileSystem& fs, const std::string& directory,
                            const std::string& destination, const StopRequest& stop = {});
// The same for a caller that holds the database's lock already (lockDatabaseDirectory), as an
// apply does from before its backup to its last rename: the lock is neither taken nor released.
BackupResult backupHeldDatabase(FileSystem& fs, const std::string& directory,
                                const std::string& destination, const StopRequest& stop = {});

// Checks the database in backup with `check` and, when it finds it healthy (or found damage and
// force is set, but never when something could not be read), puts its files back into directory.
// Each file keeps the name it has in directory, or takes the backup's where directory lacks it;
// a data file the backup lacks is left as it is. A data file that is a symbolic link stays one:
// the file it leads to is replaced, in its own directory; a link that leads to no file is
// refused. A stop before the first rename leaves the database as it was; once the renames have
// begun they are finished, so that the files are not left some old and some new.
RestoreResult restoreDatabase(FileSystem& fs, const std::string& backup,
                              const std::string& directory, bool force, const BackupCheck& check,
                              const StopRequest& stop = {});

// The default destination of a backup of directory: a sibling named after it,
// "DIR-backup-YYYYMMDD-HHMMSS" at the given local time. Empty when directory has no name of its
// own (the root).
std::string defaultBackupDirectory(std::string_view directory, const std::tm& localTime);

}  // namespace toposhift::pafdb
