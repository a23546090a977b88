#pragma once
// Runs a command-line program of the build as a user would, with its standard output and error
// kept, under a deadline: a run that does not end in time is killed and reported, never waited
// for without end.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace toposhift::testing {

struct ToolResult {
  bool exited = false;    // ended by exit (not a signal, not the deadline)
  int status = -1;        // the exit status when it exited
  int signal = 0;         // the signal that ended it, when one did
  bool timedOut = false;  // killed at the deadline
  std::string out;
  std::string err;
  std::vector<std::string> lines;  // out, line by line

  // The whole result, for a failure message.
  std::string shown() const;
};

struct ToolOptions {
  // Set in the environment of the run (LC_ALL, LANG, ...); everything else is inherited.
  std::vector<std::pair<std::string, std::string>> environment;
  std::chrono::milliseconds deadline{60000};
};

// The path of a program built beside the tests ("toposhift-db", "make_demo_db").
std::string toolPath(const std::string& name);

ToolResult runTool(const std::string& program, const std::vector<std::string>& args,
                   const ToolOptions& options = {});

}  // namespace toposhift::testing
