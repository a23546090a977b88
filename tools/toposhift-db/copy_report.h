#pragma once
// What backup and restore print alike: the file lines, and a failure on standard error.

#include <cstdio>
#include <string>
#include <vector>

#include "companion/database_check.h"
#include "pafdb/database_copy.h"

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

inline void printFailure(const char* what, const std::string& failure,
                         const std::vector<std::string>& notes) {
  std::fprintf(stderr, "toposhift-db: %s: %s\n", what, failure.c_str());
  for (const std::string& note : notes) std::fprintf(stderr, "toposhift-db: %s\n", note.c_str());
}

}  // namespace toposhift::db
