// The Windows console backend against a real console: a pseudo console of the test's own, held
// open by a small program that this process attaches to. What the backend paints is read back
// from the console's screen buffer; keys are written into its input as key events.

#include "console/win32_console.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "text/cp437.h"
#include "console/host_console.h"

namespace toposhift::console {
namespace {

// Looked up when needed: the headers name these only for newer versions of Windows.
using CreatePseudoConsoleCall = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, void**);
using ClosePseudoConsoleCall = void(WINAPI*)(void*);
constexpr DWORD_PTR kPseudoConsoleAttribute = 0x00020016;  // PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE

std::wstring holderPath() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
  path.resize(length);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"win32_console_holder.exe";
}

// A console of the test's own, of the given size, that this process is attached to while it
// lives.
class PseudoConsole {
 public:
  PseudoConsole(short columns, short lines) {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    auto create = reinterpret_cast<CreatePseudoConsoleCall>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "CreatePseudoConsole")));
    close_ = reinterpret_cast<ClosePseudoConsoleCall>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "ClosePseudoConsole")));
    if (create == nullptr || close_ == nullptr) throw std::runtime_error("no pseudo consoles");
    HANDLE inputRead = nullptr;
    HANDLE outputWrite = nullptr;
    ::CreatePipe(&inputRead, &inputWrite_, nullptr, 0);
    ::CreatePipe(&outputRead_, &outputWrite, nullptr, 0);
    if (create(COORD{columns, lines}, inputRead, outputWrite, 0, &console_) != S_OK) {
      throw std::runtime_error("cannot make a pseudo console");
    }
    ::CloseHandle(inputRead);
    ::CloseHandle(outputWrite);
    // What the console sends on as terminal output is read and dropped, so it never blocks.
    drain_ = std::thread([pipe = outputRead_] {
      char bytes[4096];
      DWORD got = 0;
      while (::ReadFile(pipe, bytes, sizeof bytes, &got, nullptr) != 0 && got > 0) {
      }
    });

    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_.data());
    ::InitializeProcThreadAttributeList(list, 1, 0, &size);
    ::UpdateProcThreadAttribute(list, 0, kPseudoConsoleAttribute, console_, sizeof console_,
                                nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = list;
    std::wstring command = L"\"" + holderPath() + L"\"";
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                         EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                         &holder_) == 0) {
      throw std::runtime_error("cannot start the console holder");
    }
    ::FreeConsole();
    // The holder joins its console as it starts; until then there is nothing to attach to.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::AttachConsole(holder_.dwProcessId) == 0) {
      if (std::chrono::steady_clock::now() > until) throw std::runtime_error("cannot attach");
      ::Sleep(10);
    }
    input_ = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    output_ = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  ~PseudoConsole() {
    ::CloseHandle(input_);
    ::CloseHandle(output_);
    ::FreeConsole();
    ::TerminateProcess(holder_.hProcess, 0);
    ::WaitForSingleObject(holder_.hProcess, INFINITE);
    ::CloseHandle(holder_.hProcess);
    ::CloseHandle(holder_.hThread);
    close_(console_);
    ::CloseHandle(inputWrite_);
    drain_.join();
    ::CloseHandle(outputRead_);
    ::DeleteProcThreadAttributeList(
        reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_.data()));
  }
  PseudoConsole(const PseudoConsole&) = delete;
  PseudoConsole& operator=(const PseudoConsole&) = delete;

  Win32ConsoleSetup setup() const { return {input_, output_}; }
  HANDLE input() const { return input_; }
  HANDLE output() const { return output_; }

  // Row r (1-based) of the window, its trailing blanks dropped.
  std::wstring row(int r) const {
    const CONSOLE_SCREEN_BUFFER_INFO info = bufferInfo();
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    std::wstring text(static_cast<std::size_t>(columns), L' ');
    const COORD from{info.srWindow.Left, static_cast<SHORT>(info.srWindow.Top + r - 1)};
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(output_, text.data(), static_cast<DWORD>(columns), from, &read);
    text.resize(read);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
  }
  // The cursor as a 1-based row and column of the window.
  std::pair<int, int> cursor() const {
    const CONSOLE_SCREEN_BUFFER_INFO info = bufferInfo();
    return {info.dwCursorPosition.Y - info.srWindow.Top + 1,
            info.dwCursorPosition.X - info.srWindow.Left + 1};
  }
  CONSOLE_SCREEN_BUFFER_INFO bufferInfo() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ::GetConsoleScreenBufferInfo(output_, &info);
    return info;
  }
  void press(const std::vector<INPUT_RECORD>& records) const {
    DWORD written = 0;
    ::WriteConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &written);
  }
  // Makes the window alone the given size, within its buffer: the console sends no event.
  void resizeWindow(short columns, short lines) const {
    const SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(lines - 1)};
    ::SetConsoleWindowInfo(output_, TRUE, &window);
  }
  // Makes the window, and the buffer with it, the given size.
  void resize(short columns, short lines) const {
    const CONSOLE_SCREEN_BUFFER_INFO info = bufferInfo();
    const SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(lines - 1)};
    if (columns > info.dwSize.X || lines > info.dwSize.Y) {
      ::SetConsoleScreenBufferSize(output_, COORD{columns, lines});
      ::SetConsoleWindowInfo(output_, TRUE, &window);
    } else {
      ::SetConsoleWindowInfo(output_, TRUE, &window);
      ::SetConsoleScreenBufferSize(output_, COORD{columns, lines});
    }
  }

 private:
  HANDLE inputWrite_ = nullptr;
  HANDLE outputRead_ = nullptr;
  void* console_ = nullptr;
  ClosePseudoConsoleCall close_ = nullptr;
  std::vector<char> attributes_;
  PROCESS_INFORMATION holder_{};
  std::thread drain_;
  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE output_ = INVALID_HANDLE_VALUE;
};

INPUT_RECORD keyEvent(bool down, WORD vk, wchar_t c = 0, DWORD modifiers = 0, WORD repeats = 1) {
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  r.Event.KeyEvent.wRepeatCount = repeats;
  r.Event.KeyEvent.wVirtualKeyCode = vk;
  r.Event.KeyEvent.uChar.UnicodeChar = c;
  r.Event.KeyEvent.dwControlKeyState = modifiers;
  return r;
}

// A key pressed and let go.
std::vector<INPUT_RECORD> stroke(WORD vk, wchar_t c = 0, DWORD modifiers = 0) {
  return {keyEvent(true, vk, c, modifiers), keyEvent(false, vk, c, modifiers)};
}

std::wstring glyphs(const std::string& bytes) {
  std::wstring shown;
  for (char b : bytes) {
    shown.push_back(static_cast<wchar_t>(text::cp437Glyph(static_cast<std::uint8_t>(b))));
  }
  return shown;
}

void putText(Screen& s, int row, int column, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    s.cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1) + i] =
        static_cast<std::uint8_t>(text[i]);
  }
}

std::string scan(int code) { return std::string{'\0', static_cast<char>(code)}; }

// Polls until a key comes or the time is up; the console takes a moment to pass on input.
KeyText pollFor(Win32Console& console, int milliseconds = 2000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    KeyText key = console.poll();
    if (!key.empty() || std::chrono::steady_clock::now() > until) return key;
    ::Sleep(5);
  }
}

TEST(Win32ConsoleTest, PaintsEveryByteAsItsCodePageGlyph) {
  PseudoConsole pc(80, 25);
  Win32Console console(pc.setup());
  Screen model;
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (int r = 0; r < 4; ++r) putText(model, r + 1, 1, all.substr(r * 64, 64));
  putText(model, 25, 1, "the last row");
  console.show(model);
  for (int r = 0; r < 4; ++r) {
    std::wstring expected = glyphs(all.substr(r * 64, 64));
    while (!expected.empty() && expected.back() == L' ') expected.pop_back();
    EXPECT_EQ(pc.row(r + 1), expected) << "bytes from " << r * 64;
  }
  EXPECT_EQ(pc.row(25), L"the last row");
  EXPECT_EQ(pc.row(5), L"");
}

TEST(Win32ConsoleTest, TheCursorFollowsTheModelAndWaitsInColumn80) {
  PseudoConsole pc(80, 25);
  Win32Console console(pc.setup());
  Screen model;
  placeCursor(model, 3, 10);
  console.show(model);
  EXPECT_EQ(pc.cursor(), std::make_pair(3, 10));
  placeCursor(model, 5, 1);
  writeRaw(model, std::string(80, 'x'));  // the cursor waits at the end of row 5
  console.show(model);
  EXPECT_EQ(pc.cursor(), std::make_pair(5, 80));
}

TEST(Win32ConsoleTest, OnlyChangedRowsArePaintedAgain) {
  PseudoConsole pc(80, 25);
  Win32Console console(pc.setup());
  Screen model;
  console.show(model);
  EXPECT_EQ(console.counts().rowsPainted, 25u);
  putText(model, 7, 1, "changed");
  console.show(model);
  EXPECT_EQ(console.counts().rowsPainted, 26u);
  console.show(model);
  EXPECT_EQ(console.counts().rowsPainted, 26u);
  EXPECT_EQ(console.counts().shows, 3u);
  EXPECT_EQ(pc.row(7), L"changed");
}

TEST(Win32ConsoleTest, KeyEventsBecomeKeyTextsInTypedOrder) {
  PseudoConsole pc(80, 25);
  Win32Console console(pc.setup());
  Screen model;
  putText(model, 1, 1, "Path: ");
  placeCursor(model, 1, 7);
  console.show(model);
  EXPECT_EQ(console.poll(), "");  // nothing waits: empty at once

  std::vector<INPUT_RECORD> events;
  auto add = [&](const std::vector<INPUT_RECORD>& more) {
    events.insert(events.end(), more.begin(), more.end());
  };
  add(stroke('A', L'a'));
  add(stroke(VK_RETURN, L'\r'));
  add(stroke(VK_LEFT, 0, ENHANCED_KEY));
  add(stroke(VK_LEFT, 0, ENHANCED_KEY | LEFT_CTRL_PRESSED));
  add(stroke(0, L'\u00E9'));
  add(stroke(0, L'\u20AC'));  // refused with a beep
  add({keyEvent(true, VK_MENU, 0, LEFT_ALT_PRESSED)});
  add(stroke('X', L'x', LEFT_ALT_PRESSED));
  add({keyEvent(false, VK_MENU)});
  add(stroke(VK_SHIFT, 0, SHIFT_PRESSED));
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  add({focus});
  add({keyEvent(true, 'Z', L'z', 0, 3)});  // held down: three repeats in one event
  pc.press(events);

  const KeyText expected[] = {"a", "\r", scan(75), scan(115), "\x82", scan(45), "z", "z", "z"};
  for (const KeyText& key : expected) EXPECT_EQ(pollFor(console), key);
  EXPECT_EQ(console.poll(), "");
  // The refusal's bell is a sound, never a cell: the screen is as it was.
  EXPECT_EQ(pc.row(1), L"Path:");
  EXPECT_EQ(pc.cursor(), std::make_pair(1, 7));
}

// Dropping what was typed ahead takes the keys decoded and not yet taken and those still queued
// by the console; a key pressed after it comes through.
TEST(Win32ConsoleTest, DiscardingDropsEveryKeyTypedBeforeIt) {
  PseudoConsole pc(80, 25);
  Win32Console console(pc.setup());
  std::vector<INPUT_RECORD> events = stroke('Y', L'Y', SHIFT_PRESSED);
  const std::vector<INPUT_RECORD> more = stroke('Y', L'y');
  events.insert(events.end(), more.begin(), more.end());
  pc.press(events);
  EXPECT_EQ(pollFor(console), "Y");  // the rest stays queued
  pc.press(stroke('J', L'j'));
  console.discardWaiting();
  EXPECT_EQ(console.poll(), "");
  pc.press(stroke('N', L'n'));
  EXPECT_EQ(pollFor(console), "n");
}

TEST(Win32ConsoleTest, AWaitTakesAKeyThatComesLater) {
  PseudoConsole pc(80, 25);
  Win32Console console(pc.setup());
  std::thread typist([&] {
    ::Sleep(150);
    pc.press(stroke('Q', L'q'));
  });
  EXPECT_EQ(console.wait(), "q");
  typist.join();
}

TEST(Win32ConsoleTest, AWaitGivesUpOnAStopRequest) {
  PseudoConsole pc(80, 25);
  Win32Console console(pc.setup());
  requestStop();
  EXPECT_EQ(console.wait(), "");
  clearStopRequest();
  // Asked for from another thread, as the console's control handler does.
  std::thread stopper([] {
    ::Sleep(100);
    requestStop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(console.wait(), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  stopper.join();
  clearStopRequest();
  pc.press(stroke('K', L'k'));  // the key typed after the stop is still there
  EXPECT_EQ(pollFor(console), "k");
}

// Ctrl+\ stops the program as SIGQUIT does on a terminal; it is no key of its own.
TEST(Win32ConsoleTest, CtrlBackslashAsksForAStop) {
  PseudoConsole pc(80, 25);
  Win32Console console(pc.setup());
  pc.press(stroke(VK_OEM_5, 0x1C, LEFT_CTRL_PRESSED));
  EXPECT_EQ(console.wait(), "");
  EXPECT_TRUE(stopRequested());
  clearStopRequest();
  pc.press(stroke(VK_OEM_5, L'\\'));  // the backslash itself is typed as ever
  EXPECT_EQ(pollFor(console), "\\");
  EXPECT_FALSE(stopRequested());
}

TEST(Win32ConsoleTest, ASmallWindowShowsTheNoticeAndEverySizeChangeRepaints) {
  PseudoConsole pc(80, 25);
  Win32Console console(pc.setup());
  Screen model;
  putText(model, 1, 1, "the screen");
  pc.resize(60, 20);
  console.show(model);
  const std::string ascii = tooSmallNotice(60, 20);
  const std::wstring notice(ascii.begin(), ascii.end());
  EXPECT_EQ(pc.row(1) + L" " + pc.row(2), notice);
  EXPECT_EQ(pc.row(3), L"");

  // Made large enough: the size event repaints the whole screen.
  pc.resize(80, 25);
  EXPECT_EQ(pollFor(console, 300), "");
  EXPECT_EQ(pc.row(1), L"the screen");
  EXPECT_EQ(pc.row(2), L"");
  EXPECT_EQ(console.counts().resizes, 1u);

  // Larger still: the screen stays at the top left.
  pc.resize(100, 30);
  std::thread typist([&] {
    ::Sleep(400);
    pc.press(stroke('Q', L'q'));
  });
  EXPECT_EQ(console.wait(), "q");
  typist.join();
  EXPECT_EQ(pc.row(1), L"the screen");
  EXPECT_EQ(console.counts().resizes, 2u);

  // A window made narrower within its buffer sends no event: the wait notices it all the same.
  pc.resizeWindow(70, 30);
  std::thread later([&] {
    ::Sleep(400);
    pc.press(stroke('Q', L'q'));
  });
  EXPECT_EQ(console.wait(), "q");
  later.join();
  const std::string narrower = tooSmallNotice(70, 30);
  EXPECT_EQ(pc.row(1) + L" " + pc.row(2), std::wstring(narrower.begin(), narrower.end()));
  EXPECT_EQ(console.counts().resizes, 3u);
}

TEST(Win32ConsoleTest, ModesAndCodePageAreSetAndGivenBack) {
  PseudoConsole pc(80, 25);
  const DWORD userInput = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
  ASSERT_NE(::SetConsoleMode(pc.input(), userInput), 0);
  ASSERT_NE(::SetConsoleOutputCP(850), 0);
  DWORD userOutput = 0;
  ::GetConsoleMode(pc.output(), &userOutput);
  {
    Win32Console console(pc.setup());
    DWORD mode = 0;
    ::GetConsoleMode(pc.input(), &mode);
    EXPECT_EQ(mode & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT), 0u);
    EXPECT_NE(mode & ENABLE_PROCESSED_INPUT, 0u);  // Ctrl+C reaches the control handler
    EXPECT_NE(mode & ENABLE_WINDOW_INPUT, 0u);
    EXPECT_EQ(::GetConsoleOutputCP(), 437u);
    ::GetConsoleMode(pc.output(), &mode);
    EXPECT_NE(mode & ENABLE_PROCESSED_OUTPUT, 0u);
    console.end();
    console.end();  // a second end does nothing
    EXPECT_EQ(console.poll(), "");
    EXPECT_EQ(console.wait(), "");
    console.show(Screen{});
  }
  DWORD mode = 0;
  ::GetConsoleMode(pc.input(), &mode);
  EXPECT_EQ(mode, userInput);
  EXPECT_EQ(::GetConsoleOutputCP(), 850u);
  ::GetConsoleMode(pc.output(), &mode);
  EXPECT_EQ(mode, userOutput);
  {
    Win32Console console(pc.setup());  // given back by the destructor too
  }
  ::GetConsoleMode(pc.input(), &mode);
  EXPECT_EQ(mode, userInput);
}

TEST(Win32ConsoleTest, TheLastScreenStaysWithTheCursorOnTheRowAfterItsText) {
  PseudoConsole pc(80, 25);
  Win32Console console(pc.setup());
  Screen model;
  putText(model, 1, 1, "first");
  putText(model, 4, 3, "last");
  placeCursor(model, 2, 1);
  console.show(model);
  console.end();
  EXPECT_EQ(pc.row(1), L"first");
  EXPECT_EQ(pc.row(4), L"  last");
  EXPECT_EQ(pc.cursor(), std::make_pair(5, 1));
}

TEST(Win32ConsoleTest, ASmallWindowGetsTheLastScreenAsPlainLines) {
  PseudoConsole pc(80, 25);
  Win32Console console(pc.setup());
  Screen model;
  putText(model, 1, 1, "Hello");
  putText(model, 2, 1, "W\x94rld");
  pc.resize(60, 20);
  console.show(model);
  ASSERT_NE(pc.row(1), L"Hello");
  console.end();
  EXPECT_EQ(pc.row(1), L"Hello");
  EXPECT_EQ(pc.row(2), L"W\u00F6rld");
  EXPECT_EQ(pc.row(3), L"");
}

TEST(Win32ConsoleTest, HandlesThatAreNoConsoleAreRefused) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_NE(::CreatePipe(&read, &write, nullptr, 0), 0);
  EXPECT_THROW(Win32Console(Win32ConsoleSetup{read, write}), std::runtime_error);
  ::CloseHandle(read);
  ::CloseHandle(write);
}

}  // namespace
}  // namespace toposhift::console
