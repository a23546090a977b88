#pragma once
// The three data files as byte images, and what both job models (move_model.h, county_model.h)
// share: the records of an image, the name tree walked and appended to as the description has
// it, a job's writes in order, and the checks of whole runs on the images. Written with code of
// its own (layout from paf_layout.h, names from name_oracle.h), never the program's, so that
// tests of whole runs, faulty or damaged, never take their expectations from the code under test.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace toposhift::testing {

enum class DataFileId { Individuals, Marriages, Names };

// The three data files as byte images; a file that is not there is nullopt.
struct DatabaseImage {
  std::optional<Bytes> individuals;
  std::optional<Bytes> marriages;
  std::optional<Bytes> names;

  std::optional<Bytes>& file(DataFileId id);
  const std::optional<Bytes>& file(DataFileId id) const;
};

std::size_t recordLengthOf(DataFileId id);
// "INDIV2.DAT", "MARR2.DAT" or "NAME2.DAT".
std::string fileNameOf(DataFileId id);

// One record write of a job: the whole record as it goes to the file.
struct RecordWrite {
  DataFileId file;
  std::size_t record;  // 1-based
  Bytes bytes;
};

enum class JobEnd {
  EndOfJob,    // the pass ran over both files: the run-again question follows
  BackToMenu,  // the county job gave up after its messages and a key
  NotFound,    // the name file is missing or cannot take an append: the not-found screen (53)
};

struct JobPrediction {
  JobEnd end = JobEnd::EndOfJob;
  // What resolution writes below the dialog, one text per line as written (a line longer than
  // 80 characters goes on over the next rows).
  std::vector<std::string> lines;
  bool waitsForKey = false;  // move job: a key is needed after any lines, before the pass
  std::vector<RecordWrite> writes;     // in the order the job makes them
  std::vector<std::string> questions;  // county Query: the existing county of each question
  DatabaseImage after;                 // the files once every write is made
};

// The files after the first `completed` writes, plus the first half of the next one when `torn`
// (a write that fell short on a full disk).
DatabaseImage afterWrites(const DatabaseImage& before, const std::vector<RecordWrite>& writes,
                          std::size_t completed, bool torn);

// The positions (1-based, within a record) that a job may change in a data record: the place
// words of the five event places. Every other byte must come through unchanged.
std::vector<std::size_t> placeWordPositions(DataFileId id);

// The faults of a name file seen as a tree, empty when it is sound: a partial trailing record,
// a link out of range, a node reached twice (a cycle), a name on the wrong side of an ancestor.
std::vector<std::string> nameTreeFaults(const Bytes& names);
// Whether the header's digits from position 2 on give the number of names in the file.
bool headerCountMatches(const Bytes& names);

// Records first..last (1-based, inclusive) taken from changed and every other byte from
// unchanged: the image a pass leaves when it stops after record last.
Bytes spliced(const Bytes& unchanged, const Bytes& changed, std::size_t length, std::size_t first,
              std::size_t last);

// ---- the pieces both job models are built from -------------------------------------------------

// Record n (1-based) of a file image; bytes past the end read as zero.
Bytes recordOf(const Bytes& file, std::size_t length, std::size_t n);
// The 16-bit value at a 1-based position of a record, low byte first.
std::uint16_t wordOf(const Bytes& record, std::size_t position);
void setWordOf(Bytes& record, std::size_t position, std::uint16_t value);

enum class WalkEnd { Found, NotFound, Broken };
struct NameWalk {
  WalkEnd end = WalkEnd::Broken;
  std::size_t record = 0;  // Found: the node; NotFound: the parent of the empty link
  bool left = false;       // NotFound: the side of that link
};
// The tree walk from record 2: a link of 0 ends it; a link of 32767 or more, or past the last
// whole record, breaks it, and so does a walk that has visited as many nodes as the file has
// whole records (a cycle). An empty file's root is an empty tree.
NameWalk walkNames(const Bytes& names, const std::string& key, bool dropLeadingSpaces);

enum class AppendEnd { Inserted, TooLong, NoHeader, Damaged, Full };
// Appends a node for the text below the walk's parent: the node first, then the parent's link,
// then the header's count digits, each a write. Refused, writing nothing, when the file cannot
// take it. newRecord is the node's record when inserted.
AppendEnd appendName(Bytes& names, const std::string& text, const NameWalk& at,
                     std::vector<RecordWrite>& writes, std::size_t& newRecord);
// The line's ending for a name the file cannot take, as both jobs write it.
std::string refusalLine(AppendEnd end);
// The line's ending for an empty name to write, which neither job looks up or appends.
inline const std::string kEmptyNameLine = " -- empty: a name cannot be empty. ";

// The files as a job has them when resolution starts: the individuals opened (a missing one
// created empty) and the name file, which is never created. False, with the prediction settled,
// when the name file is missing or lacks its header record: the database then counts as not
// found at once, with nothing written.
bool openForResolution(DatabaseImage& image, JobPrediction& out);

// Visits records 2..N of one data file (a missing one created empty): edit, then write back
// every record visited, each write kept in writes unless it is null; after record 2 only when
// firstRecordOnly.
void passOverFile(DatabaseImage& image, DataFileId id, std::vector<RecordWrite>* writes,
                  bool firstRecordOnly, const std::function<void(Bytes& record)>& edit);

}  // namespace toposhift::testing
