#pragma once
// A move job as the program runs it from the menu: its dialog, the check that both pass files can
// be rewritten, resolution with its lines below the dialog (and a key to read them by), the pass
// with its progress screen.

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

// Runs the job on the run's pair table (slots 1..usedSlots get the request's pairs and their
// records); a failure is a RunError, which leaves the table as far as the job got.
MoveJobRun runMoveJob(console::Console& con, pafdb::Files& files, std::string_view dataPath,
                      pafdb::PairTable& pairs);

}  // namespace toposhift::move
