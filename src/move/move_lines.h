#pragma once
// The lines the move job writes below its dialog for the names resolution reports. Each line is
// a list of pieces, each written as an item of its own under the fit rule with a line end after
// the last. Pure, so that the companion's preview shows the rows the screen would.

#include <string>
#include <string_view>
#include <vector>

#include "pafdb/name_resolution.h"

namespace toposhift::move {

inline constexpr std::string_view kFromNotFound = " not found. ";
// The wait after those lines, before the pass clears the screen: the lines are read first.
inline constexpr std::string_view kPressAnyKey = "Press any key to continue...";

// The line of one report: the name as typed, then what is wrong with it.
std::vector<std::string> reportLine(const pafdb::NameReport& report);
// The lines of all the reports of a resolution, in order.
std::vector<std::vector<std::string>> resolutionLines(const pafdb::Resolution& resolution);

}  // namespace toposhift::move
