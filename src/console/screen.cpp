#include "console/screen.h"

#include <stdexcept>

namespace toposhift::console {
Screen::Screen() { throw std::logic_error("unbuilt"); }
void clearTextArea(Screen&) { throw std::logic_error("unbuilt"); }
void placeCursor(Screen&, int, int) { throw std::logic_error("unbuilt"); }
void lineEnd(Screen&) { throw std::logic_error("unbuilt"); }
void putByte(Screen&, std::uint8_t) { throw std::logic_error("unbuilt"); }
void writeItem(Screen&, std::string_view) { throw std::logic_error("unbuilt"); }
void writeRaw(Screen&, std::string_view) { throw std::logic_error("unbuilt"); }
std::string rowText(const Screen&, int) { throw std::logic_error("unbuilt"); }
}  // namespace toposhift::console
