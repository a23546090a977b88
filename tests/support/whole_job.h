#pragma once
// A whole job as the program flow runs it from the menu: the job up to its pass (its dialog,
// checks, resolution and their screens), then the pass on its progress screen.

#include <string_view>

#include "console/console.h"
#include "county/county_job.h"
#include "county/county_pass.h"
#include "county/county_screen.h"
#include "move/move_job.h"
#include "move/move_pass.h"
#include "move/move_screen.h"
#include "pafdb/data_files.h"
#include "pafdb/name_resolution.h"

namespace toposhift::testing {

inline move::MoveJobRun runWholeMoveJob(console::Console& con, pafdb::Files& files,
                                        std::string_view dataPath, pafdb::PairTable& pairs) {
  move::MoveJobRun run = move::prepareMoveJob(con, files, dataPath, pairs);
  move::MovePassScreen progress(con);
  move::movePass(progress, files, dataPath, run.request, pairs, run.resolution.missingFromCount);
  return run;
}

inline county::CountyJobRun runWholeCountyJob(console::Console& con, pafdb::Files& files,
                                              std::string_view dataPath,
                                              pafdb::PairTable& pairs) {
  county::CountyJobRun run = county::prepareCountyJob(con, files, dataPath, pairs);
  if (run.resolution.gaveUp != pafdb::CountyGiveUp::None) return run;
  county::CountyPassScreen progress(con);
  county::countyPass(progress, files, dataPath, run.request, pairs);
  return run;
}

}  // namespace toposhift::testing
