#pragma once
// NAME2.DAT: records of 21 bytes. Record 1 is the header, which holds the count of names as
// decimal digits from position 2. Every other record is a node of the binary search tree of names
// (name_tree.h): a left link, a 17-byte name, a right link. A link k leads to record k + 1; 0 is
// no child. Name record n has the NameIndex n - 1, which is what the places hold.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "pafdb/records.h"

namespace toposhift::pafdb {

// The name as resolution spells it, and as the county job spells it. The name is matched without
// regard to case, so both find the same file; a missing name file is never created.
inline constexpr std::string_view kNameFileName = "NAME2.DAT";
inline constexpr std::string_view kNameFileNameLower = "name2.dat";

inline constexpr int kNameRecordLength = 21;

inline constexpr int kLeftLink = 1;
inline constexpr int kNameField = 3;
inline constexpr int kNameFieldLength = 17;
inline constexpr int kRightLink = 20;
// The header holds the count of names from this position on.
inline constexpr int kNameCountPosition = 2;

// The largest record number the tree walk follows: a link of 32767 or more leads nowhere.
inline constexpr int kLastReachableNameRecord = 32767;

// Which link of a node.
enum class Side { Left, Right };

constexpr int linkPosition(Side side) { return side == Side::Left ? kLeftLink : kRightLink; }

// The link of a node, as stored.
inline std::uint16_t nameLink(RecordBytes record, Side side, Step step) {
  return getIndex(record, linkPosition(side), step);
}

// The name bytes of a name record before the first NUL (all 17 when there is none), as a view of
// the record; whatever of the field a short buffer lacks is not there.
inline std::string_view storedName(RecordBytes record) {
  const auto begin = static_cast<std::size_t>(kNameField - 1);
  if (record.size() <= begin) return {};
  const std::size_t length =
      std::min(record.size() - begin, static_cast<std::size_t>(kNameFieldLength));
  const auto* field = reinterpret_cast<const char*>(record.data() + begin);
  const void* nul = std::memchr(field, 0, length);
  return {field, nul == nullptr ? length : static_cast<std::size_t>(
                                               static_cast<const char*>(nul) - field)};
}

inline std::string storedNameText(RecordBytes record) { return std::string(storedName(record)); }

// A name appended to the name file, as a job's resolution reports it and a comparison of two
// databases finds it: its record (a place names it by the NameIndex record - 1) and its text as
// stored, code page 437.
struct AddedName {
  RecordNumber record = 0;
  std::string text;
};

// The digits of the header's count as stored: those from position 2 up to the first other byte.
inline std::string_view headerDigits(RecordBytes header) {
  const auto begin = static_cast<std::size_t>(kNameCountPosition - 1);
  std::size_t end = begin;
  while (end < header.size() && header[end] >= '0' && header[end] <= '9') ++end;
  if (end == begin) return {};
  return {reinterpret_cast<const char*>(header.data() + begin), end - begin};
}

}  // namespace toposhift::pafdb
