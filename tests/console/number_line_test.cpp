#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "console/number_line.h"

namespace toposhift::console {
namespace {

struct GoodLine {
  const char* line;
  float first;
  float second;
};

class TwoNumbersTest : public ::testing::TestWithParam<GoodLine> {};

TEST_P(TwoNumbersTest, ReadsBothValues) {
  const NumberLine parsed = parseTwoNumbers(GetParam().line);
  ASSERT_EQ(parsed.status, NumberLineStatus::Ok) << '"' << GetParam().line << '"';
  EXPECT_EQ(parsed.first, GetParam().first) << GetParam().line;
  EXPECT_EQ(parsed.second, GetParam().second) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TwoNumbersTest,
    ::testing::Values(
        GoodLine{"2,3", 2, 3}, GoodLine{" 2,3", 2, 3}, GoodLine{"2 ,3", 2, 3},
        GoodLine{"2, 3", 2, 3}, GoodLine{"2,3 ", 2, 3}, GoodLine{"\t2\t,\t3\t", 2, 3},
        // Blanks inside a field do not count.
        GoodLine{"1 2,3", 12, 3}, GoodLine{"- 1 . 5 E + 1 ,2", -15, 2},
        // Empty fields are 0.
        GoodLine{",3", 0, 3}, GoodLine{"2,", 2, 0}, GoodLine{",", 0, 0}, GoodLine{"  ,  ", 0, 0},
        // Signs, points and fractions.
        GoodLine{"-1,+4", -1, 4}, GoodLine{".5,5.", 0.5F, 5}, GoodLine{"-.25,0.75", -0.25F, 0.75F},
        GoodLine{"007,0", 7, 0}, GoodLine{"1.0000001,3.14159", 1.0000001F, 3.14159F},
        // Exponents with E or D in either case.
        GoodLine{"1E3,2e-2", 1000, 0.02F}, GoodLine{"1D3,2d+2", 1000, 200},
        GoodLine{"-1.5D2,.5e1", -150, 5}, GoodLine{"1.e5,2.E-1", 100000, 0.2F}, GoodLine{"1E0038,1", 1e38F, 1},
        GoodLine{"3.4028234E38,-3.4028234e38", std::numeric_limits<float>::max(),
                 -std::numeric_limits<float>::max()},
        // Values too small for single precision read as 0.
        GoodLine{"1E-50,-1e-60", 0, 0}, GoodLine{"1E-99999999999,1", 0, 1},
        GoodLine{"0E999,0.000", 0, 0},
        // Hexadecimal and octal integers; letters in either case.
        GoodLine{"&H10,&h1f", 16, 31}, GoodLine{"&HfF,&Hab", 255, 171}, GoodLine{"&O17,&o7", 15, 7},
        GoodLine{"&17,&0", 15, 0}, GoodLine{"& H 1 0,& 1 7", 16, 15},
        // Radix values are magnitudes: they never wrap into negative values.
        GoodLine{"&HFFFF,&O177777", 65535, 65535}, GoodLine{"&HFFFFFFFF,&H10000", 4294967295.0F, 65536},
        GoodLine{"&H1000001,&H1000003", 16777216, 16777220},
        GoodLine{"&H00000000000000000000001,&H10000000000000000", 1, 18446744073709551616.0F},
        GoodLine{"&HFFFFFF00000000000000000000000000,1", std::numeric_limits<float>::max(), 1}));

struct BadLine {
  const char* line;
  NumberLineStatus status;
};

class BadNumbersTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadNumbersTest, IsRefused) {
  EXPECT_EQ(parseTwoNumbers(GetParam().line).status, GetParam().status)
      << '"' << GetParam().line << '"';
}

constexpr NumberLineStatus kRedo = NumberLineStatus::Redo;
constexpr NumberLineStatus kOverflow = NumberLineStatus::Overflow;

INSTANTIATE_TEST_SUITE_P(
    Lines, BadNumbersTest,
    ::testing::Values(
        // Not two fields.
        BadLine{"", kRedo}, BadLine{"   ", kRedo}, BadLine{"2", kRedo}, BadLine{"2,3,4", kRedo},
        BadLine{",,", kRedo}, BadLine{"2;3", kRedo},
        // Other characters before, between or after the numbers.
        BadLine{"a,b", kRedo}, BadLine{"2a,3", kRedo}, BadLine{"2,3x", kRedo}, BadLine{"x2,3", kRedo},
        BadLine{"2,3!", kRedo}, BadLine{"\"2\",3", kRedo}, BadLine{"1..2,3", kRedo},
        BadLine{"1.2.3,4", kRedo}, BadLine{"--1,2", kRedo}, BadLine{"1-,2", kRedo},
        BadLine{"1E2E3,4", kRedo}, BadLine{"1,2\r", kRedo},
        // A field without a digit, or an exponent without one.
        BadLine{"-,1", kRedo}, BadLine{"+,1", kRedo}, BadLine{".,1", kRedo}, BadLine{"-.,1", kRedo},
        BadLine{"1E,1", kRedo}, BadLine{"1e+,1", kRedo}, BadLine{"1D-,1", kRedo},
        BadLine{"E5,1", kRedo},
        // Radix forms without digits, with foreign digits, or with a sign.
        BadLine{"&,1", kRedo}, BadLine{"&H,1", kRedo}, BadLine{"&O,1", kRedo}, BadLine{"&8,1", kRedo},
        BadLine{"&O9,1", kRedo}, BadLine{"&HG,1", kRedo}, BadLine{"-&H1,1", kRedo},
        BadLine{"&H1.5,1", kRedo}, BadLine{"&X1,1", kRedo},
        // Beyond single-precision range.
        BadLine{"1E40,1", kOverflow}, BadLine{"1,-1E40", kOverflow}, BadLine{"3.5E38,0", kOverflow},
        BadLine{"1E99999999999,1", kOverflow}, BadLine{"1D39,1", kOverflow},
        BadLine{"&H100000000000000000000000000000000,1", kOverflow},
        BadLine{"&HFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF,1", kOverflow},
        BadLine{"1,&O7777777777777777777777777777777777777777777777", kOverflow},
        // A line that is not two numbers is asked for again, whatever its fields hold.
        BadLine{"1E40,x", kRedo}, BadLine{"1E40", kRedo}));

TEST(NumberLineTest, HugeDecimalDigitStringsAreExact) {
  // 39 digits: just above the largest single-precision value rounds to infinity.
  EXPECT_EQ(parseTwoNumbers("340282356779733661637539395458142568448,0").status, kOverflow);
  const NumberLine below = parseTwoNumbers("340282356779733661637539395458142568447,0");
  ASSERT_EQ(below.status, NumberLineStatus::Ok);
  EXPECT_EQ(below.first, std::numeric_limits<float>::max());
  // A long fraction with leading zeros is still a small value, not an overflow.
  const NumberLine small = parseTwoNumbers(
      "0.000000000000000000000000000000000000000000000000001e45,12345678901234567890e-19");
  ASSERT_EQ(small.status, NumberLineStatus::Ok);
  EXPECT_FLOAT_EQ(small.first, 1e-6F);
  EXPECT_FLOAT_EQ(small.second, 1.2345679F);
}

TEST(NumberLineTest, TheLongestLineIsParsedWhole) {
  std::string line(254, '0');
  line += ",";
  line[253] = '9';
  EXPECT_EQ(parseTwoNumbers(line).first, 9.0F);
  std::string longer(600, ' ');
  longer += "1,2";
  const NumberLine parsed = parseTwoNumbers(longer);
  ASSERT_EQ(parsed.status, NumberLineStatus::Ok);
  EXPECT_EQ(parsed.first, 1.0F);
}

}  // namespace
}  // namespace toposhift::console
