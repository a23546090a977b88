#pragma once
// Where a rendered report goes: the report stream, or (--output FILE) a file written whole
// through report_file.h, which must never be one of the database's own files nor stand beside
// them under a data file's name. Shared by every subcommand whose report can go to a file.

#include <functional>
#include <ostream>
#include <string>

#include "companion/database_files.h"
#include "companion/report_streams.h"
#include "pafdb/file_system.h"

namespace toposhift::companion {

// Why a report written at `output` would change the database the view found ("" when it would
// not): it is one of its data files, or would stand in its directory under a data file's name
// in another case (the program could then open the report as the file).
std::string reportOutputProblem(const std::string& output, const DatabaseView& view);

// Renders the report to streams.out when output is "", else into a file at output (refused, as
// reportOutputProblem says, near the database's files). A stop signal while the file is written
// removes it and ends the process by the signal. False when the report did not arrive: why is
// said on streams.err.
bool deliverReport(pafdb::FileSystem& fs, const std::string& output, const DatabaseView& view,
                   const std::function<void(std::ostream&)>& render, ReportStreams streams);

}  // namespace toposhift::companion
