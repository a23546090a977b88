#include "console/number_line.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace toposhift::console {

namespace {

// The outcome of one field.
struct Field {
  NumberLineStatus status = NumberLineStatus::Redo;
  float value = 0.0F;
};

Field ok(float value) { return Field{NumberLineStatus::Ok, value}; }
Field redo() { return Field{NumberLineStatus::Redo, 0.0F}; }
Field overflow() { return Field{NumberLineStatus::Overflow, 0.0F}; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// An &H or &O integer; without a digit it is not a number. Its digits are taken as an unsigned
// magnitude of any length, rounded once to single precision: a value never wraps into a negative
// or smaller one (&HFFFF is 65535), and only a value beyond single-precision range is Overflow.
Field radixField(std::string_view digits, int bitsPerDigit) {
  if (digits.empty()) return redo();
  const int radix = 1 << bitsPerDigit;
  std::uint64_t top = 0;  // the first 64 significant bits
  int topBits = 0;
  int droppedBits = 0;  // bits after the first 64
  bool sticky = false;  // any of the dropped bits is 1
  for (char c : digits) {
    const int digit = hexValue(c);
    if (digit < 0 || digit >= radix) return redo();
    for (int bit = bitsPerDigit - 1; bit >= 0; --bit) {
      const bool one = ((digit >> bit) & 1) != 0;
      if (topBits == 0 && !one) continue;  // leading zeros
      if (topBits < 64) {
        top = (top << 1) | (one ? 1U : 0U);
        ++topBits;
      } else {
        ++droppedBits;
        sticky = sticky || one;
      }
    }
  }
  // The sticky bit lies far below single precision's rounding bit, so this rounds exactly once.
  const float rounded = static_cast<float>(top | (sticky ? 1U : 0U));
  const float value = droppedBits > 0 ? std::ldexp(rounded, droppedBits) : rounded;
  if (std::isinf(value)) return overflow();
  return ok(value);
}

// A decimal number: optional sign, digits with an optional point, then an optional exponent of
// E or D (either case) with an optional sign and at least one digit. The mantissa needs a digit:
// a lone sign, a lone point or an exponent without digits is not a number.
Field decimalField(std::string_view field) {
  std::array<char, 512> text{};
  std::size_t size = 0;
  std::size_t at = 0;
  bool negative = false;
  if (at < field.size() && (field[at] == '+' || field[at] == '-')) {
    negative = field[at] == '-';
    ++at;
  }
  int mantissaDigits = 0;
  bool point = false;
  // The power of ten of the first nonzero digit, to tell a value too large from one too small.
  long digitsBeforePoint = 0;
  long firstNonzero = -1;  // its index among the mantissa digits
  for (; at < field.size(); ++at) {
    const char c = field[at];
    if (isDigit(c)) {
      if (c != '0' && firstNonzero < 0) firstNonzero = mantissaDigits;
      ++mantissaDigits;
      if (!point) ++digitsBeforePoint;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    text[size++] = c;
  }
  if (mantissaDigits == 0) return redo();
  const bool nonzeroSeen = firstNonzero >= 0;
  const long leadingPower = digitsBeforePoint - 1 - firstNonzero;

  long exponent = 0;
  if (at < field.size()) {
    const char marker = field[at];
    if (marker != 'E' && marker != 'e' && marker != 'D' && marker != 'd') return redo();
    ++at;
    text[size++] = 'e';
    bool exponentNegative = false;
    if (at < field.size() && (field[at] == '+' || field[at] == '-')) {
      exponentNegative = field[at] == '-';
      text[size++] = field[at];
      ++at;
    }
    int exponentDigits = 0;
    for (; at < field.size() && isDigit(field[at]); ++at) {
      ++exponentDigits;
      if (exponent < 100'000) exponent = exponent * 10 + (field[at] - '0');
      text[size++] = field[at];
    }
    if (exponentDigits == 0 || at != field.size()) return redo();
    if (exponentNegative) exponent = -exponent;
  }
  if (!nonzeroSeen) return ok(0.0F);

  float value = 0.0F;
  const auto result = std::from_chars(text.data(), text.data() + size, value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large is Overflow; too small reads as 0.
    if (leadingPower + exponent > 0) return overflow();
    return ok(0.0F);
  }
  if (result.ec != std::errc{} || result.ptr != text.data() + size) return redo();
  if (std::isinf(value)) return overflow();
  return ok(negative ? -value : value);
}

Field parseField(std::string_view raw) {
  // Spaces and tabs count nowhere in a field.
  std::array<char, 512> packed{};
  std::size_t size = 0;
  for (char c : raw) {
    if (c == ' ' || c == '\t') continue;
    if (size == packed.size()) return redo();
    packed[size++] = c;
  }
  const std::string_view field(packed.data(), size);
  if (field.empty()) return ok(0.0F);
  if (field[0] == '&') {
    if (field.size() >= 2 && (field[1] == 'H' || field[1] == 'h')) return radixField(field.substr(2), 4);
    if (field.size() >= 2 && (field[1] == 'O' || field[1] == 'o')) return radixField(field.substr(2), 3);
    return radixField(field.substr(1), 3);
  }
  return decimalField(field);
}

}  // namespace

NumberLine parseTwoNumbers(std::string_view line) {
  const std::size_t comma = line.find(',');
  if (comma == std::string_view::npos) return NumberLine{};
  const std::string_view firstText = line.substr(0, comma);
  const std::string_view secondText = line.substr(comma + 1);
  if (secondText.find(',') != std::string_view::npos) return NumberLine{};
  const Field first = parseField(firstText);
  const Field second = parseField(secondText);
  NumberLine result;
  // A line that is not two numbers is Redo even when one of its fields is too large.
  if (first.status == NumberLineStatus::Redo || second.status == NumberLineStatus::Redo) {
    return result;
  }
  if (first.status == NumberLineStatus::Overflow || second.status == NumberLineStatus::Overflow) {
    result.status = NumberLineStatus::Overflow;
    return result;
  }
  result.status = NumberLineStatus::Ok;
  result.first = first.value;
  result.second = second.value;
  return result;
}

}  // namespace toposhift::console
