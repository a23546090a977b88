#pragma once
// The loop over the program's states, from the title screen to the end.

#include <string>

#include "console/console.h"
#include "pafdb/file_system.h"

namespace toposhift::flow {

enum class State {
  Banner,
  DataPathPrompt,
  ExistenceProbe,
  OpenDatabase,
  MainMenu,
  MoveJob,
  CountyJob,
  EndOfJobPrompt,
  NotFoundScreen,
  FatalStop,
  Exit,
};

// Runs the program on the given console and file system; returns the exit status (always 0).
int runProgram(console::Console& con, pafdb::FileSystem& fs);

// runProgram for a host's main: a stop that escapes it ends with 0; any other failure ends with
// 1 and its text in `failure`, so that the caller can give the terminal back before saying it.
int runProgramOnHost(console::Console& con, pafdb::FileSystem& fs, std::string& failure);

}  // namespace toposhift::flow
