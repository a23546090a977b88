#pragma once
// What the fuzz targets share: a reader that turns the fuzzer's bytes into choices, a console
// that never waits, and the check that stops the run when an invariant breaks.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace toposhift::fuzz {

// An invariant that does not hold is a finding: say which and stop, so the fuzzer keeps the input.
[[noreturn]] inline void broken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "invariant broken at %s:%d: %s\n", file, line, what);
  std::abort();
}
#define FUZZ_CHECK(condition)                                                    \
  do {                                                                           \
    if (!(condition)) ::toposhift::fuzz::broken(#condition, __FILE__, __LINE__); \
  } while (false)

// Takes choices from the front of the input; once it is used up every choice reads as zero.
struct ByteReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  std::size_t left() const { return size - at; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::uint16_t word() {
    const std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | (byte() << 8));
  }
  std::uint32_t quad() {
    const std::uint32_t low = word();
    return low | (static_cast<std::uint32_t>(word()) << 16);
  }
  bool flag() { return (byte() & 1U) != 0; }
  // Up to count bytes as text.
  std::string text(std::size_t count) {
    const std::size_t taken = count < left() ? count : left();
    std::string out(reinterpret_cast<const char*>(data + at), taken);
    at += taken;
    return out;
  }
  // A text whose length comes first, at most maxLength.
  std::string sizedText(std::size_t maxLength) { return text(byte() % (maxLength + 1)); }
  std::vector<std::uint8_t> bytes(std::size_t count) {
    const std::size_t taken = count < left() ? count : left();
    std::vector<std::uint8_t> out(data + at, data + at + taken);
    at += taken;
    return out;
  }
  std::vector<std::uint8_t> rest() { return bytes(left()); }
};

// Thrown by the keyboard when the code under test waits for a key: a fuzz run must never block.
struct WaitedForKey {};

class NoKeyboard final : public console::Keyboard {
 public:
  console::KeyText poll() override { return {}; }
  console::KeyText wait() override { throw WaitedForKey{}; }
  void discardWaiting() override {}
};

class NoDisplay final : public console::Display {
 public:
  void show(const console::Screen&) override { ++shows; }
  int shows = 0;
};

class NoSpeaker final : public console::Speaker {
 public:
  void tone(int, float) override {}
  void beep() override {}
};

// Every reading is a little later than the last, so refreshes happen now and then.
class SteppingClock final : public console::Clock {
 public:
  std::int64_t nowMilliseconds() override { return now += 7; }
  std::int64_t now = 0;
};

struct QuietConsole {
  NoKeyboard keyboard;
  NoDisplay display;
  NoSpeaker speaker;
  SteppingClock clock;
  console::Console con{keyboard, display, speaker, clock};
};

}  // namespace toposhift::fuzz
