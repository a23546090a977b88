#pragma once
// Carries out the rows of a plan on a database: each row is one job as the program would run it
// on the database the rows above it left, with its own resolution and its own per-place rules,
// and three additions of the plan's (a `where` on the other levels, a move that leaves a taken
// target level alone, and a respelling of a name). The rows' names are resolved row by row, then
// one pass over the individuals and one over the marriages apply the rows in order to each place:
// each file is read once however many rows there are, and the files come out as running the rows
// one after another would leave them.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "companion/change_overlay.h"
#include "companion/plan_rows.h"
#include "pafdb/file_system.h"
#include "pafdb/name_file.h"

namespace toposhift::companion {

// What one applied row did, or would do.
struct RowOutcome {
  int line = 0;  // the plan line the row starts on
  // Names the row looked for and the name file lacks: old name, City, State, a `where` name,
  // the respelled name -- each as written in the plan (CP437), with what it was: "old name",
  // "City", "State", "name of level N in the where column", "respelled name".
  std::vector<std::pair<std::string, std::string>> missing;  // {what, name}
  std::vector<pafdb::AddedName> added;                       // names the row appended
  // A name the row could not use for another reason (too long, empty, damaged file, full tree):
  // the line the job writes for it, as "Boston -- name file is damaged here. " (CP437).
  std::string unusable;
  std::int64_t placesChanged = 0;   // event places whose levels the row changed
  std::int64_t placesBypassed = 0;  // left alone: the target level held another name
  // Places whose target level the row overwrote, by the name lost there (CP437 text, as the name
  // file held it when the row ran; "(missing name N)" for a value no record holds) -> count.
  std::map<std::string, std::int64_t> overwritten;
  bool respelled = false;  // respell: the name's text was changed
};

struct PlanRun {
  std::vector<RowOutcome> rows;  // one per row, in plan order (as far as they got on a failure)
  bool failed = false;           // a file could not be read or written
  std::string failure;           // then: one line, the file and why
};

// Runs the rows in order against the database in `directory` on `fs` -- in practice a
// ChangeOverlay over the disk, so nothing reaches the disk: names are resolved row by row (each
// row as the program's job would resolve it, on the name file the rows above it left), then one
// pass over INDIV2.DAT and MARR2.DAT applies the rows in order to each place. A missing
// MARR2.DAT is created empty, under the job's spelling, by the first row whose job would reach
// its pass, as the job's open would. The files are left closed. Never writes anything but
// through `fs`.
PlanRun runPlan(pafdb::FileSystem& fs, const std::string& directory,
                const std::vector<PlanRow>& rows);

// What each row would do alone, on the database as it stands: the outcome runPlan gives for a
// plan of that row only, for every row at once, with one pass over the data files. Each row's
// resolution runs on the name file as it stands, which is put back as it was after it (so `fs`
// must be an overlay, where putting back costs nothing); no data record is written.
PlanRun previewPlanRows(pafdb::FileSystem& fs, const std::string& directory,
                        const std::vector<PlanRow>& rows);

// The database of a directory on the disk as an overlay, for trying a plan on it: every entry of
// the directory named like a data file (in any case) appears under `kPlanOverlayDirectory`, read
// through and never written. problem says why it could not be made ("" when it was).
inline constexpr const char* kPlanOverlayDirectory = "db";
struct PlanOverlay {
  std::unique_ptr<ChangeOverlay> overlay;
  std::string problem;
};
PlanOverlay overlayOfDatabase(pafdb::FileSystem& disk, const std::string& directory);

}  // namespace toposhift::companion
