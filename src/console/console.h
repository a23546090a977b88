#pragma once
// The console operations that every screen of the system is built from, over three seams:
// a Keyboard that yields key texts in typed order, a Display that shows the screen model, and a
// Speaker. A Clock limits how often the display is refreshed while nothing waits for a key.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace toposhift::console {

// One key press: one byte for a key with a character, or byte 0 and a PC scan code.
using KeyText = std::string;

inline constexpr char kEnter = 13;
inline constexpr char kEsc = 27;
inline constexpr char kBackspace = 8;
inline constexpr char kTab = 9;

// Scan codes of the keys without a character (sent after a 0 byte).
enum ScanCode : std::uint8_t {
  kScanF1 = 59,
  kScanF10 = 68,
  kScanHome = 71,
  kScanUp = 72,
  kScanPgUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPgDn = 81,
  kScanIns = 82,
  kScanDel = 83,
  kScanF11 = 133,
  kScanF12 = 134,
};

KeyText scanKey(std::uint8_t scanCode);

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The oldest waiting key, or empty at once when none waits.
  virtual KeyText poll() = 0;
  // Blocks until a key comes; returns empty only when a stop was requested meanwhile.
  virtual KeyText wait() = 0;
  // Drops every key typed and not yet taken, so that the next key is one pressed from now on.
  virtual void discardWaiting() = 0;
};

class Display {
 public:
  virtual ~Display() = default;
  // Bring what the user sees up to date with the model.
  virtual void show(const Screen& screen) = 0;
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  // A tone of the given frequency lasting the given number of 18.2 Hz clock ticks.
  virtual void tone(int frequencyHz, float ticks) = 0;
  // The short refusal sound of line input.
  virtual void beep() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t nowMilliseconds() = 0;
};

// The least time between two refreshes while nothing waits for a key (about 20 a second).
inline constexpr std::int64_t kRefreshIntervalMs = 50;
inline constexpr std::size_t kMaxLineLength = 255;

// A record counter that writeCounterLine has not yet put into the model: only the latest of a
// run of counters written at one place is ever formatted.
struct HeldCounter {
  bool held = false;
  int row = 0;
  int column = 0;
  std::int64_t value = 0;
};

struct Console {
  Console(Keyboard& keyboard, Display& display, Speaker& speaker, Clock& clock);

  Screen screen;
  Keyboard& keyboard;
  Display& display;
  Speaker& speaker;
  Clock& clock;
  bool unshown = false;  // the model holds changes the display has not shown yet
  std::int64_t lastShownMs = 0;
  bool everShown = false;
  HeldCounter counter;
};

// Shows the model now if it holds anything unshown (before waits, and at the end of the program).
void present(Console& con);

// Blanks rows 1 to 24 and homes the cursor; row 25 keeps its text. Text the display has not
// shown yet is shown first, so that no line is wiped unseen.
void clearScreen(Console& con);
// Puts the cursor at the row and column (each clamped to the screen); writes nothing, and ends a
// wait at the end of a row.
void moveCursor(Console& con, int row, int column);
// Writes the text as one item under the fit rule (a line end first when the cursor is past
// column 1 and the text would not end by column 80), with no line end after it.
void writeText(Console& con, std::string_view text);
// As writeText, then a line end: the cursor goes to column 1 of the next row, rows 1 to 24
// scrolling up when it leaves row 24 (once only after a text that filled column 80).
void writeLine(Console& con, std::string_view text);
// One line of several items: each piece written as an item of its own (writeText), the last with
// writeLine, so that the fit rule applies to each; no pieces: an empty line.
void writePieces(Console& con, const std::vector<std::string>& pieces);
// The number's written form (numberText: a blank or a minus sign, the digits, one blank) as one
// item under the fit rule, with no line end after it.
void writeNumber(Console& con, float value);
void writeNumber(Console& con, int value);
// As writeNumber, then a line end, as writeLine.
void writeNumberLine(Console& con, float value);
void writeNumberLine(Console& con, int value);

// A pass's record counter: the same screen as moveCursor to the row and column and then
// writeNumberLine of the value as a single-precision number, fit rule and line end included.
// While the counters of a pass only grow at one place, the model takes the latest one only when
// a refresh is due or before any other operation writes, reads or shows the screen, so that
// every screen shown is the one that writing each of them would have shown.
void writeCounterLine(Console& con, int row, int column, std::int64_t value);
// Puts a held counter into the model now: a pass calls it whenever it leaves its record loop, so
// that the model is exact for whatever reads it next.
void settleCounter(Console& con) noexcept;

KeyText pollKey(Console& con);
// Writes the prompt at the cursor without the fit rule, reads an edited line of at most 255
// characters, echoing it, and ends the line.
std::string readLine(Console& con, std::string_view prompt);
struct TwoNumbers {
  float first;
  float second;
};
// Asks until the line holds two numbers; answers "Redo from start" or "Overflow" otherwise.
TwoNumbers readTwoNumbers(Console& con, std::string_view prompt);
void tone(Console& con, int frequencyHz, float ticks);

KeyText waitAnyKey(Console& con);
// Waits for one of the given one-character keys; every other key is dropped silently.
KeyText waitKeyFrom(Console& con, std::string_view keys);
// As waitKeyFrom, for an answer that changes data: the screen is shown and every key typed
// before it is dropped, so that only a key pressed once the question stands can answer it.
KeyText waitFreshKeyFrom(Console& con, std::string_view keys);
bool isYesKey(const KeyText& key);
bool isNoKey(const KeyText& key);

// A stop asked for by SIGINT, SIGQUIT, SIGTERM or SIGHUP, or by a terminal that went away;
// acted on between records and at every wait.
struct StopRequested {};
void requestStop() noexcept;  // async-signal-safe
bool stopRequested() noexcept;
void clearStopRequest() noexcept;
// Throws StopRequested when a stop was asked for.
void checkStop();

}  // namespace toposhift::console
