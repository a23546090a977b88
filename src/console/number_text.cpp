#include "console/number_text.h"

#include <bit>
#include <cmath>

namespace toposhift::console {

namespace {

constexpr int kSignificant = 7;
constexpr std::uint32_t kTenToSignificant = 10'000'000;  // 10^7

void append(NumberTextBuffer& out, char c) { out.bytes[out.size++] = c; }

void appendRepeated(NumberTextBuffer& out, char c, int count) {
  for (int i = 0; i < count; ++i) append(out, c);
}

// Decimal digits of a value below 10^20, most significant first; returns their count.
int decimalDigits(std::uint64_t value, char* digits) {
  char reversed[20];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  return count;
}

// Writes digits x 10^exponent (digits without trailing zeros, at most 7 of them) by the fixed or
// exponent rule, between the sign position and the trailing space.
NumberTextBuffer compose(bool negative, std::uint32_t digitsValue, int exponent) {
  NumberTextBuffer out;
  append(out, negative ? '-' : ' ');
  char digits[20];
  const int n = decimalDigits(digitsValue, digits);
  const int k = n + exponent;
  if (exponent >= -7 && exponent <= 7 && k <= kSignificant) {
    if (k >= n) {
      for (int i = 0; i < n; ++i) append(out, digits[i]);
      appendRepeated(out, '0', exponent);
    } else if (k > 0) {
      for (int i = 0; i < k; ++i) append(out, digits[i]);
      append(out, '.');
      for (int i = k; i < n; ++i) append(out, digits[i]);
    } else {
      append(out, '.');
      appendRepeated(out, '0', -k);
      for (int i = 0; i < n; ++i) append(out, digits[i]);
    }
  } else {
    append(out, digits[0]);
    if (n > 1) {
      append(out, '.');
      for (int i = 1; i < n; ++i) append(out, digits[i]);
    }
    append(out, 'E');
    const int power = k - 1;
    append(out, power < 0 ? '-' : '+');
    const int magnitude = power < 0 ? -power : power;
    append(out, static_cast<char>('0' + magnitude / 10 % 10));
    append(out, static_cast<char>('0' + magnitude % 10));
  }
  append(out, ' ');
  return out;
}

// Rounds the leading digits of a value to 7 significant digits and writes it. `leading` holds
// the first 8 significant digits exactly (truncated, never rounded), and the value is
// leading x 10^exponent8 plus a remainder below one unit of the 8th digit. Only the 8th digit
// decides: 5 or more rounds up, so an exact tie rounds up.
NumberTextBuffer roundAndCompose(bool negative, std::uint32_t leading, int exponent8) {
  std::uint32_t digitsValue = leading / 10;
  int exponent = exponent8 + 1;
  if (leading % 10 >= 5) ++digitsValue;
  if (digitsValue == kTenToSignificant) {
    digitsValue /= 10;
    ++exponent;
  }
  while (digitsValue % 10 == 0) {
    digitsValue /= 10;
    ++exponent;
  }
  return compose(negative, digitsValue, exponent);
}

NumberTextBuffer zeroText() {
  NumberTextBuffer out;
  append(out, ' ');
  append(out, '0');
  append(out, ' ');
  return out;
}

// Values that no number of the system can reach (the parser refuses them), written plainly.
NumberTextBuffer nonFiniteText(float value) {
  NumberTextBuffer out;
  const char* word = std::isnan(value) ? "NaN" : "Inf";
  append(out, std::signbit(value) && !std::isnan(value) ? '-' : ' ');
  for (const char* p = word; *p != '\0'; ++p) append(out, *p);
  append(out, ' ');
  return out;
}

// A whole magnitude below 2^64, by integer arithmetic alone.
NumberTextBuffer wholeText(bool negative, std::uint64_t magnitude) {
  if (magnitude == 0) return zeroText();
  char digits[20];
  const int length = decimalDigits(magnitude, digits);
  if (length <= kSignificant) {
    // Seven digits or fewer: the plain digits, trailing zeros included.
    NumberTextBuffer out;
    append(out, negative ? '-' : ' ');
    for (int i = 0; i < length; ++i) append(out, digits[i]);
    append(out, ' ');
    return out;
  }
  std::uint32_t leading = 0;
  for (int i = 0; i < kSignificant + 1; ++i) {
    leading = leading * 10 + static_cast<std::uint32_t>(digits[i] - '0');
  }
  return roundAndCompose(negative, leading, length - (kSignificant + 1));
}

// An unsigned integer of up to 128 decimal digits in base 10^9, least significant limb first.
struct BigDecimal {
  static constexpr std::uint32_t kBase = 1'000'000'000;
  std::array<std::uint32_t, 16> limbs{};
  int used = 1;

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < used; ++i) {
      const std::uint64_t product =
          std::uint64_t{limbs[static_cast<std::size_t>(i)]} * factor + carry;
      limbs[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(product % kBase);
      carry = product / kBase;
    }
    while (carry != 0) {
      limbs[static_cast<std::size_t>(used++)] = static_cast<std::uint32_t>(carry % kBase);
      carry /= kBase;
    }
  }
};

}  // namespace

NumberTextBuffer formatNumberExact(float value) {
  if (!std::isfinite(value)) return nonFiniteText(value);
  if (value == 0.0F) return zeroText();
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const auto biased = static_cast<int>((bits >> 23) & 0xFFU);
  std::uint32_t mantissa = bits & 0x7F'FFFFU;
  int binaryExponent = -149;
  if (biased != 0) {
    mantissa |= 0x80'0000U;
    binaryExponent = biased - 150;
  }
  while (binaryExponent < 0 && mantissa % 2 == 0) {
    mantissa /= 2;
    ++binaryExponent;
  }

  // magnitude = mantissa x 2^binaryExponent = whole x 10^decimalShift, exactly.
  BigDecimal whole;
  whole.limbs[0] = mantissa % BigDecimal::kBase;
  whole.limbs[1] = mantissa / BigDecimal::kBase;
  whole.used = whole.limbs[1] != 0 ? 2 : 1;
  int decimalShift = 0;
  if (binaryExponent >= 0) {
    for (int left = binaryExponent; left > 0; left -= 29) {
      whole.multiply(std::uint32_t{1} << (left < 29 ? left : 29));
    }
  } else {
    decimalShift = binaryExponent;  // 2^-m = 5^m x 10^-m
    constexpr std::uint32_t kFiveToTwelve = 244'140'625;
    int left = -binaryExponent;
    for (; left >= 12; left -= 12) whole.multiply(kFiveToTwelve);
    std::uint32_t rest = 1;
    for (; left > 0; --left) rest *= 5;
    whole.multiply(rest);
  }

  // All decimal digits of `whole`, most significant first.
  char digits[16 * 9];
  int length = 0;
  const int top = whole.used - 1;
  length = decimalDigits(whole.limbs[static_cast<std::size_t>(top)], digits);
  for (int i = top - 1; i >= 0; --i) {
    std::uint32_t limb = whole.limbs[static_cast<std::size_t>(i)];
    for (int d = 8; d >= 0; --d) {
      digits[length + d] = static_cast<char>('0' + limb % 10);
      limb /= 10;
    }
    length += 9;
  }

  std::uint32_t leading = 0;
  for (int i = 0; i < kSignificant + 1; ++i) {
    leading = leading * 10 + (i < length ? static_cast<std::uint32_t>(digits[i] - '0') : 0U);
  }
  return roundAndCompose(negative, leading, length - (kSignificant + 1) + decimalShift);
}

NumberTextBuffer formatNumber(float value) {
  // Whole values (every record number and counter) take the integer way.
  const float magnitude = std::fabs(value);
  if (magnitude < 18446744073709551616.0F && std::trunc(magnitude) == magnitude) {
    return wholeText(std::signbit(value) && magnitude != 0.0F,
                     static_cast<std::uint64_t>(magnitude));
  }
  return formatNumberExact(value);
}

NumberTextBuffer formatNumber(int value) {
  if (value == 0) return zeroText();
  const bool negative = value < 0;
  const std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
               : static_cast<std::uint64_t>(value);
  NumberTextBuffer out;
  append(out, negative ? '-' : ' ');
  char digits[20];
  const int length = decimalDigits(magnitude, digits);
  for (int i = 0; i < length; ++i) append(out, digits[i]);
  append(out, ' ');
  return out;
}

std::string numberText(float value) { return std::string(formatNumber(value).view()); }

std::string numberText(int value) { return std::string(formatNumber(value).view()); }

}  // namespace toposhift::console
