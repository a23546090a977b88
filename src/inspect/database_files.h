#pragma once
// The three data files of a database directory as the companion reads them: found as the program
// finds them (the name matched without regard to case), opened for reading only, and read in
// large blocks, since nothing writes while a report is made.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pafdb/data_files.h"
#include "pafdb/database_check.h"
#include "pafdb/file_system.h"

namespace toposhift::inspect {

using pafdb::DatabaseFile;
using pafdb::PlaceEvent;

// The NameIndex of each of the four levels of a place (index 0: level 1); 0 is an empty level.
using PlaceLevels = std::array<std::uint16_t, 4>;

// "INDIV2.DAT", "MARR2.DAT", "NAME2.DAT"
const char* databaseFileName(DatabaseFile file);
int recordLengthOf(DatabaseFile file);
// "birth", "christening", "death", "burial", "marriage"
const char* eventName(PlaceEvent event);
// The first position of the event's place in its record, and the file that holds it.
int placeStartOf(PlaceEvent event);
DatabaseFile fileOfEvent(PlaceEvent event);
// The events whose places a record of the file holds, in record order.
std::vector<PlaceEvent> eventsOf(DatabaseFile file);
// The four levels of the place that starts at the 1-based position of a record.
inline PlaceLevels placeAt(const std::uint8_t* record, int start) {
  const std::uint8_t* at = record + (start - 1);
  return {static_cast<std::uint16_t>(at[0] | (at[1] << 8)),
          static_cast<std::uint16_t>(at[2] | (at[3] << 8)),
          static_cast<std::uint16_t>(at[4] | (at[5] << 8)),
          static_cast<std::uint16_t>(at[6] | (at[7] << 8))};
}

struct FileView {
  DatabaseFile file = DatabaseFile::Individuals;
  std::string path;      // the host path that was matched
  bool present = false;  // something stands under the file's name
  std::string problem;   // why it cannot be read ("" when it can)
  std::int64_t bytes = 0;
  pafdb::RecordCount records = 0;  // whole records
  std::int64_t trailingBytes = 0;  // of a partial record after the whole ones
  int handle = -1;                 // open for reading only while the view is open
};

struct DatabaseView {
  std::string directory;  // as given
  std::string dataPath;   // the directory with a separator appended
  std::string problem;    // the directory itself cannot be used ("" when it can)
  std::array<FileView, pafdb::kDatabaseFileCount> files;

  FileView& file(DatabaseFile which) { return files[static_cast<std::size_t>(which)]; }
  const FileView& file(DatabaseFile which) const { return files[static_cast<std::size_t>(which)]; }
};

// Finds and opens the three files for reading only. Nothing is created or changed: a file that
// is missing stays missing, and a directory, FIFO or device under a file's name is named as such.
DatabaseView openDatabaseView(pafdb::FileSystem& fs, const std::string& directory);
// Closes every file the view holds open.
void closeDatabaseView(pafdb::FileSystem& fs, DatabaseView& view);

// Calls visit(record, n) for the whole records first..last of an open file, read in blocks of
// about a megabyte. Returns "" or why the file could not be read to the end.
std::string forEachRecord(
    pafdb::FileSystem& fs, const FileView& file, pafdb::RecordNumber first,
    pafdb::RecordNumber last,
    const std::function<void(const std::uint8_t*, pafdb::RecordNumber)>& visit);
// Every byte of an open file. Returns "" or why it could not be read.
std::string readWholeFile(pafdb::FileSystem& fs, const FileView& file,
                          std::vector<std::uint8_t>& bytes);
// The same for a path: opened for reading only, read and closed.
std::string readWholeFile(pafdb::FileSystem& fs, const std::string& path,
                          std::vector<std::uint8_t>& bytes);

// The stored name text of every record of a name file image, by NameIndex (record - 1); index 0,
// the header, holds nothing.
std::vector<std::string> nameTexts(const std::vector<std::uint8_t>& nameFile);

}  // namespace toposhift::inspect
