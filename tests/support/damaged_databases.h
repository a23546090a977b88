#pragma once
// The damaged and unusual databases every part of the system must come through: cycles, broken
// and out-of-range links, partial records, missing and empty files, names with control bytes
// and bytes above 127, place words far past the name file. Each case damages the standard
// database, whose places hold the names where the two jobs of the table act, and says what each
// job must end on.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/job_model.h"

namespace toposhift::testing {

// The name file's names by role: the City and first from-name, the State and second from-name,
// the existing county of a question, and the second pair's to-name. Name i is record i + 2 and
// has the name index i + 1.
inline const std::vector<std::string> kStandardNames = {"Marion", "Dayton", "Toledo",
                                                        "Ohio",   "Butler", "Wood"};
inline constexpr std::size_t kCityName = 1;
inline constexpr std::size_t kStateName = 3;
inline constexpr std::size_t kOtherCountyName = 4;
inline constexpr std::size_t kWoodName = 5;
inline constexpr std::uint16_t kCity = 2;
inline constexpr std::uint16_t kState = 4;
inline constexpr std::uint16_t kOtherCounty = 5;
inline constexpr std::uint16_t kWood = 6;

// Records of the standard names file, for damage by hand.
inline constexpr std::size_t kCityRecord = 3;
inline constexpr std::size_t kStateRecord = 5;

struct DamageCase {
  std::string name;
  std::vector<std::string> names = kStandardNames;  // as stored
  std::vector<std::string> typed{};                 // as typed by role; empty: as stored
  std::string firstToName = "Dayton City";  // missing: appended below the City's node
  std::string secondToName{};               // empty: the Wood name
  std::string countyName = "Montgomery";    // missing: appended below the State's node
  std::function<void(DatabaseImage&)> damage = [](DatabaseImage&) {};
  bool removeIndividualsBetweenJobs = false;
  // What the table says each job must end on, and a line it must show ("" for none).
  JobEnd moveEnd = JobEnd::EndOfJob;
  std::string moveLine{};
  JobEnd countyEnd = JobEnd::EndOfJob;
  std::string countyLine{};
};

inline void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

// Places that hold the names where both jobs act, in otherwise random records.
DatabaseImage standardDatabase(const std::vector<std::string>& names);

// The table, each case with its damage applied to the standard database by `damage`.
std::vector<DamageCase> damageCases();

}  // namespace toposhift::testing
