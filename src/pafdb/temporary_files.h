#pragma once
// The temporary files that the companion's work writes beside the files it puts in place, and the
// sweep that removes those a work that did not end (killed, or its machine gone down) left
// behind. Every kind is named here, once: a work that writes a new kind adds it to the table.
//
// A work holds a lock on each temporary file it makes (FileSystem::lock, on a handle of its own)
// from just after making it until it has renamed or removed it (a restore, until just before the
// rename, as Windows cannot put a file that another handle holds over one that the database's
// lock holds), so that a sweep, which removes only what it can lock, never takes a file that is
// still being written for one left behind. In a database's directory the sweep holds the
// database's lock too, the one a restore holds from start to end.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "pafdb/file_system.h"

namespace toposhift::pafdb {

// A kind of temporary file: the suffix after the name of the file it becomes, the work that
// writes it, as a report names it, and whether a work may number it (the suffix, then "-2",
// "-3", ...) when a name is taken by one that a killed work left.
struct TemporaryKind {
  std::string_view suffix;
  std::string_view work;
  bool numbered = false;
};

inline constexpr std::string_view kRestoreSuffix = ".toposhift-restore";
inline constexpr std::string_view kBackupSuffix = ".toposhift-backup";
inline constexpr std::string_view kReplacedSuffix = ".toposhift-replaced";
inline constexpr std::string_view kApplySuffix = ".toposhift-apply";
inline constexpr std::string_view kReportSuffix = ".toposhift-write";

inline constexpr std::array<TemporaryKind, 5> kTemporaryKinds = {{
    {kRestoreSuffix, "a restore"},  // beside each data file a restore replaces
    {kBackupSuffix, "a backup"},    // beside each copy, in the backup's directory
    // The old file, for a moment, where Windows replaces a file that a handle holds open
    // (ReplaceFileW, in the restore's rename of INDIV2.DAT under the database's lock).
    {kReplacedSuffix, "a restore"},
    // Beside each data file an apply of a plan replaces (beside the file a link leads to); a
    // journal that names them stands for them until its renames are done (apply_journal.h).
    {kApplySuffix, "an apply"},
    // Beside each report written to a file (--output, the change log of an apply).
    {kReportSuffix, "a report written to a file", true},
}};

// The temporary file a restore writes a data file's new bytes into, beside it: never a name the
// program would take for a data file.
std::string restoreTemporaryName(std::string_view fileName);
// The temporary file a backup writes a copy into, beside the name the copy takes.
std::string backupTemporaryName(std::string_view fileName);
// The temporary file an apply writes a data file's new bytes into, beside it.
std::string applyTemporaryName(std::string_view fileName);
// The n-th temporary name of a report written as the file fileName (1: the suffix alone).
std::string reportTemporaryName(std::string_view fileName, int n);

// The kind of temporary file a name is, or nullptr when it is none.
const TemporaryKind* temporaryKindOf(std::string_view name);

// A directory as a host path ending in '/': backslashes separate as slashes do, and "" is the
// current directory ("./").
std::string directoryPath(std::string_view directory);
// The directory part of a host path, its separator kept ("./" when it has none).
std::string directoryOf(std::string_view path);

// Where a new file that stands in for the one at `path` is written and renamed to: that file
// itself, or, when path is a symbolic link, the file its links lead to, in its own directory (the
// link stays). "" with `replaced` set, or why it cannot be replaced, as "PATH is a symbolic link
// that leads to no file: WORK replaces only files" (WORK: "a restore", ...), or a directory.
std::string fileToReplace(FileSystem& fs, const std::string& path, std::string_view work,
                          std::string& replaced);
// The temporary file beside the file at `path` that takes its name (suffix: the kind's).
std::string temporaryBeside(std::string_view path, std::string_view suffix);

// A temporary file found by a sweep, and what became of it.
struct StrayFile {
  std::string path;
  std::string_view work;  // the work that left it: "a restore", ...
  // 0: removed; EWOULDBLOCK: a work still running holds it, so it is left; EBUSY: the database
  // is in use (toposhift has it open, or a backup or restore is at work), so it is left for now;
  // otherwise why it could not be removed, and it is left.
  int error = 0;
};

struct Sweep {
  std::vector<StrayFile> strays;  // in the order found
  // What kept the sweep from looking everywhere ("cannot list DIR: why"); "" when it looked.
  std::string problem;
};

// Removes every temporary file of kTemporaryKinds that no running work holds, directly in the
// directory and in the directories that any of its data files' symbolic links lead to (a restore
// writes beside the file a link leads to). Where the directory holds a database, under its lock,
// once one is found: taken here, without waiting, unless the caller holds it already (lockHeld);
// while another holds it, each temporary file found is left (EBUSY). The one sweep of every
// command.
Sweep removeStrayFiles(FileSystem& fs, std::string_view directory, bool lockHeld);

}  // namespace toposhift::pafdb
