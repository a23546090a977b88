#pragma once
// The rules that turn what a person types for a move job into its request: the two levels, the
// events left out, the pair lines. Pure: the dialog applies them to what is typed at it, the
// companion to its command-line arguments, so that both build the same request.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pafdb/name_resolution.h"

namespace toposhift::move {

struct MoveRequest {
  int fromOffset = 0;  // byte offset of the source level inside a place: 0, 2, 4 or 6
  int toOffset = 0;    // byte offset of the target level
  bool excludeBirth = false;
  bool excludeChristening = false;
  bool excludeDeath = false;
  bool excludeBurial = false;
};

// What the dialog answers to levels it refuses, before it asks for them again.
inline constexpr std::string_view kLevelsRefused = "Levels must be whole numbers from 1 to 4.";

// The two numbers read for the levels, as a request's offsets: only the whole numbers 1 to 4 are
// levels (any other would edit bytes outside the place); nothing when either is not one.
struct MoveLevels {
  int fromOffset = 0;
  int toOffset = 0;
};
std::optional<MoveLevels> moveLevels(float from, float to);

// The events left out, birth, christening, death and burial in that order.
using ExcludedEvents = std::array<bool, 4>;

// A new request: the levels' offsets and the events left out; every other event is treated.
MoveRequest moveRequestOf(const MoveLevels& levels, const ExcludedEvents& excluded);

// One line typed for a pair: "END", "end" or "End" ends the pairs; a line without a comma is
// asked for again ("Re-Enter : "); any other is split at its first comma, nothing trimmed, so
// that further commas belong to the to-name and either name may be empty.
enum class PairLineKind { EndMark, NoComma, Pair };
struct PairLine {
  PairLineKind kind = PairLineKind::NoComma;
  std::string fromName;
  std::string toName;
};
PairLine readPairLine(std::string_view line);

// What the dialog answers to a line without a comma.
inline constexpr std::string_view kReEnter = "Re-Enter : ";

// A request names at most ten pairs: the dialog stops asking after the tenth.
inline constexpr int kMaxPairs = pafdb::kMaxPairs;

// Puts the pairs into slots 1 to their count, names as typed and no record yet (until resolution
// looks them up, no slot may refer to a record an earlier request left), and sets usedSlots; the
// slots after them keep what they held. False, with the table untouched, for more than ten.
bool putPairs(pafdb::PairTable& pairs, const std::vector<PairLine>& lines);

}  // namespace toposhift::move
