#include "flow/program_state.h"

#include "pafdb/run_error.h"

namespace toposhift::flow {

void resetProgramState(ProgramState& state) {
  pafdb::closeDataFile(state.files, pafdb::Slot::PassFile, pafdb::kStepResetClosePass);
  pafdb::closeDataFile(state.files, pafdb::Slot::NameFile, pafdb::kStepResetCloseName);
  state.dataPath.clear();
  state.hostDataPath.clear();
  state.jobMode = pafdb::JobMode::Unset;
  state.pairs = pafdb::PairTable{};
  state.missingFromCount = 0;
  state.moveRequest = move::MoveRequest{};
  state.countyRequest = county::CountyRequest{};
}

}  // namespace toposhift::flow
