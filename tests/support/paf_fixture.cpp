/*
 * Builds name files and random data files as byte images, and reads or sets 16-bit words in them
 * by 1-based record and position. The name file is built by inserting each name into the tree
 * already present in the image, so the order of the names decides its shape. Level access goes
 * through the word functions, which keep the low byte first.
 */
#include "support/paf_fixture.h"

#include <stdexcept>

#include "support/name_oracle.h"

namespace toposhift::testing {

Bytes nameFile(const std::vector<std::string>& names) {
  // One record more than there are names, for the header: 3 names take 4 * 21 = 84 bytes. The zero
  // fill also makes every link start out empty.
  Bytes file((names.size() + 1) * kNameLength, 0);
  file[0] = 'N';
  std::string digits = std::to_string(names.size());
  for (std::size_t i = 0; i < digits.size(); ++i) file[1 + i] = static_cast<std::uint8_t>(digits[i]);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].size() > kNameFieldBytes) throw std::invalid_argument("name longer than 17 bytes");
    std::size_t record = i + 2;
    std::size_t base = (record - 1) * kNameLength;
    for (std::size_t k = 0; k < names[i].size(); ++k) {
      file[base + kNameFieldStart + k] = static_cast<std::uint8_t>(names[i][k]);
    }
    // The first name, in record 2, is the root and needs no link from a parent.
    if (i == 0) continue;
    std::size_t current = 2;
    std::string key = folded(names[i]);
    while (true) {
      std::size_t cb = (current - 1) * kNameLength;
      int order = compareKeys(key, folded(storedTextAt(file, current)));
      // Equality is judged on folded keys, so "Ogden" and "OGDEN" count as duplicates.
      if (order == 0) throw std::invalid_argument("duplicate name " + names[i]);
      // Link positions are 1-based; less 1 they give offset 0 for the left link and 19 for the
      // right.
      std::size_t linkAt = cb + (order < 0 ? kLeftLinkPosition : kRightLinkPosition) - 1;
      std::size_t link = file[linkAt] | (file[linkAt + 1] << 8);
      if (link == 0) {
        auto index = static_cast<std::uint16_t>(record - 1);
        file[linkAt] = static_cast<std::uint8_t>(index & 0xFF);
        file[linkAt + 1] = static_cast<std::uint8_t>(index >> 8);
        break;
      }
      // A link holds a name index, which is one less than the record number: link 4 leads to
      // record 5.
      current = link + 1;
    }
  }
  return file;
}

std::uint16_t nameIndexOf(const std::vector<std::string>& names, const std::string& name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<std::uint16_t>(i + 1);
  }
  throw std::invalid_argument("no such fixture name " + name);
}

Bytes dataFile(std::size_t recordLength, std::size_t count, std::uint32_t seed) {
  return randomBytes(recordLength * count, seed);
}

std::uint16_t wordAt(const Bytes& file, std::size_t recordLength, std::size_t n, std::size_t position) {
  // With length 92, record 2 and position 16 this is 92 + 15 = 107. The checked access below
  // throws when the word lies outside the image.
  std::size_t at = (n - 1) * recordLength + position - 1;
  return static_cast<std::uint16_t>(file.at(at) | (file.at(at + 1) << 8));
}

void setWordAt(Bytes& file, std::size_t recordLength, std::size_t n, std::size_t position,
               std::uint16_t value) {
  std::size_t at = (n - 1) * recordLength + position - 1;
  file.at(at) = static_cast<std::uint8_t>(value & 0xFF);
  file.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t levelAt(const Bytes& file, std::size_t recordLength, std::size_t n,
                      std::size_t placeStart, int level) {
  return wordAt(file, recordLength, n, placeStart + 2 * static_cast<std::size_t>(level - 1));
}

void setLevelAt(Bytes& file, std::size_t recordLength, std::size_t n, std::size_t placeStart,
                int level, std::uint16_t value) {
  setWordAt(file, recordLength, n, placeStart + 2 * static_cast<std::size_t>(level - 1), value);
}

void writeDatabase(const TempDir& dir, const Bytes& indiv, const Bytes& marr, const Bytes& names) {
  writeFile(dir.file("INDIV2.DAT"), indiv);
  writeFile(dir.file("MARR2.DAT"), marr);
  writeFile(dir.file("NAME2.DAT"), names);
}

void setPlace(Bytes& file, std::size_t recordLength, std::size_t n, std::size_t placeStart,
              const std::array<std::uint16_t, 4>& levels) {
  for (int level = 1; level <= 4; ++level) {
    setLevelAt(file, recordLength, n, placeStart, level,
               levels[static_cast<std::size_t>(level - 1)]);
  }
}

}  // namespace toposhift::testing
