// bench_passes [--individuals N] [--marriages M] [--rounds R] [--program PATH] [--dir PARENT]
//
// Times the move pass and the county pass over a generated database against the floor that no
// record-at-a-time pass can beat: one positioned read and one positioned write of every record,
// then a flush. The passes are timed twice: called in this process, and as the whole program
// run in its own 80x25 pseudo-terminal, from the last key of the dialog to "All Done", in rounds
// interleaved with the floor. Also shows that neither the memory nor the terminal output of a
// pass grows with the number of records. It only prints figures and always exits 0 unless it
// cannot run at all.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_database.h"
#include "bench_support.h"
#include "console/console.h"
#include "console/number_text.h"
#include "console/terminal.h"
#include "county/county_pass.h"
#include "county/county_screen.h"
#include "move/move_pass.h"
#include "move/move_screen.h"
#include "pafdb/data_files.h"
#include "pafdb/database_layout.h"
#include "pafdb/individual_file.h"
#include "pafdb/marriage_file.h"
#include "pafdb/name_file.h"
#include "pafdb/name_resolution.h"
#include "pafdb/records.h"
#include "pafdb/run_error.h"

namespace toposhift::bench {
namespace {

// Rounds of the in-process timing, run at the full size only. The best time of each job is kept,
// so one disturbed round does not count.
constexpr int kRuns = 3;
// Upper limit for the best pass time divided by the best floor time. It only decides between "met"
// and "NOT met" in the printed line, not the exit status.
constexpr double kGoalRatio = 1.3;
// Default for --rounds. With 7 rounds the median is a measured value, the fourth after sorting,
// and not an average of two.
constexpr int kProgramRounds = 7;
// Limit for the median of the per-round ratios of the whole program, likewise only printed.
constexpr double kProgramGoalRatio = 1.15;

// Extends the size options so that one object can be handed to parseSizeOptions and also hold what
// only this benchmark takes.
struct Options : SizeOptions {
  int rounds = kProgramRounds;
  std::vector<std::string> programs;  // what the whole-program rounds run; none given: ours
};

void syncFile(const std::filesystem::path& path) {
  // copy_file has already closed its own descriptors, so the file is opened again just to be
  // flushed. A read-only descriptor is enough, because fsync works on the file and not on what was
  // written through this descriptor.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) tools::failWithErrno("cannot open " + path.string(), errno);
  const int synced = ::fsync(fd);
  // Kept before the close, which may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (synced != 0) tools::failWithErrno("cannot flush " + path.string(), err);
}

// Every run starts from the same bytes, flushed, so that each one does the same work and its
// own flush at the end is all that it writes to the disk.
void restore(const Database& db) {
  // Only the two record files are put back. The name file in db.dir stays as the last pass left
  // it.
  for (std::string_view name : {pafdb::kIndividualFileName, pafdb::kMarriageFileName}) {
    std::filesystem::copy_file(db.pristine / name, db.dir / name,
                               std::filesystem::copy_options::overwrite_existing);
    syncFile(db.dir / name);
  }
}

// The records of a file that differ from the generated ones: what the last pass changed.
std::int64_t changedRecords(const std::filesystem::path& edited,
                            const std::filesystem::path& original, std::size_t recordLength) {
  // A null pointer does not reach fclose, since unique_ptr skips its deleter when empty, so one
  // failed open still closes the other file.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> a(std::fopen(edited.c_str(), "rb"), std::fclose);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> b(std::fopen(original.c_str(), "rb"),
                                                    std::fclose);
  if (!a || !b) throw std::runtime_error("cannot compare " + edited.string());
  std::vector<std::uint8_t> x(recordLength);
  std::vector<std::uint8_t> y(recordLength);
  std::int64_t changed = 0;
  // Only whole records present in both files are compared, starting at byte 0. The first record,
  // which the floor leaves out, therefore counts here if a pass changed it.
  while (std::fread(x.data(), 1, recordLength, a.get()) == recordLength &&
         std::fread(y.data(), 1, recordLength, b.get()) == recordLength) {
    changed += x != y;
  }
  return changed;
}

std::int64_t changedRecords(const Database& db) {
  std::int64_t changed = 0;
  for (const pafdb::DatabaseFile file : {pafdb::DatabaseFile::Individuals,
                                         pafdb::DatabaseFile::Marriages}) {
    const std::string_view name = pafdb::fileNameOf(file);
    changed += changedRecords(db.dir / name, db.pristine / name,
                              static_cast<std::size_t>(pafdb::recordLengthOf(file)));
  }
  return changed;
}

// ---- The console on a pseudo-terminal -------------------------------------------------------

// What the terminal backend writes goes to a pseudo-terminal; a thread drains the other side and
// counts the bytes.
struct PtyDrain {
  // Both descriptors are -1 until openpty succeeds, and stopScreen closes only those that were
  // set.
  int master = -1;
  int slave = -1;
  // Raised by the reader thread and read by the main thread while a pass is measured, hence
  // atomic, as is the stop flag.
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<bool> stop{false};
  std::thread reader;
};

// Body of the reader thread. Without a reader the pseudo-terminal's buffer would fill and the
// backend's writes would block in the middle of a timed pass.
void drain(PtyDrain& pty) {
  std::vector<char> chunk(1 << 16);
  while (!pty.stop.load()) {
    pollfd p{pty.master, POLLIN, 0};
    // The 20 ms limit lets the loop look at the stop flag even when nothing is written, so the
    // join in stopScreen does not hang on a silent terminal.
    const int ready = ::poll(&p, 1, 20);
    if (ready <= 0) continue;
    const ssize_t got = ::read(pty.master, chunk.data(), chunk.size());
    if (got > 0) {
      pty.bytes += static_cast<std::uint64_t>(got);
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      break;
    }
  }
}

// The count once the backend's output has all been read: nothing waiting, nothing new for a while.
std::uint64_t settledBytes(PtyDrain& pty) {
  std::uint64_t last = pty.bytes.load();
  int quiet = 0;
  // Three quiet looks in a row, 10 ms apart, count as settled, so a call takes at least about 30
  // ms. After 200 looks, about 2 s, the latest count is returned even if bytes still arrive.
  for (int tries = 0; tries < 200 && quiet < 3; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int waiting = 0;
    // With no pseudo-terminal the descriptor is -1 and the call fails. That counts as nothing
    // waiting, and the result is 0 after three looks.
    if (::ioctl(pty.master, FIONREAD, &waiting) != 0) waiting = 0;
    const std::uint64_t now = pty.bytes.load();
    quiet = (now == last && waiting == 0) ? quiet + 1 : 0;
    last = now;
  }
  return last;
}

struct TerminalRig {
  PtyDrain pty;
  std::unique_ptr<console::Terminal> terminal;
  Silent silent;
  console::SteadyClock clock;
  std::unique_ptr<console::Console> con;
  std::string unavailable;  // why the real terminal is not used
};

// Leaves a usable console in every case it returns from. If the pseudo-terminal or the backend
// cannot be set up, the reason is kept in unavailable and the console runs over the silent object,
// so the passes can still be timed.
void startScreen(TerminalRig& screen) {
  winsize size{};
  size.ws_row = console::kRows;
  size.ws_col = console::kColumns;
  if (::openpty(&screen.pty.master, &screen.pty.slave, nullptr, nullptr, &size) != 0) {
    screen.unavailable = std::string("no pseudo-terminal: ") + std::strerror(errno);
  } else {
    // The reader runs before the backend is made, so that whatever the backend writes while it
    // starts is already being drained.
    screen.pty.reader = std::thread(drain, std::ref(screen.pty));
    try {
      console::TerminalSetup setup;
      setup.inputFd = screen.pty.slave;
      setup.outputFd = screen.pty.slave;
      setup.terminalType = "xterm-256color";
      screen.terminal = std::make_unique<console::Terminal>(setup);
    } catch (const std::exception& failure) {
      // The pseudo-terminal and its reader stay up here although the backend failed. stopScreen
      // ends them.
      screen.unavailable = failure.what();
    }
  }
  if (screen.terminal) {
    // One object fills three roles of the console, and the silent object below does the same.
    screen.con = std::make_unique<console::Console>(*screen.terminal, *screen.terminal,
                                                    *screen.terminal, screen.clock);
  } else {
    screen.con = std::make_unique<console::Console>(screen.silent, screen.silent, screen.silent,
                                                    screen.clock);
  }
}

// The order matters. The console goes before the terminal it was built on, the terminal ends while
// the reader still drains anything it writes, and the descriptors are closed only after the join,
// so the thread cannot poll a closed or reused number. Call it once per rig, since the descriptor
// fields keep their values.
void stopScreen(TerminalRig& screen) {
  screen.con.reset();
  if (screen.terminal) screen.terminal->end();
  screen.terminal.reset();
  screen.pty.stop = true;
  if (screen.pty.reader.joinable()) screen.pty.reader.join();
  if (screen.pty.slave >= 0) ::close(screen.pty.slave);
  if (screen.pty.master >= 0) ::close(screen.pty.master);
}

// ---- The three runs -------------------------------------------------------------------------


[[noreturn]] void failRun(const char* what, const pafdb::RunError& error) {
  // Turns a pass's own error into a standard exception that names the pass, which run() prints
  // before it returns 1.
  throw std::runtime_error(std::string(what) + ": " + tools::describe(error));
}

// The floor: open, read and write back every data record at its offset, flush, close.
void floorOverFile(const std::filesystem::path& path, std::size_t recordLength) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) tools::failWithErrno("cannot open " + path.string(), errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) tools::failWithErrno("cannot size " + path.string(), errno);
  // Integer division, so a partial record at the end is not counted.
  const auto records = static_cast<std::int64_t>(info.st_size) /
                       static_cast<std::int64_t>(recordLength);
  std::vector<std::uint8_t> record(recordLength);
  // Records are numbered from 1 and the first is skipped as not being data. With a record length
  // of 100, a file of 1000 bytes holds 10 records, and 9 are rewritten, from offset 100 (n = 2) to
  // offset 900 (n = 10).
  for (std::int64_t n = 2; n <= records; ++n) {
    // A stop request only ends the loop. The file is still flushed and closed, and the caller gets
    // an ordinary return.
    if (console::stopRequested()) break;
    const auto offset = static_cast<off_t>((n - 1) * static_cast<std::int64_t>(recordLength));
    // The same bytes go back where they came from, so the content is unchanged, yet each record
    // costs a real read and write and the flush has dirty blocks to write.
    if (::pread(fd, record.data(), recordLength, offset) != static_cast<ssize_t>(recordLength) ||
        ::pwrite(fd, record.data(), recordLength, offset) != static_cast<ssize_t>(recordLength)) {
      const int err = errno;
      ::close(fd);
      tools::failWithErrno("cannot rewrite " + path.string(), err);
    }
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    tools::failWithErrno("cannot flush " + path.string(), errno);
  }
}

// Opening, flushing and closing both files lies inside the clock, so the result is the cost of the
// whole rewrite and not of the loops alone.
double runFloor(const Database& db) {
  const auto start = Clock::now();
  floorOverFile(db.dir / pafdb::kIndividualFileName, pafdb::kIndividualRecordLength);
  floorOverFile(db.dir / pafdb::kMarriageFileName, pafdb::kMarriageRecordLength);
  return secondsSince(start);
}

std::string dataPathOf(const Database& db) { return db.dir.string() + "/"; }

// Levels 2 to 3 for two pairs, with the slots as resolution leaves them; the files as the
// program holds them when the pass begins, opened outside the timing.
double runMove(const Database& db, console::Console& con) {
  auto fs = pafdb::makeHostFileSystem();
  pafdb::Files files(*fs);
  const std::string dataPath = dataPathOf(db);
  move::MoveRequest request;
  request.fromOffset = pafdb::levelOffset(2);
  request.toOffset = pafdb::levelOffset(3);
  pafdb::PairTable pairs;
  pairs.usedSlots = 2;
  for (int k = 0; k < 2; ++k) {
    // Slots are numbered from 1, so pair k = 0 goes into slot 1 and k = 1 into slot 2, which
    // matches the two used slots above.
    pafdb::NamePair& pair = pairs.slot(k + 1);
    pair.fromName = kMoveFrom[k];
    pair.toName = kMoveTo[k];
    // The record numbers come from the generator, so no name has to be looked up before the pass
    // and none of that work is timed.
    pair.fromRecord = db.targets.moveFrom[k];
    pair.toRecord = db.targets.moveTo[k];
  }
  try {
    pafdb::openDataFile(files, pafdb::Slot::PassFile, dataPath, pafdb::kIndividualFileName,
                        pafdb::kIndividualRecordLength, pafdb::Step::None);
    pafdb::openDataFile(files, pafdb::Slot::NameFile, dataPath, pafdb::kNameFileName,
                        pafdb::kNameRecordLength, pafdb::Step::None);
    move::MovePassScreen screen(con);
    // The clock covers the pass alone. Opening the files and building the screen come before it,
    // and the name file is closed after it has stopped.
    const auto start = Clock::now();
    move::movePass(screen, files, dataPath, request, pairs, 0);
    const double seconds = secondsSince(start);
    pafdb::closeDataFile(files, pafdb::Slot::NameFile, pafdb::Step::None);
    return seconds;
  } catch (const pafdb::RunError& error) {
    failRun("the move pass failed", error);
  }
}

// Overwrite at county level 2; the pass file is closed (and flushed) inside the timing, as the
// floor's files are.
double runCounty(const Database& db, console::Console& con) {
  auto fs = pafdb::makeHostFileSystem();
  pafdb::Files files(*fs);
  const std::string dataPath = dataPathOf(db);
  county::CountyRequest request;
  request.countyLevel = 2;
  request.policy = county::ConflictPolicy::Overwrite;
  pafdb::PairTable pairs;
  // City, state and county take one slot each. Only the "to" half is filled in, as this job sets
  // names and does not look for old ones to replace.
  pairs.usedSlots = 3;
  pairs.slot(pafdb::kCitySlot).toName = kCity;
  pairs.slot(pafdb::kCitySlot).toRecord = db.targets.city;
  pairs.slot(pafdb::kStateSlot).toName = kState;
  pairs.slot(pafdb::kStateSlot).toRecord = db.targets.state;
  pairs.slot(pafdb::kCountySlot).toName = kCounty;
  pairs.slot(pafdb::kCountySlot).toRecord = db.targets.county;
  try {
    pafdb::openDataFile(files, pafdb::Slot::NameFile, dataPath, pafdb::kNameFileNameLower,
                        pafdb::kNameRecordLength, pafdb::Step::None);
    pafdb::openDataFile(files, pafdb::Slot::PassFile, dataPath, pafdb::kIndividualFileNameLower,
                        pafdb::kIndividualRecordLength, pafdb::Step::None);
    county::CountyPassScreen screen(con);
    const auto start = Clock::now();
    county::countyPass(screen, files, dataPath, request, pairs);
    pafdb::closeDataFile(files, pafdb::Slot::PassFile, pafdb::Step::None);
    const double seconds = secondsSince(start);
    pafdb::closeDataFile(files, pafdb::Slot::NameFile, pafdb::Step::None);
    return seconds;
  } catch (const pafdb::RunError& error) {
    failRun("the county pass failed", error);
  }
}

// ---- The whole program in a pseudo-terminal -------------------------------------------------

using Millis = std::chrono::milliseconds;
// Limit for each single wait, not for a whole session. It also bounds the job itself, since
// timeToAllDone waits with it, so a database whose job needs more than two minutes makes the
// benchmark fail.
constexpr Millis kScreenTimeout{120'000};

// The real program in its own 80x25 pseudo-terminal, what it shows read into an emulated screen
// as a user's terminal would show it.
struct ProgramSession {
  int master = -1;
  // Above zero only while there is a child to reap. quitProgram sets it back to -1 after reaping,
  // so that the destructor does not signal a number the system may have given to another process.
  pid_t pid = -1;
  VTerm* vt = nullptr;
  // Belongs to vt and is released with it, so it is not freed on its own.
  VTermScreen* screen = nullptr;

  ProgramSession() = default;
  // A copy would kill the same child and close the same descriptor a second time.
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;
  // Cleans up when a wait or a check throws halfway through a job. The child is killed and then
  // reaped, so neither a running program nor a zombie is left to disturb later rounds.
  ~ProgramSession() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (master >= 0) ::close(master);
    if (vt != nullptr) vterm_free(vt);
  }
};

// Reads errno, so it must be called directly after the call that failed.
[[noreturn]] void failSystem(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Tells whether a NAME=value entry is one that startProgram sets itself or leaves out.
bool setByDefaults(std::string_view entry) {
  for (std::string_view name : {"TERM", "LANG", "LANGUAGE", "LINES", "COLUMNS", "ESCDELAY"}) {
    // The "=" must follow the name at once. "TERM=xterm" matches because character 4 is "=", while
    // "TERMINFO=/x" has "I" there and is passed on to the program.
    if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
        entry[name.size()] == '=') {
      return true;
    }
  }
  return entry.substr(0, 3) == "LC_";
}

// Starts the program with TERM set, a UTF-8 locale, and LINES, COLUMNS and ESCDELAY unset.
void startProgram(ProgramSession& session, const std::string& program) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!setByDefaults(*e)) env.emplace_back(*e);
  }
  env.emplace_back("TERM=xterm-256color");
  env.emplace_back("LANG=C.UTF-8");
  env.emplace_back("LC_ALL=C.UTF-8");
  std::vector<char*> envp;
  // Pointers are taken only once env is complete. Adding another string could move the earlier
  // ones and leave these pointers dangling.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // execve wants a writable char*, hence the copy. Everything the child needs is built before the
  // fork, because this process may have the reader thread running, and a child forked from a
  // threaded process should not allocate memory before it executes the program.
  std::string binary = program;
  char* argv[] = {binary.data(), nullptr};

  // The emulator has the same size as the pseudo-terminal below. If the two differed, the
  // program's cursor positions would land in other cells than the ones shownRow reads.
  session.vt = vterm_new(console::kRows, console::kColumns);
  if (session.vt == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(session.vt, 1);
  session.screen = vterm_obtain_screen(session.vt);
  // Lets the emulator follow a program that switches to the alternate screen, as full-screen
  // programs commonly do.
  vterm_screen_enable_altscreen(session.screen, 1);
  vterm_screen_reset(session.screen, 1);

  winsize size{};
  size.ws_row = console::kRows;
  size.ws_col = console::kColumns;
  // The child gets the other side of the pseudo-terminal as its standard streams and controlling
  // terminal. Both processes go on from here, told apart by the returned pid.
  session.pid = ::forkpty(&session.master, nullptr, nullptr, &size);
  if (session.pid < 0) failSystem("forkpty");
  if (session.pid == 0) {
    // A blocked signal mask and ignored signals survive execve, so both are reset. Otherwise the
    // program would start with the benchmark's signal settings and not with those of a normal
    // start.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) std::signal(s, SIG_DFL);
    ::execve(argv[0], argv, envp.data());
    // Reached only if execve fails. _exit skips the exit handlers and the stdio buffers copied
    // from the parent, which would otherwise be written twice. The parent notices through the
    // closed terminal in its next wait.
    _exit(127);
  }
  // With a non-blocking descriptor pumpOutput can read until nothing is left, and sendKeys can
  // turn to reading when the terminal takes no more input.
  const int flags = ::fcntl(session.master, F_GETFL);
  ::fcntl(session.master, F_SETFL, flags | O_NONBLOCK);
}

// Reads what has arrived, waiting up to the timeout for the first bytes; false once the
// program's side is closed.
bool pumpOutput(ProgramSession& session, Millis timeout) {
  pollfd p{session.master, POLLIN, 0};
  // A timeout, or a poll cut short by a signal, returns true: nothing was read, but the program's
  // side is not known to be closed.
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return true;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(session.master, buffer, sizeof buffer);
    if (got > 0) {
      vterm_input_write(session.vt, buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // EAGAIN means that all waiting output has been taken in. End of file, or another error such
    // as the EIO that Linux reports once the other side is closed, gives false.
    return got < 0 && errno == EAGAIN;
  }
}

// Row r (1-based) as the terminal shows it, trailing blanks trimmed. The program's texts here
// are ASCII, so one byte a cell.
std::string shownRow(const ProgramSession& session, int row) {
  std::string text;
  for (int column = 0; column < console::kColumns; ++column) {
    VTermScreenCell cell{};
    // The emulator counts rows and columns from 0, so row 1 here is its row 0.
    vterm_screen_get_cell(session.screen, VTermPos{row - 1, column}, &cell);
    const std::uint32_t c = cell.chars[0];
    // An empty cell holds 0 and reads as a blank. A character outside ASCII becomes "?", so the
    // text keeps one byte per column and positions in it stay columns.
    text.push_back(c == 0 ? ' ' : (c < 128 ? static_cast<char>(c) : '?'));
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string shownGrid(const ProgramSession& session) {
  std::string grid;
  // Goes into the messages of failed waits and checks, where the screen usually tells what the
  // program was waiting for.
  for (int row = 1; row <= console::kRows; ++row) grid += "  |" + shownRow(session, row) + "\n";
  return grid;
}

// Rows are read without their trailing blanks, so the text's own are not looked for.
bool showsText(const ProgramSession& session, std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Each row is searched on its own, so a text that wraps onto the next row is not found.
  for (int row = 1; row <= console::kRows; ++row) {
    if (shownRow(session, row).find(text) != std::string::npos) return true;
  }
  return false;
}

void waitForText(ProgramSession& session, std::string_view text) {
  const auto deadline = Clock::now() + kScreenTimeout;
  for (;;) {
    // The screen is looked at before any wait, so a text that is already there returns at once,
    // even if no further output comes.
    if (showsText(session, text)) return;
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    // The wait is cut into slices of at most 200 ms, and output ends a slice early. The loop gives
    // up when the time is used or the program's side is closed.
    if (left.count() <= 0 || !pumpOutput(session, std::min(left, Millis(200)))) break;
  }
  throw std::runtime_error("the program never showed \"" + std::string(text) + "\":\n" +
                           shownGrid(session));
}

// Writes all bytes, even when the terminal takes them in parts.
void sendKeys(ProgramSession& session, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(session.master, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) {
      // The terminal is full. Reading the program's output here keeps both sides from waiting on
      // each other, the program to write and the benchmark to send.
      pumpOutput(session, Millis(10));
      continue;
    }
    if (put < 0) failSystem("write to the terminal");
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// Quits at "All Done" and waits for the program to end.
void quitProgram(ProgramSession& session) {
  sendKeys(session, "q");
  const auto deadline = Clock::now() + kScreenTimeout;
  for (;;) {
    int status = 0;
    if (::waitpid(session.pid, &status, WNOHANG) == session.pid) {
      // The child is reaped, so the destructor must not kill or wait for it.
      session.pid = -1;
      return;
    }
    if (Clock::now() > deadline) throw std::runtime_error("the program did not quit");
    // Output is still read, since a program blocked on writing its last screen would not end. Once
    // its side is closed pumpOutput returns at once, and the short sleep keeps the loop from
    // spinning until the process can be reaped.
    if (!pumpOutput(session, Millis(20))) ::usleep(1000);
  }
}

// The title, the data directory and the menu choice, then the job's dialog up to its last key.
void reachJob(ProgramSession& session, const std::string& program, const Database& db,
              std::string_view menuKey) {
  // Each key is sent only after its prompt is on the screen, so no input goes to an earlier
  // screen. The prompts must match the program's texts; a changed one shows up as a wait that runs
  // out of time.
  startProgram(session, program);
  waitForText(session, "Press any key to continue...");
  sendKeys(session, "k");
  waitForText(session, "Enter drive:/path of PAF Data Files : ");
  sendKeys(session, db.dir.string() + "\r");
  waitForText(session, "3> Quit");
  sendKeys(session, menuKey);
}

// Sends the last key of the dialog and times the job until "All Done" is on the screen.
double timeToAllDone(ProgramSession& session, std::string_view lastKey) {
  // Started before the key is written, so the time includes the program's handling of the key and
  // all its drawing. The wait wakes on output and does not sleep for a fixed time, which adds
  // little to the result.
  const auto start = Clock::now();
  sendKeys(session, lastKey);
  waitForText(session, "All Done.");
  return secondsSince(start);
}

// A progress row as it reads when a phase has shown its last record number.
std::string progressRow(int labelColumn, std::string_view label, std::int64_t lastShown,
                        bool anyRecord) {
  // labelColumn counts from 1, so column 24 means 23 blanks in front.
  std::string row(static_cast<std::size_t>(labelColumn - 1), ' ');
  row += label;
  if (anyRecord) {
    // The number starts in column 48. "Checking/Modifying RIN#" has 23 characters and starts in
    // column 24, which makes 46, so one blank is added. "Checking/Correcting RIN#" reaches 47 by
    // itself and gets none.
    row.resize(47, ' ');
    // A float holds every whole number exactly only up to 16777216, which is below the largest
    // count the options accept.
    row += console::numberText(static_cast<float>(lastShown));
  }
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// Guards the timing: a job that ended early would look fast, but its row would not show the last
// record number. A mismatch throws and ends the benchmark with status 1.
void expectRow(const ProgramSession& session, int row, const std::string& expected) {
  if (shownRow(session, row) != expected) {
    throw std::runtime_error("row " + std::to_string(row) + " should read \"" + expected +
                             "\":\n" + shownGrid(session));
  }
}

// The move job as the in-process run does it: levels 2 to 3, no events left out, two pairs.
double runMoveProgram(const std::string& program, const Database& db) {
  // Each call starts a program of its own, so nothing carries over from an earlier job but the
  // files, which the caller restores.
  ProgramSession session;
  reachJob(session, program, db, "1");
  waitForText(session, "Examples:   2,3     or   3,3");
  sendKeys(session, "2,3\r");
  waitForText(session, "Do you wish to exclude any events from these changes ? [Y/N]");
  sendKeys(session, "n");
  for (int k = 0; k < 2; ++k) {
    waitForText(session, " " + std::to_string(k + 1) + " : ");
    sendKeys(session, std::string(kMoveFrom[k]) + "," + std::string(kMoveTo[k]) + "\r");
  }
  waitForText(session, " 3 : ");
  // END is typed and its echo awaited before Enter is sent. Enter alone is then the timed key, and
  // the typing stays outside the measured time.
  sendKeys(session, "END");
  waitForText(session, " 3 : END");
  const double seconds = timeToAllDone(session, "\r");
  // Checked after the clock has stopped. Without any individuals the row is expected to show the
  // label alone.
  expectRow(session, 8, progressRow(24, "Checking/Modifying RIN#", db.individuals,
                                    db.individuals > 0));
  expectRow(session, 10, progressRow(23, "Checking/Modifying MRIN#", db.marriages,
                                     db.marriages > 0));
  quitProgram(session);
  return seconds;
}

// The county job as the in-process run does it: county level 2, Overwrite.
double runCountyProgram(const std::string& program, const Database& db) {
  ProgramSession session;
  reachJob(session, program, db, "2");
  waitForText(session, "Enter name of City: ");
  sendKeys(session, std::string(kCity) + "\r");
  waitForText(session, "Enter name of County: ");
  sendKeys(session, std::string(kCounty) + "\r");
  waitForText(session, "Enter name of State: ");
  sendKeys(session, std::string(kState) + "\r");
  waitForText(session, "Enter Place Level your County is in <2> or <3> : ");
  // Sent without Enter, like the policy choice below, which is the last key and starts the clock.
  sendKeys(session, "2");
  waitForText(session, "3> Be queried on Bypass or Overwrite.");
  const double seconds = timeToAllDone(session, "2");
  expectRow(session, 10, progressRow(24, "Checking/Correcting RIN#", db.individuals,
                                     db.individuals > 0));
  expectRow(session, 12, progressRow(23, "Checking/Correcting MRIN#", db.marriages,
                                     db.marriages > 0));
  quitProgram(session);
  return seconds;
}

// Takes its own copy because sorting would lose the order of the rounds. For an even count the two
// middle values are averaged: 1.0, 1.1, 1.2 and 1.3 give 1.15. An empty list gives 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Rounds of the floor and then the move job and the county job of each program, one after the
// other over the same freshly restored files, so that a change in the machine's load meets them
// all alike.
void timeProgram(const std::vector<std::string>& programs, const Database& db, int rounds) {
  // Results of one program, one entry per round. Index 0 is the move job and index 1 the county
  // job, here and in the names printed below.
  struct Jobs {
    std::vector<double> seconds[2];
    std::vector<double> ratios[2];
  };
  std::vector<double> floor;
  std::vector<Jobs> jobs(programs.size());
  for (int round = 1; round <= rounds; ++round) {
    restore(db);
    floor.push_back(runFloor(db));
    std::printf("  program round %d of %d: floor %.3f s", round, rounds, floor.back());
    for (std::size_t p = 0; p < programs.size(); ++p) {
      // Needed before each job, because the one before it has changed the records and the next
      // would find different work.
      restore(db);
      jobs[p].seconds[0].push_back(runMoveProgram(programs[p], db));
      restore(db);
      jobs[p].seconds[1].push_back(runCountyProgram(programs[p], db));
      for (int k = 0; k < 2; ++k) {
        // Divided by the floor of the same round, so that a slow spell touches both. A round at
        // half speed with floor 2.0 s and job 2.2 s gives 1.10, the same as one with 1.0 s and 1.1
        // s.
        jobs[p].ratios[k].push_back(jobs[p].seconds[k].back() / floor.back());
      }
      std::printf(", %smove %.3f s (%.2f), county %.3f s (%.2f)",
                  programs.size() > 1 ? ("[" + std::to_string(p + 1) + "] ").c_str() : "",
                  jobs[p].seconds[0].back(), jobs[p].ratios[0].back(), jobs[p].seconds[1].back(),
                  jobs[p].ratios[1].back());
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("\nthe whole program in an 80x25 pseudo-terminal, from the last key of the dialog to"
              " \"All Done\"\n(median of %d rounds, each: floor, then each program's move job and"
              " county job):\n",
              rounds);
  std::printf("  floor (read + write back each record, flush)  %7.3f s\n", median(floor));
  const char* names[2] = {"move job (2 pairs, levels 2 -> 3)   ",
                          "county job (Overwrite, level 2)     "};
  for (std::size_t p = 0; p < programs.size(); ++p) {
    if (programs.size() > 1) std::printf("  [%zu] %s\n", p + 1, programs[p].c_str());
    for (int k = 0; k < 2; ++k) {
      // Must not be empty, since the smallest and largest values are read from it below. The
      // caller ensures this by skipping timeProgram when the number of rounds is 0.
      const std::vector<double>& ratios = jobs[p].ratios[k];
      // The median of the ratios, not the ratio of the two medians, which could pair a floor with
      // a job from another round.
      const double ratio = median(ratios);
      std::printf("  %s %7.3f s  job/floor %.2f, rounds %.2f to %.2f (goal <= %.2f%s)\n",
                  names[k], median(jobs[p].seconds[k]), ratio,
                  *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()), kProgramGoalRatio,
                  ratio <= kProgramGoalRatio ? ", met" : ", NOT met");
    }
  }
  std::printf("\n");
}

// ---- Figures --------------------------------------------------------------------------------

long peakResidentKiB() {
  // On Linux ru_maxrss is in KiB and is the highest value since the process started, so it never
  // falls. RUSAGE_SELF leaves out child processes, so the whole-program runs do not add to it.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct TerminalFigures {
  // Filled in by measureSize from the files, not by countTerminal.
  std::int64_t changed = 0;  // records the pass changed
  double seconds = 0;
  std::uint64_t bytes = 0;
  std::uint64_t shows = 0;
};

// One pass with the terminal output counted, the last screen brought out as the next wait would.
template <typename Pass>
TerminalFigures countTerminal(TerminalRig& screen, Pass&& pass) {
  // Brings out what is still pending, so that drawing left over from earlier work is not charged
  // to this pass.
  console::present(*screen.con);
  const std::uint64_t bytesBefore = settledBytes(screen.pty);
  const std::uint64_t showsBefore = screen.terminal ? screen.terminal->counts().shows : 0;
  TerminalFigures figures;
  // The pass returns its own time, so waiting for the output to settle is not part of the seconds.
  figures.seconds = pass();
  console::present(*screen.con);
  figures.bytes = settledBytes(screen.pty) - bytesBefore;
  figures.shows = (screen.terminal ? screen.terminal->counts().shows : 0) - showsBefore;
  return figures;
}

void printTerminal(const char* pass, std::int64_t records, const TerminalFigures& figures) {
  std::printf("  %-6s %8lld records, %6lld changed, %5.2f s: %5llu bytes in %3llu updates,"
              " %.4f a record\n",
              pass, static_cast<long long>(records), static_cast<long long>(figures.changed),
              figures.seconds,
              static_cast<unsigned long long>(figures.bytes),
              static_cast<unsigned long long>(figures.shows),
              records > 0 ? static_cast<double>(figures.bytes) / static_cast<double>(records) : 0.0);
}

struct SizeFigures {
  TerminalFigures move;
  TerminalFigures county;
  // The peak of the process so far, not of this size alone.
  long peakKiB = 0;
};

// One database size: the passes once each with their terminal output counted, and at the full
// size also the timed rounds.
SizeFigures measureSize(const std::filesystem::path& dir, std::int64_t individuals,
                        std::int64_t marriages, TerminalRig& screen, bool timed,
                        const Options& options) {
  std::printf("generating %lld individuals and %lld marriages...\n",
              static_cast<long long>(individuals), static_cast<long long>(marriages));
  std::fflush(stdout);
  const auto start = Clock::now();
  const Database db = generate(dir, individuals, marriages);
  std::printf("  done in %.1f s; the name file holds %lld names\n", secondsSince(start),
              static_cast<long long>(db.names));

  SizeFigures figures;
  // The small size skips the timing, as it serves only to compare terminal output and memory.
  if (timed) {
    // Floor, move pass and county pass in this order. Infinity makes the first round's time
    // replace it whatever it is.
    double best[3] = {std::numeric_limits<double>::infinity(),
                      std::numeric_limits<double>::infinity(),
                      std::numeric_limits<double>::infinity()};
    for (int round = 1; round <= kRuns; ++round) {
      restore(db);
      best[0] = std::min(best[0], runFloor(db));
      restore(db);
      best[1] = std::min(best[1], runMove(db, *screen.con));
      restore(db);
      best[2] = std::min(best[2], runCounty(db, *screen.con));
      std::printf("  round %d of %d done\n", round, kRuns);
      std::fflush(stdout);
    }
    std::printf("\nbest of %d runs over %lld + %lld records:\n", kRuns,
                static_cast<long long>(individuals), static_cast<long long>(marriages));
    std::printf("  floor (read + write back each record, flush)  %7.3f s\n", best[0]);
    const char* names[2] = {"move pass (2 pairs, levels 2 -> 3)  ",
                            "county pass (Overwrite, level 2)    "};
    for (int k = 0; k < 2; ++k) {
      // The best floor and the best pass may come from different rounds. A floor of 2.0 s and a
      // pass of 2.5 s give 1.25, which meets the goal of 1.3.
      const double ratio = best[k + 1] / best[0];
      std::printf("  %s %7.3f s  pass/floor %.2f (goal <= %.1f%s)\n", names[k], best[k + 1],
                  ratio, kGoalRatio, ratio <= kGoalRatio ? ", met" : ", NOT met");
    }
    std::printf("\n");
    if (options.rounds > 0) timeProgram(options.programs, db, options.rounds);
  }
  restore(db);
  figures.move = countTerminal(screen, [&] { return runMove(db, *screen.con); });
  // Has to come before the next restore, which would overwrite the records the pass changed.
  figures.move.changed = changedRecords(db);
  restore(db);
  figures.county = countTerminal(screen, [&] { return runCounty(db, *screen.con); });
  figures.county.changed = changedRecords(db);
  figures.peakKiB = peakResidentKiB();
  // Failure to remove the directory does not spoil the figures, so it is ignored. Removing it here
  // means the small database is gone before the full one is generated.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return figures;
}

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  const bool parsed =
      parseSizeOptions(argc, argv, options, [&](std::string_view option, const char* value) {
        if (option == "--rounds") {
          const auto rounds = parseCount(value);
          if (!rounds || *rounds > 1000) return false;
          options.rounds = static_cast<int>(*rounds);
          return true;
        }
        if (option == "--program") {
          // May be given several times. The order is kept and gives the numbers [1], [2] in the
          // output.
          options.programs.emplace_back(value);
          return true;
        }
        return false;
      });
  if (!parsed) return {};
  return options;
}

// Returns 2 for wrong options, 1 when the benchmark cannot run or a job fails, and 0 when it
// finishes or is stopped by request. A missed goal does not change the status.
int run(int argc, char** argv) {
  std::optional<Options> options = parseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: bench_passes [--individuals N] [--marriages M] [--rounds R]"
                 " [--program PATH] [--dir PARENT]\n"
                 "  N and M from 0 to 20000000; R rounds (0 to 1000, 0: none) of the whole program\n"
                 "  at each PATH given, the toposhift built beside this benchmark when none is (give\n"
                 "  two to compare builds in the same rounds); the database goes into a fresh\n"
                 "  directory under PARENT (the temporary directory by default) and is removed\n"
                 "  afterwards\n");
    return 2;
  }
  // Without --program, the path fixed when the benchmark was built is used.
  if (options->programs.empty()) options->programs.emplace_back(TOPOSHIFT_BINARY);
  WorkDir work;
  if (!makeWorkDir(options->parent, work)) {
    std::fprintf(stderr, "bench_passes: cannot make a directory under %s: %s\n",
                 options->parent.c_str(), std::strerror(errno));
    return 1;
  }
  stopOnSignals();

  // Declared outside the try block so that the handlers can still stop it.
  TerminalRig screen;
  startScreen(screen);
  try {
    // Whole-number division: 25 individuals give 2, and fewer than 10 give an empty small
    // database.
    const std::int64_t smallIndividuals = options->individuals / 10;
    const std::int64_t smallMarriages = options->marriages / 10;
    std::printf("bench_passes: %s\n\n",
                screen.terminal ? "the passes write to the real terminal backend on a "
                                  "pseudo-terminal"
                                : ("no terminal (" + screen.unavailable +
                                   "); the passes write to the screen model only")
                                      .c_str());
    // The small size must run first. Peak memory never falls, so after the full size the small one
    // would only report the larger peak again.
    const SizeFigures small =
        measureSize(work.path / "small", smallIndividuals, smallMarriages, screen, false, *options);
    const SizeFigures full =
        measureSize(work.path / "full", options->individuals, options->marriages, screen, true,
                    *options);
    stopScreen(screen);

    std::printf("terminal output during a pass (it follows the time taken, never the records):\n");
    printTerminal("move", smallIndividuals + smallMarriages, small.move);
    printTerminal("move", options->individuals + options->marriages, full.move);
    printTerminal("county", smallIndividuals + smallMarriages, small.county);
    printTerminal("county", options->individuals + options->marriages, full.county);
    std::printf("\npeak resident memory (it does not follow the size of the database):\n");
    std::printf("  after the passes over %9lld records: %7ld KiB\n",
                static_cast<long long>(smallIndividuals + smallMarriages), small.peakKiB);
    std::printf("  after the passes over %9lld records: %7ld KiB\n",
                static_cast<long long>(options->individuals + options->marriages), full.peakKiB);
    return 0;
  } catch (const console::StopRequested&) {
    // The reader thread must be joined on this path as well, before the rig goes out of scope.
    stopScreen(screen);
    std::fprintf(stderr, "bench_passes: stopped\n");
    return 0;
  } catch (const std::exception& failure) {
    stopScreen(screen);
    std::fprintf(stderr, "bench_passes: %s\n", failure.what());
    return 1;
  }
}

}  // namespace
}  // namespace toposhift::bench

int main(int argc, char** argv) { return toposhift::bench::run(argc, argv); }
