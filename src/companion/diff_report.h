#pragma once
// The diff subcommand's report: what changed between a copy taken before a job and the database
// after it, as text of 80 columns or as CSV rows. Each renderer takes the changed place levels as
// diffDatabases finds them (so a million changes are never held), then the rest of the diff.

#include <ostream>
#include <string>

#include "companion/database_diff.h"
#include "companion/report_streams.h"
#include "companion/report_text.h"
#include "pafdb/file_system.h"

namespace toposhift::companion {

enum class DiffFormat { Text, Csv };

// The text report: the two directories, every changed place level (records numbered as RIN and
// MRIN), the names added and respelled, and, loudly, what no job changes or what could not be
// read; a summary.
struct DiffText {
  TextWriter text;
  bool headed = false;     // the heading of the changed levels is written
  bool anyChange = false;  // a changed level was written
  std::string buffer = {};  // the line being made

  void start(const std::string& before, const std::string& after);
  void change(const PlaceLevelChange& change);
  void finish(const DatabaseDiff& diff);
};

// The CSV report: RFC 4180 rows of what a job or a plan changes on out (each changed place level
// as it is found, then each name added and each respelled, the header's name count and a file a
// job's open created, a column saying which); what no job changes and what could not be read,
// one line each, on err.
struct DiffCsv {
  std::ostream& out;
  std::ostream& err;
  std::string buffer = {};   // the row being made
  std::string scratch = {};  // a field being made

  void start();
  void change(const PlaceLevelChange& change);
  void finish(const DatabaseDiff& diff);
};

// The subcommand: compares the two databases, reading only, and renders the diff. Returns the
// exit status: 0 identical or only a job's changes, 1 a change no job makes, 2 something could
// not be read.
int diffReport(pafdb::FileSystem& fs, const std::string& before, const std::string& after,
               DiffFormat format, ReportStreams streams);

}  // namespace toposhift::companion
