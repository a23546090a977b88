#pragma once
// The grammar of a line that must hold two numbers separated by a comma.

#include <string_view>

namespace toposhift::console {

enum class NumberLineStatus { Ok, Redo, Overflow };

struct NumberLine {
  NumberLineStatus status = NumberLineStatus::Redo;
  float first = 0.0F;
  float second = 0.0F;
};

// Decimal fields (sign, digits, point, exponent with E or D), &H hex, &O or & octal; spaces and
// tabs are ignored anywhere in a field; an empty field is 0.
NumberLine parseTwoNumbers(std::string_view line);

}  // namespace toposhift::console
