#pragma once
// Where a subcommand's report goes and what it ends with: the report on one stream, what went
// wrong on another (standard output and standard error for a person), and the exit status. Each
// report renders to the streams it is given, so a test runs it without starting a process.

#include <ostream>
#include <string_view>

namespace toposhift::companion {

// The exit statuses of every subcommand: done (a healthy database), done and a problem was found,
// a usage error or an input that could not be read.
inline constexpr int kStatusDone = 0;
inline constexpr int kStatusProblem = 1;
inline constexpr int kStatusUsage = 2;

struct ReportStreams {
  std::ostream& out;
  std::ostream& err;
};

// "toposhift-db: what" on its own line.
inline void errorLine(std::ostream& err, std::string_view what) {
  err << "toposhift-db: " << what << '\n';
}

}  // namespace toposhift::companion
