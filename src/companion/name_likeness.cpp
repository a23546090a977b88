#include "companion/name_likeness.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <utility>

namespace toposhift::companion {
namespace {

// What one CP437 byte is in a folded name: its text (lower-case letters, base letters for the
// accented ones) or a separator.
struct FoldedByte {
  std::string_view text;
  bool separator = false;
};

FoldedByte foldedByte(std::uint8_t byte) {
  // The accented letters 0x80 to 0xA5 as their base letters, in the code page's order.
  static constexpr std::array<std::string_view, 0xA6 - 0x80> kAccented = {
      "c", "u", "e", "a", "a", "a", "a", "c", "e", "e", "e", "i", "i", "i", "a", "a",  // 0x80
      "e", "ae", "ae", "o", "o", "o", "u", "u", "y", "o", "u", "",  "",  "",  "",  "",  // 0x90
      "a", "i", "o", "u", "n", "n"};                                                 // 0xA0
  static constexpr std::array<char, 256> kSame = [] {
    std::array<char, 256> same{};
    for (std::size_t i = 0; i < 256; ++i) same[i] = static_cast<char>(i);
    return same;
  }();
  if (byte >= 'A' && byte <= 'Z') return {std::string_view(&kSame[byte + 32], 1)};
  if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
    return {std::string_view(&kSame[byte], 1)};
  }
  if (byte >= 0x80 && byte < 0xA6 && !kAccented[byte - 0x80].empty()) {
    return {kAccented[byte - 0x80]};
  }
  switch (byte) {
    case 0xE1:  // sharp s
      return {"ss"};
    case 0xE4:  // capital sigma as small sigma
      return {std::string_view(&kSame[0xE5], 1)};
    case 0xE8:  // capital phi as small phi
      return {std::string_view(&kSame[0xED], 1)};
    // Punctuation beyond ASCII: inverted marks, angle quotes, not signs, the middle dots and
    // the no-break space.
    case 0xA8:
    case 0xA9:
    case 0xAA:
    case 0xAD:
    case 0xAE:
    case 0xAF:
    case 0xF9:
    case 0xFA:
    case 0xFF:
      return {{}, true};
    default:
      break;
  }
  // Blanks, control bytes and ASCII punctuation separate words; any other byte stays itself.
  if (byte < 0x80) return {{}, true};
  return {std::string_view(&kSame[byte], 1)};
}

std::vector<std::string> foldedWords(std::string_view cp437) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : cp437) {
    const FoldedByte folded = foldedByte(static_cast<std::uint8_t>(c));
    if (folded.separator) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += folded.text;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// ---- Daitch-Mokotoff ----------------------------------------------------------------------

// The codes of a letter or letter group: at the start of the name, before a vowel, in any other
// place; "" is not coded.
struct SoundCodes {
  std::string_view start;
  std::string_view beforeVowel;
  std::string_view other;
};

struct SoundRule {
  std::string_view letters;
  SoundCodes first;
  SoundCodes second{};  // the other reading of a group that has two, else all empty
  bool branches = false;
};

// The coding chart of Gary Mokotoff and Randy Daitch, longest groups first within a letter, as
// the implementations in common use read it: UE codes like UI (0, 1, not coded), and a reading
// whose start code is 0 or 1 counts as a vowel (so Y is one, and J is a vowel or a consonant).
constexpr SoundCodes kVowel{"0", "", ""};
constexpr SoundCodes kVowelPair{"0", "1", ""};
constexpr SoundCodes codes(std::string_view all) { return {all, all, all}; }

constexpr SoundRule kSoundRules[] = {
    {"AI", kVowelPair},  {"AJ", kVowelPair}, {"AY", kVowelPair},
    {"AU", {"0", "7", ""}},
    {"A", kVowel},
    {"B", codes("7")},
    {"CHS", {"5", "54", "54"}},
    {"CH", codes("5"), codes("4"), true},
    {"CK", codes("5"), codes("45"), true},
    {"CSZ", codes("4")}, {"CZS", codes("4")}, {"CZ", codes("4")}, {"CS", codes("4")},
    {"C", codes("5"), codes("4"), true},
    {"DRZ", codes("4")}, {"DRS", codes("4")},
    {"DSH", codes("4")}, {"DSZ", codes("4")}, {"DS", codes("4")},
    {"DZH", codes("4")}, {"DZS", codes("4")}, {"DZ", codes("4")},
    {"DT", codes("3")},  {"D", codes("3")},
    {"EI", kVowelPair},  {"EJ", kVowelPair}, {"EY", kVowelPair},
    {"EU", {"1", "1", ""}},
    {"E", kVowel},
    {"FB", codes("7")},  {"F", codes("7")},
    {"G", codes("5")},
    {"H", {"5", "5", ""}},
    {"IA", {"1", "", ""}}, {"IE", {"1", "", ""}}, {"IO", {"1", "", ""}}, {"IU", {"1", "", ""}},
    {"I", kVowel},
    {"J", {"1", "", ""}, codes("4"), true},
    {"KS", {"5", "54", "54"}},
    {"KH", codes("5")},  {"K", codes("5")},
    {"L", codes("8")},
    {"MN", codes("66")}, {"M", codes("6")},
    {"NM", codes("66")}, {"N", codes("6")},
    {"OI", kVowelPair},  {"OJ", kVowelPair}, {"OY", kVowelPair},
    {"O", kVowel},
    {"PF", codes("7")},  {"PH", codes("7")}, {"P", codes("7")},
    {"Q", codes("5")},
    {"RZ", codes("94"), codes("4"), true}, {"RS", codes("94"), codes("4"), true},
    {"R", codes("9")},
    {"SCHTSCH", {"2", "4", "4"}}, {"SCHTSH", {"2", "4", "4"}}, {"SCHTCH", {"2", "4", "4"}},
    {"SHTCH", {"2", "4", "4"}},   {"SHTSH", {"2", "4", "4"}},  {"SHCH", {"2", "4", "4"}},
    {"SCHT", {"2", "43", "43"}},  {"SCHD", {"2", "43", "43"}}, {"SHT", {"2", "43", "43"}},
    {"SCH", codes("4")},
    {"SH", codes("4")},
    {"STSCH", {"2", "4", "4"}},   {"STCH", {"2", "4", "4"}},   {"SC", {"2", "4", "4"}},
    {"STRZ", {"2", "4", "4"}},    {"STRS", {"2", "4", "4"}},   {"STSH", {"2", "4", "4"}},
    {"ST", {"2", "43", "43"}},
    {"SZCZ", {"2", "4", "4"}},    {"SZCS", {"2", "4", "4"}},
    {"SZT", {"2", "43", "43"}},   {"SZD", {"2", "43", "43"}},  {"SHD", {"2", "43", "43"}},
    {"SD", {"2", "43", "43"}},
    {"SZ", codes("4")},  {"S", codes("4")},
    {"TTSCH", codes("4")}, {"TTCH", codes("4")}, {"TCH", codes("4")},
    {"TH", codes("3")},
    {"TRZ", codes("4")}, {"TRS", codes("4")},
    {"TSCH", codes("4")}, {"TSH", codes("4")},
    {"TTSZ", codes("4")}, {"TTS", codes("4")}, {"TS", codes("4")}, {"TC", codes("4")},
    {"TTZ", codes("4")}, {"TZS", codes("4")}, {"TSZ", codes("4")}, {"TZ", codes("4")},
    {"T", codes("3")},
    {"UI", kVowelPair},  {"UJ", kVowelPair}, {"UY", kVowelPair}, {"UE", kVowelPair},
    {"U", kVowel},
    {"V", codes("7")},
    {"W", codes("7")},
    {"X", {"5", "54", "54"}},
    {"Y", {"1", "", ""}},
    {"ZHDZH", {"2", "4", "4"}}, {"ZDZH", {"2", "4", "4"}}, {"ZDZ", {"2", "4", "4"}},
    {"ZHD", {"2", "43", "43"}}, {"ZD", {"2", "43", "43"}},
    {"ZSCH", codes("4")}, {"ZSH", codes("4")}, {"ZH", codes("4")}, {"ZS", codes("4")},
    {"Z", codes("4")},
};

constexpr std::size_t kCodeDigits = 6;

bool isVowel(const SoundCodes& reading) {
  return reading.start == "0" || reading.start == "1";
}

// The longest group of the chart that the letters begin with.
const SoundRule* soundRuleAt(std::string_view letters) {
  const SoundRule* best = nullptr;
  for (const SoundRule& rule : kSoundRules) {
    if (letters.substr(0, rule.letters.size()) != rule.letters) continue;
    if (best == nullptr || rule.letters.size() > best->letters.size()) best = &rule;
  }
  return best;
}

// One reading of the name so far: its digits, the digit the last group ended in ('\0' after a
// group that was not coded, so the next digit is never merged with one before it), and which
// reading of the current group it stands on.
struct CodeState {
  std::string digits;
  char last = '\0';
  std::size_t reading = 0;
  auto operator<=>(const CodeState&) const = default;
};

// Adds a group's code: a digit equal to the one the group before ended in is written once; the
// second digit of a two-digit code always counts.
CodeState appended(CodeState state, std::string_view code) {
  if (code.empty()) {
    state.last = '\0';
    return state;
  }
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i == 0 && code[i] == state.last) continue;
    state.digits.push_back(code[i]);
  }
  state.last = code.back();
  return state;
}

}  // namespace

std::string nameFingerprint(std::string_view cp437) {
  std::vector<std::string> words = foldedWords(cp437);
  std::sort(words.begin(), words.end());
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::vector<std::string> daitchMokotoffCodes(std::string_view cp437) {
  std::string letters;
  for (const std::string& word : foldedWords(cp437)) {
    for (const char c : word) {
      if (c >= 'a' && c <= 'z') letters.push_back(static_cast<char>(c - 32));
    }
  }
  std::vector<const SoundRule*> groups;
  for (std::size_t at = 0; at < letters.size();) {
    const SoundRule* rule = soundRuleAt(std::string_view(letters).substr(at));
    groups.push_back(rule);
    at += rule->letters.size();
  }
  std::set<std::string> found;
  if (groups.empty()) return {};
  // Every reading of every group, kept apart while their digits or endings differ: a group's
  // code depends on whether the reading of the group after it is a vowel.
  std::set<CodeState> states;
  for (std::size_t r = 0; r < (groups[0]->branches ? 2U : 1U); ++r) states.insert({"", '\0', r});
  for (std::size_t k = 0; k < groups.size() && !states.empty(); ++k) {
    std::set<CodeState> next;
    const bool lastGroup = k + 1 == groups.size();
    for (const CodeState& state : states) {
      const SoundRule& rule = *groups[k];
      const SoundCodes& reading = state.reading == 0 ? rule.first : rule.second;
      const std::size_t nextReadings = lastGroup ? 1 : (groups[k + 1]->branches ? 2 : 1);
      for (std::size_t r = 0; r < nextReadings; ++r) {
        std::string_view code = reading.other;
        if (k == 0) {
          code = reading.start;
        } else if (!lastGroup && isVowel(r == 0 ? groups[k + 1]->first : groups[k + 1]->second)) {
          code = reading.beforeVowel;
        }
        CodeState after = appended(state, code);
        after.reading = r;
        if (after.digits.size() >= kCodeDigits) {
          found.insert(after.digits.substr(0, kCodeDigits));
        } else if (lastGroup) {
          after.digits.resize(kCodeDigits, '0');
          found.insert(after.digits);
        } else {
          next.insert(std::move(after));
        }
      }
    }
    states = std::move(next);
  }
  return {found.begin(), found.end()};
}

namespace {

std::string foldedText(std::string_view cp437, std::size_t& letters) {
  std::string out;
  letters = 0;
  for (const char c : cp437) {
    const FoldedByte folded = foldedByte(static_cast<std::uint8_t>(c));
    if (folded.separator) {
      out.push_back(c);
    } else {
      out += folded.text;
      letters += folded.text.size();
    }
  }
  return out;
}

// A Levenshtein distance of at most one.
bool withinOneEdit(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  std::size_t front = 0;
  while (front < a.size() && a[front] == b[front]) ++front;
  if (a.size() == b.size()) return a.substr(front + (front < a.size() ? 1 : 0)) ==
                                   b.substr(front + (front < b.size() ? 1 : 0));
  return a.substr(front) == b.substr(front + 1);
}

// One edit in a shorter name is a large part of it, and a short word and a letter is often
// another word (Salem and Salen, Paris and Parish), so the rule needs six letters in both.
constexpr std::size_t kFewestLettersForOneEdit = 6;

bool oneEditApart(const NameTraits& a, const NameTraits& b) {
  return a.letters >= kFewestLettersForOneEdit && b.letters >= kFewestLettersForOneEdit &&
         withinOneEdit(a.folded, b.folded);
}

bool shareCode(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (const std::string& code : a) {
    if (std::binary_search(b.begin(), b.end(), code)) return true;
  }
  return false;
}

}  // namespace

bool oneEditApart(std::string_view a, std::string_view b) {
  return oneEditApart(nameTraits(a), nameTraits(b));
}

NameTraits nameTraits(std::string_view cp437) {
  NameTraits traits;
  traits.fingerprint = nameFingerprint(cp437);
  traits.codes = daitchMokotoffCodes(cp437);
  traits.folded = foldedText(cp437, traits.letters);
  return traits;
}

NameLikeness nameLikeness(const NameTraits& a, const NameTraits& b) {
  if (!a.fingerprint.empty() && a.fingerprint == b.fingerprint) {
    return NameLikeness::SameFingerprint;
  }
  if (oneEditApart(a, b)) return NameLikeness::OneEdit;
  if (shareCode(a.codes, b.codes)) return NameLikeness::SoundsAlike;
  return NameLikeness::None;
}

NameLikeness nameLikeness(std::string_view a, std::string_view b) {
  return nameLikeness(nameTraits(a), nameTraits(b));
}

std::string_view likenessText(NameLikeness likeness) {
  switch (likeness) {
    case NameLikeness::SameFingerprint:
      return "same letters";
    case NameLikeness::OneEdit:
      return "one letter apart";
    case NameLikeness::SoundsAlike:
      return "sounds alike";
    case NameLikeness::None:
      break;
  }
  return "not alike";
}

}  // namespace toposhift::companion
