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
#include "pafdb/database_layout.h"
#include "pafdb/file_system.h"

namespace toposhift::companion {

using pafdb::DatabaseFile;
using pafdb::RecordCount;
using pafdb::RecordNumber;
using pafdb::fileNameOf;
using pafdb::PlaceLevels;
using pafdb::recordLengthOf;

// The five event places, in the order of their place tallies.
enum class PlaceEvent { Birth = 0, Christening = 1, Death = 2, Burial = 3, Marriage = 4 };
inline constexpr int kPlaceEventCount = 5;

// "birth", "christening", "death", "burial", "marriage"
const char* eventName(PlaceEvent event);
// The first position of the event's place in its record, and the file that holds it.
int placeStartOf(PlaceEvent event);
// The events whose places a record of the file holds, in record order.
std::vector<PlaceEvent> eventsOf(DatabaseFile file);
// The four levels of the place that starts at the 1-based position of a whole record.
inline PlaceLevels placeAt(pafdb::RecordBytes record, int start) {
  return pafdb::placeLevels(record, start, pafdb::Step::None);
}

// The number a person knows a record by: "RIN 5" and "MRIN 5" for the data records of INDIV2.DAT
// and MARR2.DAT (record n is number n - 1, as their genealogy program shows it), "name 5" for a
// name of NAME2.DAT (its name number, the value a place level holds), and "record 1" or "the
// header" for a file's first record, which no number names.
std::string recordText(DatabaseFile file, RecordNumber record);

// What the reports say of a directory without any data file, and of one without INDIV2.DAT.
std::string noDataFilesText();
std::string noIndividualsText();

// What stands under one data file's name when a database is opened for a report.
struct FileFound {
  bool present = false;
  std::string name;     // as the problem names it
  std::string problem;  // why it cannot be read ("" when it can)
};
// What the opening of a database finds that a report cannot go past, the first of: no data file
// at all, a file that cannot be read (the first in file order), no INDIV2.DAT.
struct OpeningProblem {
  enum class Kind { None, NoDataFiles, UnreadableFile, NoIndividuals };
  Kind kind = Kind::None;
  std::string name;  // UnreadableFile: the file
  std::string why;   // UnreadableFile: why it cannot be read
};
OpeningProblem openingProblem(const std::array<FileFound, pafdb::kDatabaseFileCount>& files);
// The problem worded for a person ("" for none).
std::string openingProblemText(const OpeningProblem& problem);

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
    const std::function<void(pafdb::RecordBytes, pafdb::RecordNumber)>& visit);
// Every byte of an open file. Returns "" or why it could not be read.
std::string readWholeFile(pafdb::FileSystem& fs, const FileView& file,
                          std::vector<std::uint8_t>& bytes);
// The same for a path: opened for reading only, read and closed.
std::string readWholeFile(pafdb::FileSystem& fs, const std::string& path,
                          std::vector<std::uint8_t>& bytes);

// The stored name text of every record of a name file image, by NameIndex (record - 1); index 0,
// the header, holds nothing.
std::vector<std::string> nameTexts(const std::vector<std::uint8_t>& nameFile);

}  // namespace toposhift::companion
