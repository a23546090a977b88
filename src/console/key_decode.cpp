#include "console/key_decode.h"

#include <algorithm>
#include <array>
#include <cwchar>
#include <optional>
#include <utility>

#include "console/pc_keys.h"

namespace toposhift::console {

namespace {

constexpr unsigned char kEscByte = 0x1B;
// A sequence that runs longer than this without its final byte is cut there.
constexpr std::size_t kLongestSequence = 64;

// The xterm modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4, Meta 8 (taken as Alt).
KeyModifiers modifiersOf(int parameter) {
  KeyModifiers m;
  if (parameter < 2) return m;
  const int bits = parameter - 1;
  m.shift = (bits & 1) != 0;
  m.alt = (bits & 2) != 0 || (bits & 8) != 0;
  m.ctrl = (bits & 4) != 0;
  return m;
}

DecodedKey keyOf(KeyText text, std::size_t length) {
  return {KeyKind::Key, std::move(text), length};
}
DecodedKey byteKey(std::uint8_t byte, std::size_t length) {
  return keyOf(KeyText(1, static_cast<char>(byte)), length);
}
// Tab as a key without a character only ever comes as Shift+Tab (back tab) from a terminal.
DecodedKey namedKey(PcKey key, KeyModifiers m, std::size_t length) {
  if (key == PcKey::Tab) m.shift = true;
  return keyOf(pcKeyText(key, m), length);
}
DecodedKey unnamedKey(std::size_t length) { return keyOf(scanKey(kScanNone), length); }
DecodedKey incomplete() { return {KeyKind::Incomplete, {}, 0}; }
DecodedKey refused(std::size_t length) { return {KeyKind::Refused, {}, length}; }

unsigned char at(std::string_view input, std::size_t i) {
  return static_cast<unsigned char>(input[i]);
}

// ---- characters ----

DecodedKey sized(DecodedKey key, std::size_t length) {
  key.length = length;
  return key;
}

// One character of the locale's encoding. A byte that cannot start one is refused alone, so
// that every character after it is still read.
DecodedKey decodeCharacter(std::string_view input, bool moreMayCome) {
  const unsigned char b = at(input, 0);
  if (b < 0x20 || b == 0x7F) return sized(characterKey(b), 1);
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t n = std::mbrtowc(&wide, input.data(), input.size(), &state);
  if (n == static_cast<std::size_t>(-2)) return moreMayCome ? incomplete() : refused(1);
  if (n == static_cast<std::size_t>(-1) || n == 0) return refused(1);
  return sized(characterKey(static_cast<char32_t>(wide)), n);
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
std::optional<PcKey> letterKey(unsigned char final) {
  switch (final) {
    case 'A': return PcKey::Up;
    case 'B': return PcKey::Down;
    case 'C': return PcKey::Right;
    case 'D': return PcKey::Left;
    case 'H': return PcKey::Home;
    case 'F': return PcKey::End;
    case 'E': case 'G': return PcKey::Begin;  // the keypad's 5
    case 'P': return PcKey::F1;
    case 'Q': return PcKey::F2;
    case 'R': return PcKey::F3;
    case 'S': return PcKey::F4;
    case 'Z': return PcKey::Tab;  // back tab: Shift+Tab
    default: return std::nullopt;
  }
}

// rxvt's lower-case arrows: with Shift after CSI, with Ctrl after SS3.
std::optional<PcKey> lowerArrow(unsigned char final) {
  switch (final) {
    case 'a': return PcKey::Up;
    case 'b': return PcKey::Down;
    case 'c': return PcKey::Right;
    case 'd': return PcKey::Left;
    default: return std::nullopt;
  }
}

// The key of CSI number ~ (the VT220 editing and function keys; rxvt ends with $ for Shift, ^ for
// Ctrl, @ for both). The keys above F12 are the Shift+F3..F10 of the Linux console and rxvt.
std::optional<std::pair<PcKey, bool>> tildeKey(int number) {
  switch (number) {
    case 1: case 7: return std::pair{PcKey::Home, false};
    case 2: return std::pair{PcKey::Ins, false};
    case 3: return std::pair{PcKey::Del, false};
    case 4: case 8: return std::pair{PcKey::End, false};
    case 5: return std::pair{PcKey::PgUp, false};
    case 6: return std::pair{PcKey::PgDn, false};
    case 23: return std::pair{PcKey::F11, false};
    case 24: return std::pair{PcKey::F12, false};
    case 25: return std::pair{PcKey::F3, true};
    case 26: return std::pair{PcKey::F4, true};
    case 28: return std::pair{PcKey::F5, true};
    case 29: return std::pair{PcKey::F6, true};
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
    KeyModifiers m = modifiersOf(p.number(1, 1));
    m.shift = m.shift || key->second || final == '$' || final == '@';
    m.ctrl = m.ctrl || final == '^' || final == '@';
    m.alt = m.alt || alt;
    return namedKey(key->first, m, length);
  }
  KeyModifiers m = modifiersOf(p.number(1, 1));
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
  KeyModifiers m = modifiersOf(p.count == 0 ? 1 : p.numbers[p.count - 1]);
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
      KeyModifiers m;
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
