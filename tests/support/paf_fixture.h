#pragma once
// Builds PAF files for tests with code of its own, independent of the system's tree and record
// code, so that expectations never come from the code under test.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/paf_layout.h"
#include "support/temp_dir.h"

namespace toposhift::testing {

// A name file: a header record ('N', then the count's digits from position 2, then zeros) and
// one node per name in the given order, each linked into a binary search tree by the folded,
// case-blind key. Name i (0-based) is record i + 2 and has the name index i + 1.
Bytes nameFile(const std::vector<std::string>& names);
// The name index (record number - 1) of a name in a file built by nameFile, by exact text.
std::uint16_t nameIndexOf(const std::vector<std::string>& names, const std::string& name);

// A data file of count records of the given length holding pseudo-random bytes throughout,
// record 1 included.
Bytes dataFile(std::size_t recordLength, std::size_t count, std::uint32_t seed);

// The 16-bit value at a 1-based position of record n (1-based) of a file image.
std::uint16_t wordAt(const Bytes& file, std::size_t recordLength, std::size_t n, std::size_t position);
void setWordAt(Bytes& file, std::size_t recordLength, std::size_t n, std::size_t position,
               std::uint16_t value);
// Level (1..4) of the place starting at placeStart in record n.
std::uint16_t levelAt(const Bytes& file, std::size_t recordLength, std::size_t n,
                      std::size_t placeStart, int level);
void setLevelAt(Bytes& file, std::size_t recordLength, std::size_t n, std::size_t placeStart,
                int level, std::uint16_t value);
// All four levels of that place, level 1 first.
void setPlace(Bytes& file, std::size_t recordLength, std::size_t n, std::size_t placeStart,
              const std::array<std::uint16_t, 4>& levels);

// Writes INDIV2.DAT, MARR2.DAT and NAME2.DAT into the directory.
void writeDatabase(const TempDir& dir, const Bytes& indiv, const Bytes& marr, const Bytes& names);

}  // namespace toposhift::testing
