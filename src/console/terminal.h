#pragma once
// The real terminal behind the console seams: keys, the 80x25 screen and the bell, through
// ncursesw. The screen model stays the system's own; the terminal only ever shows copies of it.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/host_console.h"
#include "console/key_decode.h"
#include "console/screen.h"

struct screen;  // the terminal library's SCREEN

namespace toposhift::console {

struct TerminalSetup {
  int inputFd = 0;
  int outputFd = 1;
  std::string terminalType;  // empty: the TERM of the environment
};

class Terminal final : public Keyboard, public Display, public Speaker {
 public:
  // Takes over the terminal: throws std::runtime_error when the terminal type is unknown or
  // cannot place the cursor.
  explicit Terminal(const TerminalSetup& setup = {});
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  KeyText poll() override;
  // Blocks until a key comes; gives up with an empty text when a stop is requested, and asks
  // for one itself when the terminal has gone away.
  KeyText wait() override;
  // Drops the bytes the terminal has sent and the decoder holds, a key cut short among them
  // with the rest of it.
  void discardWaiting() override;
  void show(const Screen& screen) override;
  void tone(int frequencyHz, float ticks) override;
  void beep() override;

  // Gives the terminal back with its modes restored; later calls do nothing.
  void end() noexcept;
  bool active() const { return screen_ != nullptr; }
  const TerminalCounts& counts() const { return counts_; }

 private:
  enum class Read : std::uint8_t { Key, Nothing, Timeout, Closed };
  enum class Fill : std::uint8_t { Bytes, Timeout, Interrupted, Closed };
  Read readKey(int timeoutMs, KeyText& key);
  Fill fill(int timeoutMs);
  bool awaitRestOfKey();
  void followSize();
  void paint();
  void paintAt(int lines, int columns);
  void paintTooSmall(int lines, int columns);

  ::screen* screen_ = nullptr;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  KnownSequences knownKeys_;  // the key sequences the terminal's description names
  std::string pending_;       // bytes read from the terminal and not yet taken as keys
  int escapeDelayMs_ = 0;
  std::string savedLocale_;
  std::array<wchar_t, 256> glyphs_{};  // each byte's character as this terminal can show it
  Screen shown_;                       // the model as last given to show()
  std::array<std::array<std::uint8_t, kColumns>, kRows> painted_{};
  bool repaintAll_ = true;
  int smallLines_ = 0;  // the size the too-small notice was drawn for, 0 when not shown
  int smallColumns_ = 0;
  TerminalCounts counts_;
};

}  // namespace toposhift::console
