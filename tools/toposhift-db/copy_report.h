#pragma once
// What backup and restore print alike: the file lines, the temporary files found left
// behind, and a failure or a stop on standard error.

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "companion/database_check.h"
#include "companion/leftover_files.h"
#include "companion/report_streams.h"
#include "companion/report_text.h"
#include "companion/stop_signals.h"
#include "pafdb/database_copy.h"
#include "pafdb/file_io.h"
#include "pafdb/temporary_files.h"

namespace toposhift::db {

inline void printLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// "Backup of DIR in DEST": on one line when it fits 80 columns, else the second part below.
inline void printHeading(const std::string& first, const std::string& second) {
  if (first.size() + 1 + second.size() <= 80) {
    printLine(first + " " + second);
  } else {
    printLine(first);
    printLine("  " + second);
  }
}

// "  INDIV2.DAT    " and the like: a data file's name (only ever letters, digits and a dot, as
// it matches one of the three without regard to case) in its column.
inline std::string fileColumn(const std::string& name) {
  return "  " + name + std::string(name.size() < 12 ? 12 - name.size() : 1, ' ');
}

inline std::string sizeColumn(std::int64_t bytes) {
  const std::string digits = std::to_string(bytes);
  return std::string(digits.size() < 12 ? 12 - digits.size() : 0, ' ') + digits + " bytes";
}

// The name a copied file has where it was written.
inline std::string storedName(const pafdb::CopiedFile& file) {
  const std::size_t slash = file.target.rfind('/');
  return slash == std::string::npos ? file.target : file.target.substr(slash + 1);
}

inline void printNotes(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) std::fprintf(stderr, "toposhift-db: %s\n", note.c_str());
}

inline void printFailure(const char* what, const std::string& failure,
                         const std::vector<std::string>& notes) {
  std::fprintf(stderr, "toposhift-db: %s: %s\n", what, failure.c_str());
  printNotes(notes);
}

// A work that a stop signal ended: "stopped: WHAT" and the notes, then the command ends by the
// signal (the status is for a host where the signal does not end it).
inline int endStopped(companion::StopSignals& stop, const std::string& what,
                      const std::vector<std::string>& notes) {
  std::fprintf(stderr, "toposhift-db: stopped: %s\n", what.c_str());
  printNotes(notes);
  std::fflush(stderr);
  stop.endByTheSignal();
  return companion::kStatusUsage;
}

// One line on standard error for each temporary file that a work which did not end left behind.
inline void printStrays(const std::vector<pafdb::StrayFile>& strays) {
  for (const pafdb::StrayFile& stray : strays) {
    std::fprintf(stderr, "toposhift-db: %s\n", companion::strayLine(stray).c_str());
  }
}

}  // namespace toposhift::db
