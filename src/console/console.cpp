#include "console/console.h"

#include <atomic>

#include "console/number_line.h"
#include "console/number_text.h"

namespace toposhift::console {

namespace {

// Set from a signal handler, or from the console's control-handler thread on Windows.
std::atomic<int> stopFlag{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler sets only lock-free flags");

// Every change of the model passes here: the display follows at most every refresh interval
// while nothing waits for a key.
void changed(Console& con) {
  con.unshown = true;
  if (con.clock.nowMilliseconds() - con.lastShownMs >= kRefreshIntervalMs) present(con);
}

// The largest counter that is held back: up to seven digits a whole number is written as its
// plain digits, so a larger one never has a shorter text and covers every earlier one. Above it
// the exponent form can shorten and leave cells of a longer text behind; those are written
// one by one, as the screen would show them.
constexpr std::int64_t kLargestHeldCounter = 9'999'999;
// The longest text of a held counter, sign position and trailing space included.
constexpr int kHeldCounterWidth = 9;

// Whether writing the counter at this place only overwrites cells of its own row: no line end
// of the fit rule before it, no scrolling after it.
bool holdsInPlace(int row, int column) {
  return row >= 1 && row < kTextAreaRows && column >= 1 &&
         column - 1 + kHeldCounterWidth <= kColumns;
}

// Every operation that writes, reads or shows the model starts here.
void settle(Console& con) {
  if (con.counter.held) settleCounter(con);
}

// The next key press, in typed order; a stop asked for meanwhile ends the wait.
KeyText nextKey(Console& con) {
  for (;;) {
    checkStop();
    present(con);
    KeyText key = con.keyboard.wait();
    if (!key.empty()) return key;
  }
}

}  // namespace

KeyText scanKey(std::uint8_t scanCode) {
  KeyText key(2, '\0');
  key[1] = static_cast<char>(scanCode);
  return key;
}

Console::Console(Keyboard& k, Display& d, Speaker& s, Clock& c)
    : keyboard(k), display(d), speaker(s), clock(c) {}

void present(Console& con) {
  settle(con);
  if (!con.unshown && con.everShown) return;
  con.display.show(con.screen);
  con.unshown = false;
  con.everShown = true;
  con.lastShownMs = con.clock.nowMilliseconds();
}

void clearScreen(Console& con) {
  settle(con);
  // Text that was never shown reaches the terminal before it is wiped.
  if (con.unshown) present(con);
  clearTextArea(con.screen);
  changed(con);
}

void moveCursor(Console& con, int row, int column) {
  settle(con);
  placeCursor(con.screen, row, column);
  con.unshown = true;
}

void writeText(Console& con, std::string_view text) {
  settle(con);
  writeItem(con.screen, text);
  changed(con);
}

void writeLine(Console& con, std::string_view text) {
  settle(con);
  writeItem(con.screen, text);
  lineEnd(con.screen);
  changed(con);
}

void writePieces(Console& con, const std::vector<std::string>& pieces) {
  if (pieces.empty()) {
    writeLine(con, "");
    return;
  }
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) writeText(con, pieces[i]);
  writeLine(con, pieces.back());
}

void writeNumber(Console& con, float value) { writeText(con, formatNumber(value).view()); }

void writeNumber(Console& con, int value) { writeText(con, formatNumber(value).view()); }

void writeNumberLine(Console& con, float value) { writeLine(con, formatNumber(value).view()); }

void writeNumberLine(Console& con, int value) { writeLine(con, formatNumber(value).view()); }

void writeCounterLine(Console& con, int row, int column, std::int64_t value) {
  HeldCounter& counter = con.counter;
  // A counter elsewhere, or a smaller one whose text may be shorter, does not cover the held
  // one: that goes into the model first.
  if (counter.held && (counter.row != row || counter.column != column || value < counter.value)) {
    settleCounter(con);
  }
  if (value < 0 || value > kLargestHeldCounter || !holdsInPlace(row, column)) {
    moveCursor(con, row, column);
    writeNumberLine(con, static_cast<float>(value));
    return;
  }
  counter.held = true;
  counter.row = row;
  counter.column = column;
  counter.value = value;
  con.unshown = true;
  if (con.clock.nowMilliseconds() - con.lastShownMs >= kRefreshIntervalMs) present(con);
}

void settleCounter(Console& con) noexcept {
  HeldCounter& counter = con.counter;
  if (!counter.held) return;
  counter.held = false;
  placeCursor(con.screen, counter.row, counter.column);
  writeItem(con.screen, formatNumber(static_cast<float>(counter.value)).view());
  lineEnd(con.screen);
  con.unshown = true;
}

KeyText pollKey(Console& con) { return con.keyboard.poll(); }

namespace {

constexpr int kCells = kTextAreaRows * kColumns;  // the cells that line input may use

bool isCharacter(const KeyText& key) {
  return key.size() == 1 && static_cast<unsigned char>(key[0]) >= 32;
}

bool isScan(const KeyText& key, std::uint8_t code) {
  return key.size() == 2 && key[0] == '\0' && static_cast<std::uint8_t>(key[1]) == code;
}

// One line being edited on the screen. The typed text occupies consecutive cells from `start`,
// a cell index counted from row 1, column 1 (index 1920 is where the next character would go
// after column 80 of row 24). The screen always shows exactly the prompt and the text.
struct LineEditor {
  Console& con;
  std::string text;
  std::size_t position = 0;  // the editing position, 0..text.size()
  int start = 0;
  bool startWaiting = false;  // the prompt ended in column 80

  explicit LineEditor(Console& console) : con(console) {
    const Screen& s = console.screen;
    startWaiting = s.waitingAtRowEnd;
    start = (s.row - 1) * kColumns + (s.waitingAtRowEnd ? kColumns : s.column - 1);
    text.reserve(kMaxLineLength);
  }

  void setCell(int index, char c) {
    con.screen.cells[static_cast<std::size_t>(index / kColumns)]
                    [static_cast<std::size_t>(index % kColumns)] = static_cast<std::uint8_t>(c);
  }

  // Scrolls the text area until the cell `last` lies in it.
  void makeRoom(int last) {
    while (last >= kCells) {
      scrollTextArea(con.screen);
      start -= kColumns;
      last -= kColumns;
    }
  }

  // Redraws the text from `from` on and blanks `blanks` cells after its end.
  void redraw(std::size_t from, int blanks) {
    const int end = start + static_cast<int>(text.size());
    if (end > start) makeRoom(end - 1);
    for (std::size_t i = from; i < text.size(); ++i) setCell(start + static_cast<int>(i), text[i]);
    for (int i = 0; i < blanks; ++i) setCell(start + static_cast<int>(text.size()) + i, ' ');
  }

  // Puts the screen cursor at the editing position. At the end of a text that filled column 80
  // the cursor waits at the end of that row, as after any write there.
  void placeCursorAtPosition() {
    Screen& s = con.screen;
    const int index = start + static_cast<int>(position);
    const bool atEnd = position == text.size();
    const bool waiting = atEnd && (text.empty() ? startWaiting : index % kColumns == 0);
    if (waiting) {
      s.row = index / kColumns;
      s.column = kColumns;
    } else {
      s.row = index / kColumns + 1;
      s.column = index % kColumns + 1;
    }
    s.waitingAtRowEnd = waiting;
    con.unshown = true;
  }

  void insert(char c) {
    if (text.size() >= kMaxLineLength) {
      con.speaker.beep();
      return;
    }
    text.insert(position, 1, c);
    redraw(position, 0);
    ++position;
    placeCursorAtPosition();
  }

  void erase(std::size_t at) {
    text.erase(at, 1);
    position = at;
    redraw(at, 1);
    placeCursorAtPosition();
  }

  void moveTo(std::size_t to) {
    position = to;
    placeCursorAtPosition();
  }

  // Applies one key; returns true when the key ends the line.
  bool apply(const KeyText& key) {
    if (isCharacter(key)) {
      insert(key[0]);
    } else if (key.size() == 1 && key[0] == kEnter) {
      return true;
    } else if (key.size() == 1 && key[0] == kBackspace) {
      if (position > 0) erase(position - 1);
    } else if (isScan(key, kScanDel)) {
      if (position < text.size()) erase(position);
    } else if (isScan(key, kScanLeft)) {
      if (position > 0) moveTo(position - 1);
    } else if (isScan(key, kScanRight)) {
      if (position < text.size()) moveTo(position + 1);
    } else if (isScan(key, kScanHome)) {
      moveTo(0);
    } else if (isScan(key, kScanEnd)) {
      moveTo(text.size());
    }
    // Every other control key and key without a character is ignored.
    return false;
  }
};

// Reads and edits one line at the cursor, then ends the line after the typed text.
std::string editLine(Console& con) {
  LineEditor editor(con);
  while (!editor.apply(nextKey(con))) {
  }
  editor.moveTo(editor.text.size());
  lineEnd(con.screen);
  changed(con);
  return std::move(editor.text);
}

}  // namespace

std::string readLine(Console& con, std::string_view prompt) {
  settle(con);
  writeRaw(con.screen, prompt);
  changed(con);
  return editLine(con);
}

TwoNumbers readTwoNumbers(Console& con, std::string_view prompt) {
  settle(con);
  for (;;) {
    writeRaw(con.screen, prompt);
    writeRaw(con.screen, "? ");
    changed(con);
    const NumberLine parsed = parseTwoNumbers(editLine(con));
    if (parsed.status == NumberLineStatus::Ok) return TwoNumbers{parsed.first, parsed.second};
    if (parsed.status == NumberLineStatus::Overflow) {
      lineEnd(con.screen);
      writeItem(con.screen, "Overflow");
    }
    lineEnd(con.screen);
    writeItem(con.screen, "Redo from start");
    lineEnd(con.screen);
    changed(con);
  }
}

void tone(Console& con, int frequencyHz, float ticks) {
  // What was written before the tone is on the screen when it sounds.
  present(con);
  con.speaker.tone(frequencyHz, ticks);
}

KeyText waitAnyKey(Console& con) { return nextKey(con); }

KeyText waitKeyFrom(Console& con, std::string_view keys) {
  for (;;) {
    KeyText key = nextKey(con);
    if (key.size() == 1 && keys.find(key[0]) != std::string_view::npos) return key;
  }
}

KeyText waitFreshKeyFrom(Console& con, std::string_view keys) {
  checkStop();
  present(con);
  con.keyboard.discardWaiting();
  return waitKeyFrom(con, keys);
}

bool isYesKey(const KeyText& key) { return key == "Y" || key == "y"; }

bool isNoKey(const KeyText& key) { return key == "N" || key == "n"; }

void requestStop() noexcept { stopFlag = 1; }

bool stopRequested() noexcept { return stopFlag != 0; }

void clearStopRequest() noexcept { stopFlag = 0; }

void checkStop() {
  if (stopFlag != 0) throw StopRequested{};
}

}  // namespace toposhift::console
