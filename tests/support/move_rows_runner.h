#pragma once
// A stand-in for the plan engine where a test needs a plan's rows carried out on an overlay by
// other means: each row, a plain move (overwrite, every event or some left out, no `where`), is
// run as the program's own move job (its resolution and its pass) on the database the rows above
// it left. What each row did is counted by comparing the places before and after it.

#include <string>
#include <vector>

#include "companion/plan_engine.h"
#include "companion/plan_rows.h"
#include "pafdb/file_system.h"

namespace toposhift::testing {

// The rows must all be plain moves (a test failure otherwise, and nothing is run).
companion::PlanRun runMoveRowsAsJobs(pafdb::FileSystem& fs, const std::string& directory,
                                     const std::vector<companion::PlanRow>& rows);

}  // namespace toposhift::testing
