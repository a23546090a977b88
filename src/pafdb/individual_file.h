#pragma once
// INDIV2.DAT: one record of 92 bytes per individual. Record 1 is the file's own; the individuals
// are records 2 to the count. The system edits the four event places of each individual and
// carries every other byte through unchanged.

#include <array>
#include <string_view>

#include "pafdb/records.h"

namespace toposhift::pafdb {

// The name as the program and the move job spell it, and as the county job spells it. The name is
// matched without regard to case, so both find the same file; but the random-access open creates
// a missing file under the spelling of the step that opens it, so the spelling must stay each
// step's own.
inline constexpr std::string_view kIndividualFileName = "INDIV2.DAT";
inline constexpr std::string_view kIndividualFileNameLower = "indiv2.dat";

inline constexpr int kIndividualRecordLength = 92;

// The first positions of the four event places.
inline constexpr int kBirthPlace = 16;
inline constexpr int kChristeningPlace = 28;
inline constexpr int kDeathPlace = 40;
inline constexpr int kBurialPlace = 52;
// From one event place to the next.
inline constexpr int kPlaceStride = 12;
inline constexpr std::array<int, 4> kIndividualPlaces = {kBirthPlace, kChristeningPlace,
                                                         kDeathPlace, kBurialPlace};

}  // namespace toposhift::pafdb
