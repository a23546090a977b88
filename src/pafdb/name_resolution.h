#pragma once
// Turns the names of a request into record numbers of the name file, between a job's dialog and
// its pass.

#include <array>
#include <string>
#include <string_view>

#include "console/console.h"
#include "pafdb/data_files.h"

namespace toposhift::pafdb {

enum class JobMode { Unset, Move, County };

struct NamePair {
  std::string fromName;
  std::string toName;
  RecordNumber fromRecord = 0;
  RecordNumber toRecord = 0;
};

inline constexpr int kMaxPairs = 10;
inline constexpr int kCitySlot = 1;
inline constexpr int kStateSlot = 2;
inline constexpr int kCountySlot = 3;

struct PairTable {
  std::array<NamePair, kMaxPairs> slots;  // slot J is slots[J - 1]
  int usedSlots = 0;
  // Lines the latest move-job resolution wrote below the dialog, one for each name it could not
  // use: not found, damaged, over-long or full.
  int reportedCount = 0;
  NamePair& slot(int j) { return slots[static_cast<std::size_t>(j - 1)]; }
  const NamePair& slot(int j) const { return slots[static_cast<std::size_t>(j - 1)]; }
};

// Written after a name that cannot be resolved for a reason other than its absence.
inline constexpr std::string_view kNameFileDamaged = " -- name file is damaged here. ";
inline constexpr std::string_view kNameTooLong = " -- too long: a name holds at most 17 characters. ";
inline constexpr std::string_view kNameUnstorable = " -- holds a byte no stored name can hold. ";
inline constexpr std::string_view kNameFileFull = " -- name file is full: no room for another name. ";

// Opens "NAME2.DAT" in slot 2 (a missing one is not created: 53) and looks up each from-name;
// sets fromRecord (0 when not found or when its walk breaks, with a line either way) and returns
// missingFromCount.
int resolveFromNames(console::Console& con, Files& files, std::string_view dataPath,
                     PairTable& pairs);

enum class ResolveOutcome { Resolved, GaveUp };

// Looks up the to-name of every slot whose fromRecord is not 0, appending missing ones in move
// mode and the County in county mode; every used slot's toRecord is set (0 when not resolved).
// A to-name that cannot be resolved (broken walk, over-long, full or damaged file) skips its pair
// in move mode (fromRecord 0, counted in missingFromCount). County mode gives up (its line, a
// key, both slots closed) on a missing City or State, with the line that both must exist, and on
// a name it cannot use for another reason, with that reason's line alone. A name file without
// its header raises RunError 53 before anything is written.
ResolveOutcome resolveToNames(console::Console& con, Files& files, PairTable& pairs,
                              JobMode mode, int& missingFromCount);

}  // namespace toposhift::pafdb
