#pragma once
// Rewrites the places of every individual and then every marriage for a resolved move request.

#include <string_view>

#include "console/console.h"
#include "move/move_dialog.h"
#include "pafdb/data_files.h"
#include "pafdb/name_resolution.h"

namespace toposhift::move {

// Where the place that begins at position p has the from-name at its source level: empties that
// level and writes the to-name at the target level. Only a name record (2 and above) matches; a
// match whose to-record is no name record is a RunError (code 5) with nothing changed.
void applyPair(pafdb::RecordBuffer& buffer, int p, int fromOffset, int toOffset,
               pafdb::RecordNumber fromRecord, pafdb::RecordNumber toRecord, pafdb::Step step);

// Visits records 2.. of INDIV2.DAT and then MARR2.DAT with the progress screen; leaves the pass
// file closed and the name file open. A request whose offsets are not those of levels 1 to 4, or
// whose pairs name records the tree cannot hold, is refused (code 5) before any file is touched.
void movePass(console::Console& con, pafdb::Files& files, std::string_view dataPath,
              const MoveRequest& request, const pafdb::PairTable& pairs, int missingFromCount);

// The whole job from the menu: dialog, the check that both pass files can be rewritten,
// resolution (with a key to read its lines by), pass.
void runMoveJob(console::Console& con, pafdb::Files& files, std::string_view dataPath,
                MoveRequest& request, pafdb::PairTable& pairs, int& missingFromCount);

}  // namespace toposhift::move
