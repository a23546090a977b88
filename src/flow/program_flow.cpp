#include "flow/program_flow.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "county/county_job.h"
#include "county/county_pass.h"
#include "county/county_screen.h"
#include "flow/error_trap.h"
#include "flow/program_state.h"
#include "move/move_job.h"
#include "move/move_pass.h"
#include "move/move_screen.h"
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

// Runs a job's pass on its progress screen: a stop or a failure in it leaves, in `left`, the
// record the pass had in hand, for the words after the final screen.
template <typename Screen, typename Pass>
void runPass(const Screen& progress, bool runAgainFinishes, std::optional<PassReached>& left,
             const Pass& pass) {
  try {
    pass();
  } catch (...) {
    if (const std::optional<pafdb::RecordAt> at = progress.reached()) {
      left = PassReached{*at, runAgainFinishes};
    }
    throw;
  }
}

State moveJob(Console& con, ProgramState& state, std::optional<PassReached>& left) {
  move::MoveJobRun run = move::prepareMoveJob(con, state.files, state.hostDataPath, state.pairs);
  state.moveRequest = run.request;
  state.resolution = std::move(run.resolution);
  move::MovePassScreen progress(con);
  runPass(progress, move::runAgainFinishes(state.moveRequest, state.pairs), left, [&] {
    move::movePass(progress, state.files, state.hostDataPath, state.moveRequest, state.pairs,
                   state.resolution.missingFromCount);
  });
  return State::EndOfJobPrompt;
}

State countyJob(Console& con, ProgramState& state, std::optional<PassReached>& left) {
  county::CountyJobRun run =
      county::prepareCountyJob(con, state.files, state.hostDataPath, state.pairs);
  state.countyRequest = std::move(run.request);
  state.resolution = std::move(run.resolution);
  if (state.resolution.gaveUp != pafdb::CountyGiveUp::None) return State::MainMenu;
  county::CountyPassScreen progress(con);
  // A place already holding the County is kept, so a second run only finishes what is left.
  runPass(progress, true, left, [&] {
    county::countyPass(progress, state.files, state.hostDataPath, state.countyRequest,
                       state.pairs);
  });
  return State::EndOfJobPrompt;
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
void closeOnStop(Console& con, ProgramState& state, RunEnding& ending) {
  try {
    closeDatabase(state, pafdb::Step::StopClosePass, pafdb::Step::StopCloseName);
  } catch (const pafdb::RunError& error) {
    ending.error = error;
    fatalStop(con, state, error);
  }
}

}  // namespace

RunResult runProgram(Console& con, pafdb::FileSystem& fs) {
  ProgramState state(fs);
  State current = State::Banner;
  RunEnding ending;
  // The failure the trap took last, with where the pass stood if it failed in one: what the
  // error screens stand for.
  RunEnding failure;
  std::optional<PassReached> passLeft;  // set by a pass that a failure or a stop left
  try {
    while (current != State::Exit) {
      try {
        switch (current) {
          case State::Banner: current = banner(con, state); break;
          case State::DataPathPrompt: current = dataPathPrompt(con, state); break;
          case State::ExistenceProbe: current = existenceProbe(state); break;
          case State::OpenDatabase: current = openDatabase(state); break;
          case State::MainMenu: current = mainMenu(con, state); break;
          case State::MoveJob: current = moveJob(con, state, passLeft); break;
          case State::CountyJob: current = countyJob(con, state, passLeft); break;
          case State::EndOfJobPrompt: current = endOfJobPrompt(con, state); break;
          case State::NotFoundScreen:
            // Said after the program only when the user leaves the screen with Q, or stops there.
            ending = failure;
            current = notFoundScreen(con, state);
            if (current != State::Exit) ending = RunEnding{};
            break;
          case State::FatalStop:
            ending = failure;
            current = fatalStop(con, state, *failure.error);
            break;
          case State::Exit: break;
        }
      } catch (const pafdb::RunError& error) {
        failure = RunEnding{error, std::exchange(passLeft, std::nullopt)};
        current = errorTrap(error);
      }
    }
  } catch (const console::StopRequested&) {
    // Only a stop out of a pass has left where it stood.
    if (!ending.error) ending.pass = passLeft;
    closeOnStop(con, state, ending);
  }
  console::present(con);
  return RunResult{0, ending};
}

HostEnd runProgramOnHost(console::Console& con, pafdb::FileSystem& fs) {
  std::string failure;
  try {
    const RunResult run = runProgram(con, fs);
    return HostEnd{run.status, endingLines(run.ending)};
  } catch (const console::StopRequested&) {
    return HostEnd{};
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "unexpected failure";
  }
  return HostEnd{1, {"toposhift: " + failure}};
}

}  // namespace toposhift::flow
