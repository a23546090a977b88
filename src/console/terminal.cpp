#include "console/terminal.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdexcept>

#include "text/cp437.h"
#include "console/key_decode.h"

namespace toposhift::console {

namespace {

// A lone Esc arrives this soon; a cursor key over a slow link is still not split.
constexpr int kEscapeDelayMs = 100;
// How long one blocking read waits before looking at the stop request again.
constexpr int kWaitSliceMs = 80;

bool codesetIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Only the character type follows the environment: number text and parsing stay in the
// C locale whatever the user's language. An unset locale means a UTF-8 terminal nowadays.
void chooseLocale() {
  std::setlocale(LC_CTYPE, "");
  if (codesetIsUtf8()) return;
  const char* name = std::setlocale(LC_CTYPE, nullptr);
  if (name != nullptr && (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)) {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C");
  }
}

// Why the terminal description cannot drive the screen, or empty when it can (defined at the
// end of this file).
std::string terminalTypeProblem(const char* type, const std::string& name, int fd);

// The keys without a character that a terminal description names, by capability. The keypad's
// own (ka1..kc3) are left to the decoder: in application mode they are its digits.
struct KeyCapability {
  const char* name;
  std::uint8_t scanCode;  // 0: the key is Enter
};
constexpr KeyCapability kKeyCapabilities[] = {
    {"kcuu1", kScanUp},   {"kcud1", kScanDown}, {"kcub1", kScanLeft}, {"kcuf1", kScanRight},
    {"khome", kScanHome}, {"kend", kScanEnd},   {"kpp", kScanPgUp},   {"knp", kScanPgDn},
    {"kich1", kScanIns},  {"kdch1", kScanDel},  {"kcbt", 15},         {"kent", 0},
    {"kf1", 59},          {"kf2", 60},          {"kf3", 61},          {"kf4", 62},
    {"kf5", 63},          {"kf6", 64},          {"kf7", 65},          {"kf8", 66},
    {"kf9", 67},          {"kf10", 68},         {"kf11", kScanF11},   {"kf12", kScanF12},
};

// The sequences of the current terminal description that begin with Esc. Esc [ and Esc O alone
// are left out: they would take the place of every sequence that begins with them.
KnownSequences knownKeySequences() {
  KnownSequences known;
  for (const KeyCapability& cap : kKeyCapabilities) {
    const char* value = ::tigetstr(cap.name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) continue;
    std::string bytes(value);
    if (bytes.size() < 2 || bytes[0] != kEsc) continue;
    if (bytes == "\x1b[" || bytes == "\x1bO") continue;
    known.push_back({bytes, cap.scanCode == 0 ? KeyText(1, kEnter) : scanKey(cap.scanCode)});
  }
  return known;
}

std::FILE* openCopy(int fd, const char* mode) {
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0)
    throw std::runtime_error(std::string("cannot use the terminal: ") + std::strerror(errno));
  std::FILE* file = ::fdopen(copy, mode);
  if (file == nullptr) {
    ::close(copy);
    throw std::runtime_error(std::string("cannot use the terminal: ") + std::strerror(errno));
  }
  return file;
}

}  // namespace

Terminal::Terminal(const TerminalSetup& setup) {
  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  savedLocale_ = locale != nullptr ? locale : "C";
  chooseLocale();

  // A character that this locale cannot show in exactly one cell would shift the row.
  for (std::size_t b = 0; b < glyphs_.size(); ++b) {
    auto glyph = static_cast<wchar_t>(text::cp437Glyph(static_cast<std::uint8_t>(b)));
    glyphs_[b] = ::wcwidth(glyph) == 1 ? glyph : L'?';
  }

  try {
    in_ = openCopy(setup.inputFd, "r");
    out_ = openCopy(setup.outputFd, "w");
    // The size comes from the terminal itself, never from stale LINES and COLUMNS.
    ::use_tioctl(TRUE);
    const char* type = setup.terminalType.empty() ? nullptr : setup.terminalType.c_str();
    const char* env = std::getenv("TERM");
    const std::string name = type != nullptr ? type : (env != nullptr ? env : "");
    // The description is looked up first on its own: a failed full start leaves memory behind.
    std::string problem = terminalTypeProblem(type, name, setup.outputFd);
    if (problem.empty()) screen_ = ::newterm(type, out_, in_);
    if (screen_ == nullptr) {
      throw std::runtime_error(problem.empty() ? "unknown terminal type \"" + name + "\""
                                               : problem);
    }
  } catch (...) {
    if (out_ != nullptr) std::fclose(out_);
    if (in_ != nullptr) std::fclose(in_);
    out_ = in_ = nullptr;
    std::setlocale(LC_CTYPE, savedLocale_.c_str());
    throw;
  }
  ::set_term(screen_);
  ::cbreak();  // Ctrl+C stays an interrupt
  ::noecho();
  ::nonl();
  ::intrflush(stdscr, FALSE);
  // The keys are read and decoded here, not by the library; keypad mode only makes the terminal
  // send the sequences that its description names.
  ::keypad(stdscr, TRUE);
  ::meta(stdscr, TRUE);
  ::scrollok(stdscr, FALSE);
  ::idlok(stdscr, TRUE);
  // Every update is completed even while keys are typed ahead, so every text reaches the user.
  ::typeahead(-1);
  if (std::getenv("ESCDELAY") == nullptr) ::set_escdelay(kEscapeDelayMs);
  escapeDelayMs_ = std::max(::get_escdelay(), 1);
  knownKeys_ = knownKeySequences();
  for (auto& row : painted_) row.fill(0);
}

Terminal::~Terminal() { end(); }

void Terminal::end() noexcept {
  if (screen_ == nullptr) return;
  ::set_term(screen_);
  ::endwin();
  ::delscreen(screen_);
  screen_ = nullptr;
  std::fclose(out_);
  std::fclose(in_);
  out_ = in_ = nullptr;
  std::setlocale(LC_CTYPE, savedLocale_.c_str());
}

Terminal::Fill Terminal::fill(int timeoutMs) {
  const int fd = ::fileno(in_);
  pollfd p{fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeoutMs);
  if (ready < 0) return errno == EINTR ? Fill::Interrupted : Fill::Closed;
  if (ready == 0) return Fill::Timeout;
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    pending_.append(buffer, static_cast<std::size_t>(n));
    return Fill::Bytes;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Fill::Interrupted;
  return Fill::Closed;  // end of input, or the terminal has hung up
}

// The rest of a key arrives at once; nothing more within the escape delay means it has all come.
bool Terminal::awaitRestOfKey() {
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + std::chrono::milliseconds(escapeDelayMs_);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    if (left <= 0) return false;
    switch (fill(static_cast<int>(left))) {
      case Fill::Bytes: return true;
      case Fill::Interrupted: break;
      case Fill::Timeout: case Fill::Closed: return false;
    }
  }
}

Terminal::Read Terminal::readKey(int timeoutMs, KeyText& key) {
  if (pending_.empty()) {
    switch (fill(timeoutMs)) {
      case Fill::Bytes: break;
      case Fill::Timeout: return Read::Timeout;
      case Fill::Interrupted: return Read::Nothing;
      case Fill::Closed: return Read::Closed;
    }
  }
  DecodedKey decoded = decodeKey(pending_, knownKeys_, true);
  while (decoded.kind == KeyKind::Incomplete) {
    const bool more = awaitRestOfKey();
    decoded = decodeKey(pending_, knownKeys_, more);
  }
  pending_.erase(0, std::max<std::size_t>(decoded.length, 1));
  switch (decoded.kind) {
    case KeyKind::Key:
      key = std::move(decoded.text);
      return Read::Key;
    case KeyKind::Refused:
      beep();
      return Read::Nothing;
    case KeyKind::Nothing:
    case KeyKind::Incomplete:
      break;
  }
  return Read::Nothing;
}

// A changed size is painted at once: the library learns it here, not from a key read.
void Terminal::followSize() {
  winsize size{};
  if (::ioctl(::fileno(out_), TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return;
  }
  if (size.ws_row == ::getmaxy(stdscr) && size.ws_col == ::getmaxx(stdscr)) return;
  ::resizeterm(size.ws_row, size.ws_col);
  ++counts_.resizes;
  repaintAll_ = true;
  paint();
}

KeyText Terminal::poll() {
  if (screen_ == nullptr) return {};
  ::set_term(screen_);
  followSize();
  KeyText key;
  for (;;) {
    Read r = readKey(0, key);
    if (r == Read::Key) return key;
    if (r == Read::Closed) requestStop();
    if (r != Read::Nothing) return {};
  }
}

KeyText Terminal::wait() {
  if (screen_ == nullptr) return {};
  ::set_term(screen_);
  KeyText key;
  for (;;) {
    if (stopRequested()) return {};
    followSize();
    Read r = readKey(kWaitSliceMs, key);
    if (r == Read::Key) return key;
    // A terminal that has gone away ends the program instead of leaving it waiting.
    if (r == Read::Closed) {
      requestStop();
      return {};
    }
  }
}

void Terminal::discardWaiting() {
  if (screen_ == nullptr) return;
  while (fill(0) == Fill::Bytes) {
  }
  // A key whose first bytes have come goes whole: its rest follows within the escape delay.
  while (!pending_.empty()) {
    const DecodedKey decoded = decodeKey(pending_, knownKeys_, true);
    if (decoded.kind == KeyKind::Incomplete) {
      if (!awaitRestOfKey()) break;
      continue;
    }
    pending_.erase(0, std::max<std::size_t>(decoded.length, 1));
    if (pending_.empty()) {
      while (fill(0) == Fill::Bytes) {
      }
    }
  }
  pending_.clear();
}

void Terminal::show(const Screen& screen) {
  if (screen_ == nullptr) return;
  ::set_term(screen_);
  ++counts_.shows;
  shown_ = screen;
  paint();
}

void Terminal::paint() {
  // A size change noticed by the refresh itself (while no key is read) is painted at once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int lines = ::getmaxy(stdscr);
    const int columns = ::getmaxx(stdscr);
    paintAt(lines, columns);
    if (::getmaxy(stdscr) == lines && ::getmaxx(stdscr) == columns) return;
    repaintAll_ = true;
  }
}

void Terminal::paintAt(int lines, int columns) {
  if (lines < kRows || columns < kColumns) {
    paintTooSmall(lines, columns);
    return;
  }
  if (smallLines_ != 0) {
    smallLines_ = smallColumns_ = 0;
    repaintAll_ = true;
  }
  if (repaintAll_) {
    ::werase(stdscr);
    ::clearok(curscr, TRUE);
  }
  std::array<cchar_t, kColumns> cells{};
  for (int r = 0; r < kRows; ++r) {
    const auto& row = shown_.cells[static_cast<std::size_t>(r)];
    auto& painted = painted_[static_cast<std::size_t>(r)];
    if (!repaintAll_ && row == painted) continue;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const wchar_t text[2] = {glyphs_[row[c]], L'\0'};
      ::setcchar(&cells[c], text, A_NORMAL, 0, nullptr);
    }
    // Placed cell by cell into the window: nothing wraps, nothing scrolls, the cursor stays.
    ::mvwadd_wchnstr(stdscr, r, 0, cells.data(), kColumns);
    painted = row;
    ++counts_.rowsPainted;
  }
  repaintAll_ = false;
  int row = std::clamp(shown_.row, 1, kRows);
  int column = shown_.waitingAtRowEnd ? kColumns : std::clamp(shown_.column, 1, kColumns);
  ::wmove(stdscr, row - 1, column - 1);
  ::wrefresh(stdscr);
}

void Terminal::paintTooSmall(int lines, int columns) {
  if (lines == smallLines_ && columns == smallColumns_) return;
  smallLines_ = lines;
  smallColumns_ = columns;
  ::werase(stdscr);
  ::clearok(curscr, TRUE);
  // Broken into the visible width at blanks, as far as the visible rows reach.
  int y = 0;
  for (const std::string& text : noticeRows(tooSmallNotice(columns, lines), columns, lines)) {
    ::mvwaddnstr(stdscr, y++, 0, text.c_str(), static_cast<int>(text.size()));
  }
  ::wmove(stdscr, 0, 0);
  ::wrefresh(stdscr);
}

void Terminal::tone(int, float) { beep(); }

void Terminal::beep() {
  if (screen_ == nullptr) return;
  ::set_term(screen_);
  ::beep();
}

}  // namespace toposhift::console

// Last in the file: the terminfo header defines a macro for every capability name.
#include <term.h>

namespace toposhift::console {
namespace {

std::string terminalTypeProblem(const char* type, const std::string& name, int fd) {
  int found = 0;
  if (::setupterm(type, fd, &found) != OK) return "unknown terminal type \"" + name + "\"";
  // Without cursor addressing no screen can be drawn (a printing terminal, TERM=dumb).
  const char* move = ::tigetstr("cup");
  const bool canMove = move != nullptr && move != reinterpret_cast<char*>(-1) && *move != '\0';
  ::del_curterm(cur_term);
  if (!canMove) {
    return "terminal type \"" + name + "\" cannot move the cursor; use an 80x25 terminal";
  }
  return {};
}

}  // namespace
}  // namespace toposhift::console
