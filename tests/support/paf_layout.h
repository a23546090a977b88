#pragma once
// The layout of the PAF files and of the jobs' progress screens as the tests know it, written
// from the description and never taken from the program's headers, so that a test that reads a
// record or a screen row by these numbers checks the code rather than repeats it. Every test
// takes them from here.

#include <array>
#include <cstddef>

namespace toposhift::testing {

// ---- the files ---------------------------------------------------------------------------------

inline constexpr std::size_t kIndivLength = 92;  // INDIV2.DAT: one record per individual
inline constexpr std::size_t kMarrLength = 28;   // MARR2.DAT: one record per marriage
inline constexpr std::size_t kNameLength = 21;   // NAME2.DAT: the header, then one name a record

// The first 1-based positions of the places: birth, christening, death and burial of an
// individual, 12 bytes apart, and the marriage place.
inline constexpr std::size_t kBirthPlace = 16;
inline constexpr std::size_t kChristeningPlace = 28;
inline constexpr std::size_t kDeathPlace = 40;
inline constexpr std::size_t kBurialPlace = 52;
inline constexpr std::array<std::size_t, 4> kIndividualPlaces = {kBirthPlace, kChristeningPlace,
                                                                 kDeathPlace, kBurialPlace};
inline constexpr std::size_t kPlaceStride = 12;
inline constexpr std::size_t kMarriagePlace = 11;
// A place holds four levels of two bytes each, level L at place start + 2(L - 1).
inline constexpr std::size_t kPlaceBytes = 8;

// A name record: left link at positions 1-2, the name at 3-19, right link at 20-21. The header
// holds the count of names as digits from position 2.
inline constexpr std::size_t kLeftLinkPosition = 1;
inline constexpr std::size_t kNameFieldStart = 2;  // 0-based offset of the name in its record
inline constexpr std::size_t kNameFieldBytes = 17;
inline constexpr std::size_t kRightLinkPosition = 20;
inline constexpr std::size_t kCountPosition = 2;
// Links of 32767 and more lead nowhere: no walk reaches a record past this one.
inline constexpr std::size_t kLastNameRecord = 32767;

// ---- the progress screens (1-based rows and columns) -------------------------------------------

// The move pass: "***** STANDBY *****", the two labels, their counters (the RIN or MRIN) with
// the sign blank in column 48.
inline constexpr int kMoveStandbyRow = 5;
inline constexpr int kMoveStandbyColumn = 28;
inline constexpr int kMoveRinRow = 8;
inline constexpr int kMoveRinColumn = 24;
inline constexpr int kMoveMrinRow = 10;
inline constexpr int kMoveMrinColumn = 23;
// The county pass: "******  STANDBY  *******", the County and its City and State, the two
// labels and their counters; each question two rows below the label of its file.
inline constexpr int kCountyStandbyRow = 5;
inline constexpr int kCountyStandbyColumn = 28;
inline constexpr int kCountyNameRow = 7;
inline constexpr int kCountyBetweenRow = 8;
inline constexpr int kCountyTextColumn = 24;
inline constexpr int kCountyRinRow = 10;
inline constexpr int kCountyRinColumn = 24;
inline constexpr int kCountyMrinRow = 12;
inline constexpr int kCountyMrinColumn = 23;
inline constexpr int kCountyQuestionBelow = 2;
inline constexpr int kCounterColumn = 48;

}  // namespace toposhift::testing
