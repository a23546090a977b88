#pragma once
// The questions of a move job: the two levels, the events left out and up to ten name pairs.

#include "console/console.h"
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

// Asks the questions below the menu and fills the request and slots 1..usedSlots of the pairs
// (names as typed, record numbers 0 until resolution). Levels other than 1 to 4 are asked again.
void moveDialog(console::Console& con, MoveRequest& request, pafdb::PairTable& pairs);

}  // namespace toposhift::move
