#pragma once
// The written form of a number: sign position, digits, one trailing space.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace toposhift::console {

// A single-precision value, rounded to 7 significant digits (a following digit of 5 or more
// rounds up), in fixed or exponent form.
std::string numberText(float value);
// An integer (error numbers, step numbers): its plain decimal digits, in the same sign position
// and trailing blank.
std::string numberText(int value);

// The same texts without an allocation, for the per-record counters of the passes.
struct NumberTextBuffer {
  std::array<char, 24> bytes{};
  std::size_t size = 0;
  std::string_view view() const { return {bytes.data(), size}; }
};
NumberTextBuffer formatNumber(float value);
NumberTextBuffer formatNumber(int value);
// The float form through the exact decimal expansion alone, never the whole-number shortcut;
// the two ways must agree on every whole value.
NumberTextBuffer formatNumberExact(float value);

}  // namespace toposhift::console
