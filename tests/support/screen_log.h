#pragma once
// A display that keeps every screen it was shown, and a clock that moves at every reading: for
// tests of what reaches the user while a pass runs, refresh by refresh.

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"

namespace toposhift::testing {

class ScreenLog : public console::Display {
 public:
  void show(const console::Screen& screen) override { screens.push_back(screen); }
  std::vector<console::Screen> screens;
};

// Each reading is `step` milliseconds after the one before, so that a refresh falls due after
// every few writes.
class TickingClock : public console::Clock {
 public:
  explicit TickingClock(std::int64_t stepMs) : step(stepMs) {}
  std::int64_t nowMilliseconds() override { return now += step; }
  std::int64_t step;
  std::int64_t now = 0;
};

// Row r of a shown screen without its trailing blanks.
inline std::string shownRow(const console::Screen& screen, int r) {
  std::string text = console::rowText(screen, r);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace toposhift::testing
