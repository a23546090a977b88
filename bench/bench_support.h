#pragma once
// What the benchmark programs share: their options, a scratch directory of their own, the clock,
// a program run as a whole process, and the floor of reading a file once.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/console.h"
#include "tools/paf_generator.h"

namespace toposhift::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The size of the database a benchmark generates, and where it goes.
struct SizeOptions {
  std::int64_t individuals = 1'000'000;
  std::int64_t marriages = 300'000;
  std::filesystem::path parent = std::filesystem::temp_directory_path();
};

// A count from the command line, 0 to 20,000,000.
inline std::optional<std::int64_t> parseCount(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 20'000'000) return {};
  return value;
}

// Takes --individuals N, --marriages M and --dir PARENT, each followed by its value; any other
// option with a value goes to `other`, which says whether it took it. False for anything not
// taken.
inline bool parseSizeOptions(
    int argc, char** argv, SizeOptions& options,
    const std::function<bool(std::string_view option, const char* value)>& other = {}) {
  for (int i = 1; i < argc; i += 2) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[i + 1];
    if (arg == "--individuals" || arg == "--marriages") {
      const auto count = parseCount(value);
      if (!count) return false;
      (arg == "--individuals" ? options.individuals : options.marriages) = *count;
    } else if (arg == "--dir") {
      options.parent = value;
    } else if (!other || !other(arg, value)) {
      return false;
    }
  }
  return true;
}

// A fresh directory ("toposhift-bench-XXXXXX" under the parent), removed with everything in it
// at the end.
struct WorkDir {
  std::filesystem::path path;
  WorkDir() = default;
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  ~WorkDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// Makes the directory; false, with errno set, when it cannot.
inline bool makeWorkDir(const std::filesystem::path& parent, WorkDir& work) {
  std::string pattern = (parent / "toposhift-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  work.path = pattern;
  return true;
}

// A program built beside the running benchmark.
inline std::string programBeside(const char* name, const char* self) {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) exe = self;
  return (exe.parent_path() / name).string();
}

// SIGINT, SIGTERM and SIGHUP ask for a stop, as in the program, so the benchmark ends tidily.
inline void stopOnSignals() {
  const auto onSignal = [](int) { console::requestStop(); };
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGHUP, onSignal);
}

// A console that shows nothing and is never asked for a key: the passes run against the screen
// model alone. Its clock moves a millisecond a reading.
class Silent final : public console::Keyboard,
                     public console::Display,
                     public console::Speaker,
                     public console::Clock {
 public:
  console::KeyText poll() override { return {}; }
  console::KeyText wait() override { return {}; }
  void discardWaiting() override {}
  void show(const console::Screen&) override {}
  void tone(int, float) override {}
  void beep() override {}
  std::int64_t nowMilliseconds() override { return now += 1; }
  std::int64_t now = 0;
};

struct ChildRun {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

// Runs the program with its input and output on /dev/null and measures it as a whole process:
// its time and its own peak memory.
inline ChildRun runChild(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) tools::failWithErrno("cannot start " + program, errno);
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    std::vector<char*> raw;
    for (std::string& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    ::execv(program.c_str(), raw.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) tools::failWithErrno("cannot wait for " + program, errno);
  }
  ChildRun run;
  run.seconds = secondsSince(start);
  run.peakKiB = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The floor of every report: the file read once, a block at a time. Returns its bytes.
inline std::int64_t readOnce(const std::filesystem::path& path, std::vector<char>& block) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) tools::failWithErrno("cannot open " + path.string(), errno);
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, block.data(), block.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int err = errno;
      ::close(fd);
      tools::failWithErrno("cannot read " + path.string(), err);
    }
    if (got == 0) break;
    offset += got;
  }
  ::close(fd);
  return static_cast<std::int64_t>(offset);
}

}  // namespace toposhift::bench
