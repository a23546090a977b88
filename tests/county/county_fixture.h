#pragma once
// The county tests' database: its names, the places planted in random records, and the
// expectations of a pass taken from the tests' own county model (support/county_model.h), fed
// with the keys a test types.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "county/county_request.h"
#include "support/county_model.h"
#include "support/temp_dir.h"

namespace toposhift::county {

using toposhift::testing::Bytes;

// The names of the fixture's name file; name i is record i + 2 and has the name index i + 1.
inline const std::vector<std::string> kFixtureNames = {
    "Springfield", "Illinois", "Sangamon", "Cook", "Hillsborough Cnty", "Ohio", "Peoria"};
inline constexpr std::uint16_t kSpringfield = 1;
inline constexpr std::uint16_t kIllinois = 2;
inline constexpr std::uint16_t kSangamon = 3;
inline constexpr std::uint16_t kCook = 4;
inline constexpr std::uint16_t kHillsborough = 5;  // 17 bytes: its name field holds no NUL
inline constexpr std::uint16_t kOhio = 6;
inline constexpr std::uint16_t kPeoria = 7;

// A level value that keeps the fixture's random bytes.
inline constexpr int kKeep = -1;

enum class In { Indiv, Marr };

// Sets the four levels of one place (0-based place of the record; a marriage has place 0 only).
struct PlacePlant {
  In file;
  std::size_t record;
  int place;
  std::array<int, 4> levels;
};

// The levels of a place with the three words around the given county level and the fourth level
// left random.
std::array<int, 4> around(int countyLevel, int city, int county, int state);

void plant(Bytes& indiv, Bytes& marr, const std::vector<PlacePlant>& plants);

struct ModelRequest {
  int countyLevel = 2;
  ConflictPolicy policy = ConflictPolicy::Bypass;
  std::uint16_t city = 0;
  std::uint16_t state = 0;
  std::uint16_t county = 0;
};

// For each question in order, the keys the user types; the last one answers it.
using Answers = std::vector<std::vector<std::string>>;

using toposhift::testing::kEveryRecord;

struct ModelRun {
  Bytes indiv;
  Bytes marr;
  std::vector<std::string> keys;  // every key typed, in order
  std::size_t questions = 0;
  std::size_t answersUsed = 0;
};

// The two files after the job has settled records 2..lastIndiv and 2..lastMarr (whole records
// only), as the county model has it; the records after those are left as they were.
ModelRun expectedRun(const Bytes& indiv, const Bytes& marr, const ModelRequest& request,
                     const Answers& answers, std::size_t lastIndiv = kEveryRecord,
                     std::size_t lastMarr = kEveryRecord);

// Equal images, or the record and position of the first difference.
::testing::AssertionResult sameBytes(const Bytes& actual, const Bytes& expected,
                                     std::size_t recordLength);

}  // namespace toposhift::county
