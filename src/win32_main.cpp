// Wires the Windows console and the Windows file system to the program and gives the console back
// in a readable state on every way out, a closed console window included.

#include <windows.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/host_console.h"
#include "console/win32_console.h"
#include "flow/command_line.h"
#include "flow/program_flow.h"
#include "pafdb/file_system.h"

namespace {

// Set once the files are closed and the console is given back. A closing window ends the
// process as soon as the control handler returns, so the handler waits for it, within the few
// seconds that Windows allows.
HANDLE finished = nullptr;
constexpr DWORD kCloseGraceMs = 4000;

// Ctrl+C, Ctrl+Break, a closing window, a logoff or shutdown only ask for a stop; the program
// ends between records.
BOOL WINAPI onConsoleEvent(DWORD event) {
  toposhift::console::requestStop();
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && finished != nullptr) {
    ::WaitForSingleObject(finished, kCloseGraceMs);
  }
  return TRUE;
}

bool isConsole(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

void printLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  namespace console = toposhift::console;
  namespace flow = toposhift::flow;
  // --help and --version are answered without a console.
  if (const std::optional<int> status = flow::answerCommandLine(argc, argv)) return *status;
  if (!isConsole(STD_INPUT_HANDLE) || !isConsole(STD_OUTPUT_HANDLE)) {
    printLine("toposhift: needs a console; run it in an 80x25 console window");
    return 1;
  }
  finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);

  std::unique_ptr<toposhift::pafdb::FileSystem> files = toposhift::pafdb::makeHostFileSystem();
  flow::HostEnd end;
  try {
    console::Win32Console terminal;
    console::SteadyClock clock;
    console::Console con(terminal, terminal, terminal, clock);
    end = flow::runProgramOnHost(con, *files);
    // The last screen stays in the window, readable above the prompt.
    terminal.end();
  } catch (const std::exception& error) {
    printLine(std::string("toposhift: ") + error.what());
    if (finished != nullptr) ::SetEvent(finished);
    return 1;
  }
  // Below the screen, why it ended where the screen shows only numbers.
  for (const std::string& line : end.lines) printLine(line);
  if (finished != nullptr) ::SetEvent(finished);
  return end.status;
}
