#include "console/number_text.h"

#include <stdexcept>

namespace toposhift::console {
std::string numberText(float) { throw std::logic_error("unbuilt"); }
std::string numberText(int) { throw std::logic_error("unbuilt"); }
}  // namespace toposhift::console
