#pragma once
// What a whole move or county job must do to a database, worked out on file images by code of
// its own (its own tree walk, append and pass rules), so that tests of whole runs, faulty or
// damaged, never take their expectations from the code under test. A job is predicted as the
// ordered list of record writes it makes; a run cut short by a failure must leave the files as
// some prefix of that list left them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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

struct MoveJobRequest {
  int fromLevel = 1;
  int toLevel = 1;
  std::array<bool, 4> excluded{};  // birth, christening, death, burial
  std::vector<std::pair<std::string, std::string>> pairs;  // from-name, to-name, as typed
};

enum class CountyPolicy { Bypass, Overwrite, Query };

struct CountyJobRequest {
  std::string city;
  std::string county;
  std::string state;
  int countyLevel = 2;
  CountyPolicy policy = CountyPolicy::Bypass;
  std::vector<bool> answers;  // Query: replace (true) or keep, one per question in order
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

// The job as a user would run it on these files (a missing data file is created empty by the
// job's open; a missing name file is not, and the database counts as not found). Every data
// file that is there is taken to be writable.
JobPrediction predictMoveJob(const DatabaseImage& before, const MoveJobRequest& request);
JobPrediction predictCountyJob(const DatabaseImage& before, const CountyJobRequest& request);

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

}  // namespace toposhift::testing
