#include "console/number_line.h"

#include <stdexcept>

namespace toposhift::console {
NumberLine parseTwoNumbers(std::string_view) { throw std::logic_error("unbuilt"); }
}  // namespace toposhift::console
