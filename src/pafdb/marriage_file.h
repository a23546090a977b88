#pragma once
// MARR2.DAT: one record of 28 bytes per marriage. Record 1 is the file's own; the marriages are
// records 2 to the count. The system edits the marriage place of each marriage and carries every
// other byte through unchanged.

#include <string_view>

#include "pafdb/records.h"

namespace toposhift::pafdb {

// The name as the program and the move job spell it, and as the county job spells it. The name is
// matched without regard to case, so both find the same file; but a job on a database without
// the file creates it under the spelling of the step that opens it ("marr2.dat" for the county
// job), so the spelling must stay each step's own.
inline constexpr std::string_view kMarriageFileName = "MARR2.DAT";
inline constexpr std::string_view kMarriageFileNameLower = "marr2.dat";

inline constexpr int kMarriageRecordLength = 28;

// The first position of the marriage place.
inline constexpr int kMarriagePlace = 11;

}  // namespace toposhift::pafdb
