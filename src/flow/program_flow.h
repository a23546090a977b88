#pragma once
// The loop over the program's states, from the title screen to the end.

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

}  // namespace toposhift::flow
