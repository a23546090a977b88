#pragma once
// What a move job must do to a database, worked out on file images by code of its own: the whole
// job (resolution of its pairs, the any-key wait, the pass) as the ordered list of its writes, and
// the pass alone on an image. Never taken from the code under test.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/database_image.h"

namespace toposhift::testing {

struct MoveJobRequest {
  int fromLevel = 1;
  int toLevel = 1;
  std::array<bool, 4> excluded{};  // birth, christening, death, burial
  std::vector<std::pair<std::string, std::string>> pairs;  // from-name, to-name, as typed
};

// The job as a user would run it on these files (a missing data file is created empty by the
// job's open; a missing name file is not, and the database counts as not found). Every data
// file that is there is taken to be writable.
JobPrediction predictMoveJob(const DatabaseImage& before, const MoveJobRequest& request);
// The same job's files alone, with the writes of its pass not kept: for databases of many records.
DatabaseImage movedDatabase(const DatabaseImage& before, const MoveJobRequest& request);

// A resolved pair as the pass uses it: name indices (record number - 1).
struct ModelPair {
  std::uint16_t from;  // looked for at the source level
  std::uint16_t to;    // written at the target level
};

// The pass alone on one file image: records 2 to the last whole one (or record 2 only), each pair
// in turn on each given place, the source level emptied and then the target level written.
Bytes moved(Bytes file, std::size_t length, const std::vector<std::size_t>& places, int fromLevel,
            int toLevel, const std::vector<ModelPair>& pairs, bool secondRecordOnly = false);

}  // namespace toposhift::testing
