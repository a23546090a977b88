/*
 * Builds the inputs and the expected results of the county tests. Name indices are planted in
 * random images, the county model then changes copies of those images using scripted answers, and
 * the outcome is compared byte by byte with the files of the real job.
 */
#include "county/county_fixture.h"

#include <algorithm>

#include "support/paf_fixture.h"

namespace toposhift::county {

namespace fx = toposhift::testing;

namespace {

bool answersYes(const std::string& key) { return key == "Y" || key == "y"; }

fx::CountyPolicy modelPolicy(ConflictPolicy policy) {
  switch (policy) {
    case ConflictPolicy::Bypass:
      break;
    case ConflictPolicy::Overwrite:
      return fx::CountyPolicy::Overwrite;
    case ConflictPolicy::Query:
      return fx::CountyPolicy::Query;
  }
  return fx::CountyPolicy::Bypass;
}

}  // namespace

// Level 2 gives {city, county, state, keep} and level 3 gives {keep, city, county, state}. Other
// levels do not fit: 1 and 4 would index outside the array.
std::array<int, 4> around(int countyLevel, int city, int county, int state) {
  std::array<int, 4> levels = {kKeep, kKeep, kKeep, kKeep};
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
    const std::size_t start = p.file == In::Indiv
                                  ? fx::kIndividualPlaces[static_cast<std::size_t>(p.place)]
                                  : fx::kMarriagePlace;
    for (int level = 1; level <= 4; ++level) {
      const int value = p.levels[static_cast<std::size_t>(level - 1)];
      // Must come before the cast below, which would turn -1 into the word 65535.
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
  const fx::CountyPassRequest pass{request.countyLevel, modelPolicy(request.policy), request.city,
                                   request.state, request.county};
  run.questions = fx::countyPassImages(
      run.indiv, run.marr, pass,
      [&](std::uint16_t) {
        // If the model asks more questions than there are answers, at() throws. Unused answers
        // show in answersUsed, which the caller can compare.
        const std::vector<std::string>& keys = answers.at(run.answersUsed++);
        run.keys.insert(run.keys.end(), keys.begin(), keys.end());
        return answersYes(keys.back());
      },
      lastIndiv, lastMarr);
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
  // Reached when the common part is equal, so one image is the beginning of the other.
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure()
           << "length " << actual.size() << ", expected " << expected.size();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace toposhift::county
