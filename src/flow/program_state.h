#pragma once
// The one set of values that every piece of the system shares for the whole run.

#include <string>

#include "county/county_dialog.h"
#include "move/move_dialog.h"
#include "pafdb/data_files.h"
#include "pafdb/database_lock.h"
#include "pafdb/name_resolution.h"

namespace toposhift::flow {

struct ProgramState {
  explicit ProgramState(pafdb::FileSystem& fs) : files(fs) {}

  std::string dataPath;  // as typed, ending in a backslash once accepted
  std::string hostDataPath;  // dataPath as the host spells it, formed by the existence probe
  pafdb::JobMode jobMode = pafdb::JobMode::Unset;
  pafdb::Files files;
  // This run's claim on the database, from OpenDatabase to the end-of-job close; the jobs never
  // touch it, so a job that closes and reopens the slots keeps it.
  pafdb::DatabaseLock databaseLock;
  pafdb::PairTable pairs;
  int missingFromCount = 0;
  move::MoveRequest moveRequest;
  county::CountyRequest countyRequest;
};

// Closes every open file, gives up the claim on the database and empties every value; the
// screen is left as it is.
void resetProgramState(ProgramState& state);
// Closes both slots, then gives up the claim on the database, so that what the job wrote is on
// the disk before another run may start. The claim goes even when a close fails.
void closeDatabase(ProgramState& state, pafdb::Step passStep, pafdb::Step nameStep);

}  // namespace toposhift::flow
