/*
 * Builds the images of individual and marriage records that the move tests feed to the pass. Both
 * builders start from generated records, spread a palette of name indexes over the places, put
 * from-names in the words around them, and only then write fixed levels into record 2, so the
 * later steps overwrite the earlier ones. Records, byte positions and levels count from 1.
 */
#include "move/move_fixture.h"

#include <algorithm>

namespace toposhift::move::fixture {

using toposhift::testing::levelAt;
using toposhift::testing::setLevelAt;
using toposhift::testing::setWordAt;

Levels levelsOf(const Bytes& file, std::size_t length, std::size_t n, std::size_t place) {
  Levels levels{};
  for (int level = 1; level <= 4; ++level) {
    levels[level - 1] = levelAt(file, length, n, place, level);
  }
  return levels;
}

void setLevels(Bytes& file, std::size_t length, std::size_t n, std::size_t place,
               const Levels& levels) {
  for (int level = 1; level <= 4; ++level) setLevelAt(file, length, n, place, level, levels[level - 1]);
}

namespace {

// Spreads the palette over every level of every place so that each name stands at each level
// of each place in some record.
void fillPlaces(Bytes& file, std::size_t length, const std::vector<std::size_t>& places,
                const std::vector<std::uint16_t>& palette) {
  const std::size_t count = file.size() / length;
  for (std::size_t n = 1; n <= count; ++n) {
    for (std::size_t k = 0; k < places.size(); ++k) {
      for (int level = 1; level <= 4; ++level) {
        // The record number moves the pick by one, so palette.size() records in a row show each
        // entry at a given level. With the default seven entries, record 1, first place, level 1
        // gives (1 + 0 + 3) % 7 = 4, which is kSmith.
        const std::size_t pick = (n + 2 * k + 3 * static_cast<std::size_t>(level)) % palette.size();
        setLevelAt(file, length, n, places[k], level, palette[pick]);
      }
    }
  }
}

// The from-names also stand in the bytes around the places, where nothing may be changed.
void fillAround(Bytes& file, std::size_t length, const std::vector<std::size_t>& positions) {
  const std::size_t count = file.size() / length;
  for (std::size_t n = 1; n <= count; ++n) {
    for (std::size_t position : positions) {
      setWordAt(file, length, n, position, (n + position) % 2 == 0 ? kClark : kSmith);
    }
  }
}

}  // namespace

Bytes individuals(std::size_t count, std::uint32_t seed, const std::vector<std::uint16_t>& palette) {
  Bytes file = toposhift::testing::dataFile(kIndiv, count, seed);
  fillPlaces(file, kIndiv, kEventPlaces, palette);
  fillAround(file, kIndiv, {2, 6, 10, 14, 24, 26, 36, 38, 48, 50, 60, 62, 64, 66, 90});
  // Callers also ask for images of no record or of the header alone, which have no record 2 to
  // write to.
  if (count >= 2) {
    setLevels(file, kIndiv, 2, kBirth, {kSmith, kClark, kJones, 0});
    setLevels(file, kIndiv, 2, kChristening, {kClark, kSmith, kClark, kClark});
    setLevels(file, kIndiv, 2, kDeath, {0, kClark, kClarke, kSmith});
    setLevels(file, kIndiv, 2, kBurial, {kClark, kClark, kClark, kClark});
  }
  return file;
}

Bytes marriages(std::size_t count, std::uint32_t seed, const std::vector<std::uint16_t>& palette) {
  Bytes file = toposhift::testing::dataFile(kMarr, count, seed);
  fillPlaces(file, kMarr, {kMarriage}, palette);
  fillAround(file, kMarr, {1, 3, 5, 7, 9, 19, 21, 23, 25, 27});
  if (count >= 2) setLevels(file, kMarr, 2, kMarriage, {kSmith, kClark, kClarke, 0});
  return file;
}

}  // namespace toposhift::move::fixture
