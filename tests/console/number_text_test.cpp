#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "console/number_text.h"

namespace toposhift::console {
namespace {

struct FloatCase {
  float value;
  const char* text;
};

class FloatTextTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatTextTest, WritesTheRule) {
  EXPECT_EQ(numberText(GetParam().value), GetParam().text) << GetParam().value;
  EXPECT_EQ(std::string(formatNumberExact(GetParam().value).view()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FloatTextTest,
    ::testing::Values(
        // The examples of the rule.
        FloatCase{1.0F, " 1 "}, FloatCase{10.0F, " 10 "}, FloatCase{-3.0F, "-3 "},
        FloatCase{0.0F, " 0 "}, FloatCase{0.5F, " .5 "}, FloatCase{12.5F, " 12.5 "},
        FloatCase{12345678.0F, " 1.234568E+07 "}, FloatCase{100000000.0F, " 1E+08 "},
        // Whole numbers of up to seven digits keep their zeros and take no point.
        FloatCase{1234567.0F, " 1234567 "}, FloatCase{9999999.0F, " 9999999 "},
        FloatCase{1000000.0F, " 1000000 "}, FloatCase{-1.0F, "-1 "},
        // Eight digits and more take the exponent form.
        FloatCase{10000000.0F, " 1E+07 "}, FloatCase{16777216.0F, " 1.677722E+07 "},
        FloatCase{-12345678.0F, "-1.234568E+07 "}, FloatCase{99999992.0F, " 9.999999E+07 "},
        // 9999999.5 is no single-precision value: it is stored as 10000000.
        FloatCase{9999999.5F, " 1E+07 "},
        // Fractions: no 0 before the point.
        FloatCase{0.1F, " .1 "}, FloatCase{-0.25F, "-.25 "}, FloatCase{123.456F, " 123.456 "},
        FloatCase{2.0F / 3.0F, " .6666667 "}, FloatCase{1.0F / 3.0F, " .3333333 "},
        FloatCase{1e-7F, " .0000001 "}, FloatCase{1e-8F, " 1E-08 "},
        FloatCase{1.5e-7F, " 1.5E-07 "}, FloatCase{0.001F, " .001 "},
        FloatCase{1234.5678F, " 1234.568 "},
        // An exact tie in the 8th digit rounds up (printf would round to even here).
        FloatCase{1234568.5F, " 1234569 "}, FloatCase{1234567.5F, " 1234568 "},
        FloatCase{123456.25F, " 123456.3 "}, FloatCase{-123456.25F, "-123456.3 "},
        FloatCase{12345.125F, " 12345.13 "}, FloatCase{0.5859375F, " .5859375 "},
        // A digit below the 8th does not count: 8 digits 9.9999990 and a 5 after them.
        FloatCase{9.99999905F, " 9.999999 "},
        // The extremes of single precision.
        FloatCase{std::numeric_limits<float>::max(), " 3.402823E+38 "},
        FloatCase{std::numeric_limits<float>::min(), " 1.175494E-38 "},
        FloatCase{std::numeric_limits<float>::denorm_min(), " 1.401298E-45 "},
        FloatCase{-0.0F, " 0 "}));

TEST(NumberTextTest, RoundingUpCanCarryIntoANewDigit) {
  // The floats just below each power of ten whose 8 leading digits are 9999999 and a 5 or more
  // round up to that power of ten.
  int found = 0;
  for (int power = -30; power <= 30; ++power) {
    float v = std::pow(10.0F, static_cast<float>(power));
    for (int step = 0; step < 4; ++step) {
      v = std::nextafter(v, 0.0F);
      char exact[200];
      std::snprintf(exact, sizeof exact, "%.120e", static_cast<double>(v));
      const std::string digits = std::string(1, exact[0]) + std::string(exact + 2, 7);
      if (digits.substr(0, 7) != "9999999" || digits[7] < '5') continue;
      const int exponent = std::atoi(std::strchr(exact, 'e') + 1);
      const std::string text = numberText(v);
      EXPECT_EQ(std::stod(text.substr(1)), std::stod("1E" + std::to_string(exponent + 1)))
          << text << " for " << exact;
      EXPECT_EQ(text.find('9'), std::string::npos) << text;
      ++found;
    }
  }
  EXPECT_GT(found, 0);
}

TEST(NumberTextTest, IntegersAreTheirPlainDigits) {
  const std::pair<int, const char*> cases[] = {
      {0, " 0 "},           {1, " 1 "},         {-1, "-1 "},
      {53, " 53 "},         {12345678, " 12345678 "},
      {std::numeric_limits<int>::max(), " 2147483647 "},
      {std::numeric_limits<int>::min(), "-2147483648 "},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(numberText(value), text) << value;
}

TEST(NumberTextTest, WholeShortcutAgreesWithTheExactExpansion) {
  std::mt19937 random(20240611);
  auto check = [](float v) {
    ASSERT_EQ(formatNumber(v).view(), formatNumberExact(v).view()) << v;
  };
  for (int i = 0; i <= 2'000'000; ++i) check(static_cast<float>(i));
  for (int i = 0; i < 200'000; ++i) {
    // Whole values of every size up to single-precision range.
    const float v = std::ldexp(static_cast<float>(random() % (1U << 24)), static_cast<int>(random() % 110));
    check(v);
    check(-v);
  }
}

// Against the C library: its %.6e digits are correctly rounded from the exact value, which equals
// the rule except on an exact tie in the 8th digit, where the rule rounds up.
TEST(NumberTextTest, DigitsMatchTheCorrectlyRoundedExpansionExceptOnTies) {
  std::mt19937 random(77);
  for (int i = 0; i < 300'000; ++i) {
    const auto bits = static_cast<std::uint32_t>(random()) & 0x7FFF'FFFFU;
    const float v = std::bit_cast<float>(bits);
    if (!std::isfinite(v) || v == 0.0F) continue;
    char full[200];
    std::snprintf(full, sizeof full, "%.120e", static_cast<double>(v));
    const std::string exact(full);
    const bool tie = exact[8] == '5' && exact.find_first_not_of('0', 9) == exact.find('e');
    if (tie) continue;
    char rounded[40];
    std::snprintf(rounded, sizeof rounded, "%.6e", static_cast<double>(v));
    // rounded is d.dddddde[+-]XX; rebuild the number from our text and compare values.
    const std::string ours = numberText(v);
    const double ourValue = std::stod(ours.substr(1));
    const double reference = std::stod(rounded);
    ASSERT_EQ(ourValue, reference) << ours << " vs " << rounded << " for " << exact;
  }
}

TEST(NumberTextTest, LongestFormIsFourteenBytes) {
  std::mt19937 random(5);
  std::size_t longest = 0;
  for (int i = 0; i < 100'000; ++i) {
    const float v = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (!std::isfinite(v)) continue;
    longest = std::max(longest, formatNumber(v).size);
  }
  // Sign, seven digits, point, exponent and trailing space: 14 bytes at most.
  EXPECT_EQ(longest, 14U);
}

}  // namespace
}  // namespace toposhift::console
