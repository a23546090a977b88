// The two-number line grammar over arbitrary bytes, held against a plain reference reading of
// the same grammar and against what must not change its answer (blanks, the order of fields).

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "console/number_line.h"
#include "fuzz_support.h"

namespace toposhift::fuzz {
namespace {

using console::NumberLine;
using console::NumberLineStatus;
using console::parseTwoNumbers;

// The longest line that line input can hand over.
constexpr std::size_t kLongestTypedLine = 255;

// Compares bit patterns, so 0 and -0 count as different and a NaN equals an identical NaN, which
// == would not give.
bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameLine(const NumberLine& a, const NumberLine& b) {
  return a.status == b.status && sameFloat(a.first, b.first) && sameFloat(a.second, b.second);
}

// Drops spaces and tabs even inside a number, so "1 2" reads as 12. Other control characters stay
// and make the field a Redo.
std::string withoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\t') out.push_back(c);
  }
  return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// 99 is above both radixes in use, so the caller's digit >= radix test refuses a non-digit without
// a separate case.
int digitValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// What one field should read as. Where the reference cannot be exact it says how loose it is.
enum class Tolerance {
  Exact,
  TinyOrZero,    // a value below single precision's normal range may read as itself or as 0
  AnyFinite,     // a radix number too long to work out here, yet in range
  OkOrOverflow,  // a radix number at the very edge of the range
};

// The defaults make a bare {} mean a refused field: Redo, with an exact 0.
struct Expected {
  NumberLineStatus status = NumberLineStatus::Redo;
  float value = 0.0F;
  Tolerance tolerance = Tolerance::Exact;
};

// Works by counting bits from the highest set one, so leading zeros cost nothing: hex "01F" gives
// 0, then 1, then 5 bits, and the value 31.
Expected radixReference(std::string_view digits, int radix) {
  if (digits.empty()) return {};
  const int bitsPerDigit = radix == 16 ? 4 : 3;
  std::uint64_t value = 0;
  int significantBits = 0;
  for (char c : digits) {
    const int digit = digitValue(c);
    if (digit >= radix) return {};
    if (significantBits > 0) {
      significantBits += bitsPerDigit;
    } else {
      // The first nonzero digit adds only its own bit length (octal 3 adds 2); each later one adds
      // the full width.
      for (int d = digit; d != 0; d >>= 1) ++significantBits;
    }
    // Past 64 bits the value stops growing so that it cannot wrap, but the loop runs on because a
    // bad digit further along must still give Redo.
    if (significantBits <= 64) {
      value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    }
  }
  if (significantBits <= 64) return {NumberLineStatus::Ok, static_cast<float>(value)};
  // 129 bits or more means at least 2^128, above any float; 127 or fewer stay below 2^127 and fit.
  // At exactly 128 bits the answer depends on the digits: 8 and 31 zeros in hex is 2^127 and fits,
  // while 32 F's round up to 2^128.
  if (significantBits > 128) return {NumberLineStatus::Overflow};
  if (significantBits < 128) return {NumberLineStatus::Ok, 0.0F, Tolerance::AnyFinite};
  return {NumberLineStatus::Ok, 0.0F, Tolerance::OkOrOverflow};
}

// Checks the grammar by hand and leaves only the conversion to strtof, which would otherwise
// accept words such as "inf" or stop quietly at trailing text.
Expected decimalReference(const std::string& field) {
  std::size_t at = 0;
  if (at < field.size() && (field[at] == '+' || field[at] == '-')) ++at;
  int digits = 0;
  bool point = false;
  for (; at < field.size(); ++at) {
    if (isDigit(field[at])) {
      ++digits;
    } else if (field[at] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "+" do not.
  if (digits == 0) return {};
  std::string plain = field.substr(0, at);
  if (at < field.size()) {
    const char marker = field[at];
    if (marker != 'E' && marker != 'e' && marker != 'D' && marker != 'd') return {};
    // strtof knows no D exponent, so every marker becomes e: "1D+2" is converted as "1e+2", 100.
    plain += 'e';
    ++at;
    if (at < field.size() && (field[at] == '+' || field[at] == '-')) plain += field[at++];
    const std::size_t exponentStart = at;
    while (at < field.size() && isDigit(field[at])) plain += field[at++];
    // A marker needs at least one digit after its sign, and nothing may follow: "1E" and "1E5x"
    // are both Redo.
    if (at == exponentStart || at != field.size()) return {};
  }
  // strtof never clears errno, so a stale ERANGE would be taken for this field's.
  errno = 0;
  const float value = std::strtof(plain.c_str(), nullptr);
  // ERANGE can also report underflow, hence the test for infinity: "1E39" overflows, while "1E-50"
  // goes on to the tiny case.
  if (errno == ERANGE && std::isinf(value)) return {NumberLineStatus::Overflow};
  if (std::fabs(value) < FLT_MIN) return {NumberLineStatus::Ok, value, Tolerance::TinyOrZero};
  return {NumberLineStatus::Ok, value};
}

// A bare & means octal, as &O does, so "&17" is 15, and "&" alone has no digits and is Redo. A
// sign before the & leads to the decimal branch, which refuses it.
Expected fieldReference(std::string_view raw) {
  const std::string field = withoutBlanks(raw);
  if (field.empty()) return {NumberLineStatus::Ok, 0.0F};
  if (field[0] == '&') {
    if (field.size() >= 2 && (field[1] == 'H' || field[1] == 'h')) {
      return radixReference(std::string_view(field).substr(2), 16);
    }
    if (field.size() >= 2 && (field[1] == 'O' || field[1] == 'o')) {
      return radixReference(std::string_view(field).substr(2), 8);
    }
    return radixReference(std::string_view(field).substr(1), 8);
  }
  return decimalReference(field);
}

// Plain == lets -0 match 0 here, unlike sameFloat.
bool fieldMatches(const Expected& expected, float got) {
  switch (expected.tolerance) {
    case Tolerance::Exact:
      return got == expected.value;
    case Tolerance::TinyOrZero:
      return got == expected.value || got == 0.0F;
    case Tolerance::AnyFinite:
    case Tolerance::OkOrOverflow:
      return std::isfinite(got);
  }
  return false;
}

void checkAgainstReference(std::string_view line, const NumberLine& got) {
  const std::size_t comma = line.find(',');
  if (comma == std::string_view::npos || line.find(',', comma + 1) != std::string_view::npos) {
    FUZZ_CHECK(got.status == NumberLineStatus::Redo);
    return;
  }
  const Expected first = fieldReference(line.substr(0, comma));
  const Expected second = fieldReference(line.substr(comma + 1));
  const auto either = [&](NumberLineStatus status) {
    return first.status == status || second.status == status;
  };
  // Redo is tested before Overflow, so a malformed field wins whichever side it is on: "1E39,x" is
  // Redo.
  if (either(NumberLineStatus::Redo)) {
    FUZZ_CHECK(got.status == NumberLineStatus::Redo);
    return;
  }
  if (either(NumberLineStatus::Overflow)) {
    FUZZ_CHECK(got.status == NumberLineStatus::Overflow);
    return;
  }
  const bool mayOverflow =
      first.tolerance == Tolerance::OkOrOverflow || second.tolerance == Tolerance::OkOrOverflow;
  if (mayOverflow && got.status == NumberLineStatus::Overflow) return;
  FUZZ_CHECK(got.status == NumberLineStatus::Ok);
  FUZZ_CHECK(fieldMatches(first, got.first));
  FUZZ_CHECK(fieldMatches(second, got.second));
}

void checkLine(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const NumberLine got = parseTwoNumbers(line);
  if (got.status == NumberLineStatus::Ok) {
    FUZZ_CHECK(std::isfinite(got.first) && std::isfinite(got.second));
  } else {
    // A refused line must not hand out half a result, such as a good first number beside a bad
    // second.
    FUZZ_CHECK(got.first == 0.0F && got.second == 0.0F);
  }

  // Blanks count nowhere, so the line without them reads the same.
  FUZZ_CHECK(sameLine(parseTwoNumbers(withoutBlanks(line)), got));

  // The two fields are read alike: swapped, they give the same answer the other way round.
  const std::size_t comma = line.find(',');
  // Splitting at the first comma is enough even with several: "1,2,3" becomes "2,3,1", which still
  // has two commas and must be refused too.
  if (comma != std::string_view::npos) {
    const std::string swapped =
        std::string(line.substr(comma + 1)) + "," + std::string(line.substr(0, comma));
    const NumberLine back = parseTwoNumbers(swapped);
    FUZZ_CHECK(back.status == got.status);
    FUZZ_CHECK(sameFloat(back.first, got.second) && sameFloat(back.second, got.first));
  }

  // Longer lines are held only to the checks that need no reference.
  if (size <= kLongestTypedLine) checkAgainstReference(line, got);

  // Blanks around one comma are two empty fields: 0 and 0.
  std::string blanks;
  for (std::size_t i = 0; i < size; ++i) blanks.push_back((data[i] & 1U) != 0 ? ' ' : '\t');
  // The remainder lies in 0..size, so the comma can also land at either end. Empty input has no
  // data[0] to read and gives a lone comma.
  blanks.insert(size == 0 ? 0 : data[0] % (size + 1), 1, ',');
  const NumberLine zeros = parseTwoNumbers(blanks);
  FUZZ_CHECK(zeros.status == NumberLineStatus::Ok && zeros.first == 0.0F && zeros.second == 0.0F);
}

}  // namespace
}  // namespace toposhift::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  toposhift::fuzz::checkLine(data, size);
  return 0;
}
