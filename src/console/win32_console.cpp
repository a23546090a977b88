#include "console/win32_console.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

#include "text/cp437.h"
#include "console/key_decode.h"
#include "console/virtual_keys.h"

namespace toposhift::console {

namespace {

// How long one blocking wait lasts before the stop request and the window size are looked at
// again.
constexpr DWORD kWaitSliceMs = 80;
constexpr DWORD kEventsPerRead = 32;
// The input modes the program needs off: no line editing, no echo, no mouse, no escape sequences
// in place of key events. Processed input stays on, so Ctrl+C reaches the control handler.
constexpr DWORD kInputModesOff =
    ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT | 0x0200 /* VT input */;

HANDLE handleOf(void* h) { return static_cast<HANDLE>(h); }

// The character of Ctrl+\, which stops the program like Ctrl+C.
constexpr char kCtrlBackslash = 0x1C;

// The console in the state it must be left in when the process dies of a fault.
struct SavedConsole {
  HANDLE input;
  HANDLE output;
  DWORD inputMode;
  DWORD outputMode;
  UINT outputCodePage;
};
std::atomic<const SavedConsole*> savedForFault{nullptr};
SavedConsole savedState{};
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

void restore(const SavedConsole& saved) noexcept {
  ::SetConsoleMode(saved.input, saved.inputMode);
  ::SetConsoleMode(saved.output, saved.outputMode);
  ::SetConsoleOutputCP(saved.outputCodePage);
}

// A fault still gives the console back before the process ends; the fault itself goes on.
LONG WINAPI restoreOnFault(EXCEPTION_POINTERS* fault) {
  if (const SavedConsole* saved = savedForFault.exchange(nullptr)) restore(*saved);
  return previousFilter != nullptr ? previousFilter(fault) : EXCEPTION_CONTINUE_SEARCH;
}

SHORT shortOf(int value) { return static_cast<SHORT>(value); }

// Writes UTF-8 text at the console's cursor, as the wide characters it stands for.
void writeText(HANDLE console, const std::string& utf8) {
  const int size = static_cast<int>(utf8.size());
  const int wideSize = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (wideSize <= 0) return;
  std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), wideSize);
  DWORD done = 0;
  ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
}

}  // namespace

Win32Console::Win32Console(const Win32ConsoleSetup& setup) {
  input_ = setup.input != nullptr ? setup.input : ::GetStdHandle(STD_INPUT_HANDLE);
  output_ = setup.output != nullptr ? setup.output : ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  DWORD outputMode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleMode(handleOf(input_), &mode) == 0) {
    throw std::runtime_error("the standard input is not a console");
  }
  if (::GetConsoleMode(handleOf(output_), &outputMode) == 0 ||
      ::GetConsoleScreenBufferInfo(handleOf(output_), &info) == 0) {
    throw std::runtime_error("the standard output is not a console");
  }
  savedInputMode_ = mode;
  savedOutputMode_ = outputMode;
  savedOutputCodePage_ = ::GetConsoleOutputCP();
  attributes_ = info.wAttributes;
  const DWORD programMode = (mode | ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT) & ~kInputModesOff;
  // Processed output, so that the bell is a sound, never a cell.
  if (::SetConsoleMode(handleOf(input_), programMode) == 0 ||
      ::SetConsoleMode(handleOf(output_), outputMode | ENABLE_PROCESSED_OUTPUT) == 0) {
    ::SetConsoleMode(handleOf(input_), savedInputMode_);
    throw std::runtime_error("cannot take over the console");
  }
  // A raster font shows the output code page's glyphs: with 437 every cell shows as it should.
  ::SetConsoleOutputCP(437);
  active_ = true;

  savedState = {handleOf(input_), handleOf(output_), savedInputMode_, savedOutputMode_,
                savedOutputCodePage_};
  savedForFault.store(&savedState);
  previousFilter = ::SetUnhandledExceptionFilter(restoreOnFault);
  for (auto& row : painted_) row.fill(0);
}

Win32Console::~Win32Console() { end(); }

void Win32Console::end() noexcept {
  if (!active_) return;
  active_ = false;
  savedForFault.store(nullptr);
  ::SetUnhandledExceptionFilter(previousFilter);
  keys_.clear();
  if (windowColumns_ != 0) leaveLastScreen();
  restore({handleOf(input_), handleOf(output_), savedInputMode_, savedOutputMode_,
           savedOutputCodePage_});
}

void Win32Console::leaveLastScreen() {
  if (smallShown_) {
    // A window too small for the screen gets it as plain lines in place of the notice.
    fillWindow();
    ::SetConsoleCursorPosition(handleOf(output_), COORD{shortOf(windowLeft_), shortOf(windowTop_)});
    writeText(handleOf(output_), plainScreenText(shown_));
    return;
  }
  // The last screen stays where it is, and what follows starts on the row after its last text.
  int last = 0;
  for (int r = 0; r < kRows; ++r) {
    const auto& row = painted_[static_cast<std::size_t>(r)];
    if (std::any_of(row.begin(), row.end(), [](std::uint8_t b) { return b != ' ' && b != 0; })) {
      last = r;
    }
  }
  ::SetConsoleCursorPosition(handleOf(output_),
                             COORD{shortOf(windowLeft_), shortOf(windowTop_ + last)});
  writeText(handleOf(output_), "\n");
}

void Win32Console::readEvents(unsigned long available) {
  std::vector<INPUT_RECORD> records(std::min<DWORD>(available, kEventsPerRead));
  DWORD got = 0;
  if (::ReadConsoleInputW(handleOf(input_), records.data(), static_cast<DWORD>(records.size()),
                          &got) == 0) {
    requestStop();  // the console has gone away
    return;
  }
  for (DWORD i = 0; i < got; ++i) {
    const INPUT_RECORD& record = records[i];
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      paint();
      continue;
    }
    if (record.EventType != KEY_EVENT) continue;  // mouse, focus and menu events
    const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    ConsoleKeyEvent event;
    event.keyDown = k.bKeyDown != 0;
    event.virtualKey = k.wVirtualKeyCode;
    event.character = static_cast<char16_t>(k.uChar.UnicodeChar);
    event.controlKeys = k.dwControlKeyState;
    DecodedKey decoded = decodeConsoleKey(event);
    if (decoded.kind == KeyKind::Key && decoded.text == KeyText(1, kCtrlBackslash)) {
      requestStop();  // Ctrl+\ stops the program, as SIGQUIT does on a terminal
      continue;
    }
    if (decoded.kind == KeyKind::Refused) {
      beep();
    } else if (decoded.kind == KeyKind::Key) {
      // A key held down arrives once with its count of repeats.
      const int repeats = std::max<int>(1, k.wRepeatCount);
      for (int r = 0; r < repeats; ++r) keys_.push_back(decoded.text);
    }
  }
}

KeyText Win32Console::poll() {
  if (!active_) return {};
  DWORD available = 0;
  while (keys_.empty() && ::GetNumberOfConsoleInputEvents(handleOf(input_), &available) != 0 &&
         available > 0) {
    readEvents(available);
  }
  if (keys_.empty()) return {};
  KeyText key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

KeyText Win32Console::wait() {
  if (!active_) return {};
  for (;;) {
    if (!keys_.empty()) {
      KeyText key = std::move(keys_.front());
      keys_.pop_front();
      return key;
    }
    if (stopRequested()) return {};
    const DWORD woke = ::WaitForSingleObject(handleOf(input_), kWaitSliceMs);
    DWORD available = 0;
    if (woke == WAIT_OBJECT_0 &&
        ::GetNumberOfConsoleInputEvents(handleOf(input_), &available) != 0) {
      if (available > 0) readEvents(available);
    } else if (woke == WAIT_TIMEOUT) {
      // A window made smaller or larger without a change of the buffer sends no event.
      if (sizeChanged()) paint();
    } else {
      requestStop();  // the console has gone away: end instead of spinning
      return {};
    }
  }
}

void Win32Console::discardWaiting() {
  if (!active_) return;
  DWORD available = 0;
  while (::GetNumberOfConsoleInputEvents(handleOf(input_), &available) != 0 && available > 0) {
    readEvents(available);
  }
  keys_.clear();
}

void Win32Console::show(const Screen& screen) {
  if (!active_) return;
  ++counts_.shows;
  shown_ = screen;
  paint();
}

bool Win32Console::sizeChanged() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(handleOf(output_), &info) == 0) return false;
  return info.srWindow.Left != windowLeft_ || info.srWindow.Top != windowTop_ ||
         info.srWindow.Right - info.srWindow.Left + 1 != windowColumns_ ||
         info.srWindow.Bottom - info.srWindow.Top + 1 != windowLines_;
}

void Win32Console::paint() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(handleOf(output_), &info) == 0) return;
  const int left = info.srWindow.Left;
  const int top = info.srWindow.Top;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int lines = info.srWindow.Bottom - info.srWindow.Top + 1;
  const bool moved = left != windowLeft_ || top != windowTop_ || columns != windowColumns_ ||
                     lines != windowLines_;
  if (moved) {
    // Every change of the window after the first paint repaints it whole.
    if (windowColumns_ != 0) ++counts_.resizes;
    windowLeft_ = left;
    windowTop_ = top;
    windowColumns_ = columns;
    windowLines_ = lines;
    repaintAll_ = true;
  }
  if (columns < kColumns || lines < kRows) {
    if (moved || !smallShown_) paintTooSmall(columns, lines);
    return;
  }
  if (smallShown_) {
    smallShown_ = false;
    repaintAll_ = true;
  }
  if (repaintAll_) fillWindow();
  const auto& glyphs = text::cp437Glyphs();
  std::array<CHAR_INFO, kColumns> cells{};
  for (int r = 0; r < kRows; ++r) {
    const auto& row = shown_.cells[static_cast<std::size_t>(r)];
    auto& painted = painted_[static_cast<std::size_t>(r)];
    if (!repaintAll_ && row == painted) continue;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // Every glyph of the code page lies in the first plane: one UTF-16 unit a cell.
      cells[c].Char.UnicodeChar = static_cast<WCHAR>(glyphs[row[c]]);
      cells[c].Attributes = attributes_;
    }
    SMALL_RECT area{shortOf(left), shortOf(top + r), shortOf(left + kColumns - 1),
                    shortOf(top + r)};
    ::WriteConsoleOutputW(handleOf(output_), cells.data(), COORD{kColumns, 1}, COORD{0, 0},
                          &area);
    painted = row;
    ++counts_.rowsPainted;
  }
  repaintAll_ = false;
  const int row = std::clamp(shown_.row, 1, kRows);
  const int column = shown_.waitingAtRowEnd ? kColumns : std::clamp(shown_.column, 1, kColumns);
  ::SetConsoleCursorPosition(handleOf(output_),
                             COORD{shortOf(left + column - 1), shortOf(top + row - 1)});
}

void Win32Console::paintTooSmall(int columns, int lines) {
  smallShown_ = true;
  repaintAll_ = true;
  fillWindow();
  // Broken into the visible width at blanks, as far as the visible rows reach.
  int y = 0;
  for (const std::string& text : noticeRows(tooSmallNotice(columns, lines), columns, lines)) {
    const std::wstring wide(text.begin(), text.end());  // the notice is plain ASCII
    DWORD done = 0;
    ::WriteConsoleOutputCharacterW(handleOf(output_), wide.data(), static_cast<DWORD>(wide.size()),
                                   COORD{shortOf(windowLeft_), shortOf(windowTop_ + y++)}, &done);
  }
  ::SetConsoleCursorPosition(handleOf(output_), COORD{shortOf(windowLeft_), shortOf(windowTop_)});
}

void Win32Console::fillWindow() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(handleOf(output_), &info) == 0) return;
  // Whole rows of the buffer, as many as the window shows: nothing above or below is touched.
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) *
                      static_cast<DWORD>(info.srWindow.Bottom - info.srWindow.Top + 1);
  const COORD from{0, info.srWindow.Top};
  DWORD done = 0;
  ::FillConsoleOutputCharacterW(handleOf(output_), L' ', cells, from, &done);
  ::FillConsoleOutputAttribute(handleOf(output_), attributes_, cells, from, &done);
}

void Win32Console::tone(int, float) { beep(); }

void Win32Console::beep() {
  if (!active_) return;
  // The console's bell, written in order with everything else; it does not hold the program.
  DWORD done = 0;
  ::WriteConsoleW(handleOf(output_), L"\a", 1, &done, nullptr);
}

}  // namespace toposhift::console
