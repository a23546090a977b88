// bench_console_writes
//
// The cost of the console's per-record work: a counter rewritten in place through the refresh
// limit with a real clock, written whole each time (moveCursor then writeNumberLine) and as the
// passes write their record numbers (writeCounterLine, with the program's clock), and the number
// text of whole and fractional values alone. Prints figures only.

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "console/console.h"
#include "console/number_text.h"
#include "console/terminal.h"

namespace toposhift::bench {
namespace {

using namespace toposhift::console;

class NoKeys final : public Keyboard {
 public:
  // Both reads return an empty KeyText at once, so no key wait can stretch the timings.
  KeyText poll() override { return {}; }
  KeyText wait() override { return {}; }
  void discardWaiting() override {}
};

class CountingDisplay final : public Display {
 public:
  void show(const Screen& screen) override {
    ++shows;
    // Folds one cell of the shown screen into a member, so that show reads the screen's contents
    // as well as counting the call.
    cell ^= screen.cells[4][40];
  }
  long shows = 0;
  std::uint8_t cell = 0;
};

class Silent final : public Speaker {
 public:
  void tone(int, float) override {}
  void beep() override {}
};

class Steady final : public Clock {
 public:
  std::int64_t nowMilliseconds() override {
    // A steady clock never runs backwards, so the time between two readings is never negative.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Needs records above 1: counting starts at 2, so the mean divides by records - 1. With 1'300'000
// that is 1'299'999 writes, and a run of 0.13 s prints as 100.0 ns each.
void counterWrites(int records) {
  NoKeys keys;
  CountingDisplay display;
  Silent speaker;
  Steady clock;
  Console con(keys, display, speaker, clock);
  const auto start = std::chrono::steady_clock::now();
  for (int n = 2; n <= records; ++n) {
    // Put back on every turn so that each number overwrites the last; the move is part of the time
    // measured.
    moveCursor(con, 5, 40);
    // A float holds every whole number up to 16'777'216, so these counts convert without rounding.
    writeNumberLine(con, static_cast<float>(n));
  }
  const double seconds = secondsSince(start);
  std::printf("counter writes, whole: %d in %.3f s, %.1f ns each, %ld shows\n", records - 1,
              seconds, seconds * 1e9 / (records - 1), display.shows);
}

void counterLines(int records) {
  NoKeys keys;
  CountingDisplay display;
  Silent speaker;
  SteadyClock clock;
  Console con(keys, display, speaker, clock);
  const auto start = std::chrono::steady_clock::now();
  for (int n = 2; n <= records; ++n) writeCounterLine(con, 5, 40, n);
  // Settled before the clock is read, so the cost of finishing the counter falls within the mean.
  settleCounter(con);
  const double seconds = secondsSince(start);
  std::printf("counter lines, held:   %d in %.3f s, %.1f ns each, %ld shows\n", records - 1,
              seconds, seconds * 1e9 / (records - 1), display.shows);
}

// The sizes are summed and printed so that the compiler cannot drop the formatting as unused work.
void numberTexts(int count) {
  std::size_t total = 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) total += formatNumber(static_cast<float>(i)).size;
  const double whole = secondsSince(start);
  start = std::chrono::steady_clock::now();
  // 0.375 is 3/8, and floats below 2'097'152 are at most 1/8 apart, so every sum here keeps its
  // fraction exactly.
  for (int i = 0; i < count; ++i) total += formatNumber(static_cast<float>(i) + 0.375F).size;
  const double fractional = secondsSince(start);
  start = std::chrono::steady_clock::now();
  // The same values as the first loop, so those two figures compare the formatters alone.
  for (int i = 0; i < count; ++i) total += formatNumberExact(static_cast<float>(i)).size;
  const double exact = secondsSince(start);
  std::printf("number text: whole %.1f ns, fractional %.1f ns, whole by exact expansion %.1f ns"
              " (%zu bytes)\n",
              whole * 1e9 / count, fractional * 1e9 / count, exact * 1e9 / count, total);
}

}  // namespace
}  // namespace toposhift::bench

int main() {
  toposhift::bench::counterWrites(1'300'000);
  toposhift::bench::counterLines(1'300'000);
  toposhift::bench::numberTexts(1'000'000);
  return 0;
}
