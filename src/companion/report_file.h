#pragma once
// A report written to a file (every --output), whole or not at all. Its bytes go into a temporary
// file beside the one named (in the same directory, so that one rename puts it in place), are
// flushed to the disk, and only then is the temporary file renamed over the name: a full disk, a
// failing write or a stop signal leaves whatever held the name as it was, and the temporary file
// is removed. A file that is replaced keeps its mode (and its owner, where this process may give
// it away: as root); one the user may not write is not replaced.

#include <functional>
#include <string>
#include <string_view>

#include "pafdb/file_system.h"
#include "pafdb/temporary_files.h"

namespace toposhift::companion {

enum class ReportFileOutcome {
  Written,  // the file holds the report
  Failed,   // nothing was written: problem says why
  Stopped,  // a stop was asked for: nothing was written
};

struct ReportFileResult {
  ReportFileOutcome outcome = ReportFileOutcome::Failed;
  std::string problem;  // why it failed, and what could not be cleaned up, in a line
};

// Writes contents as the file at path (UTF-8). stopRequested is asked between the pieces that
// are written and before the rename. A symbolic link is followed: the file it leads to is replaced
// in its own directory, and the link stays. Anything but a regular file under the name (a
// directory, a FIFO, a device) is refused.
ReportFileResult writeReportFile(pafdb::FileSystem& fs, const std::string& path,
                                 std::string_view contents,
                                 const std::function<bool()>& stopRequested);

// The name of the temporary file of a report written as path: the n-th free one is taken.
using pafdb::reportTemporaryName;

}  // namespace toposhift::companion
