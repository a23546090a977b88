#pragma once
// The written form of a number: sign position, digits, one trailing space.

#include <cstdint>
#include <string>

namespace toposhift::console {

// A single-precision value, rounded to 7 significant digits (a following digit of 5 or more
// rounds up), in fixed or exponent form.
std::string numberText(float value);
// An integer (error numbers, step numbers): its plain decimal digits.
std::string numberText(int value);

}  // namespace toposhift::console
