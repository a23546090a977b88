// The Windows side of a stop while a file is written: Ctrl+C and Ctrl+Break set a flag; the
// closing of the console (or the end of the session), which ends the process once the handler
// returns, sets it too and waits a little for the writer to remove what it wrote.

#include <windows.h>

#include <atomic>

#include "companion/stop_signals.h"

namespace toposhift::companion {
namespace {

// Set by the console's handler thread, read by the writer.
std::atomic<bool> signalled{false};
std::atomic<bool> released{false};

BOOL WINAPI onConsoleEvent(DWORD event) {
  signalled = true;
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  for (int waited = 0; waited < 40 && !released; ++waited) ::Sleep(50);
  return FALSE;
}

}  // namespace

struct StopSignals::Saved {
  bool restored = false;

  void restore() {
    if (restored) return;
    restored = true;
    released = true;
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  }
};

StopSignals::StopSignals() : saved_(std::make_unique<Saved>()) {
  signalled = false;
  released = false;
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignals::~StopSignals() { saved_->restore(); }

bool StopSignals::stopped() const { return signalled; }

// Ctrl+C has no signal to end by here: the command ends with its own status.
void StopSignals::endByTheSignal() { saved_->restore(); }

}  // namespace toposhift::companion
