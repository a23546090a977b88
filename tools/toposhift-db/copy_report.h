#pragma once
// What backup, restore and check print alike: the file lines, the temporary files found left
// behind, and a failure or a stop on standard error.

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "companion/database_check.h"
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
    const std::string path = companion::quotedPath(stray.path);
    const std::string work(stray.work);
    std::string line;
    if (stray.error == 0) {
      line = "removed " + path + ", a temporary file left by " + work + " that did not end";
    } else if (stray.error == EWOULDBLOCK || stray.error == EAGAIN) {
      line = path + " is the temporary file of " + work + " still at work: left as it is";
    } else if (stray.error == EBUSY) {
      line = path + ", a temporary file left by " + work +
             ", is left for now: toposhift has the database open, or a backup or restore of it "
             "is at work";
    } else {
      line = "cannot remove " + path + ", a temporary file left by " + work +
             " that did not end: " + pafdb::errnoText(stray.error);
    }
    std::fprintf(stderr, "toposhift-db: %s\n", line.c_str());
  }
}

inline void printSweep(const pafdb::Sweep& sweep) {
  printStrays(sweep.strays);
  if (!sweep.problem.empty()) std::fprintf(stderr, "toposhift-db: %s\n", sweep.problem.c_str());
}

}  // namespace toposhift::db
