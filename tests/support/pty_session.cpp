/*
 * Starts a program on a pseudo-terminal, feeds what it writes to a libvterm emulator, and compares
 * the emulated rows and cursor with expected ones. Bytes enter through pump, which reads the
 * master descriptor and hands them to the emulator; the waits alternate between pumping and
 * testing the emulated screen. Keys take the opposite path: the emulator encodes them in its
 * current mode and send writes the result to the master. Nothing reads in the background, so the
 * screen is only as fresh as the last pump or drain. Rows and columns count from 1 here and from 0
 * in libvterm.
 */
#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "text/cp437.h"

extern char** environ;

namespace toposhift::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so call it straight after the failing call, before something else can overwrite the
// value.
std::runtime_error systemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

void setWindowSize(int fd, int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (::ioctl(fd, TIOCSWINSZ, &size) != 0) throw systemError("TIOCSWINSZ");
}

// Looks for the entry in the layout directory/first letter/name, for example
// /usr/share/terminfo/x/xterm-256color. One readable file in one of the directories is enough; the
// contents are not checked.
bool terminfoExists(const std::string& name) {
  std::vector<std::string> dirs;
  if (const char* own = std::getenv("TERMINFO")) dirs.emplace_back(own);
  if (const char* home = std::getenv("HOME")) dirs.push_back(std::string(home) + "/.terminfo");
  for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                          "/usr/lib/terminfo", "/usr/local/share/terminfo"}) {
    dirs.emplace_back(dir);
  }
  for (const std::string& dir : dirs) {
    std::string path = dir + "/" + name.substr(0, 1) + "/" + name;
    if (::access(path.c_str(), R_OK) == 0) return true;
  }
  return false;
}

}  // namespace

// ---- the emulated screen ----

struct EmulatedScreen::Callbacks {
  // The user pointer is the EmulatedScreen registered in its constructor. Returning 1 tells
  // libvterm the property was handled.
  static int termProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<EmulatedScreen*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
    return 1;
  }
  static int bell(void* user) {
    ++static_cast<EmulatedScreen*>(user)->bells_;
    return 1;
  }
  // libvterm sends both encoded keys and its own replies to terminal queries through here. Outside
  // keyBytes the bytes are dropped, so a program that queries the terminal gets no answer.
  static void output(const char* bytes, std::size_t length, void* user) {
    auto* self = static_cast<EmulatedScreen*>(user);
    if (self->capturing_) self->captured_.append(bytes, length);
  }
  static const VTermScreenCallbacks* table() {
    // The entries are positional and must keep the order of libvterm's struct. The table is static
    // because libvterm keeps the pointer rather than a copy.
    static const VTermScreenCallbacks callbacks = {
        nullptr,    // damage
        nullptr,    // moverect
        nullptr,    // movecursor
        &termProp,  // settermprop
        &bell,      // bell
        nullptr,    // resize
        nullptr,    // sb_pushline
        nullptr,    // sb_popline
    };
    return &callbacks;
  }
};


// The callbacks are registered with this as their user pointer, so the object must stay at one
// address for as long as the emulator lives. They are set before the reset, which puts the screen
// into its starting state before the first byte is fed.
EmulatedScreen::EmulatedScreen(int rows, int columns) : rows_(rows), columns_(columns) {
  vt_ = vterm_new(rows, columns);
  if (vt_ == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &Callbacks::output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, Callbacks::table(), this);
  // Gives the emulator a separate buffer for full-screen programs, so the normal screen's contents
  // come back when they leave it.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

EmulatedScreen::~EmulatedScreen() { vterm_free(vt_); }

void EmulatedScreen::feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void EmulatedScreen::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
}

// Encodes the key by pressing it on the emulator and collecting what the output callback receives
// during that call. The answer therefore depends on the modes the program has set through the
// bytes fed so far.
std::string EmulatedScreen::keyBytes(TermKey key) {
  static const std::map<TermKey, VTermKey> kKeys = {
      {TermKey::Enter, VTERM_KEY_ENTER},     {TermKey::Esc, VTERM_KEY_ESCAPE},
      {TermKey::Tab, VTERM_KEY_TAB},         {TermKey::Backspace, VTERM_KEY_BACKSPACE},
      {TermKey::Up, VTERM_KEY_UP},           {TermKey::Down, VTERM_KEY_DOWN},
      {TermKey::Left, VTERM_KEY_LEFT},       {TermKey::Right, VTERM_KEY_RIGHT},
      {TermKey::Home, VTERM_KEY_HOME},       {TermKey::End, VTERM_KEY_END},
      {TermKey::PageUp, VTERM_KEY_PAGEUP},   {TermKey::PageDown, VTERM_KEY_PAGEDOWN},
      {TermKey::Insert, VTERM_KEY_INS},      {TermKey::Delete, VTERM_KEY_DEL},
  };
  capturing_ = true;
  captured_.clear();
  if (auto it = kKeys.find(key); it != kKeys.end()) {
    vterm_keyboard_key(vt_, it->second, VTERM_MOD_NONE);
  } else {
    // Keys not in the table are taken to be function keys, which relies on F1 to F12 being
    // consecutive in the enum: F5 gives F5 - F1 + 1 = 5. A new key that is not a function key
    // needs an entry in the table.
    int n = static_cast<int>(key) - static_cast<int>(TermKey::F1) + 1;
    vterm_keyboard_key(vt_, static_cast<VTermKey>(VTERM_KEY_FUNCTION(n)), VTERM_MOD_NONE);
  }
  capturing_ = false;
  return captured_;
}

// Keeps only the first code point of each cell, so combining marks are left out here, while row
// includes them.
std::u32string EmulatedScreen::cells(int n) const {
  std::u32string out;
  for (int c = 0; c < columns_;) {
    VTermScreenCell cell{};
    VTermPos pos{n - 1, c};
    vterm_screen_get_cell(screen_, pos, &cell);
    out.push_back(cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]));
    // A double-width character covers two columns, so the step skips its second half. The fallback
    // of 1 keeps the loop moving if a cell reports no width.
    c += cell.width > 0 ? cell.width : 1;
  }
  return out;
}

std::string EmulatedScreen::row(int n) const {
  std::string out;
  for (int c = 0; c < columns_;) {
    VTermScreenCell cell{};
    VTermPos pos{n - 1, c};
    vterm_screen_get_cell(screen_, pos, &cell);
    if (cell.chars[0] == 0) {
      out.push_back(' ');
    } else {
      // A cell can hold a base character followed by combining marks; a zero ends the list when it
      // is not full.
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        text::appendUtf8(out, static_cast<char32_t>(cell.chars[i]));
      }
    }
    c += cell.width > 0 ? cell.width : 1;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

CursorPosition EmulatedScreen::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row + 1, pos.col + 1};
}

std::string EmulatedScreen::grid() const {
  std::ostringstream out;
  std::string rule = "   +" + std::string(static_cast<std::size_t>(columns_), '-') + "+\n";
  out << rule;
  for (int r = 1; r <= rows_; ++r) {
    std::u32string all = cells(r);
    // The padding is worked out from cells and not from the UTF-8 text, whose byte count can be
    // larger. A row holding only "é" has 2 bytes but uses 1 cell, so 79 blanks follow on an
    // 80-column screen.
    std::size_t used = all.size();
    while (used > 0 && all[used - 1] == U' ') --used;
    std::string text = row(r);
    out << (r < 10 ? " " : "") << r << " |" << text
        << std::string(static_cast<std::size_t>(columns_) - used, ' ') << "|\n";
  }
  out << rule;
  CursorPosition c = cursor();
  out << "cursor at row " << c.row << ", column " << c.column
      << (altScreen_ ? " (alternate screen)" : " (normal screen)") << "\n";
  return out.str();
}

// ---- expectations ----

std::string at(int column, std::string_view text) {
  // The column must be at least 1: column 30 puts 29 blanks before the text, column 1 none.
  return std::string(static_cast<std::size_t>(column - 1), ' ') + std::string(text);
}

ExpectedScreen withLinesBelow(ExpectedScreen screen, int row,
                              const std::vector<std::string>& lines) {
  constexpr std::size_t kWidth = 80;
  for (const std::string& line : lines) {
    // The from == 0 test gives an empty line a row of its own. A line of 80 characters takes one
    // row and one of 81 takes two, the second holding the last character.
    for (std::size_t from = 0; from == 0 || from < line.size(); from += kWidth) {
      std::string part = line.substr(from, kWidth);
      while (!part.empty() && part.back() == ' ') part.pop_back();
      // Replaces whatever the expectation already held for that row. The row number moves on with
      // each part, so after the loop it names the row below the last one, where the cursor is
      // expected.
      screen.rows[row++] = part;
    }
  }
  screen.cursor = CursorPosition{row, 1};
  return screen;
}

// Looks at one row at a time, so text wrapped over two rows is not found. Text made only of blanks
// becomes empty and matches the first row.
bool rowHolds(const EmulatedScreen& screen, std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  for (int r = 1; r <= screen.rows(); ++r) {
    if (screen.row(r).find(text) != std::string::npos) return true;
  }
  return false;
}

ExpectedScreen titleScreen() {
  return {{{2, at(30, "TOPOSHIFT ")},
           {3, at(25, "Version 2.0, 11 Nov 1994 ")},
           {6, at(15, "Moves PAF names between place name levels")},
           {7, at(17, "with possible name change during move.")},
           {9, at(20, "Press any key to continue...")}},
          {4},  // the attribution line
          CursorPosition{10, 1}};
}

// Only the rows are given, without a cursor, so that callers can add further rows as
// moveLevelsRows does. The trailing blanks do not matter to mismatch, which trims them.
std::map<int, std::string> menuRows() {
  return {{2, "            Would you like to:  "},
          {4, "               1> Move names between place levels. "},
          {5, "               2> Insert missing county names. "},
          {6, "               3> Quit "},
          {8, "            Select by number... "}};
}

std::map<int, std::string> moveLevelsRows() {
  std::map<int, std::string> rows = menuRows();
  rows[10] = "Enter levels to move from and to separated by a comma";
  rows[11] = "To change a name without moving it enter the same level twice.";
  rows[12] = "Examples:   2,3     or   3,3";
  rows[13] = "? ";
  return rows;
}

std::string mismatch(const EmulatedScreen& screen, const ExpectedScreen& expected) {
  std::ostringstream out;
  for (int r = 1; r <= screen.rows(); ++r) {
    if (expected.anyRows.count(r) != 0) continue;
    // A row the expectation does not list leaves this empty, so leftover text there is reported as
    // a difference.
    std::string want;
    if (auto it = expected.rows.find(r); it != expected.rows.end()) want = it->second;
    while (!want.empty() && want.back() == ' ') want.pop_back();
    std::string got = screen.row(r);
    if (got != want) out << "row " << r << ": expected \"" << want << "\", got \"" << got << "\"\n";
  }
  if (expected.cursor && screen.cursor() != *expected.cursor) {
    out << "cursor: expected row " << expected.cursor->row << ", column " << expected.cursor->column
        << ", got row " << screen.cursor().row << ", column " << screen.cursor().column << "\n";
  }
  return out.str();
}

// ---- the reading side of a pseudo-terminal ----

PtyScreen::PtyScreen(int masterFd, int rows, int columns)
    : master_(masterFd), screen_(rows, columns) {
  // Non-blocking mode is what lets pump read until nothing is left and lets send notice a full
  // terminal instead of hanging. The other flags are kept.
  int flags = ::fcntl(master_, F_GETFL);
  ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
}

PtyScreen::~PtyScreen() {
  if (master_ >= 0) ::close(master_);
}

// Waits only for the first bytes, then reads on until the terminal is empty. True means the
// terminal is still open, not that something arrived.
bool PtyScreen::pump(Millis timeout) {
  if (closed_) return false;
  pollfd p{master_, POLLIN, 0};
  int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
  // A timeout and an interrupted poll both land here; callers keep their own deadline and simply
  // try again.
  if (ready <= 0) return true;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      bytes_ += static_cast<std::size_t>(n);
      screen_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Everything that had arrived is now in the emulator and the other side is still open.
    if (n < 0 && errno == EAGAIN) return true;
    closed_ = true;  // EIO: the other side is closed and everything has been read
    return false;
  }
}

void PtyScreen::drain() { pump(Millis(0)); }

::testing::AssertionResult PtyScreen::waitForText(const std::string& text, Millis timeout) {
  return waitFor([&](const EmulatedScreen& s) { return rowHolds(s, text); },
                 "a row holding \"" + text + "\"", timeout);
}

::testing::AssertionResult PtyScreen::waitFor(
    const std::function<bool(const EmulatedScreen&)>& done, std::string_view what, Millis timeout) {
  // The condition is tested before the deadline, so even a zero timeout checks the screen once. It
  // is also tested once more after the pump that finds the terminal closed, so a program's last
  // output can still satisfy the wait.
  const auto deadline = Clock::now() + timeout;
  drain();
  for (;;) {
    if (done(screen_)) return ::testing::AssertionSuccess();
    auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    if (left.count() <= 0 || closed_) break;
    pump(std::min(left, Millis(200)));
  }
  return ::testing::AssertionFailure()
         << "timed out waiting for " << what << (closed_ ? " (the terminal was closed)" : "")
         << "\n" << screen_.grid();
}

::testing::AssertionResult PtyScreen::waitForScreen(const ExpectedScreen& expected, Millis timeout) {
  ::testing::AssertionResult result = waitFor(
      [&](const EmulatedScreen& s) { return mismatch(s, expected).empty(); }, "the screen", timeout);
  // Adds the differing rows after the grid that waitFor has already put in the message.
  if (!result) result << mismatch(screen_, expected);
  return result;
}

void PtyScreen::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // Pumping, rather than just sleeping, also empties the program's output: a program blocked
      // on writing would not get round to reading its input.
      pump(Millis(10));  // let the other side take some before writing on
      continue;
    }
    if (n < 0) throw systemError("write to the terminal");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtyScreen::hangUp() {
  if (master_ >= 0) ::close(master_);
  // The -1 keeps the destructor from closing the descriptor a second time, and closed_ makes later
  // pumps return at once.
  master_ = -1;
  closed_ = true;
}

void PtyScreen::resize(int rows, int columns) {
  // Output written for the old size must reach the emulator while it still has that size. The
  // kernel then signals the change to the program, and the emulator is resized before the next
  // pump reads the redraw.
  drain();
  setWindowSize(master_, rows, columns);
  screen_.resize(rows, columns);
}

termios PtyScreen::modes() const {
  termios t{};
  if (::tcgetattr(master_, &t) != 0) throw systemError("tcgetattr");
  return t;
}

// ---- a pair used in this process ----

namespace {
// Returns the master and stores the other end in slave; the caller owns both descriptors.
int openPair(int rows, int columns, int& slave) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw systemError("openpty");
  return master;
}
}  // namespace

// The reader takes over the master, while slave_ stays with this object. Holding it open keeps the
// reader from seeing the terminal as closed.
PtyPair::PtyPair(int rows, int columns) {
  int master = openPair(rows, columns, slave_);
  reader_ = std::make_unique<PtyScreen>(master, rows, columns);
}

PtyPair::~PtyPair() {
  reader_.reset();
  ::close(slave_);
}

// ---- a program in its own terminal ----

std::string sessionTerminalType() {
  return terminfoExists("xterm-256color") ? "xterm-256color" : "xterm";
}

namespace {

bool replacedByDefaults(std::string_view entry) {
  for (std::string_view name : {"TERM", "LANG", "LANGUAGE", "LINES", "COLUMNS", "ESCDELAY"}) {
    // The length and '=' tests demand the whole name, so TERM=xterm is replaced but TERMINFO=/x is
    // passed on. LC_ variables are matched by prefix alone.
    if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
        entry[name.size()] == '=') {
      return true;
    }
  }
  return entry.substr(0, 3) == "LC_";
}

}  // namespace

// The lambda runs at once, because the base class needs the master descriptor and so the fork must
// come before its construction.
PtySession::PtySession(const std::string& binary, const PtyOptions& options)
    : PtySession(
          [&]() -> Started {
            // Everything the child needs is made before the fork; after it only exec follows.
            std::vector<std::string> env;
            for (char** e = environ; *e != nullptr; ++e) {
              if (!replacedByDefaults(*e)) env.emplace_back(*e);
            }
            env.push_back("TERM=" + sessionTerminalType());
            env.emplace_back("LANG=C.UTF-8");
            env.emplace_back("LC_ALL=C.UTF-8");
            for (const auto& [name, value] : options.environment) {
              std::string prefix = name + "=";
              // Removes an earlier entry of the same name, inherited or default, so a test's value
              // replaces it instead of standing beside it.
              std::erase_if(env, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
              env.push_back(prefix + value);
            }
            std::vector<char*> envp;
            // The pointers refer to the strings' own storage, so env must not change from here on.
            // The same holds for args and argv below.
            for (std::string& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            std::vector<std::string> args{binary};
            args.insert(args.end(), options.arguments.begin(), options.arguments.end());
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            const char* dir = options.workingDirectory.empty() ? nullptr
                                                               : options.workingDirectory.c_str();

            winsize size{};
            size.ws_row = static_cast<unsigned short>(options.rows);
            size.ws_col = static_cast<unsigned short>(options.columns);
            int master = -1;
            pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
            if (pid < 0) throw systemError("forkpty");
            if (pid == 0) {
              // Blocked and ignored signals survive exec, so without this reset the program would
              // inherit them from the test runner and might not react to a signal a test sends.
              sigset_t none;
              sigemptyset(&none);
              sigprocmask(SIG_SETMASK, &none, nullptr);
              for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGWINCH, SIGTSTP}) {
                signal(s, SIG_DFL);
              }
              // _exit leaves without running the exit handlers or flushing the buffers copied from
              // the test process. Status 126 means the directory could not be entered, 127 that
              // the program could not be started.
              if (dir != nullptr && ::chdir(dir) != 0) _exit(126);
              ::execve(argv[0], argv.data(), envp.data());
              _exit(127);
            }
            return {master, pid};
          }(),
          options) {}

PtySession::PtySession(Started started, const PtyOptions& options)
    : PtyScreen(started.master, options.rows, options.columns), pid_(started.pid) {
  setWindowSize(masterFd(), options.rows, options.columns);
}

PtySession::~PtySession() {
  // A stored status means waitExit has already reaped the process, and its pid may by now belong
  // to another one. Otherwise the program is killed and reaped here, so that neither it nor a
  // zombie outlives the test.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void PtySession::sendLine(std::string_view text) {
  send(text);
  sendEnter();
}

// The status is stored once the process is reaped, so a later call returns the same value without
// waiting on the pid again. A zero timeout still checks once.
std::optional<int> PtySession::waitExit(Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!status_) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A program that exits with 3 gives 3; one ended by SIGKILL, signal 9, gives 128 + 9 = 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Reading keeps the program from blocking on a full terminal; once the terminal is
    // closed, wait for the program itself.
    if (!closed()) {
      // The short slice returns to waitpid soon, so an exit that brings no output is noticed
      // within about 20 ms.
      pump(std::min(left, Millis(20)));
    } else {
      // With no descriptors to watch, poll is just a sleep of at most 5 ms, which keeps the loop
      // from spinning.
      pollfd none{-1, 0, 0};
      ::poll(&none, 0, static_cast<int>(std::min(left, Millis(5)).count()));
    }
  }
  // Whatever it wrote last is on the screen before anyone looks.
  const auto until = Clock::now() + Millis(1000);
  while (!closed() && Clock::now() < until) pump(Millis(50));
  return status_;
}

void PtySession::kill(int signal) {
  // Takes in what the program has shown so far before the signal can change it. The call below
  // needs its :: because this method hides the system's kill.
  drain();
  ::kill(pid_, signal);
}

}  // namespace toposhift::testing
