#include "pafdb/checksum.h"

#include <array>
#include <cstring>

namespace toposhift::pafdb {
namespace {

using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// Castagnoli's polynomial, reflected.
constexpr std::uint32_t kCrcPolynomial = 0x82F63B78U;

CrcTables makeCrcTables() {
  CrcTables tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? kCrcPolynomial ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t t = 1; t < tables.size(); ++t) {
    for (std::size_t n = 0; n < 256; ++n) {
      const std::uint32_t previous = tables[t - 1][n];
      tables[t][n] = (previous >> 8) ^ tables[0][previous & 0xFFU];
    }
  }
  return tables;
}

const CrcTables& crcTables() {
  static const CrcTables tables = makeCrcTables();
  return tables;
}

// Eight bytes at a time through the tables; c is the running value, not inverted.
std::uint32_t crcBySoftware(std::uint32_t c, const std::uint8_t* data, std::size_t size) {
  const CrcTables& t = crcTables();
  while (size >= 8) {
    const std::uint32_t low = c ^ (std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                                   std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24);
    c = t[7][low & 0xFFU] ^ t[6][(low >> 8) & 0xFFU] ^ t[5][(low >> 16) & 0xFFU] ^ t[4][low >> 24] ^
        t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    data += 8;
    size -= 8;
  }
  while (size-- > 0) c = t[0][(c ^ *data++) & 0xFFU] ^ (c >> 8);
  return c;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The instruction takes three cycles to give its value and can start one every cycle: three
// lanes of this many bytes are summed side by side, then joined.
constexpr std::size_t kLaneBytes = 4096;

// What the running value becomes over kLaneBytes zero bytes, a linear map of it, as four tables
// of its bytes: the value a lane ends with is moved past the next lane with it and joined to
// that lane's by exclusive or (as zlib joins two checksums).
using ShiftTables = std::array<std::array<std::uint32_t, 256>, 4>;

// The value a vector of bits becomes under a 32x32 matrix over GF(2), one column a bit.
std::uint32_t timesMatrix(const std::array<std::uint32_t, 32>& matrix, std::uint32_t vector) {
  std::uint32_t sum = 0;
  for (std::size_t bit = 0; vector != 0; ++bit, vector >>= 1) {
    if ((vector & 1U) != 0) sum ^= matrix[bit];
  }
  return sum;
}

ShiftTables makeShiftTables() {
  // One zero bit: the value shifted right, the polynomial added when a one falls out.
  std::array<std::uint32_t, 32> step{};
  step[0] = kCrcPolynomial;
  for (std::size_t bit = 1; bit < step.size(); ++bit) step[bit] = std::uint32_t{1} << (bit - 1);
  // Squared until it stands for the lane's bits (a power of two).
  for (std::size_t bits = 1; bits < kLaneBytes * 8; bits *= 2) {
    std::array<std::uint32_t, 32> squared{};
    for (std::size_t bit = 0; bit < step.size(); ++bit) squared[bit] = timesMatrix(step, step[bit]);
    step = squared;
  }
  ShiftTables tables{};
  for (std::size_t byte = 0; byte < 4; ++byte) {
    for (std::uint32_t n = 0; n < 256; ++n) tables[byte][n] = timesMatrix(step, n << (8 * byte));
  }
  return tables;
}

std::uint32_t pastALane(std::uint32_t c) {
  static const ShiftTables t = makeShiftTables();
  return t[0][c & 0xFFU] ^ t[1][(c >> 8) & 0xFFU] ^ t[2][(c >> 16) & 0xFFU] ^ t[3][c >> 24];
}

// The SSE 4.2 instruction computes exactly this polynomial, eight bytes a step.
__attribute__((target("sse4.2"))) std::uint32_t crcByInstruction(std::uint32_t c,
                                                                 const std::uint8_t* data,
                                                                 std::size_t size) {
  std::uint64_t wide = c;
  while (size >= 3 * kLaneBytes) {
    std::uint64_t second = 0;
    std::uint64_t third = 0;
    for (std::size_t at = 0; at < kLaneBytes; at += 8) {
      std::uint64_t words[3];
      std::memcpy(&words[0], data + at, 8);
      std::memcpy(&words[1], data + kLaneBytes + at, 8);
      std::memcpy(&words[2], data + 2 * kLaneBytes + at, 8);
      wide = __builtin_ia32_crc32di(wide, words[0]);
      second = __builtin_ia32_crc32di(second, words[1]);
      third = __builtin_ia32_crc32di(third, words[2]);
    }
    const std::uint32_t joined = pastALane(pastALane(static_cast<std::uint32_t>(wide)) ^
                                           static_cast<std::uint32_t>(second)) ^
                                 static_cast<std::uint32_t>(third);
    wide = joined;
    data += 3 * kLaneBytes;
    size -= 3 * kLaneBytes;
  }
  while (size >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, data, sizeof word);
    wide = __builtin_ia32_crc32di(wide, word);
    data += 8;
    size -= 8;
  }
  auto narrow = static_cast<std::uint32_t>(wide);
  while (size-- > 0) narrow = __builtin_ia32_crc32qi(narrow, *data++);
  return narrow;
}

bool hasCrcInstruction() {
  static const bool has = __builtin_cpu_supports("sse4.2") != 0;
  return has;
}
#endif

}  // namespace

std::uint32_t crc32c(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (hasCrcInstruction()) return ~crcByInstruction(~crc, data, size);
#endif
  return ~crcBySoftware(~crc, data, size);
}

}  // namespace toposhift::pafdb
