#pragma once
// What the records of the three data files have in common: they are numbered from 1, positions
// inside them are 1-based, their 16-bit values are stored low byte first, and the individuals'
// and marriages' records hold places of four name levels each. The layout of each file is in its
// own header: individual_file.h, marriage_file.h and name_file.h; database_layout.h names the
// three together.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pafdb/run_error.h"

namespace toposhift::pafdb {

using RecordNumber = std::int64_t;
using RecordCount = std::int64_t;
using RecordBuffer = std::vector<std::uint8_t>;
// The bytes of one record, wherever they are held: a slot's buffer, or a block read at once.
using RecordBytes = std::span<const std::uint8_t>;

// A position whose 16-bit value would not lie inside the record: 5 at the given step.
[[noreturn]] void refusePosition(Step step);

// The 16-bit value at a 1-based position, low byte first. Here rather than in a source file so
// that the passes, which call these for every place of every record, have them inlined.
inline std::uint16_t getIndex(RecordBytes record, int position, Step step) {
  if (position < 1 || static_cast<std::size_t>(position) + 1 > record.size()) {
    refusePosition(step);
  }
  const auto at = static_cast<std::size_t>(position - 1);
  return static_cast<std::uint16_t>(record[at] | (record[at + 1] << 8));
}

inline void putIndex(std::span<std::uint8_t> record, int position, std::uint16_t value,
                     Step step) {
  if (position < 1 || static_cast<std::size_t>(position) + 1 > record.size()) {
    refusePosition(step);
  }
  const auto at = static_cast<std::size_t>(position - 1);
  record[at] = static_cast<std::uint8_t>(value & 0xFFu);
  record[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// A place: four levels (city, county, state, country, as a user may have it), each the NameIndex
// of a name, 0 for an empty level. Level 1..4 lies at levelOffset(level) from the place's start.
inline constexpr int kPlaceLevelCount = 4;
using PlaceLevels = std::array<std::uint16_t, kPlaceLevelCount>;
constexpr int levelOffset(int level) { return 2 * (level - 1); }

// The four levels of the place that starts at a 1-based position of a record.
inline PlaceLevels placeLevels(RecordBytes record, int start, Step step) {
  PlaceLevels levels{};
  for (int level = 1; level <= kPlaceLevelCount; ++level) {
    levels[static_cast<std::size_t>(level - 1)] =
        getIndex(record, start + levelOffset(level), step);
  }
  return levels;
}

inline void putPlaceLevels(std::span<std::uint8_t> record, int start, const PlaceLevels& levels,
                           Step step) {
  for (int level = 1; level <= kPlaceLevelCount; ++level) {
    putIndex(record, start + levelOffset(level), levels[static_cast<std::size_t>(level - 1)],
             step);
  }
}

}  // namespace toposhift::pafdb
