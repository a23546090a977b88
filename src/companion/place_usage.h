#pragma once
// Where every name of a database is used: the distinct places of the five events with their
// counts, every name with its uses at each level, and what the two jobs could be given to do.
// The data files are read once, in blocks; what is kept grows with the number of distinct places
// and names, never with the number of records.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "companion/database_files.h"
#include "pafdb/file_system.h"

namespace toposhift::companion {

using EventCounts = std::array<std::int64_t, companion::kPlaceEventCount>;
using LevelCounts = std::array<std::int64_t, 4>;

std::int64_t totalOf(const EventCounts& counts);

// One distinct place: the four levels taken together, and how many event places hold it.
struct PlaceCount {
  PlaceLevels levels{};
  EventCounts events{};
};

// One value that place levels hold: a name of the name file, or a value that names no record.
struct NameUse {
  std::uint16_t index = 0;  // the value the levels hold: the name's record number - 1
  bool missing = false;     // no record of the name file holds it
  LevelCounts levels{};     // event places holding it at levels 1 to 4
  std::int64_t total() const { return levels[0] + levels[1] + levels[2] + levels[3]; }
  int levelsUsed() const;
};

// Places whose county level is empty between a city and a state that name records of the name
// file: what a county job with this City and State at this level would fill in.
struct CountyHint {
  int countyLevel = 2;  // the city stands at countyLevel - 1, the state at countyLevel + 1
  std::uint16_t city = 0;
  std::uint16_t state = 0;
  std::int64_t withoutCounty = 0;  // event places with the county level empty
  // The counties that other places with this city and state hold, most used first.
  std::vector<std::pair<std::uint16_t, std::int64_t>> counties;
};

// Level values (0 to 65535) in the order the name tree sorts names: an empty level first, then
// the names by their folded key (equal keys by index), then the values that name no record, by
// value. Only the names are ranked one by one; the values past them follow by their value.
struct LevelOrder {
  std::vector<std::uint32_t> named;  // the rank of each value below named.size()
};
// names holds the texts by index, as PlaceUsage::names does.
LevelOrder levelOrder(const std::vector<std::string>& names);
inline std::uint32_t rankOf(const LevelOrder& order, std::uint16_t value) {
  return value < order.named.size() ? order.named[value]
                                    : static_cast<std::uint32_t>(order.named.size()) + value;
}

struct PlaceUsage {
  DatabaseView view;               // closed once the usage is gathered
  std::string problem;             // the database could not be read ("" when it was)
  std::vector<std::string> notes;  // damage found on the way, worded for a person
  pafdb::RecordCount individuals = 0;
  pafdb::RecordCount marriages = 0;
  std::vector<std::string> names;  // stored name texts by index; index 0 and beyond: none
  EventCounts eventPlaces{};       // event places examined
  EventCounts emptyPlaces{};       // event places with all four levels empty
  // Distinct places that hold anything, countries first, sorted level by level (4, 3, 2, 1) as
  // the name tree sorts names: an empty level first, a value naming no record last.
  std::vector<PlaceCount> places;
  // Every name of the name file, then every value naming no record, sorted the same way.
  std::vector<NameUse> uses;
  std::array<std::vector<CountyHint>, 2> countyHints;  // county at level 2, at level 3
  std::int64_t missingReferences = 0;  // place levels naming no record of the name file
  LevelOrder order;                    // the order of the names
};

// Gathers the usage of the database in the directory, reading only. Never throws for anything
// found in the files.
PlaceUsage gatherPlaceUsage(pafdb::FileSystem& fs, const std::string& directory);

// Whether a level value names a record of the name file.
bool namesRecord(const PlaceUsage& usage, std::uint16_t index);
// The stored text of the name a level value holds ("" for an empty level or a missing name).
const std::string& nameOf(const PlaceUsage& usage, std::uint16_t index);

}  // namespace toposhift::companion
