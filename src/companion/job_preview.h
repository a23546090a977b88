#pragma once
// What a move or county job would do to a database, found by running the job itself on a copy of
// the three files: its request built by the dialog's own rules, its own name resolution and pass
// watched by views that record what a person would see, and the copy then compared with the
// files on disk by the same diff as `toposhift-db diff`. The copy is an overlay of the disk
// (change_overlay.h) that holds only what the job changes. Nothing is written to the disk: the
// files are only ever opened for reading.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "companion/database_diff.h"
#include "companion/database_files.h"
#include "county/county_request.h"
#include "pafdb/file_system.h"
#include "pafdb/run_error.h"

namespace toposhift::companion {

// A move request as the user types it at the dialog, names in code page 437.
struct MovePreviewRequest {
  std::string levels;              // the levels line: "2,3"
  std::array<bool, 4> excluded{};  // birth, christening, death, burial
  std::vector<std::string> pairs;  // the pair lines: "Paris,Lyon"
};

// A county request is the county job's own, names in code page 437.
using CountyPreviewRequest = county::CountyRequest;

// Why the dialog would not take the request as typed ("" when it would): levels other than the
// whole numbers 1 to 4, a pair line without a comma, more than ten pairs, a line longer than
// the dialog's 255 characters, a byte the dialog's line input ignores (below 32).
std::string moveRequestProblem(const MovePreviewRequest& request);
std::string countyRequestProblem(const CountyPreviewRequest& request);

// One event place the job would change.
struct PlaceChange {
  DatabaseFile file = DatabaseFile::Individuals;
  pafdb::RecordNumber record = 0;  // the record number in the file (2 and above)
  PlaceEvent event = PlaceEvent::Birth;
  PlaceLevels before{};
  PlaceLevels after{};
};

// The number a user's genealogy program shows for a record, and the progress screen counts: the
// RIN or MRIN, one less than the record number.
inline pafdb::RecordNumber userNumber(pafdb::RecordNumber record) { return record - 1; }

// One distinct change and the number of event places it happens to.
struct ChangeGroup {
  PlaceLevels before{};
  PlaceLevels after{};
  std::int64_t count = 0;
};

// A pair that would change nothing although both its names are in the name file: a rename at one
// level whose two names are one name to the name file, which matches them without regard to the
// case of the letters A to Z. The job writes that name back where it stands.
struct IdlePair {
  int pair = 0;               // 1-based, in the order typed
  std::string from;           // as typed, code page 437
  std::string to;             // as typed
  pafdb::RecordNumber record = 0;  // the one name record both find
};

// A name the job would write that begins or ends with a space (a move's new name, a county
// job's County): to the name file it is a name of its own, beside the name without the spaces.
struct SpacedName {
  int pair = 0;       // the move's pair (1-based), or 0 for the County
  std::string text;   // as typed
  bool added = false;             // the job would add it to NAME2.DAT
  pafdb::RecordNumber record = 0;  // where it is, once added or found
  // The name without the spaces where the name file holds one (0: none).
  pafdb::RecordNumber withoutSpaces = 0;
};

// A name that a move to another level would overwrite at its target level, and in how many
// places.
struct OverwrittenName {
  std::uint16_t name = 0;  // the NameIndex that stood there
  std::int64_t places = 0;
};

enum class PreviewEnd {
  Done,     // the pass would run over both files, and the job end with "All Done"
  GaveUp,   // the county job would give up after its lines and lead back to the menu
  Stopped,  // the job would stop on an error screen
};

struct JobPreview {
  std::string problem;  // the preview could not be made ("" when it was); nothing below holds
  PreviewEnd end = PreviewEnd::Done;
  // Stopped: what the error screen would show
  pafdb::RunError error{};
  bool notFoundScreen = false;  // Stopped: the not-found screen (else the fatal stop)
  // The lines the job would write below its dialog before the pass (names not found, pairs
  // skipped and why, a county job giving up), as the screen holds them: code page 437 rows.
  std::vector<std::string> lines;
  bool linesScrolled = false;  // there were more such lines than the screen holds
  std::vector<AddedName> added;  // as the diff finds them in NAME2.DAT
  std::vector<std::string> created;  // data files the job would create, as it would name them
  std::vector<PlaceChange> changes;  // answering N to every question
  // County job under Query: every place the job would ask about, in the order it would ask,
  // with `after` as answering Y would leave it (the job itself is run answering N).
  std::vector<PlaceChange> questions;
  // Differences the job's own rules never make (a byte outside the places, a length, a name):
  // worded for a person. Never expected; shown loudly when they are not empty.
  std::vector<std::string> unexpected;
  // Pairs that would do nothing because both their names are one name (a move job).
  std::vector<IdlePair> idlePairs;
  // Names the job would write with a space at their start or end.
  std::vector<SpacedName> spacedNames;
  // A move to another level: the names its target level held where it writes the new name,
  // the most places first.
  int targetLevel = 0;
  std::vector<OverwrittenName> overwritten;
  std::vector<std::string> names;  // name texts by index after the job, for showing places
  pafdb::RecordCount individuals = 0;
  pafdb::RecordCount marriages = 0;
};

// Runs the request's job on an in-memory copy of the database in the directory of `disk` and
// says what it would change. The request must be one the dialog takes (see *RequestProblem).
JobPreview previewMoveJob(pafdb::FileSystem& disk, const std::string& directory,
                          const MovePreviewRequest& request);
JobPreview previewCountyJob(pafdb::FileSystem& disk, const std::string& directory,
                            const CountyPreviewRequest& request);

// The changes grouped by what they do, the largest first (equal counts in the order of the
// place tree).
std::vector<ChangeGroup> groupChanges(const JobPreview& preview);
// How many records the changes touch.
std::int64_t changedRecords(const std::vector<PlaceChange>& changes);

}  // namespace toposhift::companion
