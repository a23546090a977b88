#pragma once
// The one set of values that every piece of the system shares for the whole run.

#include <string>

#include "county/county_request.h"
#include "move/move_request.h"
#include "pafdb/data_files.h"
#include "pafdb/database_lock.h"
#include "pafdb/name_resolution.h"

namespace toposhift::flow {

struct ProgramState {
  explicit ProgramState(pafdb::FileSystem& fs) : files(fs) {}

  std::string dataPath;  // as typed, ending in a backslash once accepted
  std::string hostDataPath;  // dataPath as the host spells it, formed by the existence probe
  pafdb::Files files;
  // This run's claim on the database, from OpenDatabase to the end-of-job close; the jobs never
  // touch it, so a job that closes and reopens the slots keeps it.
  pafdb::DatabaseLock databaseLock;
  // The request table both jobs share: a move job's pairs, or a county job's City, State and
  // County in slots 1 to 3; each request overwrites the slots it uses and leaves the rest.
  pafdb::PairTable pairs;
  // The latest request of each job, as its dialog returned it.
  move::MoveRequest moveRequest;
  county::CountyRequest countyRequest;
  // What the latest job's resolution found; it owns missingFromCount.
  pafdb::Resolution resolution;
};

// Closes every open file, gives up the claim on the database and empties every value; the
// screen is left as it is.
void resetProgramState(ProgramState& state);
// Closes both slots, then gives up the claim on the database, so that what the job wrote is on
// the disk before another run may start. The claim goes even when a close fails.
void closeDatabase(ProgramState& state, pafdb::Step passStep, pafdb::Step nameStep);

}  // namespace toposhift::flow
