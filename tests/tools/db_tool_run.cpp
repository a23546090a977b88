/*
 * Starts toposhift-db as a child process with fork and execv, and helps tests judge what it did.
 * runDbTool reads both output pipes until they close or the time runs out, then reaps the child
 * and splits standard output into lines for hasLine and shown. startDbTool only launches the tool
 * and leaves the waiting to its caller. Snapshots taken before and after a run can be compared to
 * show that a directory is unchanged.
 */
#include "tools/db_tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sstream>

namespace toposhift::testing {

DbToolRun runDbTool(const std::vector<std::string>& args, int timeoutSeconds) {
  DbToolRun run;
  int out[2];
  int err[2];
  if (::pipe(out) != 0) return run;
  // The first pipe is already open here and would leak without the two closes.
  if (::pipe(err) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return run;
  }
  const std::string program = std::string(TOPOSHIFT_TOOLS_DIR) + "/toposhift-db";
  // The pointers borrow from program and args, which both outlive the execv call.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // Both pipes are watched together: reading one to its end first could block for good once the
  // child had filled the other.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0 && child > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timedOut = true;
      ::kill(child, SIGKILL);
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (pollfd& fd : fds) {
      // A closed pipe may report POLLHUP without POLLIN; read then returns 0, which ends that
      // stream below.
      if (fd.fd < 0 || (fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(fd.fd, chunk, sizeof chunk);
      if (got > 0) {
        (fd.fd == out[0] ? text : run.err).append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fd.fd);
        // poll skips negative descriptors, and the loop after this one will not close it again.
        fd.fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int raw = 0;
  // waitpid also reaps a killed child. The status stays -1 after a signal or a timeout.
  if (child > 0 && ::waitpid(child, &raw, 0) == child && WIFEXITED(raw) && !run.timedOut) {
    run.status = WEXITSTATUS(raw);
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) run.out.push_back(line);
  return run;
}

int startDbTool(const std::vector<std::string>& args) {
  const std::string program = std::string(TOPOSHIFT_TOOLS_DIR) + "/toposhift-db";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // With no pipe to fill, the tool cannot block on output nobody reads.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return child;
}

bool hasLine(const DbToolRun& run, const std::string& line) {
  return std::find(run.out.begin(), run.out.end(), line) != run.out.end();
}

std::string shown(const DbToolRun& run) {
  std::string text =
      "status " + std::to_string(run.status) + (run.timedOut ? " (hung)" : "") + "\n";
  for (const std::string& line : run.out) text += line + "\n";
  return text + "stderr: " + run.err;
}

std::size_t columnsOf(const std::string& line) {
  return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the three bytes E2
    // 86 92 of an arrow make one column.
    return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
  }));
}

std::map<std::string, Entry> snapshot(const std::string& dir) {
  std::map<std::string, Entry> entries;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
    Entry entry;
    entry.directory = item.is_directory();
    if (!entry.directory) entry.bytes = readFile(item.path().string());
    entry.modified = std::filesystem::last_write_time(item.path());
    // The key is the path with dir cut off, such as "/NAME2.DAT", so snapshots of different
    // directories can be compared.
    entries[item.path().string().substr(dir.size())] = entry;
  }
  return entries;
}

}  // namespace toposhift::testing
