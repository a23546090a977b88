// On Windows the reports' UTF-8 reaches a console window as the characters it stands for: while
// toposhift-db runs, a console it writes to reads its output as UTF-8, and gets its own code page
// back when the program ends. Output to a file or a pipe stays bytes, as anywhere: the standard
// streams are binary, so a line ends in LF as on Linux (the console starts a new line at LF all
// the same), and the CSV's CR LF is not made CR CR LF.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace {

struct Utf8ConsoleOutput {
  Utf8ConsoleOutput() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    DWORD mode = 0;
    if (::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0 &&
        ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) == 0) {
      return;
    }
    saved = ::GetConsoleOutputCP();
    if (::SetConsoleOutputCP(CP_UTF8) == 0) saved = 0;
  }
  ~Utf8ConsoleOutput() {
    if (saved != 0) ::SetConsoleOutputCP(saved);
  }
  Utf8ConsoleOutput(const Utf8ConsoleOutput&) = delete;
  Utf8ConsoleOutput& operator=(const Utf8ConsoleOutput&) = delete;
  UINT saved = 0;
};

const Utf8ConsoleOutput utf8ConsoleOutput;

}  // namespace
