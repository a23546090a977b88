#pragma once
// The tests' own reading of names, written from the description of the name file and never
// taken from the program's code, so that no expectation comes from the code under test: the key
// a name is folded into, the order of two keys, and the text a name record holds. Header only,
// so that the fuzz targets use the same oracle.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/paf_layout.h"

namespace toposhift::testing {

// The key the tree is ordered by: every byte above 'Z' lowered by 32, once.
inline std::string folded(std::string_view text) {
  std::string key(text);
  for (char& c : key) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 'Z') c = static_cast<char>(byte - 32);
  }
  return key;
}

// Unsigned byte order, a shorter key below a longer one that it begins: -1, 0 or 1.
inline int compareKeys(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The text of a name record: its name field up to the first NUL byte; bytes the record lacks
// read as NUL.
inline std::string storedText(const std::vector<std::uint8_t>& record) {
  std::string text;
  for (std::size_t i = kNameFieldStart;
       i < kNameFieldStart + kNameFieldBytes && i < record.size() && record[i] != 0; ++i) {
    text.push_back(static_cast<char>(record[i]));
  }
  return text;
}

// The same for record n (1-based) of a name file image; bytes past its end read as NUL.
inline std::string storedTextAt(const std::vector<std::uint8_t>& nameFile, std::size_t n) {
  const std::size_t base = std::min(nameFile.size(), (n - 1) * kNameLength);
  const std::size_t end = std::min(nameFile.size(), base + kNameLength);
  return storedText(std::vector<std::uint8_t>(nameFile.begin() + static_cast<std::ptrdiff_t>(base),
                                              nameFile.begin() + static_cast<std::ptrdiff_t>(end)));
}

}  // namespace toposhift::testing
