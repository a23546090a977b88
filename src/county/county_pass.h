#pragma once
// Writes the County into every place that holds the City just before the county level and the
// State just after it.

#include <string_view>

#include "console/console.h"
#include "county/county_dialog.h"
#include "pafdb/data_files.h"
#include "pafdb/name_resolution.h"

namespace toposhift::county {

void countyPass(console::Console& con, pafdb::Files& files, std::string_view dataPath,
                const CountyRequest& request, const pafdb::PairTable& pairs);

enum class CountyJobOutcome { EndOfJob, BackToMenu };

// The whole job from the menu: dialog, resolution, pass.
CountyJobOutcome runCountyJob(console::Console& con, pafdb::Files& files,
                              std::string_view dataPath, CountyRequest& request,
                              pafdb::PairTable& pairs, int& missingFromCount);

}  // namespace toposhift::county
