// The place usage of toposhift-db places over arbitrary INDIV2.DAT, MARR2.DAT and NAME2.DAT
// images, any of them missing. It never throws and leaves no file open; every event place of
// every whole data record is counted once, as an empty place or in exactly one distinct place;
// the places are distinct and in the order of the tree; the uses by level add up to the places;
// and every level value that names no record is counted as a missing name.
//
// Input: a flag byte (bit 0: no MARR2.DAT, bit 1: no NAME2.DAT, bit 2: no INDIV2.DAT, bit 3:
// the files spelled in lower case), the 16-bit lengths of INDIV2.DAT and MARR2.DAT, then the
// three images one after the other (NAME2.DAT takes the rest).

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "companion/place_usage.h"
#include "companion/report_text.h"
#include "testfs/memory_file_system.h"

namespace toposhift::fuzz {
namespace {

using Bytes = testfs::MemoryFileSystem::Bytes;

std::uint64_t keyOf(const companion::PlaceLevels& levels) {
  return std::uint64_t{levels[0]} | (std::uint64_t{levels[1]} << 16) |
         (std::uint64_t{levels[2]} << 32) | (std::uint64_t{levels[3]} << 48);
}

void checkUsage(const companion::PlaceUsage& usage, const Bytes* indiv, const Bytes* marr) {
  // Every event place of every whole data record, counted once.
  const auto records = [](const Bytes* file, std::size_t length) -> std::int64_t {
    if (file == nullptr || file->size() / length < 2) return 0;
    return static_cast<std::int64_t>(file->size() / length) - 1;
  };
  const std::int64_t individuals = records(indiv, 92);
  const std::int64_t marriages = records(marr, 28);
  FUZZ_CHECK(usage.individuals == individuals && usage.marriages == marriages);
  companion::EventCounts held{};
  std::set<std::uint64_t> seen;
  std::int64_t missing = 0;
  std::array<std::int64_t, 4> byLevel{};
  for (std::size_t i = 0; i < usage.places.size(); ++i) {
    const companion::PlaceCount& place = usage.places[i];
    FUZZ_CHECK(keyOf(place.levels) != 0);
    FUZZ_CHECK(seen.insert(keyOf(place.levels)).second);
    FUZZ_CHECK(companion::totalOf(place.events) > 0);
    for (std::size_t e = 0; e < held.size(); ++e) held[e] += place.events[e];
    for (std::size_t level = 0; level < 4; ++level) {
      const std::uint16_t value = place.levels[level];
      if (value == 0) continue;
      byLevel[level] += companion::totalOf(place.events);
      if (!companion::namesRecord(usage, value)) missing += companion::totalOf(place.events);
    }
    if (i == 0) continue;
    // Countries first, then states, counties and cities, by the ranks of the names.
    const companion::PlaceLevels& a = usage.places[i - 1].levels;
    const companion::PlaceLevels& b = place.levels;
    bool before = false;
    for (int level = 3; level >= 0; --level) {
      const auto at = static_cast<std::size_t>(level);
      if (a[at] != b[at]) {
        before = companion::rankOf(usage.order, a[at]) < companion::rankOf(usage.order, b[at]);
        break;
      }
    }
    FUZZ_CHECK(before);
  }
  for (std::size_t e = 0; e < held.size(); ++e) {
    FUZZ_CHECK(held[e] + usage.emptyPlaces[e] == usage.eventPlaces[e]);
    FUZZ_CHECK(usage.eventPlaces[e] == (e < 4 ? individuals : marriages));
  }
  FUZZ_CHECK(missing == usage.missingReferences);
  std::array<std::int64_t, 4> uses{};
  std::uint32_t lastRank = 0;
  for (std::size_t i = 0; i < usage.uses.size(); ++i) {
    const companion::NameUse& use = usage.uses[i];
    FUZZ_CHECK(use.missing == !companion::namesRecord(usage, use.index));
    FUZZ_CHECK(!use.missing || use.total() > 0);
    FUZZ_CHECK(i == 0 || companion::rankOf(usage.order, use.index) > lastRank);
    lastRank = companion::rankOf(usage.order, use.index);
    for (std::size_t level = 0; level < 4; ++level) uses[level] += use.levels[level];
    // Whatever a name holds, what a report shows of it is inert.
    for (const char c : companion::shownText(companion::nameOf(usage, use.index))) {
      FUZZ_CHECK(static_cast<unsigned char>(c) >= 32 && c != 127);
    }
  }
  FUZZ_CHECK(uses == byLevel);
  for (const auto& hints : usage.countyHints) {
    for (const companion::CountyHint& hint : hints) {
      FUZZ_CHECK(hint.city != 0 && hint.state != 0 && hint.withoutCounty > 0);
    }
  }
}

}  // namespace
}  // namespace toposhift::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace toposhift;
  fuzz::ByteReader in{data, size};
  const std::uint8_t flags = in.byte();
  const std::size_t indivLength = in.word();
  const std::size_t marrLength = in.word();
  const fuzz::Bytes indiv = in.bytes(indivLength);
  const fuzz::Bytes marr = in.bytes(marrLength);
  const fuzz::Bytes names = in.rest();

  const bool lower = (flags & 0x08) != 0;
  testfs::MemoryFileSystem fs;
  fs.makeDirectory("PAF");
  if ((flags & 0x04) == 0) fs.setFile(lower ? "PAF/indiv2.dat" : "PAF/INDIV2.DAT", indiv);
  if ((flags & 0x01) == 0) fs.setFile(lower ? "PAF/marr2.dat" : "PAF/MARR2.DAT", marr);
  if ((flags & 0x02) == 0) fs.setFile(lower ? "PAF/name2.dat" : "PAF/NAME2.DAT", names);

  const companion::PlaceUsage usage = companion::gatherPlaceUsage(fs, "PAF\\");
  FUZZ_CHECK(fs.openHandles() == 0);
  if ((flags & 0x04) != 0) {
    FUZZ_CHECK(!usage.problem.empty());
    return 0;
  }
  FUZZ_CHECK(usage.problem.empty());
  fuzz::checkUsage(usage, &indiv, (flags & 0x01) == 0 ? &marr : nullptr);
  return 0;
}
