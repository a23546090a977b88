#pragma once
// A move job as the program runs it from the menu, up to its pass: its dialog, the check that both
// pass files can be rewritten, resolution with its lines below the dialog (and a key to read them
// by). The program flow then runs the pass on its progress screen (move_screen.h), so that it
// knows where a pass that was stopped or failed stood.

#include <string_view>

#include "console/console.h"
#include "move/move_request.h"
#include "pafdb/data_files.h"
#include "pafdb/name_resolution.h"

namespace toposhift::move {

// What a move job leaves for the run's state.
struct MoveJobRun {
  MoveRequest request;
  pafdb::Resolution resolution;  // owns missingFromCount
};

// Runs the job up to its pass on the run's pair table (slots 1..usedSlots get the request's pairs
// and their records); a failure is a RunError, which leaves the table as far as the job got.
MoveJobRun prepareMoveJob(console::Console& con, pafdb::Files& files, std::string_view dataPath,
                          pafdb::PairTable& pairs);

}  // namespace toposhift::move
