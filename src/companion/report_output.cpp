/*
 * Delivers a report to the output stream or to a named file, and refuses a file name that would
 * collide with the database. deliverReport renders straight to the stream when no output is named;
 * otherwise reportOutputProblem must find nothing before the report is rendered in memory and
 * handed to writeToFile. Failures are said on the error stream and returned as false.
 */
#include "companion/report_output.h"

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "companion/library_path.h"
#include "companion/report_file.h"
#include "companion/report_text.h"
#include "companion/stop_signals.h"
#include "pafdb/data_files.h"
#include "pafdb/database_layout.h"

namespace toposhift::companion {
namespace {

// Writes the report to its file; false when it was not written (said on err).
bool writeToFile(pafdb::FileSystem& fs, const std::string& output, const std::string& report,
                 std::ostream& err) {
  // Must live before the write begins: from here a stop signal only sets the flag that
  // writeReportFile polls.
  StopSignals stop;
  const ReportFileResult result =
      writeReportFile(fs, output, report, [&] { return stop.stopped(); });
  switch (result.outcome) {
    case ReportFileOutcome::Written:
      return true;
    case ReportFileOutcome::Failed:
      errorLine(err, "cannot write " + shownPath(output) + ": " + result.problem);
      return false;
    case ReportFileOutcome::Stopped:
      break;
  }
  // After a stop, problem is empty or starts with its own "; ", so it is appended directly.
  errorLine(err, "stopped: the report was not written to " + shownPath(output) +
                     " (a file already there is as it was)" + result.problem);
  // Flushed first, since the signal raised next may end the process.
  err.flush();
  stop.endByTheSignal();
  return false;
}

}  // namespace

std::string reportOutputProblem(const std::string& output, const DatabaseView& view) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path out = libraryPath(output);
  for (const FileView& file : view.files) {
    // With an error code given, a path that does not exist yet compares as false instead of
    // throwing.
    if (file.present && fs::equivalent(out, libraryPath(file.path), error)) {
      return "--output " + shownPath(output) + " is the database's own " +
             std::string(fileNameOf(file.file));
    }
  }
  // The report's directory is the database's when INDIV2.DAT (which every database read here
  // holds) stands in it: two files are compared, as the standard library cannot compare two
  // directories on Windows.
  const FileView& individuals = view.file(DatabaseFile::Individuals);
  // A bare "report.txt" has no parent path, so the current directory stands in.
  const fs::path parent = out.parent_path().empty() ? fs::path(".") : out.parent_path();
  const fs::path sibling = parent / libraryPath(individuals.path).filename();
  if (individuals.present && fs::equivalent(sibling, libraryPath(individuals.path), error)) {
    // Covers data files that are absent too, which the loop above skips.
    for (const pafdb::DatabaseFile file : pafdb::kDatabaseFiles) {
      if (pafdb::sameFileName(utf8Name(out.filename()), pafdb::fileNameOf(file))) {
        return "--output " + shownPath(output) +
               " would stand in the database directory under the name of a data file";
      }
    }
  }
  return {};
}

bool deliverReport(pafdb::FileSystem& fs, const std::string& output, const DatabaseView& view,
                   const std::function<void(std::ostream&)>& render, ReportStreams streams) {
  if (output.empty()) {
    // Cleared so that a value found after the failed flush is not left over from an earlier call.
    errno = 0;
    render(streams.out);
    if (!streams.out.flush()) {
      const int why = errno;
      errorLine(streams.err,
                "cannot write the report: " + (why != 0 ? std::generic_category().message(why)
                                                        : std::string("the output failed")));
      return false;
    }
    return true;
  }
  const std::string problem = reportOutputProblem(output, view);
  if (!problem.empty()) {
    errorLine(streams.err, problem);
    return false;
  }
  std::ostringstream report;
  render(report);
  return writeToFile(fs, output, report.str(), streams.err);
}

}  // namespace toposhift::companion
