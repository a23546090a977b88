#pragma once
// Runs a program in a real pseudo-terminal and reads what it shows through a terminal emulator
// (libvterm), as a user at an 80x25 terminal would see it. Every wait polls the terminal with a
// deadline, never a fixed sleep, and a failed wait prints the whole grid.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace toposhift::testing {

using Millis = std::chrono::milliseconds;
inline constexpr Millis kScreenTimeout{10000};

struct CursorPosition {
  int row = 1;     // 1-based
  int column = 1;  // 1-based
  bool operator==(const CursorPosition&) const = default;
};

// Keys as a terminal sends them in its current mode (cursor keys follow the keypad mode).
enum class TermKey {
  Enter, Esc, Tab, Backspace, Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// What the bytes written to a terminal show: an emulated xterm-like screen.
class EmulatedScreen {
 public:
  EmulatedScreen(int rows, int columns);
  ~EmulatedScreen();
  EmulatedScreen(const EmulatedScreen&) = delete;
  EmulatedScreen& operator=(const EmulatedScreen&) = delete;

  void feed(std::string_view bytes);
  void resize(int rows, int columns);
  // The bytes the terminal would send for a key.
  std::string keyBytes(TermKey key);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // Row n (1-based) as UTF-8 with its trailing blanks trimmed.
  std::string row(int n) const;
  // The code points of row n, one per cell (a blank cell is U+0020).
  std::u32string cells(int n) const;
  CursorPosition cursor() const;
  bool altScreen() const { return altScreen_; }
  bool cursorVisible() const { return cursorVisible_; }
  int bells() const { return bells_; }
  // Every row, numbered and framed, with the cursor, for failure messages.
  std::string grid() const;

 private:
  struct Callbacks;
  friend struct Callbacks;

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_;
  int columns_;
  bool altScreen_ = false;
  bool cursorVisible_ = true;
  int bells_ = 0;
  bool capturing_ = false;  // replies of the emulator are kept only while a key is encoded
  std::string captured_;
};

// The whole screen as it should read: listed rows hold their text from column 1 (trailing
// blanks ignored), rows in anyRows are not looked at, every other row is blank.
struct ExpectedScreen {
  std::map<int, std::string> rows;
  std::set<int> anyRows;
  std::optional<CursorPosition> cursor;
};

// A text placed at a 1-based column of a row.
std::string at(int column, std::string_view text);
// Why the screen differs from the expectation, or empty when it matches.
std::string mismatch(const EmulatedScreen& screen, const ExpectedScreen& expected);
// The expectation with lines printed below it from `row` on, as a terminal of 80 columns shows
// them: each line wrapped at the last column (the words the program adds on standard error
// after its final screen). The cursor is left where the last line's end puts it.
ExpectedScreen withLinesBelow(ExpectedScreen screen, int row, const std::vector<std::string>& lines);
// Whether a row holds the text. Rows are read without their trailing blanks, so the text's own
// trailing blanks are not looked for.
bool rowHolds(const EmulatedScreen& screen, std::string text);

// What the program shows first, its menu, the menu with the move dialog's first question below
// it, and its question for the data path, as the tests wait for them.
ExpectedScreen titleScreen();
std::map<int, std::string> menuRows();
std::map<int, std::string> moveLevelsRows();
inline const std::string kPathPrompt = "Enter drive:/path of PAF Data Files : ";

// The reading side of a pseudo-terminal: its output fed to an emulated screen.
class PtyScreen {
 public:
  PtyScreen(int masterFd, int rows, int columns);
  ~PtyScreen();
  PtyScreen(const PtyScreen&) = delete;
  PtyScreen& operator=(const PtyScreen&) = delete;

  // Reads what has arrived, waiting up to timeout for the first bytes. False once the other
  // side has closed and everything has been read.
  bool pump(Millis timeout);
  // Reads until nothing more arrives at once.
  void drain();
  ::testing::AssertionResult waitFor(const std::function<bool(const EmulatedScreen&)>& done,
                                     std::string_view what, Millis timeout = kScreenTimeout);
  ::testing::AssertionResult waitForScreen(const ExpectedScreen& expected,
                                           Millis timeout = kScreenTimeout);
  // Waits for a row that holds the text (rowHolds).
  ::testing::AssertionResult waitForText(const std::string& text,
                                         Millis timeout = kScreenTimeout);
  void send(std::string_view bytes);
  void sendKey(TermKey key) { send(screen_.keyBytes(key)); }
  // The bytes the terminal sends for a key now: the cursor keys tell whether the program left
  // the keypad in its application mode.
  std::string keyBytes(TermKey key) { return screen_.keyBytes(key); }
  // Closes this side: the program's side of the terminal is hung up.
  void hangUp();
  void resize(int rows, int columns);
  // The line settings of the terminal, as the program left them.
  termios modes() const;

  const EmulatedScreen& screen() const { return screen_; }
  std::string row(int n) const { return screen_.row(n); }
  CursorPosition cursor() const { return screen_.cursor(); }
  std::size_t bytesReceived() const { return bytes_; }
  bool closed() const { return closed_; }
  int masterFd() const { return master_; }

 private:
  int master_;
  EmulatedScreen screen_;
  std::size_t bytes_ = 0;
  bool closed_ = false;
};

// A pseudo-terminal pair whose far end is used in this process (the terminal backend's tests).
class PtyPair {
 public:
  explicit PtyPair(int rows = 25, int columns = 80);
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int terminalFd() const { return slave_; }
  PtyScreen& reader() { return *reader_; }

 private:
  int slave_ = -1;
  std::unique_ptr<PtyScreen> reader_;
};

struct PtyOptions {
  std::string workingDirectory;  // empty: the test's own
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> environment;  // added after the defaults
  int rows = 25;
  int columns = 80;
};

// The terminal type the sessions use: xterm-256color where its description exists, else xterm.
std::string sessionTerminalType();

// A program started in its own 80x25 pseudo-terminal with TERM set, a UTF-8 locale, and LINES,
// COLUMNS and ESCDELAY unset.
class PtySession : public PtyScreen {
  struct Started {
    int master;
    pid_t pid;
  };
  PtySession(Started started, const PtyOptions& options);

 public:
  explicit PtySession(const std::string& binary, const PtyOptions& options = {});
  ~PtySession();

  void sendEnter() { sendKey(TermKey::Enter); }
  void sendEsc() { sendKey(TermKey::Esc); }
  // The text, then Enter.
  void sendLine(std::string_view text);
  // The exit status, or 128 + the signal that ended it; nothing when it is still running at
  // the deadline. Reads the terminal meanwhile so the program never blocks on its output.
  std::optional<int> waitExit(Millis timeout = kScreenTimeout);
  void kill(int signal);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace toposhift::testing
