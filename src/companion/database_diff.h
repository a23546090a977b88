#pragma once
// What changed between two copies of a database: a copy taken before a job and the database
// after it. Every changed place level is handed to the caller as it is found, so a pass over a
// million records holds nothing of them; the names added to NAME2.DAT, the records added or
// removed, and everything a job never changes (any other byte of a data record, record 1 of a
// data file, an existing name record beyond the one link an append sets, header bytes other than
// the name count) are gathered in the result. Both sides are read only, in large blocks.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "companion/database_check.h"
#include "companion/database_files.h"
#include "pafdb/file_system.h"

namespace toposhift::companion {

inline constexpr int kBefore = 0;
inline constexpr int kAfter = 1;

// What a place level names on one side.
struct LevelName {
  enum class Kind {
    Empty,    // the level holds 0
    Name,     // a name of that side's name file: text
    Missing,  // a name index that side's name file does not hold
    Unknown,  // that side's name file could not be read
  };
  Kind kind = Kind::Empty;
  std::uint16_t index = 0;  // the name index the level holds
  std::string_view text;    // Name: the stored text (CP437), valid during the call only
};

struct PlaceLevelChange {
  pafdb::DatabaseFile file = pafdb::DatabaseFile::Individuals;
  pafdb::RecordNumber record = 0;  // 1-based; the user's RIN or MRIN is record - 1
  companion::PlaceEvent event = companion::PlaceEvent::Birth;
  int level = 1;
  LevelName before;
  LevelName after;
  // The whole place on each side, the changed level among the others.
  pafdb::PlaceLevels placeBefore{};
  pafdb::PlaceLevels placeAfter{};
};

using PlaceChangeSink = std::function<void(const PlaceLevelChange&)>;

// A name added to NAME2.DAT: its record (its name index is record - 1) and its text as stored.
using AddedName = pafdb::AddedName;

// A name whose stored text was written anew over the same bytes, as a plan's respell does: the
// same length and the same key (only the case of letters differs, so the tree's order holds),
// and every other byte of its name field as it was.
struct RespelledName {
  pafdb::RecordNumber record = 0;
  std::string before;  // CP437, as stored
  std::string after;
};

// One record, or the end of a file, that differs where a job never writes.
struct UnexpectedChange {
  pafdb::DatabaseFile file = pafdb::DatabaseFile::Individuals;
  pafdb::RecordNumber record = 0;  // 0 when it is about the file as a whole
  std::string text;                // worded for a person, names already shown as UTF-8
};

struct DiffSide {
  bool present = false;   // the file exists
  bool readable = false;  // it was opened and read to its end
  std::string path;       // the host path matched
  std::int64_t bytes = 0;
  pafdb::RecordCount records = 0;  // whole records
  std::string problem;             // why it could not be read
};

struct FileDiff {
  std::string name;  // "INDIV2.DAT", ...
  std::array<DiffSide, 2> sides;
  bool compared = false;     // both sides were read to their end (or are both missing)
  bool bytesDiffer = false;  // any byte, size or presence differs
  std::int64_t levelsChanged = 0;
  std::int64_t recordsChanged = 0;  // data records with a changed place level
  // Whole records behind the shorter side's last. Names appended to NAME2.DAT are a job's work;
  // a data record added, or any record removed, never is.
  pafdb::RecordCount recordsAdded = 0;
  pafdb::RecordCount recordsRemoved = 0;
  bool createdEmpty = false;  // missing before, empty after: what a job's open does
};

struct DatabaseDiff {
  std::array<std::string, 2> directories;  // as given
  std::array<bool, 2> directoryFound{};
  std::array<FileDiff, pafdb::kDatabaseFileCount> files;
  std::vector<AddedName> addedNames;
  std::vector<RespelledName> respelledNames;
  // The name count of the header's digits on each side, when an append rewrote them.
  bool nameCountChanged = false;
  std::array<std::string, 2> nameCountDigits;
  // The first unexpected changes; their total is unexpectedCount.
  std::vector<UnexpectedChange> unexpected;
  std::int64_t unexpectedCount = 0;
};

// How many unexpected changes are kept with their details; the rest are only counted.
inline constexpr std::int64_t kUnexpectedKept = 40;

// Compares the two databases, each in a directory as typed (a trailing separator optional),
// reading only. Each changed place level goes to onChange, in file and record order. Never
// throws for anything found in the files; a file that cannot be read is said in its side.
DatabaseDiff diffDatabases(pafdb::FileSystem& fs, const std::string& before,
                           const std::string& after, const PlaceChangeSink& onChange);

// What a caller may know beyond two directories: each side on a file system of its own, the
// files under the spelling a job gives them (matched as the program matches it; "" for the
// program's own), and, where the after side is an overlay of the before side that knows its
// writes, the byte ranges [first, second) of each data file outside which both sides hold the
// same bytes: only the blocks that meet them are read of the before side, only the ranges
// themselves of the after side (its records are the before side's bytes with the ranges over
// them), and only the records that meet them are compared. The name files are read whole.
struct DiffSources {
  using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
  std::array<pafdb::FileSystem*, 2> fs{};
  std::array<std::string_view, pafdb::kDatabaseFileCount> fileNames{};
  std::array<std::optional<Ranges>, pafdb::kDatabaseFileCount> changedRanges{};
};
DatabaseDiff diffDatabases(const DiffSources& sources, const std::string& before,
                           const std::string& after, const PlaceChangeSink& onChange);

// The data records added and the records of any file removed: none of them a job's work.
std::int64_t recordsAddedOrRemoved(const DatabaseDiff& diff);

enum class DiffStatus {
  Identical,   // every byte of the three files is the same
  JobChanges,  // only what a job or a plan changes: place levels, appended and respelled
               // names, the name count
  Unexpected,  // something else differs too, records added or removed included
  Unreadable,  // a directory or a file could not be read: the comparison is incomplete
};

DiffStatus diffStatus(const DatabaseDiff& diff);
// The process exit status: 0 identical or only a job's changes, 1 unexpected, 2 unreadable.
int diffExitStatus(DiffStatus status);

}  // namespace toposhift::companion
