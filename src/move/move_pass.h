#pragma once
// Rewrites the places of every individual and then every marriage for a resolved move request.
// The pass shows nothing itself: what a person sees of it goes through a MovePassView.

#include <cstdint>
#include <span>
#include <string_view>

#include "move/move_request.h"
#include "pafdb/data_files.h"
#include "pafdb/database_layout.h"
#include "pafdb/name_resolution.h"

namespace toposhift::move {

// What a running move pass tells the one watching it.
class MovePassView {
 public:
  virtual ~MovePassView() = default;
  // INDIV2.DAT has been opened and counted: the individuals begin.
  virtual void passBegun() = 0;
  // MARR2.DAT has been opened and counted: the marriages begin.
  virtual void marriagesBegun() = 0;
  // Before each record is read, with its record number (2 and above). A stop asked for ends the
  // pass here: the view throws, and the pass leaves the record unread.
  virtual void visiting(pafdb::DatabaseFile file, pafdb::RecordNumber record) = 0;
  // The pass leaves the records of a file: all visited, or on a failure or a stop.
  virtual void fileDone(pafdb::DatabaseFile file) noexcept = 0;
};

// Where the place that begins at position p has the from-name at its source level: empties that
// level and writes the to-name at the target level. Only a name record (2 and above) matches; a
// match whose to-record is no name record is a RunError (code 5) with nothing changed. The record
// is a slot's buffer, or a record inside a block of many read at once.
void applyPair(std::span<std::uint8_t> record, int p, int fromOffset, int toOffset,
               pafdb::RecordNumber fromRecord, pafdb::RecordNumber toRecord, pafdb::Step step);

// Visits records 2.. of INDIV2.DAT and then MARR2.DAT, one read, edit and write back at a time;
// leaves the pass file closed and the name file open. A request whose offsets are not those of
// levels 1 to 4, or whose pairs name records the tree cannot hold, is refused (code 5) before any
// file is touched.
void movePass(MovePassView& view, pafdb::Files& files, std::string_view dataPath,
              const MoveRequest& request, const pafdb::PairTable& pairs, int missingFromCount);

// Makes sure both pass files can be rewritten before anything is written: resolution may append
// names and the pass rewrites both files, so a file the pass could not write stops the job first.
void checkMovePassFiles(pafdb::Files& files, std::string_view dataPath);

// What the move job does between its dialog and its pass: checkMovePassFiles, then resolves the
// pairs' names.
pafdb::Resolution resolveMoveRequest(pafdb::Files& files, std::string_view dataPath,
                                     pafdb::PairTable& pairs, pafdb::ResolutionView& view);

}  // namespace toposhift::move
