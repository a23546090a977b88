#pragma once
// A stop asked for while the companion writes a file. While a StopSignals lives, SIGINT, SIGQUIT,
// SIGTERM and SIGHUP (on Windows: Ctrl+C, Ctrl+Break and the closing of the console) only set a
// flag, so that the writer can remove what it wrote before the command ends; outside one they end
// the command at once, as they always did, since it has written nothing that could be left half.
// One lives at a time. posix_stop_signals.cpp and win32_stop_signals.cpp are the two hosts' sides.

#include <memory>

namespace toposhift::companion {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Whether a stop signal came since it was made.
  bool stopped() const;
  // Gives the signals their earlier handling back and, when one came, ends the process by it as
  // it would have ended without this (so a shell sees the command was interrupted); returns when
  // the earlier handling ignores it.
  void endByTheSignal();

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace toposhift::companion
