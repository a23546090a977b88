#pragma once
// The program's command line: the one thing it reads besides the keyboard and the data files.
// Its dialogue asks for everything a job needs, so the only arguments are --help and --version,
// answered without a terminal; anything else is refused.

#include <optional>
#include <string>
#include <vector>

namespace toposhift::flow {

enum class CommandLineAction {
  Run,      // no arguments: the program runs
  Help,     // --help: the usage on standard output, exit 0
  Version,  // --version: the version on standard output, exit 0
  Refuse,   // anything else: one line on standard error, exit 2
};

struct CommandLine {
  CommandLineAction action = CommandLineAction::Run;
  std::string text;  // what to print: the usage, the version, or the line that refuses
  int status = 0;    // the exit status for every action but Run
};

// The arguments after the program's name.
CommandLine readCommandLine(const std::vector<std::string>& arguments);

// For a host's main: answers --help and --version on standard output, or refuses an argument on
// standard error, and gives the exit status; nothing when the program is to run.
std::optional<int> answerCommandLine(int argc, const char* const* argv);

}  // namespace toposhift::flow
