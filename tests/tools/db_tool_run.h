#pragma once
// Runs toposhift-db as a user does, with a time limit so that a hang fails the test instead of
// stopping it, and takes snapshots of directories to prove that a command changed nothing.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace toposhift::testing {

struct DbToolRun {
  int status = -1;               // the exit status; -1 when it did not exit by itself
  bool timedOut = false;         // killed at the time limit: a hang
  std::vector<std::string> out;  // standard output, line by line
  std::string err;               // standard error
};

// toposhift-db with these arguments; killed after timeoutSeconds.
DbToolRun runDbTool(const std::vector<std::string>& args, int timeoutSeconds = 60);

// Starts toposhift-db with its output thrown away: the process id, or -1.
int startDbTool(const std::vector<std::string>& args);

bool hasLine(const DbToolRun& run, const std::string& line);
// Everything the run printed, for a failure message.
std::string shown(const DbToolRun& run);
// Columns of a line of UTF-8: every character one column.
std::size_t columnsOf(const std::string& line);

// Every entry below a directory with its bytes and its modification time.
struct Entry {
  Bytes bytes;
  bool directory = false;
  std::filesystem::file_time_type modified;
  bool operator==(const Entry&) const = default;
};
std::map<std::string, Entry> snapshot(const std::string& dir);

}  // namespace toposhift::testing
