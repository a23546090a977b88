#pragma once
// The questions of a county job: City, County, State, the county's level and the policy for
// places that already hold a county.

#include <string_view>

#include "console/console.h"
#include "pafdb/data_files.h"
#include "pafdb/name_resolution.h"

namespace toposhift::county {

enum class ConflictPolicy { Bypass, Overwrite, Query };

struct CountyRequest {
  int countyLevel = 2;  // 2 or 3
  ConflictPolicy policy = ConflictPolicy::Bypass;
};

enum class CountyDialogOutcome { ToPass, GaveUp };

// Asks the questions, makes sure both pass files can be rewritten, opens "name2.dat" (never
// creating it), resolves the three names in county mode and reopens "indiv2.dat" for the pass;
// or gives up back to the menu with both slots closed.
CountyDialogOutcome countyDialog(console::Console& con, pafdb::Files& files,
                                 std::string_view dataPath, CountyRequest& request,
                                 pafdb::PairTable& pairs, int& missingFromCount);

}  // namespace toposhift::county
