// The terminal key decoder over arbitrary bytes, read as the terminal reads them: a key at a
// time, waiting for more while a key may be incomplete and taking what has come once nothing
// more comes. Whatever arrives, every answer is a key text of one of the system's forms, a
// refusal or nothing, takes at least one byte, and does not change when more bytes follow it.
//
// Input layout: one byte of choices (bits 0-1: the known sequences, none, xterm's, VT52's, or
// from the input), then for the last choice up to three known sequences (a length byte and the
// bytes after an Esc, then a byte choosing the key), then the bytes the terminal sends.

#include <algorithm>
#include <iterator>
#include <clocale>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/key_decode.h"
#include "fuzz_support.h"

namespace toposhift::fuzz {
namespace {

using console::DecodedKey;
using console::KeyKind;
using console::KeyText;
using console::KnownSequences;

// Every scan code a key without a character may give: the cursor block, F-keys and Tab alone and
// with Shift, Ctrl and Alt, Alt with the character keys, and 0 for a key the PC has no code for.
constexpr std::uint8_t kScanCodes[] = {
    0,   1,   14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  30,  31,
    32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  43,  44,  45,  46,  47,  48,  49,  50,  51,
    52,  53,  57,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  71,  72,  73,  75,  76,  77,
    79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,
    98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 115, 116, 117,
    118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136,
    137, 138, 139, 140, 141, 143, 145, 146, 147, 148, 151, 152, 153, 155, 157, 159, 160, 161, 162,
    163, 165};

bool isScanCode(std::uint8_t code) {
  return std::find(std::begin(kScanCodes), std::end(kScanCodes), code) != std::end(kScanCodes);
}

KnownSequences knownFrom(ByteReader& in, std::uint8_t choice) {
  switch (choice % 4) {
    case 0:
      return {};
    case 1:
      return {{"\x1bOA", console::scanKey(72)}, {"\x1bOB", console::scanKey(80)},
              {"\x1b[3~", console::scanKey(83)}, {"\x1bOP", console::scanKey(59)},
              {"\x1bOM", KeyText(1, console::kEnter)}, {"\x1b[Z", console::scanKey(15)}};
    case 2:
      return {{"\x1b" "A", console::scanKey(72)}, {"\x1b" "B", console::scanKey(80)},
              {"\x1b" "C", console::scanKey(77)}, {"\x1b" "D", console::scanKey(75)},
              {"\x1bP", console::scanKey(59)}};
    default: {
      KnownSequences known;
      const std::size_t count = in.byte() % 4;
      for (std::size_t i = 0; i < count; ++i) {
        std::string bytes = "\x1b" + in.sizedText(6);
        known.push_back({bytes, console::scanKey(kScanCodes[in.byte() % std::size(kScanCodes)])});
      }
      return known;
    }
  }
}

void checkForm(const DecodedKey& d) {
  if (d.kind != KeyKind::Key) {
    FUZZ_CHECK(d.text.empty());
  } else if (d.text.size() == 1) {
    FUZZ_CHECK(d.text[0] != '\0');  // a lone 0 byte would be the start of a scan-code key
  } else {
    FUZZ_CHECK(d.text.size() == 2);
    FUZZ_CHECK(d.text[0] == '\0' && isScanCode(static_cast<std::uint8_t>(d.text[1])));
  }
}

bool same(const DecodedKey& a, const DecodedKey& b) {
  return a.kind == b.kind && a.text == b.text && a.length == b.length;
}

// One key at the start of rest, as the terminal takes it; returns the bytes it took.
std::size_t checkKey(std::string_view rest, const KnownSequences& known, std::string_view extra) {
  const DecodedKey waiting = console::decodeKey(rest, known, true);
  checkForm(waiting);
  const DecodedKey final = console::decodeKey(rest, known, false);
  checkForm(final);
  FUZZ_CHECK(final.kind != KeyKind::Incomplete);
  FUZZ_CHECK(final.length >= 1 && final.length <= rest.size());
  if (waiting.kind == KeyKind::Incomplete) {
    FUZZ_CHECK(waiting.length == 0);
  } else {
    // An answer given while more could come is the answer once nothing more comes, and bytes
    // that follow it change nothing.
    FUZZ_CHECK(same(waiting, final));
    const std::string longer = std::string(rest) + std::string(extra);
    FUZZ_CHECK(same(console::decodeKey(longer, known, true), waiting));
  }
  const auto first = static_cast<unsigned char>(rest[0]);
  // Esc is a key only alone: never an Esc followed by text.
  if (final.text == "\x1b") FUZZ_CHECK(rest.size() == 1 && final.length == 1);
  if (first >= 0x20 && first < 0x7F) {
    FUZZ_CHECK(final.kind == KeyKind::Key && final.length == 1 &&
               final.text == std::string(1, static_cast<char>(first)));
  }
  // A character beyond ASCII is a byte of the code page's upper half (or its house at 127).
  if (first >= 0x80 && final.kind == KeyKind::Key) {
    FUZZ_CHECK(final.text.size() == 1 && static_cast<unsigned char>(final.text[0]) >= 0x7F);
  }
  // A byte below Esc or a control byte is one key, never a refusal.
  if (first < 0x20 && first != 0x1B) {
    FUZZ_CHECK(final.kind != KeyKind::Refused && final.length == 1);
  }
  // Only an escape sequence gives a key without a character.
  if (final.text.size() == 2) FUZZ_CHECK(first == 0x1B);
  FUZZ_CHECK(same(console::decodeKey(rest, known, false), final));  // pure
  return final.length;
}

}  // namespace
}  // namespace toposhift::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  (void)utf8;
  toposhift::fuzz::ByteReader in{data, size};
  const toposhift::console::KnownSequences known = toposhift::fuzz::knownFrom(in, in.byte());
  const std::string sent(reinterpret_cast<const char*>(data + in.at), in.left());
  std::string_view rest = sent;
  while (!rest.empty()) {
    // The bytes after the key's own, or the next key's start, stand for what may follow it.
    const std::string_view extra = std::string_view(sent).substr(0, 8);
    rest.remove_prefix(toposhift::fuzz::checkKey(rest, known, extra));
  }
  return 0;
}
