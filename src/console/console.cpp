#include "console/console.h"

#include <stdexcept>

namespace toposhift::console {
KeyText scanKey(std::uint8_t) { throw std::logic_error("unbuilt"); }
Console::Console(Keyboard& k, Display& d, Speaker& s, Clock& c)
    : keyboard(k), display(d), speaker(s), clock(c) {}
void present(Console&) { throw std::logic_error("unbuilt"); }
void clearScreen(Console&) { throw std::logic_error("unbuilt"); }
void moveCursor(Console&, int, int) { throw std::logic_error("unbuilt"); }
void writeText(Console&, std::string_view) { throw std::logic_error("unbuilt"); }
void writeLine(Console&, std::string_view) { throw std::logic_error("unbuilt"); }
void writeNumber(Console&, float) { throw std::logic_error("unbuilt"); }
void writeNumber(Console&, int) { throw std::logic_error("unbuilt"); }
void writeNumberLine(Console&, float) { throw std::logic_error("unbuilt"); }
void writeNumberLine(Console&, int) { throw std::logic_error("unbuilt"); }
KeyText pollKey(Console&) { throw std::logic_error("unbuilt"); }
std::string readLine(Console&, std::string_view) { throw std::logic_error("unbuilt"); }
TwoNumbers readTwoNumbers(Console&, std::string_view) { throw std::logic_error("unbuilt"); }
void tone(Console&, int, float) { throw std::logic_error("unbuilt"); }
KeyText waitAnyKey(Console&) { throw std::logic_error("unbuilt"); }
KeyText waitKeyFrom(Console&, std::string_view) { throw std::logic_error("unbuilt"); }
bool isYesKey(const KeyText&) { throw std::logic_error("unbuilt"); }
bool isNoKey(const KeyText&) { throw std::logic_error("unbuilt"); }
void requestStop() noexcept {}
bool stopRequested() noexcept { return false; }
void clearStopRequest() noexcept {}
void checkStop() { throw std::logic_error("unbuilt"); }
}  // namespace toposhift::console
