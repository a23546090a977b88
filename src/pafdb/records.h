#pragma once
// Where the system reads and writes inside the records of the three data files (1-based
// positions). Every other byte belongs to PAF and is carried through unchanged.

#include <array>

namespace toposhift::pafdb {

inline constexpr int kBirthPlace = 16;
inline constexpr int kChristeningPlace = 28;
inline constexpr int kDeathPlace = 40;
inline constexpr int kBurialPlace = 52;
inline constexpr int kMarriagePlace = 11;
inline constexpr int kPlaceStride = 12;
inline constexpr std::array<int, 4> kIndividualPlaces = {kBirthPlace, kChristeningPlace,
                                                         kDeathPlace, kBurialPlace};

// Byte offset of place level 1..4 inside a place.
constexpr int levelOffset(int level) { return 2 * (level - 1); }

// A name record: left link, 17-byte name, right link.
inline constexpr int kLeftLink = 1;
inline constexpr int kNameField = 3;
inline constexpr int kNameFieldLength = 17;
inline constexpr int kRightLink = 20;
// The header (record 1 of the name file) holds the count of names from this position on.
inline constexpr int kNameCountPosition = 2;

// The largest record number the tree walk follows.
inline constexpr int kLastReachableNameRecord = 32767;

}  // namespace toposhift::pafdb
