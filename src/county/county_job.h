#pragma once
// A county job as the program runs it from the menu, up to its pass: its dialog, the check that
// both pass files can be rewritten, resolution with its lines below the dialog (or the screen of
// giving up, a key, both slots closed, back to the menu). The program flow then runs the pass on
// its progress screen with its questions (county_screen.h), so that it knows where a pass that
// was stopped or failed stood.

#include <string_view>

#include "console/console.h"
#include "county/county_request.h"
#include "pafdb/data_files.h"
#include "pafdb/name_resolution.h"

namespace toposhift::county {

// What a county job leaves for the run's state.
struct CountyJobRun {
  CountyRequest request;
  pafdb::Resolution resolution;  // gaveUp says whether the job went back to the menu
};

// Runs the job up to its pass on the run's pair table (slots 1 to 3 get the City, the State and
// the County); a failure is a RunError.
CountyJobRun prepareCountyJob(console::Console& con, pafdb::Files& files,
                              std::string_view dataPath, pafdb::PairTable& pairs);

}  // namespace toposhift::county
