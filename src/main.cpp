// Wires the real terminal and the real file system to the program and gives the terminal back
// in a readable state on every way out.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/terminal.h"
#include "flow/command_line.h"
#include "flow/program_flow.h"
#include "pafdb/file_system.h"

namespace {

// Interrupt, quit (Ctrl+\), terminate and hang-up only ask for a stop; the program ends between
// records, with its files closed and the terminal given back.
void onStopSignal(int) { toposhift::console::requestStop(); }

void installStopHandlers() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a blocked read returns and the stop is seen at once
  for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void printLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace

int main(int argc, char** argv) {
  namespace console = toposhift::console;
  namespace flow = toposhift::flow;
  // --help and --version are answered without a terminal.
  if (const std::optional<int> status = flow::answerCommandLine(argc, argv)) return *status;
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) {
    printLine("toposhift: needs a terminal; run it in an 80x25 text terminal");
    return 1;
  }
  // Before the terminal library starts, so that it leaves these signals to the program.
  installStopHandlers();

  std::unique_ptr<toposhift::pafdb::FileSystem> files = toposhift::pafdb::makeHostFileSystem();
  flow::HostEnd end;
  std::string finalScreen;
  try {
    console::Terminal terminal;
    console::SteadyClock clock;
    console::Console con(terminal, terminal, terminal, clock);
    end = flow::runProgramOnHost(con, *files);
    terminal.end();
    // The last screen stays readable above the shell prompt.
    finalScreen = console::plainScreenText(con.screen);
  } catch (const std::exception& error) {
    printLine(std::string("toposhift: ") + error.what());
    return 1;
  }
  std::fwrite(finalScreen.data(), 1, finalScreen.size(), stdout);
  std::fflush(stdout);
  // Below the screen, why it ended where the screen shows only numbers.
  for (const std::string& line : end.lines) printLine(line);
  return end.status;
}
