#pragma once
// A console for tests: a scripted keyboard whose end is a test failure (never a hang), a display
// that counts what it was shown, a speaker that records its sounds and a clock the test moves.
// A script must be played out: keys the program never took, or screen checks it never reached,
// fail the test when the keyboard goes, so a program that ends early cannot pass unseen.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"

namespace toposhift::testing {

// Thrown when the program waits for a key the script does not have.
struct ScriptExhausted {};

class ScriptedKeyboard : public console::Keyboard {
 public:
  ScriptedKeyboard() = default;
  ScriptedKeyboard(const ScriptedKeyboard&) = delete;
  ScriptedKeyboard& operator=(const ScriptedKeyboard&) = delete;
  // Records a test failure when keys or checks are left over.
  ~ScriptedKeyboard() override;

  // Each key of the script is typed when the program waits for it, so none is waiting when the
  // program drops what was typed ahead; except the keys of typeAhead, already typed then.
  void press(const console::KeyText& key) { keys_.push_back({key, false}); }
  // Each byte of the text as one key.
  void type(std::string_view text);
  // Each byte of the text as one key typed before the program gets to its next wait: a discard
  // of what was typed ahead drops it.
  void typeAhead(std::string_view text);
  // The text, then Enter.
  void line(std::string_view text);
  void enter() { press(std::string(1, console::kEnter)); }
  void esc() { press(std::string(1, console::kEsc)); }
  void scan(std::uint8_t code) { press(console::scanKey(code)); }
  // A check run when the program asks for the key after every key queued before it was taken:
  // it sees the screen exactly as the program left it at that wait.
  void at(std::function<void()> check) { checks_.emplace_back(keys_.size() + taken_, std::move(check)); }
  std::size_t pending() const { return keys_.size(); }
  // For a test whose program rightly ends with keys still typed ahead (a stop, a fatal error):
  // expects exactly `count` keys unread and lets them go.
  void expectUnread(std::size_t count);

  console::KeyText poll() override;
  console::KeyText wait() override;  // throws ScriptExhausted when the script has run out
  // Drops the keys of typeAhead at the front of the script; they count as taken.
  void discardWaiting() override;
  std::size_t discarded() const { return discarded_; }

 private:
  struct Scripted {
    console::KeyText key;
    bool ahead = false;
  };
  void runDueChecks();

  std::deque<Scripted> keys_;
  std::size_t discarded_ = 0;
  std::size_t taken_ = 0;
  std::deque<std::pair<std::size_t, std::function<void()>>> checks_;
};

class RecordingDisplay : public console::Display {
 public:
  void show(const console::Screen& screen) override;
  int shows = 0;
  console::Screen lastShown;
};

class RecordingSpeaker : public console::Speaker {
 public:
  void tone(int frequencyHz, float ticks) override;
  void beep() override;
  std::vector<std::string> sounds;  // "tone 1000 8", "beep"
};

class FakeClock : public console::Clock {
 public:
  std::int64_t nowMilliseconds() override { return now; }
  std::int64_t now = 0;
};

struct TestConsole {
  ScriptedKeyboard keys;
  RecordingDisplay display;
  RecordingSpeaker speaker;
  FakeClock clock;
  console::Console con{keys, display, speaker, clock};

  // Row r (1..25) of the model, all 80 cells.
  std::string row(int r) const;
  // Row r without its trailing blanks.
  std::string trimmedRow(int r) const;
  // Rows first..last, trimmed, joined with '\n' (for readable failure output).
  std::string rows(int first = 1, int last = 25) const;
};

// Right-pads a text with blanks to 80 cells, as a whole row reads.
std::string fullRow(std::string_view text);

}  // namespace toposhift::testing
