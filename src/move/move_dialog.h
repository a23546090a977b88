#pragma once
// The questions of a move job: the two levels, the events left out and up to ten name pairs.

#include "console/console.h"
#include "move/move_request.h"
#include "pafdb/name_resolution.h"

namespace toposhift::move {

// Asks the questions below the menu and returns the request; the pairs go into slots
// 1..usedSlots of the run's pair table (names as typed, record numbers 0 until resolution).
// Levels other than 1 to 4 are answered with kLevelsRefused and asked again.
MoveRequest moveDialog(console::Console& con, pafdb::PairTable& pairs);

}  // namespace toposhift::move
