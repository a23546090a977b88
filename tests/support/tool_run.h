#pragma once
// Runs a command-line program of the build as a user would, with its standard input on /dev/null
// and its standard output and error kept, under a deadline: a run that does not end in time is
// killed and reported, never waited for without end. And what a test needs around such a run.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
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
// The companion command with these arguments, killed after timeoutSeconds.
ToolResult runDbTool(const std::vector<std::string>& args, int timeoutSeconds = 60);
// A shell command line ("sh -c"), for what needs the shell: a change of directory, a pipe.
ToolResult runShell(const std::string& command, const ToolOptions& options = {});
// The text as one word of a shell command line.
std::string shellQuoted(const std::string& text);

// Starts the program with its input and output on /dev/null (its standard error into errorFile
// when one is named), for a test that runs something beside it: the process id, or -1. The
// caller waits for it.
int startTool(const std::string& program, const std::vector<std::string>& args,
              const std::string& errorFile = {});

// Whether the run printed this line on its standard output.
bool hasLine(const ToolResult& run, const std::string& line);
// Columns of a line of UTF-8: every character one column.
std::size_t columnsOf(const std::string& line);

// Every entry below a directory, the directory itself as ".": its bytes (a regular file's),
// whether it is a directory, and its modification time to the nanosecond, symbolic links not
// followed. Two equal snapshots mean that nothing below the directory was written.
struct Entry {
  std::vector<std::uint8_t> bytes;
  bool directory = false;
  std::int64_t modifiedNs = 0;
  bool operator==(const Entry&) const = default;
};
std::map<std::string, Entry> snapshot(const std::string& dir);

}  // namespace toposhift::testing
