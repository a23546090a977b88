/*
 * Decides where the program goes after a run error and carries out the two screens that can
 * follow. errorTrap only picks the state; the screen functions do the closing and name the next
 * state. One path can lead back to the data path prompt, the other ends the program.
 */
#include "flow/error_trap.h"

namespace toposhift::flow {
namespace {

// Closing on the way out of a fatal stop: the program is ending on a failure already, so a
// second failure here has nothing left to report it to.
void closeQuietly(ProgramState& state) {
  // Each close has its own try block, so a failure on the pass file still lets the name file be
  // closed and the lock released.
  try {
    pafdb::closeDataFile(state.files, pafdb::Slot::PassFile, pafdb::Step::FatalClosePass);
  } catch (const pafdb::RunError&) {
  }
  try {
    pafdb::closeDataFile(state.files, pafdb::Slot::NameFile, pafdb::Step::FatalCloseName);
  } catch (const pafdb::RunError&) {
  }
  pafdb::releaseDatabaseLock(*state.files.fs, state.databaseLock);
}

}  // namespace

State errorTrap(const pafdb::RunError& error) {
  // The step is tested before the code: a failed probe leads to the not-found screen whatever its
  // error code.
  if (error.step == pafdb::Step::ProbeOpen) return State::NotFoundScreen;
  switch (error.code) {
    case pafdb::ErrorCode::BadFileNumber:
    case pafdb::ErrorCode::FileNotFound:
    case pafdb::ErrorCode::PathFileAccessError:
    case pafdb::ErrorCode::PathNotFound:
      return State::NotFoundScreen;
    default:
      return State::FatalStop;
  }
}

State notFoundScreen(console::Console& con, ProgramState& state) {
  console::writeLine(con, "");
  console::writeText(con, "PAF data files not found in ");
  console::writeLine(con, state.dataPath);
  console::writeLine(con, "");
  console::writeLine(con, "Press <ENTER> to re-enter or <Q> to Quit");
  console::KeyText key = console::waitAnyKey(con);
  // Any key other than Q, not just ENTER, resets the state and returns to the prompt.
  if (key == "Q" || key == "q") {
    closeDatabase(state, pafdb::Step::NotFoundClosePass, pafdb::Step::NotFoundCloseName);
    return State::Exit;
  }
  resetProgramState(state);
  return State::DataPathPrompt;
}

State fatalStop(console::Console& con, ProgramState& state, const pafdb::RunError& error) {
  console::writeLine(con, "");
  console::writeLine(con, "UNKNOWN INTERNAL ERROR--Program Terminated");
  // The error code comes first and the step second on the same line, which together tell what
  // failed and where.
  console::writeNumber(con, pafdb::number(error.code));
  console::writeNumberLine(con, pafdb::number(error.step));
  closeQuietly(state);
  return State::Exit;
}

}  // namespace toposhift::flow
