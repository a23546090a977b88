#pragma once
// The check subcommand's report: what checkDatabase found, for a person.

#include <ostream>
#include <string>

#include "companion/database_check.h"
#include "pafdb/file_system.h"

namespace toposhift::companion {

// The report as lines of at most 80 columns: the files, the name tree, the places and the result,
// each section followed by its findings. Names are shown as shownName shows them, so no byte of a
// file reaches a terminal.
void writeCheckText(std::ostream& out, const DatabaseReport& report);

// The subcommand: checks the database in the directory, reading only, and writes the report.
// Returns the exit status: 0 healthy, 1 damaged, 2 something could not be read.
int checkReport(pafdb::FileSystem& fs, const std::string& directory, std::ostream& out);

}  // namespace toposhift::companion
