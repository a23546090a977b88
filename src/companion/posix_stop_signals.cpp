// The POSIX side of a stop while a file is written: the four stop signals set a flag, their
// earlier handlers kept to be put back.

#include <csignal>

#include <array>

#include "companion/stop_signals.h"

namespace toposhift::companion {
namespace {

constexpr std::array<int, 4> kStopSignals = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// The first stop signal that came while a StopSignals lived, or 0: a signal handler can reach
// nothing else.
volatile std::sig_atomic_t signalled = 0;

void onStopSignal(int signal) {
  if (signalled == 0) signalled = signal;
}

}  // namespace

struct StopSignals::Saved {
  std::array<struct sigaction, kStopSignals.size()> handlers{};
  bool restored = false;

  void restore() {
    if (restored) return;
    restored = true;
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
      sigaction(kStopSignals[i], &handlers[i], nullptr);
    }
  }
};

StopSignals::StopSignals() : saved_(std::make_unique<Saved>()) {
  signalled = 0;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a blocked write returns, and the stop is seen at once
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    sigaction(kStopSignals[i], &action, &saved_->handlers[i]);
  }
}

StopSignals::~StopSignals() { saved_->restore(); }

bool StopSignals::stopped() const { return signalled != 0; }

void StopSignals::endByTheSignal() {
  saved_->restore();
  if (signalled != 0) std::raise(signalled);
}

}  // namespace toposhift::companion
