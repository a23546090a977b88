// The terminal key decoder over arbitrary (status, value) pairs: whatever the terminal library
// reports, the answer is a key text of one of the system's forms, or nothing.

#define NCURSES_NOMACROS
#include <curses.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "console/key_decode.h"
#include "fuzz_support.h"

namespace toposhift::fuzz {
namespace {

using console::DecodedKey;
using console::KeyKind;

// The scan codes a key without a character may give: the cursor block, F1 to F12, Shift+Tab.
constexpr std::array<std::uint8_t, 23> kScanCodes = {
    72, 80, 75, 77, 71, 79, 73, 81, 82, 83, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134, 15};

bool isScanCode(std::uint8_t code) {
  return std::find(kScanCodes.begin(), kScanCodes.end(), code) != kScanCodes.end();
}

int statusFrom(ByteReader& in, std::uint8_t choice) {
  switch (choice % 4) {
    case 0:
      return OK;
    case 1:
      return KEY_CODE_YES;
    case 2:
      return ERR;
    default:
      return static_cast<int>(static_cast<std::int32_t>(in.quad()));
  }
}

// Values near the ranges that mean something: key codes, code points, bytes, or anything.
std::uint32_t valueFrom(ByteReader& in, std::uint8_t choice) {
  const std::uint32_t raw = in.quad();
  switch ((choice >> 2) % 4) {
    case 0:
      return raw % 01000;  // the key codes
    case 1:
      return raw % 0x110000;  // the code points
    case 2:
      return raw % 0x100;
    default:
      return raw;
  }
}

void checkKey(int status, std::uint32_t value) {
  const DecodedKey decoded = console::decodeKey(status, value);
  const std::string& text = decoded.text;
  if (decoded.kind != KeyKind::Key) {
    FUZZ_CHECK(text.empty());
  } else if (text.size() == 1) {
    FUZZ_CHECK(text[0] != '\0');  // a lone 0 byte would be the start of a scan-code key
  } else {
    FUZZ_CHECK(text.size() == 2);
    FUZZ_CHECK(text[0] == '\0' && isScanCode(static_cast<std::uint8_t>(text[1])));
    FUZZ_CHECK(status == KEY_CODE_YES);  // only keys without a character have a scan code
  }
  if (status != OK && status != KEY_CODE_YES) FUZZ_CHECK(decoded.kind == KeyKind::Nothing);
  // A key without a character is never refused: only a typed character can be.
  if (status == KEY_CODE_YES) FUZZ_CHECK(decoded.kind != KeyKind::Refused);
  // Plain printable ASCII is its own byte.
  if (status == OK && value >= 32 && value < 127) {
    FUZZ_CHECK(decoded.kind == KeyKind::Key && text == std::string(1, static_cast<char>(value)));
  }
  if (decoded.kind == KeyKind::Resize) FUZZ_CHECK(status == KEY_CODE_YES);
  // Decoding is pure: the same report gives the same answer.
  const DecodedKey again = console::decodeKey(status, value);
  FUZZ_CHECK(again.kind == decoded.kind && again.text == decoded.text);
}

}  // namespace
}  // namespace toposhift::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  toposhift::fuzz::ByteReader in{data, size};
  while (in.left() > 0) {
    const std::uint8_t choice = in.byte();
    const int status = toposhift::fuzz::statusFrom(in, choice);
    toposhift::fuzz::checkKey(status, toposhift::fuzz::valueFrom(in, choice));
  }
  return 0;
}
