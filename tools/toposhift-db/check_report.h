#pragma once
// The layout of the check subcommand's report: what companion::checkDatabase found, as lines.

#include <string>
#include <vector>

#include "companion/database_check.h"

namespace toposhift::db {

// The report for a person, as lines of at most 80 columns: the files, the name tree, the places
// and the result, each section followed by its findings. Names are shown as companion::shownName
// shows them, so no byte of a file reaches a terminal.
std::vector<std::string> reportLines(const companion::DatabaseReport& report);

}  // namespace toposhift::db
