#pragma once
// A read-only health check of a PAF database directory: the three data files and their record
// counts, the name tree of NAME2.DAT, and what the places of the events refer to. It opens every
// file for reading only and never creates or changes anything, so it can be run before and after
// a job. Data files are streamed; only the reachable part of the name file is held in memory.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "companion/database_files.h"
#include "pafdb/data_files.h"
#include "pafdb/database_copy.h"
#include "pafdb/database_layout.h"
#include "pafdb/file_system.h"

namespace toposhift::companion {

enum class Severity {
  Note,        // worth knowing; the database is not damaged by it
  Damage,      // the database is damaged
  Unreadable,  // something could not be read, so the check is incomplete
};

enum class Problem {
  NoDirectory,         // the directory does not exist or is no directory
  NoDatabase,          // none of the three data files is in the directory
  MissingFile,         // one data file is missing
  UnreadableFile,      // a data file cannot be opened or read
  EmptyFile,           // INDIV2.DAT or MARR2.DAT holds no record at all, not even record 1
  PartialRecord,       // the file ends in a partial record
  NoHeader,            // NAME2.DAT holds no whole record: no header
  HeaderCountMissing,  // the header holds no digits from position 2
  HeaderCountWrong,    // the header's count is not the file's record count - 1
  HeaderCountLeftover,  // digits behind the count that an append leaves as they were: a note
  LinkOutOfRange,      // a tree link of 32767 or more, which no walk follows
  LinkBeyondFile,      // a tree link to a record the file does not hold
  Cycle,               // a tree link back to the node itself or to one of its ancestors
  ReachedTwice,        // a node that two links lead to
  OutOfOrder,          // a node that a walk for its own name never reaches
  DuplicateName,       // two reachable nodes with the same folded name
  Unreachable,         // a node of the file that no walk from the root reaches
  BeyondReach,         // records above the last one any link can lead to
  MissingName,         // a place level referring to a name record that does not exist
};
inline constexpr int kProblemCount = static_cast<int>(Problem::MissingName) + 1;

Severity severityOf(Problem problem);

// One finding, already worded for a person.
struct Finding {
  Problem problem = Problem::MissingFile;
  Severity severity = Severity::Damage;
  RecordNumber record = 0;  // the record it is about, where there is one
  RecordNumber other = 0;   // a second record it names (an ancestor, a duplicate), or 0
  std::string text;
};

struct FileReport {
  std::string name;       // as the system spells it: "INDIV2.DAT", ...
  std::string path;       // the host path that was matched and opened
  int recordLength = 0;
  bool present = false;   // the file exists
  bool readable = false;  // it was opened and read to its end
  std::int64_t bytes = 0;
  RecordCount records = 0;         // whole records
  std::int64_t trailingBytes = 0;  // bytes of a partial record after the whole ones
};

struct TreeReport {
  bool checked = false;            // the name file was read and walked
  bool hasHeader = false;
  std::string headerDigits;        // the digits from position 2 of the header, as stored
  // Of those, the ones behind the file's count when the digits begin with it: bytes an append
  // never rewrote (a count of 42 written over one of 427 leaves the 7), "" when there are none.
  std::string headerLeftover;
  RecordCount names = 0;           // NameRecords of the file: whole records - 1
  RecordCount reached = 0;         // nodes a walk from the root reaches
  int depth = 0;                   // the deepest reached node (the root is at depth 1)
};

struct PlaceTally {
  bool checked = false;     // the file was read, so its places were counted
  RecordCount records = 0;  // data records examined
  // levels[e][L - 1]: the places of event e whose level L is not empty
  std::array<std::array<std::int64_t, 4>, kPlaceEventCount> levels{};
  // place levels of event e that refer to a name record the name file does not hold
  std::array<std::int64_t, kPlaceEventCount> missingNames{};
};

struct DatabaseReport {
  std::string directory;  // as given
  bool directoryFound = false;
  std::array<FileReport, pafdb::kDatabaseFileCount> files;
  TreeReport tree;
  std::array<PlaceTally, 2> places;  // [0] individuals, [1] marriages
  bool missingNamesChecked = false;  // the name file's record count was known
  // The first findings of each problem, in the order found; the total of each is in counts.
  std::vector<Finding> findings;
  std::array<std::int64_t, kProblemCount> counts{};
};

enum class CheckStatus { Healthy = 0, Damaged = 1, Unreadable = 2 };

// How many findings of one problem are kept with their details; the rest are only counted.
inline constexpr std::int64_t kFindingsKeptPerProblem = 10;

// Checks the database in the directory (a trailing slash or backslash is optional) reading only.
// Never throws for anything found in the files; a failing read is a finding. Finding texts show
// stored names as shownName and paths as shownPath do (report_text.h).
DatabaseReport checkDatabase(pafdb::FileSystem& fs, const std::string& directory);

// Unreadable when anything could not be read, else Damaged when anything is damaged.
CheckStatus checkStatus(const DatabaseReport& report);
// The process exit status of the check: 0 healthy, 1 damaged, 2 unreadable.
int checkExitStatus(CheckStatus status);

// What a restore needs of the check of its backup (pafdb::restoreDatabase takes it as its check,
// since the record layer knows nothing of the check): whether the backup is healthy, damaged or
// not wholly readable, and where each of its data files is.
pafdb::BackupFindings backupFindings(const DatabaseReport& report);
// The check of a backup as a restore takes it: checkDatabase, then backupFindings.
pafdb::BackupFindings checkBackup(pafdb::FileSystem& fs, const std::string& backup);

}  // namespace toposhift::companion
