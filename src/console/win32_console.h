#pragma once
// The Windows console behind the console seams: keys by virtual-key code, the 80x25 screen painted
// cell by cell through the code page 437 table at the top left of the console window, and the
// bell. The screen model stays the system's own; the console only ever shows copies of it.

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "console/console.h"
#include "console/host_console.h"
#include "console/screen.h"

namespace toposhift::console {

struct Win32ConsoleSetup {
  void* input = nullptr;   // a console input handle; null: the standard input
  void* output = nullptr;  // a console screen buffer; null: the standard output
};

class Win32Console final : public Keyboard, public Display, public Speaker {
 public:
  // Takes over the console: throws std::runtime_error when the handles are not a console's.
  explicit Win32Console(const Win32ConsoleSetup& setup = {});
  ~Win32Console() override;
  Win32Console(const Win32Console&) = delete;
  Win32Console& operator=(const Win32Console&) = delete;

  KeyText poll() override;
  // Blocks until a key comes; gives up with an empty text when a stop is requested, and asks
  // for one itself when the console has gone away.
  KeyText wait() override;
  // Drops the keys the console has queued and those decoded and not yet taken; the other
  // events among them (a new size, Ctrl+Backslash) still take effect.
  void discardWaiting() override;
  void show(const Screen& screen) override;
  void tone(int frequencyHz, float ticks) override;
  void beep() override;

  // Gives the console back with its input mode and code page restored, the last screen left in
  // the window and the cursor on the row after its text; later calls do nothing.
  void end() noexcept;
  bool active() const { return active_; }
  const TerminalCounts& counts() const { return counts_; }

 private:
  void readEvents(unsigned long available);
  void paint();
  void paintTooSmall(int columns, int lines);
  void fillWindow();
  void leaveLastScreen();
  bool sizeChanged() const;

  void* input_ = nullptr;
  void* output_ = nullptr;
  bool active_ = false;
  unsigned long savedInputMode_ = 0;
  unsigned long savedOutputMode_ = 0;
  unsigned int savedOutputCodePage_ = 0;
  std::uint16_t attributes_ = 0x07;
  std::deque<KeyText> keys_;  // decoded, not yet taken
  Screen shown_;              // the model as last given to show()
  std::array<std::array<std::uint8_t, kColumns>, kRows> painted_{};
  bool repaintAll_ = true;
  int windowLeft_ = -1;  // where the window stood and how large it was at the last paint
  int windowTop_ = -1;
  int windowColumns_ = 0;
  int windowLines_ = 0;
  bool smallShown_ = false;  // the too-small notice is what the window shows
  TerminalCounts counts_;
};

}  // namespace toposhift::console
