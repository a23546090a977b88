#include "console/key_decode.h"

#include <algorithm>
#include <array>
#include <cwchar>
#include <optional>
#include <utility>

#include "console/cp437.h"

namespace toposhift::console {

namespace {

constexpr unsigned char kEscByte = 0x1B;
// A sequence that runs longer than this without its final byte is cut there.
constexpr std::size_t kLongestSequence = 64;

// The keys without a character, and what the PC keyboard gives for each alone and with a
// modifier; where it gives nothing of its own with Shift, the plain key's code stands.
enum class Named : std::uint8_t {
  Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del, Begin,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, BackTab,
};

struct ScanCodes {
  std::uint8_t plain, shift, ctrl, alt;
};

// clang-format off
constexpr std::array<ScanCodes, 24> kScanCodes = {{
    {72, 72, 141, 152}, {80, 80, 145, 160}, {75, 75, 115, 155}, {77, 77, 116, 157},  // arrows
    {71, 71, 119, 151}, {79, 79, 117, 159}, {73, 73, 132, 153}, {81, 81, 118, 161},  // Home..PgDn
    {82, 82, 146, 162}, {83, 83, 147, 163}, {76, 76, 143, 76},                       // Ins Del 5
    {59, 84, 94, 104}, {60, 85, 95, 105}, {61, 86, 96, 106}, {62, 87, 97, 107},      // F1..F4
    {63, 88, 98, 108}, {64, 89, 99, 109}, {65, 90, 100, 110}, {66, 91, 101, 111},    // F5..F8
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
    {15, 15, 15, 15},                                                                // Shift+Tab
}};
// clang-format on

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// The modifier parameter of xterm's forms: 1 plus Shift 1, Alt 2, Ctrl 4, Meta 8 (taken as Alt).
Modifiers modifiersOf(int parameter) {
  Modifiers m;
  if (parameter < 2) return m;
  const int bits = parameter - 1;
  m.shift = (bits & 1) != 0;
  m.alt = (bits & 2) != 0 || (bits & 8) != 0;
  m.ctrl = (bits & 4) != 0;
  return m;
}

Named functionKey(int n) { return static_cast<Named>(static_cast<int>(Named::F1) + n - 1); }

// Alt comes before Ctrl and Ctrl before Shift, as on the PC.
std::uint8_t scanOf(Named key, Modifiers m) {
  const ScanCodes& codes = kScanCodes[static_cast<std::size_t>(key)];
  if (m.alt) return codes.alt;
  if (m.ctrl) return codes.ctrl;
  if (m.shift) return codes.shift;
  return codes.plain;
}

DecodedKey keyOf(KeyText text, std::size_t length) {
  return {KeyKind::Key, std::move(text), length};
}
DecodedKey byteKey(std::uint8_t byte, std::size_t length) {
  return keyOf(KeyText(1, static_cast<char>(byte)), length);
}
DecodedKey namedKey(Named key, Modifiers m, std::size_t length) {
  return keyOf(scanKey(scanOf(key, m)), length);
}
DecodedKey unnamedKey(std::size_t length) { return keyOf(scanKey(kScanNone), length); }
DecodedKey incomplete() { return {KeyKind::Incomplete, {}, 0}; }
DecodedKey refused(std::size_t length) { return {KeyKind::Refused, {}, length}; }

unsigned char at(std::string_view input, std::size_t i) {
  return static_cast<unsigned char>(input[i]);
}

// ---- Alt with a character ----

// The PC scan code of the key that gives an ASCII character on a US keyboard, Shift or not.
std::uint8_t altScanOfCharacter(unsigned char c) {
  static constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr std::uint8_t kRowStart[] = {16, 30, 44};
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
  for (std::size_t r = 0; r < 3; ++r) {
    const std::size_t i = kRows[r].find(static_cast<char>(c));
    if (i != std::string_view::npos) return static_cast<std::uint8_t>(kRowStart[r] + i);
  }
  // The digit row (Alt+1..Alt+0 are 120..129), shifted or not, then the other keys.
  static constexpr std::string_view kDigits = "1234567890";
  static constexpr std::string_view kShiftedDigits = "!@#$%^&*()";
  if (std::size_t i = kDigits.find(static_cast<char>(c)); i != std::string_view::npos) {
    return static_cast<std::uint8_t>(120 + i);
  }
  if (std::size_t i = kShiftedDigits.find(static_cast<char>(c)); i != std::string_view::npos) {
    return static_cast<std::uint8_t>(120 + i);
  }
  switch (c) {
    case '-': case '_': return 130;
    case '=': case '+': return 131;
    case '[': case '{': return 26;
    case ']': case '}': return 27;
    case ';': case ':': return 39;
    case '\'': case '"': return 40;
    case '`': case '~': return 41;
    case '\\': case '|': return 43;
    case ',': case '<': return 51;
    case '.': case '>': return 52;
    case '/': case '?': return 53;
    case ' ': return 57;
    default: return kScanNone;
  }
}

// Alt with a key that has a character: Alt+Esc 1, Alt+Backspace 14, Alt+Enter 28, Alt+Tab 165,
// Alt with a control letter as Alt with the letter; Alt with a key without a character as that
// key with Alt where the PC has a code for it.
KeyText withAlt(const KeyText& key) {
  if (key.size() == 2) {
    const auto code = static_cast<std::uint8_t>(key[1]);
    for (const ScanCodes& codes : kScanCodes) {
      if (codes.plain == code) return scanKey(codes.alt);
    }
    return key;
  }
  const auto c = static_cast<unsigned char>(key[0]);
  switch (c) {
    case kEscByte: return scanKey(1);
    case static_cast<unsigned char>(kBackspace): return scanKey(14);
    case static_cast<unsigned char>(kEnter): return scanKey(28);
    case static_cast<unsigned char>(kTab): return scanKey(165);
    default: break;
  }
  if (c >= 1 && c <= 26) return scanKey(altScanOfCharacter(static_cast<unsigned char>('a' + c - 1)));
  if (c < 127) return scanKey(altScanOfCharacter(c));
  return scanKey(kScanNone);  // a letter beyond ASCII has no key of its own on the PC
}

// ---- characters ----

DecodedKey controlKey(unsigned char b) {
  switch (b) {
    case '\r': case '\n': return byteKey(static_cast<std::uint8_t>(kEnter), 1);
    case 8: case 127: return byteKey(static_cast<std::uint8_t>(kBackspace), 1);
    case 0: return {KeyKind::Nothing, {}, 1};  // Ctrl+@ has no key text of its own
    default: return byteKey(b, 1);             // Tab, Esc and the other control keys
  }
}

// One character of the locale's encoding. A byte that cannot start one is refused alone, so
// that every character after it is still read.
DecodedKey decodeCharacter(std::string_view input, bool moreMayCome) {
  const unsigned char b = at(input, 0);
  if (b < 0x20 || b == 0x7F) return controlKey(b);
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t n = std::mbrtowc(&wide, input.data(), input.size(), &state);
  if (n == static_cast<std::size_t>(-2)) return moreMayCome ? incomplete() : refused(1);
  if (n == static_cast<std::size_t>(-1) || n == 0) return refused(1);
  const auto c = static_cast<std::uint32_t>(wide);
  if (c < 0x20) return controlKey(static_cast<unsigned char>(c));
  if (c < 0x7F) return byteKey(static_cast<std::uint8_t>(c), n);
  if (c > 0x10FFFF) return refused(n);
  // A symbol that stands for a control byte (☺ is 1, § is 21) would be taken as that key.
  std::optional<std::uint8_t> byte = cp437Byte(static_cast<char32_t>(c));
  if (!byte || *byte < 0x20) return refused(n);
  return byteKey(*byte, n);
}

// ---- escape sequences ----

// The numbers of a sequence's parameters, separated by ';' (a sub-parameter after ':' is left
// out); a private marker (< = > ?) makes it no key.
struct Parameters {
  std::array<int, 4> numbers{};
  std::size_t count = 0;
  bool privateMarker = false;

  int number(std::size_t i, int fallback) const { return i < count ? numbers[i] : fallback; }
};

Parameters parametersOf(std::string_view text) {
  Parameters p;
  if (text.empty()) return p;
  bool inSub = false;
  int value = -1;
  auto close = [&] {
    if (p.count < p.numbers.size()) p.numbers[p.count] = value < 0 ? 0 : value;
    ++p.count;
    value = -1;
  };
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      if (!inSub) value = value < 0 ? ch - '0' : std::min(value * 10 + (ch - '0'), 9999);
    } else if (ch == ';') {
      close();
      inSub = false;
    } else if (ch == ':') {
      inSub = true;
    } else {
      p.privateMarker = true;
    }
  }
  close();
  if (p.count > p.numbers.size()) p.count = p.numbers.size();
  return p;
}

// The key of a letter ending a CSI or SS3 sequence, if the letter names one.
std::optional<Named> letterKey(unsigned char final) {
  switch (final) {
    case 'A': return Named::Up;
    case 'B': return Named::Down;
    case 'C': return Named::Right;
    case 'D': return Named::Left;
    case 'H': return Named::Home;
    case 'F': return Named::End;
    case 'E': case 'G': return Named::Begin;  // the keypad's 5
    case 'P': return Named::F1;
    case 'Q': return Named::F2;
    case 'R': return Named::F3;
    case 'S': return Named::F4;
    case 'Z': return Named::BackTab;
    default: return std::nullopt;
  }
}

// rxvt's lower-case arrows: with Shift after CSI, with Ctrl after SS3.
std::optional<Named> lowerArrow(unsigned char final) {
  switch (final) {
    case 'a': return Named::Up;
    case 'b': return Named::Down;
    case 'c': return Named::Right;
    case 'd': return Named::Left;
    default: return std::nullopt;
  }
}

// The key of CSI number ~ (the VT220 editing and function keys; rxvt ends with $ for Shift, ^ for
// Ctrl, @ for both). The keys above F12 are the Shift+F3..F10 of the Linux console and rxvt.
std::optional<std::pair<Named, bool>> tildeKey(int number) {
  switch (number) {
    case 1: case 7: return std::pair{Named::Home, false};
    case 2: return std::pair{Named::Ins, false};
    case 3: return std::pair{Named::Del, false};
    case 4: case 8: return std::pair{Named::End, false};
    case 5: return std::pair{Named::PgUp, false};
    case 6: return std::pair{Named::PgDn, false};
    case 23: return std::pair{Named::F11, false};
    case 24: return std::pair{Named::F12, false};
    case 25: return std::pair{Named::F3, true};
    case 26: return std::pair{Named::F4, true};
    case 28: return std::pair{Named::F5, true};
    case 29: return std::pair{Named::F6, true};
    default: break;
  }
  if (number >= 11 && number <= 15) return std::pair{functionKey(number - 10), false};
  if (number >= 17 && number <= 21) return std::pair{functionKey(number - 11), false};
  if (number >= 31 && number <= 34) return std::pair{functionKey(number - 24), true};
  return std::nullopt;
}

DecodedKey csiKey(const Parameters& p, unsigned char final, bool alt, std::size_t length) {
  if (p.privateMarker) return unnamedKey(length);
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    if (p.count == 0) return unnamedKey(length);
    const auto key = tildeKey(p.numbers[0]);
    if (!key) return unnamedKey(length);
    Modifiers m = modifiersOf(p.number(1, 1));
    m.shift = m.shift || key->second || final == '$' || final == '@';
    m.ctrl = m.ctrl || final == '^' || final == '@';
    m.alt = m.alt || alt;
    return namedKey(key->first, m, length);
  }
  Modifiers m = modifiersOf(p.number(1, 1));
  m.alt = m.alt || alt;
  if (auto key = letterKey(final)) return namedKey(*key, m, length);
  if (auto key = lowerArrow(final)) {
    m.shift = true;
    return namedKey(*key, m, length);
  }
  return unnamedKey(length);  // focus reports, mouse and other keys of other protocols
}

// SS3 finals: the cursor and F1..F4 keys, and the keypad in application mode, whose keys send
// these only when they stand for their characters (digits with NumLock, operators, Enter).
DecodedKey ss3Key(const Parameters& p, unsigned char final, bool alt, std::size_t length) {
  if (p.privateMarker) return unnamedKey(length);
  Modifiers m = modifiersOf(p.count == 0 ? 1 : p.numbers[p.count - 1]);
  m.alt = m.alt || alt;
  auto character = [&](char c) {
    const KeyText key(1, c);
    return keyOf(alt ? withAlt(key) : key, length);
  };
  if (final >= 'p' && final <= 'y') return character(static_cast<char>('0' + (final - 'p')));
  switch (final) {
    case 'M': return character(kEnter);
    case 'j': return character('*');
    case 'k': return character('+');
    case 'l': return character(',');
    case 'm': return character('-');
    case 'n': return character('.');
    case 'o': return character('/');
    case 'X': return character('=');
    default: break;
  }
  if (auto key = letterKey(final)) return namedKey(*key, m, length);
  if (auto key = lowerArrow(final)) {
    m.ctrl = true;
    return namedKey(*key, m, length);
  }
  return unnamedKey(length);
}

bool isParameterByte(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool isIntermediateByte(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool isFinalByte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// Esc [ ...: parameters, intermediates and a final byte. start is where the Esc stands (1 after
// an Alt prefix); lengths count from the beginning of the input.
DecodedKey decodeCsi(std::string_view input, std::size_t start, bool more, bool alt) {
  const std::size_t body = start + 2;
  const auto cut = [&](std::size_t end) {
    return end == body ? keyOf(withAlt(KeyText(1, '[')), end) : unnamedKey(end);
  };
  if (input.size() == body) return more ? incomplete() : cut(body);
  // The Linux console's F1..F5: Esc [ [ A to E.
  if (at(input, body) == '[') {
    if (input.size() == body + 1) return more ? incomplete() : unnamedKey(body + 1);
    const unsigned char c = at(input, body + 1);
    if (c >= 'A' && c <= 'E') {
      Modifiers m;
      m.alt = alt;
      return namedKey(functionKey(c - 'A' + 1), m, body + 2);
    }
    return unnamedKey(isFinalByte(c) ? body + 2 : body + 1);
  }
  std::size_t j = body;
  while (j < input.size() && isParameterByte(at(input, j)) && j < start + kLongestSequence) ++j;
  const std::size_t parametersEnd = j;
  // rxvt ends its Shift forms with $, which is otherwise an intermediate.
  while (j < input.size() && isIntermediateByte(at(input, j)) && at(input, j) != '$' &&
         j < start + kLongestSequence) {
    ++j;
  }
  if (j >= start + kLongestSequence) return unnamedKey(j);
  if (j == input.size()) return more ? incomplete() : cut(j);
  const unsigned char final = at(input, j);
  if (final != '$' && !isFinalByte(final)) return cut(j);  // a byte no sequence holds ends it
  if (parametersEnd != j) return unnamedKey(j + 1);  // with intermediates it is no key
  const Parameters p = parametersOf(input.substr(body, parametersEnd - body));
  return csiKey(p, final, alt, j + 1);
}

// Esc O ...: an optional modifier (Esc O 5 A, Esc O 1;5 A), then a final byte.
DecodedKey decodeSs3(std::string_view input, std::size_t start, bool more, bool alt) {
  const std::size_t body = start + 2;
  const auto cut = [&](std::size_t end) {
    return end == body ? keyOf(withAlt(KeyText(1, 'O')), end) : unnamedKey(end);
  };
  std::size_t j = body;
  while (j < input.size() && j < start + kLongestSequence &&
         ((at(input, j) >= '0' && at(input, j) <= '9') || at(input, j) == ';')) {
    ++j;
  }
  if (j >= start + kLongestSequence) return unnamedKey(j);
  if (j == input.size()) return more ? incomplete() : cut(j);
  const unsigned char final = at(input, j);
  if (!isFinalByte(final)) return cut(j);
  return ss3Key(parametersOf(input.substr(body, j - body)), final, alt, j + 1);
}

// The longest known sequence at the start of input, or Incomplete when input may still become
// a longer one.
std::optional<DecodedKey> knownKey(std::string_view input, const KnownSequences& known, bool more) {
  const KnownSequence* best = nullptr;
  for (const KnownSequence& k : known) {
    if (k.bytes.size() < 2) continue;
    if (k.bytes.size() > input.size()) {
      if (more && k.bytes.compare(0, input.size(), input) == 0) return incomplete();
    } else if (input.compare(0, k.bytes.size(), k.bytes) == 0) {
      if (best == nullptr || k.bytes.size() > best->bytes.size()) best = &k;
    }
  }
  if (best == nullptr) return std::nullopt;
  return keyOf(best->key, best->bytes.size());
}

DecodedKey decodeEscape(std::string_view input, const KnownSequences& known, bool more) {
  if (std::optional<DecodedKey> k = knownKey(input, known, more)) return *k;
  if (input.size() == 1) return more ? incomplete() : byteKey(kEscByte, 1);
  const unsigned char next = at(input, 1);
  if (next == '[') return decodeCsi(input, 0, more, false);
  if (next == 'O') return decodeSs3(input, 0, more, false);
  if (next == kEscByte) {
    // Esc before a whole sequence is Alt with its key (rxvt, screen); else Alt+Esc.
    if (input.size() == 2) return more ? incomplete() : keyOf(withAlt(KeyText(1, kEsc)), 2);
    const unsigned char third = at(input, 2);
    if (third != '[' && third != 'O') return keyOf(withAlt(KeyText(1, kEsc)), 2);
    const std::string_view rest = input.substr(1);
    if (std::optional<DecodedKey> k = knownKey(rest, known, more)) {
      if (k->kind == KeyKind::Incomplete) return *k;
      return keyOf(withAlt(k->text), k->length + 1);
    }
    return third == '[' ? decodeCsi(input, 1, more, true) : decodeSs3(input, 1, more, true);
  }
  // Esc followed at once by a character: Alt with that key.
  DecodedKey c = decodeCharacter(input.substr(1), more);
  switch (c.kind) {
    case KeyKind::Incomplete: return c;
    case KeyKind::Refused: return refused(c.length + 1);
    case KeyKind::Nothing: return unnamedKey(c.length + 1);
    case KeyKind::Key: break;
  }
  return keyOf(withAlt(c.text), c.length + 1);
}

}  // namespace

DecodedKey decodeKey(std::string_view input, const KnownSequences& known, bool moreMayCome) {
  if (input.empty()) return moreMayCome ? incomplete() : DecodedKey{};
  if (at(input, 0) == kEscByte) return decodeEscape(input, known, moreMayCome);
  return decodeCharacter(input, moreMayCome);
}

}  // namespace toposhift::console
