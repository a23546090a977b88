/*
 * Starts programs as child processes and gathers what became of them: output, exit status or
 * signal, and whether the deadline ended them. runTool does the work, and the database and shell
 * variants only choose its program and options. It gives the child a process group of its own,
 * drains both pipes in one loop, reaps the child and then kills what is left of the group.
 * startTool returns the process id at once and leaves the reaping to its caller. The remaining
 * helpers examine printed lines or record a directory tree for comparison.
 */
#include "support/tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/temp_dir.h"

namespace toposhift::testing {
namespace {

void appendFrom(int fd, std::string& into, bool& open) {
  char chunk[8192];
  const ssize_t got = ::read(fd, chunk, sizeof chunk);
  if (got > 0) {
    into.append(chunk, static_cast<std::size_t>(got));
  } else if (got == 0 || errno != EINTR) {
    // End of file or a real error closes the stream; a read interrupted by a signal leaves it open
    // for another try.
    open = false;
  }
}

}  // namespace

std::string ToolResult::shown() const {
  std::ostringstream text;
  text << "exited " << exited << " status " << status << " signal " << signal << " timed out "
       << timedOut << "\n--- stdout\n"
       << out << "--- stderr\n"
       << err;
  return text.str();
}

std::string toolPath(const std::string& name) {
  return std::string(TOPOSHIFT_TOOLS_DIR) + "/" + name;
}

ToolResult runTool(const std::string& program, const std::vector<std::string>& args,
                   const ToolOptions& options) {
  ToolResult result;
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec keeps the pipe ends themselves out of the started program; the copies dup2 makes
  // as descriptors 1 and 2 do not carry the flag and stay open.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return result;
  }
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  // The child leads a new group, so that a kill of -pid reaches its helpers too. A program that
  // cannot be executed shows up as exit status 127.
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    for (const auto& [name, value] : options.environment) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> raw;
    for (std::string& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    ::execv(program.c_str(), raw.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // Without a child the result keeps its defaults, not exited and status -1, as after a failed
  // pipe.
  if (pid < 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + options.deadline;
  bool outOpen = true;
  bool errOpen = true;
  bool reaped = false;
  int raw = 0;
  // Reads until both pipes close or the program has ended (a helper process it started may
  // keep them open), whichever comes first, and never past the deadline.
  while (outOpen || errOpen) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      break;
    }
    // poll skips a descriptor of -1 and sets its revents to 0, so a closed stream is not read
    // again.
    pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0},
                     {errOpen ? errPipe[0] : -1, POLLIN, 0}};
    // Waits at most 100 ms at a time, so that the end of the program is noticed even while a
    // helper holds the pipes open; with 30 ms left the wait is 30 ms.
    const int slice = static_cast<int>(std::min<long long>(left.count(), 100));
    const int ready = ::poll(fds, 2, slice);
    if (ready < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) appendFrom(outPipe[0], result.out, outOpen);
    if (fds[1].revents != 0) appendFrom(errPipe[0], result.err, errOpen);
    // Asked only after a slice with nothing to read, so that output already waiting is taken
    // first.
    if (ready == 0 && ::waitpid(pid, &raw, WNOHANG) == pid) {
      reaped = true;
      break;
    }
  }
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  if (!reaped) {
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
  }
  // Helpers the program left behind go with it.
  ::kill(-pid, SIGKILL);
  // A run stopped at the deadline does not count as exited, even if it ended by itself just before
  // the kill; a killed one reports SIGKILL as its signal.
  if (!result.timedOut && WIFEXITED(raw)) {
    result.exited = true;
    result.status = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    result.signal = WTERMSIG(raw);
  }
  std::istringstream lines(result.out);
  // getline drops the line ends, and a last line without one still counts.
  for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
  return result;
}

ToolResult runDbTool(const std::vector<std::string>& args, int timeoutSeconds) {
  ToolOptions options;
  options.deadline = std::chrono::seconds(timeoutSeconds);
  return runTool(toolPath("toposhift-db"), args, options);
}

ToolResult runShell(const std::string& command, const ToolOptions& options) {
  return runTool("/bin/sh", {"-c", command}, options);
}

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  // A quote ends the quoted word, adds an escaped quote and opens the word again: it's becomes
  // 'it'\''s'.
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int startTool(const std::string& program, const std::vector<std::string>& args,
              const std::string& errorFile) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (!errorFile.empty()) {
      // If this file cannot be opened, standard error stays on /dev/null and the program runs all
      // the same.
      const int error = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (error >= 0) ::dup2(error, 2);
    }
    std::vector<char*> raw;
    for (std::string& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    ::execv(program.c_str(), raw.data());
    ::_exit(127);
  }
  return child;
}

bool hasLine(const ToolResult& run, const std::string& line) {
  return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
}

std::size_t columnsOf(const std::string& line) {
  return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
    // characters: é takes two bytes and one column.
    return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
  }));
}

namespace {

std::int64_t modifiedNs(const std::string& path) {
  struct stat info {};
  // lstat gives a link's own time, not its target's; -1 stands for an entry that could not be
  // examined.
  if (::lstat(path.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

}  // namespace

std::map<std::string, Entry> snapshot(const std::string& dir) {
  std::map<std::string, Entry> entries;
  entries["."] = Entry{{}, true, modifiedNs(dir)};
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string path = item.path().string();
    Entry entry;
    entry.directory = item.is_directory();
    if (item.is_regular_file()) entry.bytes = readFile(path);
    entry.modifiedNs = modifiedNs(path);
    // The key keeps the slash after dir: below /t, the file /t/a is stored as /a, provided dir
    // itself ends without a slash.
    entries[path.substr(dir.size())] = entry;
  }
  return entries;
}

}  // namespace toposhift::testing
