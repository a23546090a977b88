/*
 * Turns the data files of a database into one PlaceUsage, reading the individual and marriage
 * records once. The event places of the records are packed into 64-bit keys and counted in a hash
 * table, so the later steps work on distinct places instead of records. Those steps build on one
 * another: the name texts give the level order, the order sorts the places, and the places feed
 * the uses of each name and the county hints. A failure to read ends the gathering early with
 * `problem` set, while damage that can be read past becomes a note.
 */
#include "companion/place_usage.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "companion/report_text.h"
#include "pafdb/marriage_file.h"
#include "pafdb/name_file.h"
#include "pafdb/name_tree.h"
#include "pafdb/records.h"

namespace toposhift::companion {
namespace {

constexpr std::size_t kLevelValues = 65536;

// Level 1 goes into the lowest 16 bits and level 4 into the highest: the levels 1, 2, 0, 0 give 1
// + 2 * 65536 = 131073. The key is 0 exactly when all four levels are empty.
std::uint64_t packed(const PlaceLevels& levels) {
  return std::uint64_t{levels[0]} | (std::uint64_t{levels[1]} << 16) |
         (std::uint64_t{levels[2]} << 32) | (std::uint64_t{levels[3]} << 48);
}

// The inverse of packed: after the shift, each cast keeps the low 16 bits and so drops the levels
// above the wanted one.
PlaceLevels unpacked(std::uint64_t key) {
  return {static_cast<std::uint16_t>(key), static_cast<std::uint16_t>(key >> 16),
          static_cast<std::uint16_t>(key >> 32), static_cast<std::uint16_t>(key >> 48)};
}

// The event counts of each distinct place, by its packed levels: an open-addressing table, as a
// pass over a million records makes five million lookups. Key 0 (no place) is never stored.
struct PlaceTable {
  // counts[i] belongs to keys[i], and a zero key marks a free slot. The length must stay a power
  // of two, because slotOf wraps around with a bit mask.
  std::vector<std::uint64_t> keys = std::vector<std::uint64_t>(1024, 0);
  std::vector<EventCounts> counts = std::vector<EventCounts>(1024);
  std::size_t used = 0;

  // Finds the slot that holds the key or, for a new key, the free slot where it belongs. The
  // search steps forward from the hashed position, wrapping from the last slot to the first, and
  // ends because at least half of the slots are free.
  std::size_t slotOf(std::uint64_t key) const {
    const std::size_t mask = keys.size() - 1;
    std::size_t at = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 20) & mask;
    while (keys[at] != 0 && keys[at] != key) at = (at + 1) & mask;
    return at;
  }

  void grow() {
    std::vector<std::uint64_t> oldKeys(keys.size() * 2, 0);
    std::vector<EventCounts> oldCounts(counts.size() * 2);
    // After the swaps the members are the larger, empty arrays, so slotOf probes the new table
    // while the old entries are read from the locals. Each key needs a new search, as the wider
    // mask can move it.
    oldKeys.swap(keys);
    oldCounts.swap(counts);
    for (std::size_t i = 0; i < oldKeys.size(); ++i) {
      if (oldKeys[i] == 0) continue;
      const std::size_t at = slotOf(oldKeys[i]);
      keys[at] = oldKeys[i];
      counts[at] = oldCounts[i];
    }
  }

  // Returns the counts of a key, adding it with zero counts when it is new. The reference holds
  // only until the next new key, which may grow the table. The caller must keep key 0 out: it
  // would match a free slot and be counted there without being stored.
  EventCounts& operator[](std::uint64_t key) {
    std::size_t at = slotOf(key);
    if (keys[at] == key) return counts[at];
    // With 1024 slots the 512th key still fits (2 * 512 = 1024) and the 513th doubles the table.
    // Growing moves the entries, so the slot found above is no longer right.
    if (2 * (used + 1) > keys.size()) {
      grow();
      at = slotOf(key);
    }
    keys[at] = key;
    ++used;
    return counts[at];
  }
};


// Countries first, then states, counties and cities, each level as the name tree sorts.
bool placeBefore(const LevelOrder& order, const PlaceLevels& a, const PlaceLevels& b) {
  for (int level = 3; level >= 0; --level) {
    const auto at = static_cast<std::size_t>(level);
    if (a[at] != b[at]) return rankOf(order, a[at]) < rankOf(order, b[at]);
  }
  // Equal places must compare false, as std::sort needs a strict ordering.
  return false;
}

void noteFileShape(PlaceUsage& usage, const FileView& file) {
  if (file.trailingBytes != 0) {
    usage.notes.push_back(std::string(fileNameOf(file.file)) + " ends in a partial record (" +
                          countText(file.trailingBytes, "byte", "bytes") +
                          " after its last whole record), " +
                          (file.file == DatabaseFile::Names ? "so no job can add a name to it"
                                                            : "which no job visits"));
  }
}

// Needs usage.names, usage.order and usage.places to be complete. Each place is looked at twice,
// once for each level a county can stand at. The fourth level plays no part, so places that differ
// only there share a hint.
void addCountyHints(PlaceUsage& usage) {
  for (int countyLevel = 2; countyLevel <= 3; ++countyLevel) {
    // For a county at level 2 the array indexes are city 0, county 1 and state 2; for level 3 they
    // are 1, 2 and 3.
    const auto cityAt = static_cast<std::size_t>(countyLevel - 2);
    const auto countyAt = cityAt + 1;
    const auto stateAt = cityAt + 2;
    struct Group {
      std::int64_t withoutCounty = 0;
      std::map<std::uint16_t, std::int64_t> counties;
    };
    std::map<std::pair<std::uint16_t, std::uint16_t>, Group> groups;
    for (const PlaceCount& place : usage.places) {
      const std::uint16_t city = place.levels[cityAt];
      const std::uint16_t state = place.levels[stateAt];
      // A county job names its City and State: only names of the file can be typed.
      if (!namesRecord(usage, city) || !namesRecord(usage, state)) continue;
      Group& group = groups[{city, state}];
      const std::uint16_t county = place.levels[countyAt];
      if (county == 0) {
        group.withoutCounty += totalOf(place.events);
      } else {
        group.counties[county] += totalOf(place.events);
      }
    }
    std::vector<CountyHint>& hints = usage.countyHints[static_cast<std::size_t>(countyLevel - 2)];
    for (auto& [key, group] : groups) {
      if (group.withoutCounty == 0) continue;
      CountyHint hint;
      hint.countyLevel = countyLevel;
      hint.city = key.first;
      hint.state = key.second;
      hint.withoutCounty = group.withoutCounty;
      hint.counties.assign(group.counties.begin(), group.counties.end());
      std::stable_sort(hint.counties.begin(), hint.counties.end(),
                       [&](const auto& a, const auto& b) {
                         // Counties used equally often follow in name order: the counts 4, 9, 4
                         // give the 9 first, then the two 4s by rank.
                         if (a.second != b.second) return a.second > b.second;
                         return rankOf(usage.order, a.first) < rankOf(usage.order, b.first);
                       });
      hints.push_back(std::move(hint));
    }
    // By state, then by city, as the place tree lists them.
    std::sort(hints.begin(), hints.end(), [&](const CountyHint& a, const CountyHint& b) {
      if (a.state != b.state) return rankOf(usage.order, a.state) < rankOf(usage.order, b.state);
      return rankOf(usage.order, a.city) < rankOf(usage.order, b.city);
    });
  }
}

}  // namespace

// The 64-bit start value sets the type of the sum; a plain 0 would add up in int.
std::int64_t totalOf(const EventCounts& counts) {
  return std::accumulate(counts.begin(), counts.end(), std::int64_t{0});
}

int NameUse::levelsUsed() const {
  return static_cast<int>(
      std::count_if(levels.begin(), levels.end(), [](std::int64_t count) { return count > 0; }));
}

// Index 0 is the empty level and never a name. Without a name file `names` is empty, and every
// value fails the test.
bool namesRecord(const PlaceUsage& usage, std::uint16_t index) {
  return index >= 1 && index < usage.names.size();
}

// Hands out a reference, so the empty text must outlive the call and is therefore static.
const std::string& nameOf(const PlaceUsage& usage, std::uint16_t index) {
  static const std::string kNone;
  return namesRecord(usage, index) ? usage.names[index] : kNone;
}

// Sorts the indexes, then turns the sorted list into a rank for each index. If names 1 and 2 are
// "Utah" and "Idaho", the sorted indexes are 2, 1 and the ranks of 0, 1, 2 are 0, 2, 1. A value 5
// that names no record then gets 3 + 5 = 8 from rankOf, after every name.
LevelOrder levelOrder(const std::vector<std::string>& names) {
  // At least 1, so that the empty level has a rank even without names, and at most 65536, so that
  // each index fits into 16 bits.
  const std::size_t named = std::max<std::size_t>(std::min(names.size(), kLevelValues), 1);
  std::vector<std::uint16_t> sorted;
  sorted.reserve(named);
  std::vector<pafdb::NameKey> keys(named);
  for (std::size_t index = 1; index < named; ++index) {
    keys[index] = pafdb::foldName(names[index]);
    sorted.push_back(static_cast<std::uint16_t>(index));
  }
  std::stable_sort(sorted.begin(), sorted.end(), [&](std::uint16_t a, std::uint16_t b) {
    return pafdb::compareKeys(keys[a], keys[b]) == pafdb::KeyOrder::Below;
  });
  LevelOrder order;
  order.named.resize(named);
  std::uint32_t next = 0;
  order.named[0] = next++;
  for (const std::uint16_t index : sorted) order.named[index] = next++;
  return order;
}

PlaceUsage gatherPlaceUsage(pafdb::FileSystem& fs, const std::string& directory) {
  PlaceUsage usage;
  usage.view = openDatabaseView(fs, directory);
  DatabaseView& view = usage.view;
  // Every return goes through here, so the view is closed before the usage is copied out to the
  // caller.
  const auto finish = [&]() -> PlaceUsage& {
    closeDatabaseView(fs, view);
    return usage;
  };
  if (!view.problem.empty()) {
    usage.problem = view.problem;
    return finish();
  }
  const bool any = std::any_of(view.files.begin(), view.files.end(),
                               [](const FileView& file) { return file.present; });
  if (!any) {
    usage.problem = noDataFilesText();
    return finish();
  }
  for (const FileView& file : view.files) {
    if (file.present && !file.problem.empty()) {
      usage.problem = std::string(fileNameOf(file.file)) + " cannot be read: " + file.problem;
      return finish();
    }
  }
  if (!view.file(DatabaseFile::Individuals).present) {
    usage.problem = noIndividualsText();
    return finish();
  }

  const FileView& nameFile = view.file(DatabaseFile::Names);
  if (nameFile.present) {
    std::vector<std::uint8_t> bytes;
    const std::string why = readWholeFile(fs, nameFile, bytes);
    if (!why.empty()) {
      usage.problem = std::string(pafdb::kNameFileName) + " cannot be read: " + why;
      return finish();
    }
    usage.names = nameTexts(bytes);
    if (nameFile.records == 0) {
      usage.notes.push_back(std::string(pafdb::kNameFileName) +
                            " holds no whole record, not even its header: no job can run, and no "
                            "level names a record");
    }
    noteFileShape(usage, nameFile);
    if (usage.names.size() > kLevelValues) {
      usage.notes.push_back(countText(static_cast<std::int64_t>(usage.names.size() - kLevelValues),
                                   "name record lies", "name records lie") +
                            " beyond the last one a place level can name (name 65535)");
    }
  } else {
    usage.notes.push_back(std::string(pafdb::kNameFileName) +
                          " is missing: no job can run, and no level names a record");
  }
  if (!view.file(DatabaseFile::Marriages).present) {
    usage.notes.push_back(std::string(pafdb::kMarriageFileName) +
                          " is missing: a job would create it empty");
  }
  // Must follow the reading of the names and precede the sorts below, which rank through it.
  usage.order = levelOrder(usage.names);

  // One table serves both files: a place found in a birth and in a marriage is one entry with
  // counts under two events.
  PlaceTable distinct;
  for (const DatabaseFile which : {DatabaseFile::Individuals, DatabaseFile::Marriages}) {
    const FileView& file = view.file(which);
    if (!file.present) continue;
    noteFileShape(usage, file);
    struct Place {
      std::size_t event;
      int start;
    };
    std::vector<Place> places;
    for (const PlaceEvent event : eventsOf(which)) {
      places.push_back({static_cast<std::size_t>(event), placeStartOf(event)});
    }
    // Reading starts at record 2, and the totals below leave out record 1 likewise.
    const std::string why =
        forEachRecord(fs, file, 2, file.records, [&](pafdb::RecordBytes record, auto) {
          for (const Place& place : places) {
            const std::size_t e = place.event;
            ++usage.eventPlaces[e];
            const std::uint64_t key = packed(placeAt(record, place.start));
            if (key == 0) {
              // The zero key is counted apart, as the table uses it to mark a free slot.
              ++usage.emptyPlaces[e];
            } else {
              ++distinct[key][e];
            }
          }
        });
    if (!why.empty()) {
      usage.problem = std::string(fileNameOf(which)) + " cannot be read: " + why;
      return finish();
    }
    (which == DatabaseFile::Individuals ? usage.individuals : usage.marriages) =
        std::max<pafdb::RecordCount>(file.records - 1, 0);
  }

  usage.places.reserve(distinct.used);
  for (std::size_t i = 0; i < distinct.keys.size(); ++i) {
    if (distinct.keys[i] != 0) {
      usage.places.push_back({unpacked(distinct.keys[i]), distinct.counts[i]});
    }
  }
  // The table yields its places in hash order. Sorting brings equal countries together, then equal
  // states and counties within them, which the report's tree relies on.
  std::sort(usage.places.begin(), usage.places.end(),
            [&](const PlaceCount& a, const PlaceCount& b) {
              return placeBefore(usage.order, a.levels, b.levels);
            });

  // Turns counts by place into counts by name. A place 7, 7, 0, 0 held 3 times adds 3 to name 7 at
  // level 1 and 3 at level 2, so the total of that name is 6.
  std::unordered_map<std::uint16_t, LevelCounts> byValue;
  for (const PlaceCount& place : usage.places) {
    const std::int64_t total = totalOf(place.events);
    for (std::size_t level = 0; level < 4; ++level) {
      const std::uint16_t value = place.levels[level];
      if (value == 0) continue;
      byValue[value][level] += total;
      // Counts levels, not places: a place with two such levels that is held 4 times adds 8.
      if (!namesRecord(usage, value)) usage.missingReferences += total;
    }
  }
  // Every name of the file, used or not, then the values that name no record.
  const std::size_t named = std::min(usage.names.size(), kLevelValues);
  for (std::size_t value = 1; value < named; ++value) {
    const auto index = static_cast<std::uint16_t>(value);
    const auto found = byValue.find(index);
    usage.uses.push_back(
        NameUse{index, false, found == byValue.end() ? LevelCounts{} : found->second});
  }
  // The map has no fixed order, but the sort below settles it, as no two values share a rank.
  for (const auto& [index, levels] : byValue) {
    if (!namesRecord(usage, index)) usage.uses.push_back(NameUse{index, true, levels});
  }
  std::sort(usage.uses.begin(), usage.uses.end(), [&](const NameUse& a, const NameUse& b) {
    return rankOf(usage.order, a.index) < rankOf(usage.order, b.index);
  });
  if (usage.missingReferences > 0) {
    usage.notes.push_back(
        countText(usage.missingReferences, "place level names", "place levels name") +
        " no record of " + std::string(pafdb::kNameFileName) +
        "; each is shown as \"(missing name k)\"");
  }
  addCountyHints(usage);
  return finish();
}

}  // namespace toposhift::companion
