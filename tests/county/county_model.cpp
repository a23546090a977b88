/*
 * Computes what tests should expect by replaying the county rules on copies of two byte images.
 * plant first writes chosen level words into the random images, expectedRun then settles the
 * individuals before the marriages, and sameBytes compares the outcome with a stored file. Both
 * settling steps share one ModelRun, so answers used up by the individuals are gone when the
 * marriages ask. Records count from 1 and settling starts at record 2.
 */
#include "county/county_model.h"

#include <algorithm>

#include "support/paf_fixture.h"

namespace toposhift::county {

namespace fx = toposhift::testing;

namespace {

constexpr std::size_t kIndivPlaces[] = {16, 28, 40, 52};
constexpr std::size_t kMarrPlaces[] = {11};

bool answersYes(const std::string& key) { return key == "Y" || key == "y"; }

template <std::size_t N>
void settleFile(Bytes& file, std::size_t length, const std::size_t (&starts)[N],
                const ModelRequest& request, const Answers& answers, std::size_t last,
                ModelRun& run) {
  const std::size_t whole = std::min(file.size() / length, last);
  for (std::size_t r = 2; r <= whole; ++r) {
    for (std::size_t start : starts) {
      // City, county and state are three adjacent 2-byte words, and p is the city's. For start 28,
      // county level 2 puts them at 28, 30 and 32; level 3 puts them at 30, 32 and 34.
      const std::size_t p = start + 2 * static_cast<std::size_t>(request.countyLevel - 2);
      if (fx::wordAt(file, length, r, p) != request.city ||
          fx::wordAt(file, length, r, p + 4) != request.state) {
        continue;
      }
      const std::uint16_t held = fx::wordAt(file, length, r, p + 2);
      // Zero counts as no county and is filled under every policy without a question. A word
      // already equal to the requested county is neither written nor asked about.
      bool insert = held == 0;
      if (held != 0 && held != request.county) {
        if (request.policy == ConflictPolicy::Overwrite) insert = true;
        if (request.policy == ConflictPolicy::Query) {
          // at throws when too few answers are given, and back needs at least one key per answer.
          // The last key alone decides.
          const std::vector<std::string>& keys = answers.at(run.answersUsed++);
          run.keys.insert(run.keys.end(), keys.begin(), keys.end());
          ++run.questions;
          insert = answersYes(keys.back());
        }
      }
      if (insert) fx::setWordAt(file, length, r, p + 2, request.county);
    }
  }
}

}  // namespace

std::array<int, 4> around(int countyLevel, int city, int county, int state) {
  std::array<int, 4> levels = {kKeep, kKeep, kKeep, kKeep};
  // countyLevel must be 2 or 3, so that both neighbours stay within index 0 to 3. Level 3 gives
  // {kKeep, city, county, state}.
  const auto at = static_cast<std::size_t>(countyLevel - 1);
  levels[at - 1] = city;
  levels[at] = county;
  levels[at + 1] = state;
  return levels;
}

void plant(Bytes& indiv, Bytes& marr, const std::vector<PlacePlant>& plants) {
  for (const PlacePlant& p : plants) {
    Bytes& file = p.file == In::Indiv ? indiv : marr;
    const std::size_t length = p.file == In::Indiv ? fx::kIndivLength : fx::kMarrLength;
    const std::size_t start =
        p.file == In::Indiv ? kIndivPlaces[static_cast<std::size_t>(p.place)] : kMarrPlaces[0];
    for (int level = 1; level <= 4; ++level) {
      const int value = p.levels[static_cast<std::size_t>(level - 1)];
      if (value == kKeep) continue;
      fx::setLevelAt(file, length, p.record, start, level, static_cast<std::uint16_t>(value));
    }
  }
}

ModelRun expectedRun(const Bytes& indiv, const Bytes& marr, const ModelRequest& request,
                     const Answers& answers, std::size_t lastIndiv, std::size_t lastMarr) {
  ModelRun run;
  run.indiv = indiv;
  run.marr = marr;
  settleFile(run.indiv, fx::kIndivLength, kIndivPlaces, request, answers, lastIndiv, run);
  settleFile(run.marr, fx::kMarrLength, kMarrPlaces, request, answers, lastMarr, run);
  return run;
}

::testing::AssertionResult sameBytes(const Bytes& actual, const Bytes& expected,
                                     std::size_t recordLength) {
  const std::size_t common = std::min(actual.size(), expected.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (actual[i] == expected[i]) continue;
    return ::testing::AssertionFailure()
           << "record " << i / recordLength + 1 << " position " << i % recordLength + 1
           << " holds " << int{actual[i]} << ", expected " << int{expected[i]};
  }
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure()
           << "length " << actual.size() << ", expected " << expected.size();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace toposhift::county
