#pragma once
// What a county job must do to a database, worked out on file images by code of its own: the
// whole job (resolution of the City, State and County, giving up, the pass with its questions)
// as the ordered list of its writes, and the pass alone on the two images. Never taken from the
// code under test.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/database_image.h"

namespace toposhift::testing {

enum class CountyPolicy { Bypass, Overwrite, Query };

struct CountyJobRequest {
  std::string city;
  std::string county;
  std::string state;
  int countyLevel = 2;
  CountyPolicy policy = CountyPolicy::Bypass;
  std::vector<bool> answers;  // Query: replace (true) or keep, one per question in order
};

// The job as a user would run it on these files (a missing data file is created empty by the
// job's open; a missing name file is not, and the database counts as not found). Every data
// file that is there is taken to be writable.
JobPrediction predictCountyJob(const DatabaseImage& before, const CountyJobRequest& request);

// The pass alone: the resolved names as indices (record number - 1).
struct CountyPassRequest {
  int countyLevel = 2;
  CountyPolicy policy = CountyPolicy::Bypass;
  std::uint16_t city = 0;
  std::uint16_t state = 0;
  std::uint16_t county = 0;
};

inline constexpr std::size_t kEveryRecord = std::numeric_limits<std::size_t>::max();

// The two images after the pass has settled records 2..lastIndiv and 2..lastMarr (whole records
// only); the records after those are left as they were. Each question, in order, is answered by
// answer(the county index the place holds): true replaces it. Returns how many were asked.
std::size_t countyPassImages(Bytes& indiv, Bytes& marr, const CountyPassRequest& request,
                             const std::function<bool(std::uint16_t existing)>& answer,
                             std::size_t lastIndiv = kEveryRecord,
                             std::size_t lastMarr = kEveryRecord);

}  // namespace toposhift::testing
