#pragma once
// The loop over the program's states, from the title screen to the end.

#include <string>
#include <vector>

#include "console/console.h"
#include "flow/run_ending.h"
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

struct RunResult {
  int status = 0;     // the exit status: 0 on every way a started run ends
  RunEnding ending;   // why it ended, where the final screen cannot say it in words
};

// Runs the program on the given console and file system.
RunResult runProgram(console::Console& con, pafdb::FileSystem& fs);

// What a host's main does once it has given the terminal back and printed the final screen: end
// with `status` after writing `lines` on standard error.
struct HostEnd {
  int status = 0;
  std::vector<std::string> lines;
};

// runProgram for a host's main: its status and the lines of its ending (endingLines); a stop
// that escapes it ends with 0 and nothing said; any other failure ends with 1 and one line.
HostEnd runProgramOnHost(console::Console& con, pafdb::FileSystem& fs);

}  // namespace toposhift::flow
