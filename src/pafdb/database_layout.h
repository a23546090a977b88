#pragma once
// The three data files of a PAF database taken together, for what reads, copies or compares them
// all: the individuals, the marriages and the names, in that order.

#include <array>
#include <cstddef>
#include <string_view>

#include "pafdb/individual_file.h"
#include "pafdb/marriage_file.h"
#include "pafdb/name_file.h"

namespace toposhift::pafdb {

enum class DatabaseFile { Individuals = 0, Marriages = 1, Names = 2 };
inline constexpr int kDatabaseFileCount = 3;
inline constexpr std::array<DatabaseFile, kDatabaseFileCount> kDatabaseFiles = {
    DatabaseFile::Individuals, DatabaseFile::Marriages, DatabaseFile::Names};

constexpr std::size_t indexOf(DatabaseFile file) { return static_cast<std::size_t>(file); }

// A record of one of the files: where a pass stands.
struct RecordAt {
  DatabaseFile file = DatabaseFile::Individuals;
  RecordNumber record = 0;
};

// The name as the program spells it: "INDIV2.DAT", "MARR2.DAT", "NAME2.DAT".
constexpr std::string_view fileNameOf(DatabaseFile file) {
  switch (file) {
    case DatabaseFile::Individuals:
      return kIndividualFileName;
    case DatabaseFile::Marriages:
      return kMarriageFileName;
    case DatabaseFile::Names:
      break;
  }
  return kNameFileName;
}

constexpr int recordLengthOf(DatabaseFile file) {
  switch (file) {
    case DatabaseFile::Individuals:
      return kIndividualRecordLength;
    case DatabaseFile::Marriages:
      return kMarriageRecordLength;
    case DatabaseFile::Names:
      break;
  }
  return kNameRecordLength;
}

}  // namespace toposhift::pafdb
