/*
 * Closes the shared file slots before letting the database lock go, and builds the reset to an
 * empty state on that same close.
 */
#include "flow/program_state.h"

#include "pafdb/run_error.h"

namespace toposhift::flow {

void closeDatabase(ProgramState& state, pafdb::Step passStep, pafdb::Step nameStep) {
  try {
    pafdb::closeDataFile(state.files, pafdb::Slot::PassFile, passStep);
    pafdb::closeDataFile(state.files, pafdb::Slot::NameFile, nameStep);
  } catch (const pafdb::RunError&) {
    pafdb::releaseDatabaseLock(*state.files.fs, state.databaseLock);
    throw;
  }
  pafdb::releaseDatabaseLock(*state.files.fs, state.databaseLock);
}

void resetProgramState(ProgramState& state) {
  // A failed close throws from here, before anything is cleared, so the typed path, pairs and
  // requests are still in place.
  closeDatabase(state, pafdb::Step::ResetClosePass, pafdb::Step::ResetCloseName);
  state.dataPath.clear();
  state.hostDataPath.clear();
  state.pairs = pafdb::PairTable{};
  state.moveRequest = move::MoveRequest{};
  state.countyRequest = county::CountyRequest{};
  state.resolution = pafdb::Resolution{};
}

}  // namespace toposhift::flow
