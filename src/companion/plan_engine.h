#pragma once
// Running a checked plan's rows against a database, as the program's jobs would run them one
// after the other; in practice on a ChangeOverlay, so that nothing reaches the disk.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "companion/plan_rows.h"  // PlanRow, MoveChange, CountyChange, RespellChange
#include "pafdb/file_system.h"
#include "pafdb/name_file.h"  // AddedName

namespace toposhift::companion {

// What one applied row did, or would do.
struct RowOutcome {
  int line = 0;                                  // the plan line the row starts on
  // Names the row looked for and the name file lacks: old name, City, State, a `where` name,
  // the respelled name -- each as written in the plan (CP437), with what it was (e.g. "old name").
  std::vector<std::pair<std::string, std::string>> missing;   // {what, name}
  std::vector<pafdb::AddedName> added;           // names the row appended (record, text)
  std::string unusable;                           // a name the row could not use for another reason
                                                  // (too long, damaged file, full tree): its line
  std::int64_t placesChanged = 0;                 // event places whose levels the row changed
  std::int64_t placesBypassed = 0;                // left alone: target level held another name
  // Places whose target level the row overwrote, by the name lost there (CP437 text) -> count.
  std::map<std::string, std::int64_t> overwritten;
  bool respelled = false;                         // respell: the name's text was changed
};

struct PlanRun {
  std::vector<RowOutcome> rows;                   // one per applied row, in plan order
  bool failed = false;                            // a file could not be read or written
  std::string failure;                            // then: one line, the file and why
};

// Runs the rows in order against the database in `directory` on `fs` -- in practice a
// ChangeOverlay over the disk, so nothing reaches the disk: names are resolved row by row (each
// row as the program's job would resolve it, on the name file the rows above it left), then one
// pass over INDIV2.DAT and MARR2.DAT applies the rows in order to each place. The files are left
// closed. Never writes anything but through `fs`.
PlanRun runPlan(pafdb::FileSystem& fs, const std::string& directory,
                const std::vector<PlanRow>& rows);

}  // namespace toposhift::companion
