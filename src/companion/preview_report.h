#pragma once
// The preview subcommand's report: what a job would do, as JobPreview found it, restated with
// the request as it was asked. Text of 80 columns (the lines the program would write, the names
// it would add, the questions, each distinct change, the notes and the total), or CSV rows of
// the changed places with the rest of the text report said on the error stream.

#include <ostream>
#include <string>
#include <vector>

#include "companion/job_preview.h"
#include "companion/report_streams.h"
#include "county/county_request.h"

namespace toposhift::companion {

enum class PreviewFormat { Text, Csv };
enum class PreviewJob { Move, County };

// What the preview was asked, as the command line gave it: names and pairs in the locale's
// encoding, as typed, for the report to restate them so.
struct PreviewAsked {
  std::string directory;
  PreviewJob job = PreviewJob::Move;
  PreviewFormat format = PreviewFormat::Text;
  bool detail = false;  // the text lists every changed place too
  // A move job.
  int fromLevel = 0;
  int toLevel = 0;
  std::vector<std::string> excluded;  // the events left out, as named: "birth"
  std::vector<std::string> pairs;     // the pair lines: "Paris,Lyon"
  // A county job.
  std::string city;
  std::string county;
  std::string state;
  int countyLevel = 0;
  county::ConflictPolicy policy = county::ConflictPolicy::Bypass;
};

// The text report. The preview must have been made (an empty `problem`).
void writePreviewText(std::ostream& out, const PreviewAsked& asked, const JobPreview& preview);
// The changed places as RFC 4180 rows, a header first, records numbered as RIN and MRIN.
void writePreviewCsv(std::ostream& out, const JobPreview& preview);
// What the CSV rows do not show, for the error stream beside them: the lines the program would
// write, the notes and what would happen besides the changes, and the total.
void writePreviewNotes(std::ostream& err, const JobPreview& preview);

// The exit status of a preview that was made: 0 the job would do all that was asked (a warning
// alone included), 1 it would not (a line written below the dialog, a pair changing nothing,
// giving up, an error screen, a file created, a change no job makes).
int previewStatus(const JobPreview& preview);

// The subcommand's report of a preview: what could not be read (status 2) on streams.err, else
// the report in the asked form. Returns the exit status.
int previewReport(const PreviewAsked& asked, const JobPreview& preview, ReportStreams streams);

}  // namespace toposhift::companion
