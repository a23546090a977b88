#pragma once
// The lines the county job writes below its dialog when resolution reports a name, and when it
// gives up. Each line is a list of pieces, each written as an item of its own under the fit rule
// with a line end after the last. Pure, so that the companion's preview shows the rows the
// screen would.

#include <string>
#include <string_view>
#include <vector>

#include "pafdb/name_resolution.h"

namespace toposhift::county {

inline constexpr std::string_view kCountyNotFound = "  not found";
inline constexpr std::string_view kGiveUpReason =
    "Both City and State must already exist in name file before a County name can be "
    "inserted. ";
inline constexpr std::string_view kPressAnyKey = "Press any key to continue...";

// The lines of one report: an empty line, then the name as typed and what is wrong with it.
std::vector<std::vector<std::string>> reportLines(const pafdb::NameReport& report);
// The lines after the reports of a job that gives up: the reason that both names must exist,
// only when the City or the State is missing, then the any-key line.
std::vector<std::vector<std::string>> giveUpLines(pafdb::CountyGiveUp cause);
// Both, for a whole resolution: its reports, then the give-up lines when it gave up.
std::vector<std::vector<std::string>> resolutionLines(const pafdb::Resolution& resolution);

}  // namespace toposhift::county
