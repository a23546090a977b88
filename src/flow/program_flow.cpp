#include "flow/program_flow.h"

#include <exception>
#include <string>
#include <utility>

#include "county/county_job.h"
#include "flow/error_trap.h"
#include "flow/program_state.h"
#include "move/move_job.h"
#include "pafdb/apply_journal.h"
#include "pafdb/individual_file.h"
#include "pafdb/run_error.h"

namespace toposhift::flow {
namespace {

using console::Console;

constexpr std::string_view kAttribution = "An editor of place names for PAF family databases";

void writeAt(Console& con, int row, int column, std::string_view text) {
  console::moveCursor(con, row, column);
  console::writeLine(con, text);
}

State banner(Console& con, ProgramState& state) {
  resetProgramState(state);
  console::clearScreen(con);
  writeAt(con, 2, 30, "TOPOSHIFT ");
  writeAt(con, 3, 25, "Version 2.0, 11 Nov 1994 ");
  writeAt(con, 4, 15, kAttribution);
  writeAt(con, 6, 15, "Moves PAF names between place name levels");
  writeAt(con, 7, 17, "with possible name change during move.");
  writeAt(con, 9, 20, "Press any key to continue...");
  console::KeyText key = console::waitAnyKey(con);
  if (key == std::string(1, console::kEsc)) return State::Exit;
  return State::DataPathPrompt;
}

State dataPathPrompt(Console& con, ProgramState& state) {
  console::clearScreen(con);
  console::writeLine(con, "");
  console::writeLine(con, "");
  std::string entry = console::readLine(con, "Enter drive:/path of PAF Data Files : ");
  if (entry.empty()) {
    if (state.dataPath.empty()) return State::Banner;
  } else {
    state.dataPath = entry;
  }
  if (state.dataPath.back() != '\\') state.dataPath.push_back('\\');
  return State::ExistenceProbe;
}

State existenceProbe(ProgramState& state) {
  // The path is shown as typed, in CP437; the files are opened where the host has it.
  state.hostDataPath = pafdb::hostDataPath(state.dataPath, pafdb::Step::ProbeOpen);
  pafdb::probeDataFile(state.files, state.hostDataPath, pafdb::kIndividualFileName,
                       pafdb::Step::ProbeOpen, pafdb::Step::ProbeClose);
  return State::OpenDatabase;
}

// The run claims the database before the menu, so that a second run on it stops here, before
// anything is written, instead of undoing this run's changes record by record; and a database
// whose apply has not ended (its journal stands) is refused the same way, with its own step.
State openDatabase(ProgramState& state) {
  pafdb::openDataFile(state.files, pafdb::Slot::PassFile, state.hostDataPath,
                      pafdb::kIndividualFileName, pafdb::kIndividualRecordLength,
                      pafdb::Step::OpenDatabase);
  pafdb::takeDatabaseLock(*state.files.fs, state.databaseLock, state.files.passFile.path,
                          pafdb::Step::LockDatabase);
  // Asked under the lock: an apply that began before it is either done or has left its journal.
  const int journal = pafdb::applyJournalStands(*state.files.fs, state.hostDataPath);
  if (journal > 0) pafdb::raise(pafdb::ErrorCode::PermissionDenied, pafdb::Step::ApplyJournal);
  if (journal < 0) pafdb::raise(pafdb::errorCodeForIo(journal), pafdb::Step::ApplyJournal);
  return State::MainMenu;
}

State mainMenu(Console& con, ProgramState& state) {
  console::clearScreen(con);
  console::writeLine(con, "");
  console::writeLine(con, "            Would you like to:  ");
  console::writeLine(con, "");
  console::writeLine(con, "               1> Move names between place levels. ");
  console::writeLine(con, "               2> Insert missing county names. ");
  console::writeLine(con, "               3> Quit ");
  console::writeLine(con, "");
  console::writeLine(con, "            Select by number... ");
  console::KeyText key = console::waitKeyFrom(con, "123");
  if (key == "1") return State::MoveJob;
  if (key == "2") return State::CountyJob;
  closeDatabase(state, pafdb::Step::MenuClosePass, pafdb::Step::MenuCloseName);
  return State::Exit;
}

State moveJob(Console& con, ProgramState& state) {
  move::MoveJobRun run = move::runMoveJob(con, state.files, state.hostDataPath, state.pairs);
  state.moveRequest = run.request;
  state.resolution = std::move(run.resolution);
  return State::EndOfJobPrompt;
}

State countyJob(Console& con, ProgramState& state) {
  county::CountyJobRun run = county::runCountyJob(con, state.files, state.hostDataPath, state.pairs);
  state.countyRequest = std::move(run.request);
  state.resolution = std::move(run.resolution);
  return state.resolution.gaveUp == pafdb::CountyGiveUp::None ? State::EndOfJobPrompt
                                                              : State::MainMenu;
}

State endOfJobPrompt(Console& con, ProgramState& state) {
  // The files are flushed and closed before "All Done" is shown, so that a failure to get the
  // job's writes onto the disk is reported instead of being followed by a cheerful "All Done";
  // from then on another run may open the database.
  closeDatabase(state, pafdb::Step::EndOfJobClosePass, pafdb::Step::EndOfJobCloseName);
  console::writeLine(con, "");
  console::writeLine(con, "              All Done.  Do you want to <R>un again or <Q>uit ?");
  console::KeyText key = console::waitAnyKey(con);
  if (key == "Q" || key == "q") return State::Exit;
  console::writeLine(con, "");
  console::writeLine(con, "              <N>ew or <S>ame Data Base ? ");
  key = console::waitKeyFrom(con, "NnSs");
  if (key == "N" || key == "n") return State::DataPathPrompt;
  return State::OpenDatabase;
}

// A stop still flushes and closes what the job wrote; if that fails, the user is told so on the
// fatal-stop screen rather than left believing every change reached the disk.
void closeOnStop(Console& con, ProgramState& state) {
  try {
    closeDatabase(state, pafdb::Step::StopClosePass, pafdb::Step::StopCloseName);
  } catch (const pafdb::RunError& error) {
    fatalStop(con, state, error);
  }
}

}  // namespace

int runProgram(Console& con, pafdb::FileSystem& fs) {
  ProgramState state(fs);
  State current = State::Banner;
  pafdb::RunError lastError{};  // set by the trap before it can lead to the fatal stop
  try {
    while (current != State::Exit) {
      try {
        switch (current) {
          case State::Banner: current = banner(con, state); break;
          case State::DataPathPrompt: current = dataPathPrompt(con, state); break;
          case State::ExistenceProbe: current = existenceProbe(state); break;
          case State::OpenDatabase: current = openDatabase(state); break;
          case State::MainMenu: current = mainMenu(con, state); break;
          case State::MoveJob: current = moveJob(con, state); break;
          case State::CountyJob: current = countyJob(con, state); break;
          case State::EndOfJobPrompt: current = endOfJobPrompt(con, state); break;
          case State::NotFoundScreen: current = notFoundScreen(con, state); break;
          case State::FatalStop: current = fatalStop(con, state, lastError); break;
          case State::Exit: break;
        }
      } catch (const pafdb::RunError& error) {
        lastError = error;
        current = errorTrap(error);
      }
    }
  } catch (const console::StopRequested&) {
    closeOnStop(con, state);
  }
  console::present(con);
  return 0;
}

int runProgramOnHost(console::Console& con, pafdb::FileSystem& fs, std::string& failure) {
  try {
    return runProgram(con, fs);
  } catch (const console::StopRequested&) {
    return 0;
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "unexpected failure";
  }
  return 1;
}

}  // namespace toposhift::flow
