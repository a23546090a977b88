#include "console/terminal.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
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

#include "console/cp437.h"
#include "console/key_decode.h"

namespace toposhift::console {

namespace {

// A lone Esc arrives this soon; a cursor key over a slow link is still not split.
constexpr int kEscapeDelayMs = 100;
// How long one blocking read waits before looking at the stop request again.
constexpr int kWaitSliceMs = 80;

bool codesetIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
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

// Whether the terminal description can be loaded (defined at the end of this file).
bool terminalTypeKnown(const char* type, int fd);

std::FILE* openCopy(int fd, const char* mode) {
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) throw std::runtime_error(std::string("cannot use the terminal: ") + std::strerror(errno));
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
    auto glyph = static_cast<wchar_t>(cp437Glyph(static_cast<std::uint8_t>(b)));
    glyphs_[b] = ::wcwidth(glyph) == 1 ? glyph : L'?';
  }

  try {
    in_ = openCopy(setup.inputFd, "r");
    out_ = openCopy(setup.outputFd, "w");
    // The size comes from the terminal itself, never from stale LINES and COLUMNS.
    ::use_tioctl(TRUE);
    const char* type = setup.terminalType.empty() ? nullptr : setup.terminalType.c_str();
    // The description is looked up first on its own: a failed full start leaves memory behind.
    if (terminalTypeKnown(type, setup.outputFd)) screen_ = ::newterm(type, out_, in_);
    if (screen_ == nullptr) {
      const char* env = std::getenv("TERM");
      std::string name = type != nullptr ? type : (env != nullptr ? env : "");
      throw std::runtime_error("unknown terminal type \"" + name + "\"");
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
  ::keypad(stdscr, TRUE);
  ::meta(stdscr, TRUE);
  ::scrollok(stdscr, FALSE);
  ::idlok(stdscr, TRUE);
  // Every update is completed even while keys are typed ahead, so every text reaches the user.
  ::typeahead(-1);
  if (std::getenv("ESCDELAY") == nullptr) ::set_escdelay(kEscapeDelayMs);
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

bool Terminal::hungUp() const {
  pollfd p{::fileno(in_), POLLIN, 0};
  if (::poll(&p, 1, 0) < 0) return false;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

Terminal::Read Terminal::readKey(int timeoutMs, KeyText& key) {
  ::wtimeout(stdscr, timeoutMs);
  wint_t value = 0;
  int status = ::wget_wch(stdscr, &value);
  if (status == ERR) return Read::Timeout;
  DecodedKey decoded = decodeKey(status, static_cast<std::uint32_t>(value));
  switch (decoded.kind) {
    case KeyKind::Key:
      key = std::move(decoded.text);
      return Read::Key;
    case KeyKind::Refused:
      beep();
      return Read::Nothing;
    case KeyKind::Resize:
      ++counts_.resizes;
      repaintAll_ = true;
      paint();
      return Read::Nothing;
    case KeyKind::Nothing:
      break;
  }
  return Read::Nothing;
}

KeyText Terminal::poll() {
  if (screen_ == nullptr) return {};
  ::set_term(screen_);
  KeyText key;
  for (;;) {
    Read r = readKey(0, key);
    if (r == Read::Key) return key;
    if (r == Read::Timeout) return {};
  }
}

KeyText Terminal::wait() {
  if (screen_ == nullptr) return {};
  ::set_term(screen_);
  KeyText key;
  for (;;) {
    if (stopRequested()) return {};
    Read r = readKey(kWaitSliceMs, key);
    if (r == Read::Key) return key;
    // A terminal that has gone away answers every read at once: end instead of spinning.
    if (r == Read::Timeout && hungUp()) {
      requestStop();
      return {};
    }
  }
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
  std::string notice = tooSmallNotice(columns, lines);
  // Broken into the visible width at blanks, as far as the visible rows reach.
  std::size_t width = static_cast<std::size_t>(std::max(columns, 1));
  int y = 0;
  std::size_t at = 0;
  while (at < notice.size() && y < lines) {
    std::size_t take = std::min(width, notice.size() - at);
    if (at + take < notice.size()) {
      std::size_t blank = notice.rfind(' ', at + take);
      if (blank != std::string::npos && blank > at) take = blank - at;
    }
    ::mvwaddnstr(stdscr, y, 0, notice.c_str() + at, static_cast<int>(take));
    at += take;
    while (at < notice.size() && notice[at] == ' ') ++at;
    ++y;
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

std::int64_t SteadyClock::nowMilliseconds() {
#ifdef CLOCK_MONOTONIC_COARSE
  // Read for every record of a pass: the coarse clock costs a few nanoseconds and its tick of a
  // few milliseconds is far finer than the refresh interval.
  timespec now{};
  if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0) {
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  }
#endif
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string plainScreenText(const Screen& screen) {
  std::string out;
  std::size_t kept = 0;  // the length of out up to the last row that holds anything
  for (const auto& row : screen.cells) {
    std::size_t end = row.size();
    while (end > 0 && (row[end - 1] == ' ' || row[end - 1] == 0)) --end;
    for (std::size_t c = 0; c < end; ++c) appendUtf8(out, cp437Glyph(row[c]));
    out.push_back('\n');
    if (end > 0) kept = out.size();
  }
  out.resize(kept);
  return out;
}

std::string tooSmallNotice(int columns, int lines) {
  return "TOPOSHIFT needs a terminal of " + std::to_string(kColumns) + "x" + std::to_string(kRows) +
         "; this one is " + std::to_string(columns) + "x" + std::to_string(lines) +
         ". Please make it larger.";
}

}  // namespace toposhift::console

// Last in the file: the terminfo header defines a macro for every capability name.
#include <term.h>

namespace toposhift::console {
namespace {

bool terminalTypeKnown(const char* type, int fd) {
  int found = 0;
  if (::setupterm(type, fd, &found) != OK) return false;
  ::del_curterm(cur_term);
  return true;
}

}  // namespace
}  // namespace toposhift::console
