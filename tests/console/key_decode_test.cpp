/*
 * Feeds byte strings to decodeKey and checks the kind, text and length it returns. Most cases sit
 * in tables that run through one parameterized body; the later tests pass known sequences, decode
 * whole strings by removing the reported length after each key, and try every short input over a
 * small alphabet. A key's text has two forms: one byte that is not NUL, or NUL followed by a PC
 * key code. The fixture switches the process-wide LC_CTYPE, so tests that depend on UTF-8 must use
 * it.
 */
#include "console/key_decode.h"

#include <gtest/gtest.h>

#include <clocale>
#include <ostream>
#include <string>
#include <vector>

namespace toposhift::console {
namespace {

// The cast may give a negative char for values such as 0x82; the comparison still holds because
// both sides are strings of char.
std::string byte(int b) { return std::string(1, static_cast<char>(b)); }
// The braces build the string from a list of chars, so the leading NUL is kept: scan(72) is the
// two bytes 0 and 72. A plain C string literal would end at that NUL.
std::string scan(int code) { return std::string{'\0', static_cast<char>(code)}; }
// Its two zero bytes keep it distinct from the empty text of the kinds that are not keys. It must
// stay above the tables that copy it, since objects in one source file are initialized in order of
// definition.
const std::string kNoCode = scan(0);  // a key without a character that the PC has no code for

// The decoder reads characters in the locale's encoding: these tests read UTF-8.
class Utf8Locale : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    // The name is copied before the next call because setlocale may reuse the storage its result
    // points to. It is also saved before the assertion below: when that fails the test body is
    // skipped, but TearDown still runs and needs a valid name.
    saved_ = current != nullptr ? current : "C";
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr) << "the C.UTF-8 locale is missing";
  }
  void TearDown() override { std::setlocale(LC_CTYPE, saved_.c_str()); }

 private:
  std::string saved_;
};

// What one call gets and must return. The input is a std::string so that it can hold NUL bytes,
// and a length of 0 goes with Incomplete, where nothing is taken yet.
struct ByteCase {
  const char* name;
  std::string input;
  bool moreMayCome;
  KeyKind kind;
  std::string text;
  std::size_t length;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages
// instead of a dump of the object.
void PrintTo(const ByteCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter without a second ::testing::Test base, so each case also
// gets the locale set-up and tear-down.
class KeyDecodeBytes : public Utf8Locale, public ::testing::WithParamInterface<ByteCase> {};

TEST_P(KeyDecodeBytes, GivesTheKeyAndTheBytesItTakes) {
  const ByteCase& c = GetParam();
  const DecodedKey d = decodeKey(c.input, {}, c.moreMayCome);
  EXPECT_EQ(d.kind, c.kind);
  EXPECT_EQ(d.text, c.text);
  EXPECT_EQ(d.length, c.length);
}

constexpr bool kMore = true;   // the escape delay has not passed: more bytes may come
constexpr bool kFinal = false;  // nothing more came within the escape delay

// Uses kMore on purpose: the key must be settled by the bytes already there, without waiting for
// the escape delay.
ByteCase key(const char* name, std::string input, std::string text, std::size_t length) {
  return {name, std::move(input), kMore, KeyKind::Key, std::move(text), length};
}
// The text is empty, and the length tells how many bytes to skip: 3 for a whole euro sign, but 1
// for a byte that starts no valid character.
ByteCase refused(const char* name, std::string input, std::size_t length) {
  return {name, std::move(input), kMore, KeyKind::Refused, "", length};
}

// Length counts input bytes while text is the code page byte: C3 A9 takes 2 bytes and gives the
// single byte 0x82. Input byte 0x7F is Backspace and gives 8, so the house symbol can give 0x7F
// without being mistaken for it. NUL gives no key but still has length 1, so a reading loop moves
// past it.
const ByteCase kCharacters[] = {
    key("Letter", "a", "a", 1),
    key("CapitalLetter", "Y", "Y", 1),
    key("Digit", "3", "3", 1),
    key("Blank", " ", " ", 1),
    key("Tilde", "~", "~", 1),
    key("OnlyTheFirstKey", "ab", "a", 1),
    key("EnterAsCarriageReturn", "\r", byte(13), 1),
    key("EnterAsLineFeed", "\n", byte(13), 1),
    key("Tab", "\t", byte(9), 1),
    key("BackspaceAsCtrlH", "\b", byte(8), 1),
    key("BackspaceAsDelete", "\x7f", byte(8), 1),
    key("CtrlA", "\x01", byte(1), 1),
    key("CtrlZ", "\x1a", byte(26), 1),
    key("CtrlBackslash", "\x1c", byte(28), 1),
    {"CtrlAtHasNoText", std::string(1, '\0'), kMore, KeyKind::Nothing, "", 1},
    key("AccentedLetter", "\xC3\xA9", byte(0x82), 2),
    key("GreekLetter", "\xCF\x80", byte(0xE3), 2),
    key("BoxDrawing", "\xE2\x95\x90", byte(0xCD), 3),
    key("NoBreakSpace", "\xC2\xA0", byte(0xFF), 2),
    key("HouseIsByte127", "\xE2\x8C\x82", byte(0x7F), 3),
    key("LetterAfterALetter", "\xC3\xBC" "n", byte(0x81), 2),
    refused("EuroIsNotInTheCodePage", "\xE2\x82\xAC", 3),
    refused("C1Control", "\xC2\x85", 2),
    refused("Emoji", "\xF0\x9F\x98\x80", 4),
    // Symbols whose bytes stand for control keys would be taken as those keys.
    refused("SmilingFaceIsByte1", "\xE2\x98\xBA", 3),
    refused("SectionSignIsByte21", "\xC2\xA7", 2),
    refused("PilcrowIsByte20", "\xC2\xB6", 2),
    refused("LeftArrowSymbolIsByte27", "\xE2\x86\x90", 3),
};
// GoogleTest builds test names from these strings, so each must be unique within its table and use
// only letters and digits, without blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Characters, KeyDecodeBytes, ::testing::ValuesIn(kCharacters),
                         [](const auto& param) { return std::string(param.param.name); });

// Bytes that are no UTF-8 (Latin-1 letters, stray continuation bytes) are refused one at a
// time, and what follows them is read again from the next byte.
const ByteCase kInvalidBytes[] = {
    refused("LatinOneEBeforeALetter", "\xE9" "ans", 1),
    refused("LatinOneUBeforeALetter", "\xFC" "nchen", 1),
    refused("LatinOneSharpSBeforeALetter", "\xDF" "en", 1),
    refused("LatinOneOBeforeALetter", "\xF6" "ln", 1),
    refused("ContinuationByteAlone", "\x80", 1),
    refused("ByteFF", "\xFF", 1),
    refused("OverlongSlash", "\xC0\xAF", 1),
    refused("CutSequenceBeforeALetter", "\xE2\x82" "x", 1),
    {"LeadByteMayBeCompleted", "\xE9", kMore, KeyKind::Incomplete, "", 0},
    {"TwoOfThreeBytesMayBeCompleted", "\xE2\x82", kMore, KeyKind::Incomplete, "", 0},
    {"LeadByteWithNothingAfterIt", "\xE9", kFinal, KeyKind::Refused, "", 1},
    {"TwoOfThreeBytesWithNothingAfterThem", "\xE2\x82", kFinal, KeyKind::Refused, "", 1},
};
// In E2 82 x the x shows that the character can't be completed, so only E2 is refused; 82 and x
// are left for later calls. Without the x, the same two bytes are Incomplete while more may come
// and a refusal of one byte once nothing does.
INSTANTIATE_TEST_SUITE_P(InvalidBytes, KeyDecodeBytes, ::testing::ValuesIn(kInvalidBytes),
                         [](const auto& param) { return std::string(param.param.name); });

// The keys without a character, in the forms of xterm, the VT100 and VT220, the Linux console,
// screen and tmux, and rxvt, with no help from a terminal description.
const ByteCase kPlainSequences[] = {
    key("UpNormal", "\x1b[A", scan(72), 3),
    key("UpApplication", "\x1bOA", scan(72), 3),
    key("Down", "\x1b[B", scan(80), 3),
    key("Right", "\x1b[C", scan(77), 3),
    key("Left", "\x1bOD", scan(75), 3),
    key("HomeLetter", "\x1b[H", scan(71), 3),
    key("HomeApplication", "\x1bOH", scan(71), 3),
    key("EndLetter", "\x1b[F", scan(79), 3),
    key("HomeVt220", "\x1b[1~", scan(71), 4),
    key("EndVt220", "\x1b[4~", scan(79), 4),
    key("HomeRxvt", "\x1b[7~", scan(71), 4),
    key("EndRxvt", "\x1b[8~", scan(79), 4),
    key("Ins", "\x1b[2~", scan(82), 4),
    key("Del", "\x1b[3~", scan(83), 4),
    key("PgUp", "\x1b[5~", scan(73), 4),
    key("PgDn", "\x1b[6~", scan(81), 4),
    key("KeypadFive", "\x1b[E", scan(76), 3),
    key("KeypadFiveLinux", "\x1b[G", scan(76), 3),
    key("ShiftTab", "\x1b[Z", scan(15), 3),
    key("F1", "\x1bOP", scan(59), 3),
    key("F4", "\x1bOS", scan(62), 3),
    key("F1Rxvt", "\x1b[11~", scan(59), 5),
    key("F5", "\x1b[15~", scan(63), 5),
    key("F6", "\x1b[17~", scan(64), 5),
    key("F10", "\x1b[21~", scan(68), 5),
    key("F11", "\x1b[23~", scan(133), 5),
    key("F12", "\x1b[24~", scan(134), 5),
    key("F1Linux", "\x1b[[A", scan(59), 4),
    key("F5Linux", "\x1b[[E", scan(63), 4),
    key("KeyFollowedByText", "\x1b[Ax", scan(72), 3),
};
// Different forms of one key must meet in one code: Esc [ H, Esc O H, Esc [ 1 ~ and Esc [ 7 ~ all
// give 71. The Linux form Esc [ [ A needs its own handling, because the second bracket is itself a
// valid final byte; ending there would leave the A to be read as text.
INSTANTIATE_TEST_SUITE_P(PlainSequences, KeyDecodeBytes, ::testing::ValuesIn(kPlainSequences),
                         [](const auto& param) { return std::string(param.param.name); });

// With Shift, Ctrl and Alt: the PC's own code for the combination, or the plain key's.
const ByteCase kModifiedSequences[] = {
    key("CtrlLeft", "\x1b[1;5D", scan(115), 6),
    key("CtrlLeftBeforeText", "\x1b[1;5DParis", scan(115), 6),
    key("CtrlRight", "\x1b[1;5C", scan(116), 6),
    key("CtrlUp", "\x1b[1;5A", scan(141), 6),
    key("CtrlDown", "\x1b[1;5B", scan(145), 6),
    key("ShiftUpIsUp", "\x1b[1;2A", scan(72), 6),
    key("ShiftLeftIsLeft", "\x1b[1;2D", scan(75), 6),
    key("AltLeft", "\x1b[1;3D", scan(155), 6),
    key("CtrlShiftLeftIsCtrlLeft", "\x1b[1;6D", scan(115), 6),
    key("CtrlAltLeftIsAltLeft", "\x1b[1;7D", scan(155), 6),
    key("MetaLeftIsAltLeft", "\x1b[1;9D", scan(155), 6),
    key("CtrlHome", "\x1b[1;5H", scan(119), 6),
    key("CtrlEnd", "\x1b[1;5F", scan(117), 6),
    key("CtrlPgUp", "\x1b[5;5~", scan(132), 6),
    key("CtrlPgDn", "\x1b[6;5~", scan(118), 6),
    key("CtrlDel", "\x1b[3;5~", scan(147), 6),
    key("AltIns", "\x1b[2;3~", scan(162), 6),
    key("ShiftF1", "\x1b[1;2P", scan(84), 6),
    key("CtrlF1", "\x1b[1;5P", scan(94), 6),
    key("AltF1", "\x1b[1;3P", scan(104), 6),
    key("ShiftF5", "\x1b[15;2~", scan(88), 7),
    key("CtrlF12", "\x1b[24;5~", scan(138), 7),
    key("AltF11", "\x1b[23;3~", scan(139), 7),
    key("ShiftF1OldXterm", "\x1bO2P", scan(84), 4),
    key("CtrlLeftOldXterm", "\x1bO5D", scan(115), 4),
    key("CtrlLeftApplicationWithParameters", "\x1bO1;5D", scan(115), 6),
    key("ShiftUpRxvt", "\x1b[a", scan(72), 3),
    key("ShiftLeftRxvt", "\x1b[d", scan(75), 3),
    key("CtrlUpRxvt", "\x1bOa", scan(141), 3),
    key("CtrlLeftRxvt", "\x1bOd", scan(115), 3),
    key("ShiftInsRxvt", "\x1b[2$", scan(82), 4),
    key("CtrlDelRxvt", "\x1b[3^", scan(147), 4),
    key("CtrlShiftInsRxvt", "\x1b[2@", scan(146), 4),
    key("CtrlF1Rxvt", "\x1b[11^", scan(94), 5),
    key("ShiftF11Rxvt", "\x1b[23$", scan(135), 5),
    key("ShiftF3LinuxAndRxvt", "\x1b[25~", scan(86), 5),
    key("ShiftF10LinuxAndRxvt", "\x1b[34~", scan(93), 5),
};
// The modifier number is 1 plus a sum of bits, so 6 is Shift and Ctrl (1+1+4) and 7 is Alt and
// Ctrl (1+2+4). For Left, Ctrl wins over Shift (115) and Alt wins over Ctrl (155); 9 is Meta (1+8)
// and counts as Alt. Shift+Up has no code of its own and falls back to 72. The rxvt endings carry
// the modifier in the last byte: $ for Shift, ^ for Ctrl, @ for both.
INSTANTIATE_TEST_SUITE_P(ModifiedSequences, KeyDecodeBytes,
                         ::testing::ValuesIn(kModifiedSequences),
                         [](const auto& param) { return std::string(param.param.name); });

// The keypad in application mode sends these for its keys with NumLock on: its characters.
const ByteCase kKeypad[] = {
    key("Enter", "\x1bOM", byte(13), 3),  key("Plus", "\x1bOk", "+", 3),
    key("Star", "\x1bOj", "*", 3),        key("Minus", "\x1bOm", "-", 3),
    key("Slash", "\x1bOo", "/", 3),       key("Comma", "\x1bOl", ",", 3),
    key("Equals", "\x1bOX", "=", 3),      key("Zero", "\x1bOp", "0", 3),
    key("One", "\x1bOq", "1", 3),         key("Two", "\x1bOr", "2", 3),
    key("Seven", "\x1bOw", "7", 3),       key("Nine", "\x1bOy", "9", 3),
    key("Point", "\x1bOn", ".", 3),       key("AltThree", "\x1b\x1bOs", scan(122), 4),
};
// Apart from X for the equals sign, the final letter is the character plus 0x40: p (0x70) gives 0
// (0x30), and M (0x4D) gives Enter (13). A further Esc in front makes it Alt with that character,
// so keypad 3 gives 122, the code of Alt+3.
INSTANTIATE_TEST_SUITE_P(Keypad, KeyDecodeBytes, ::testing::ValuesIn(kKeypad),
                         [](const auto& param) { return std::string(param.param.name); });

// Esc followed at once by a character or a sequence is Alt with that key; Esc alone is Esc only
// once nothing has followed it within the escape delay.
const ByteCase kAltAndEsc[] = {
    {"EscMayStartAKey", "\x1b", kMore, KeyKind::Incomplete, "", 0},
    {"LoneEsc", "\x1b", kFinal, KeyKind::Key, byte(27), 1},
    key("AltX", "\x1bx", scan(45), 2),
    key("AltShiftX", "\x1bX", scan(45), 2),
    key("AltQ", "\x1bq", scan(16), 2),
    key("AltA", "\x1b" "a", scan(30), 2),
    key("AltM", "\x1bm", scan(50), 2),
    key("AltOne", "\x1b" "1", scan(120), 2),
    key("AltZero", "\x1b" "0", scan(129), 2),
    key("AltExclamationIsAltOne", "\x1b!", scan(120), 2),
    key("AltMinus", "\x1b-", scan(130), 2),
    key("AltSpace", "\x1b ", scan(57), 2),
    key("AltEnter", "\x1b\r", scan(28), 2),
    key("AltBackspace", "\x1b\x7f", scan(14), 2),
    key("AltTab", "\x1b\t", scan(165), 2),
    key("CtrlAltA", "\x1b\x01", scan(30), 2),
    key("AltAccentedLetter", "\x1b\xC3\xA9", kNoCode, 3),
    key("AltCtrlAt", std::string("\x1b\0", 2), kNoCode, 2),
    refused("AltLatinOneByte", "\x1b\xE9" "a", 2),
    {"AltWithHalfACharacter", "\x1b\xC3", kMore, KeyKind::Incomplete, "", 0},
    {"EscEscMayStartAltKey", "\x1b\x1b", kMore, KeyKind::Incomplete, "", 0},
    {"AltEsc", "\x1b\x1b", kFinal, KeyKind::Key, scan(1), 2},
    key("AltEscBeforeText", "\x1b\x1bx", scan(1), 2),
    key("AltUpRxvt", "\x1b\x1b[A", scan(152), 4),
    key("AltLeftApplication", "\x1b\x1bOD", scan(155), 4),
    key("AltPgUpRxvt", "\x1b\x1b[5~", scan(153), 5),
    key("AltKeypadEnter", "\x1b\x1bOM", scan(28), 4),
    {"EscBracketMayStartAKey", "\x1b[", kMore, KeyKind::Incomplete, "", 0},
    {"AltBracket", "\x1b[", kFinal, KeyKind::Key, scan(26), 2},
    {"EscOMayStartAKey", "\x1bO", kMore, KeyKind::Incomplete, "", 0},
    {"AltO", "\x1bO", kFinal, KeyKind::Key, scan(24), 2},
    {"AltEscBracket", "\x1b\x1b[", kFinal, KeyKind::Key, scan(26), 3},
};
// Alt codes belong to the key, not the character: x and X both give 45, and ! gives 120 like 1.
// Two Escs are settled by what follows: with x they are Alt+Esc, length 2, and x stays in the
// input; with [A all four bytes are Alt+Up. A bad byte after Esc is refused together with the Esc,
// length 2, so that no stray Esc key is left over.
INSTANTIATE_TEST_SUITE_P(AltAndEsc, KeyDecodeBytes, ::testing::ValuesIn(kAltAndEsc),
                         [](const auto& param) { return std::string(param.param.name); });

// Sequences that name no key the system knows are still one key, never text.
const ByteCase kOtherSequences[] = {
    {"CutMayStillEnd", "\x1b[1;5", kMore, KeyKind::Incomplete, "", 0},
    {"CutIsOneKey", "\x1b[1;5", kFinal, KeyKind::Key, kNoCode, 5},
    {"CutLinuxForm", "\x1b[[", kFinal, KeyKind::Key, kNoCode, 3},
    key("EndedByAControlByte", "\x1b[1;5\r", kNoCode, 5),
    key("ControlByteAfterEscBracket", "\x1b[\r", scan(26), 2),
    key("PrivateMarker", "\x1b[?1;2c", kNoCode, 7),
    key("PasteStart", "\x1b[200~", kNoCode, 6),
    key("FocusIn", "\x1b[I", kNoCode, 3),
    key("ModifyOtherKeys", "\x1b[27;5;13~", kNoCode, 10),
    key("Intermediate", "\x1b[2 q", kNoCode, 5),
    key("UnknownTildeNumber", "\x1b[99~", kNoCode, 5),
    key("UnknownFinal", "\x1b[5z", kNoCode, 4),
    key("UnknownSs3Final", "\x1bOz", kNoCode, 3),
    key("CsiU", "\x1b[97;5u", kNoCode, 7),
    key("OverlongIsCut", "\x1b[" + std::string(100, '1') + "~", kNoCode, 64),
};
// Unknown sequences report their full length, otherwise their parameters would come out as typed
// characters. A control byte ends a sequence without being part of it: Esc [ 1 ; 5 CR takes 5
// bytes and leaves the CR to be read as Enter. The overlong case has 103 bytes (2+100+1) and is
// cut at 64, which leaves 39 for later calls.
INSTANTIATE_TEST_SUITE_P(OtherSequences, KeyDecodeBytes, ::testing::ValuesIn(kOtherSequences),
                         [](const auto& param) { return std::string(param.param.name); });

// What the terminal's description names comes first: VT52's Esc A is Up, not Alt+A, and the
// FreeBSD console's Esc [ M is F1.
TEST_F(Utf8Locale, KnownSequencesComeBeforeTheGeneralForms) {
  // The literals are split after \x1b because A is a hexadecimal digit and would be read as part
  // of the escape.
  const KnownSequences known = {{"\x1b" "A", scan(72)}, {"\x1b[M", scan(59)}, {"\x1bOA", scan(72)}};
  EXPECT_EQ(decodeKey("\x1b" "A", known, kMore).text, scan(72));
  EXPECT_EQ(decodeKey("\x1b" "A", {}, kMore).text, scan(30));
  EXPECT_EQ(decodeKey("\x1b[M", known, kMore).text, scan(59));
  // The known two-byte Esc A does not combine with a leading Esc: the result is Alt+Esc (1), not
  // Alt+Up (152). The known Esc O A on the next line does combine.
  EXPECT_EQ(decodeKey("\x1b\x1b" "A", known, kMore).text, scan(1));
  EXPECT_EQ(decodeKey("\x1b\x1bOA", known, kMore).text, scan(152));
  // Esc O is the start of a known sequence, so it has to wait; once nothing more can come it falls
  // back to Alt+O (24).
  EXPECT_EQ(decodeKey("\x1bO", known, kMore).kind, KeyKind::Incomplete);
  EXPECT_EQ(decodeKey("\x1bO", known, kFinal).text, scan(24));
}

// One decoded step without its length. The defaulted comparison lets EXPECT_EQ compare whole
// vectors, so a key that is lost, added or out of order fails the test.
struct Taken {
  KeyKind kind;
  std::string text;
  bool operator==(const Taken&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Taken& t) {
  // The bytes are printed as unsigned numbers, so Ctrl+Left shows as "key 0 115" and 0x82 as 130
  // rather than as an unprintable character.
  os << (t.kind == KeyKind::Refused ? "refused" : t.kind == KeyKind::Nothing ? "nothing" : "key");
  for (char c : t.text) os << ' ' << static_cast<int>(static_cast<unsigned char>(c));
  return os;
}

// Everything the terminal sent at once, as the keys it makes, in order.
std::vector<Taken> decodeAll(std::string_view input) {
  std::vector<Taken> out;
  while (!input.empty()) {
    // kFinal makes the decoder settle whatever is left, such as an Esc at the very end.
    DecodedKey d = decodeKey(input, {}, kFinal);
    // A length of 0 would remove nothing and loop forever; stopping here gives a list that is too
    // short, which the comparison reports.
    if (d.length == 0) break;
    out.push_back({d.kind, d.text});
    input.remove_prefix(d.length);
  }
  return out;
}

// Fits only characters whose key text is the byte itself, such as printable ASCII and CR. A line
// feed would not match, since it decodes to 13.
std::vector<Taken> typed(std::string_view text) {
  std::vector<Taken> out;
  for (char c : text) out.push_back({KeyKind::Key, std::string(1, c)});
  return out;
}

Taken bad() { return {KeyKind::Refused, ""}; }

// The left operand is taken by value, so a chain of + builds the expected list without changing
// its named operands.
std::vector<Taken> operator+(std::vector<Taken> a, const std::vector<Taken>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(Utf8Locale, APastedLineWithLatinOneBytesKeepsEveryCharacterAfterThem) {
  const std::vector<Taken> expected = typed("Orl") + std::vector{bad()} + typed("ans|Gie") +
                                      std::vector{bad()} + typed("en|K") + std::vector{bad()} +
                                      typed("ln|");
  // E9 announces a three-byte character in UTF-8, so a decoder that skipped the announced length
  // would swallow the "an" after it. The expected list has one refusal per bad byte and every
  // letter after it.
  EXPECT_EQ(decodeAll("Orl\xE9" "ans|Gie\xDF" "en|K\xF6" "ln|"), expected);
}

TEST_F(Utf8Locale, KeysAndTextSentTogetherComeApartWhole) {
  // Ten keys from 19 bytes: the sequences take 6, 2, 2 and 3 bytes and the other six keys one
  // each. The r directly after the D shows that Ctrl+Left ends at its final byte, and the x
  // directly before C3 shows that Alt takes a single character.
  const std::vector<Taken> expected = typed("Pa") + std::vector<Taken>{{KeyKind::Key, scan(115)}} +
                                      typed("r") +
                                      std::vector<Taken>{{KeyKind::Key, scan(45)},
                                                         {KeyKind::Key, byte(0x82)},
                                                         {KeyKind::Key, scan(72)}} +
                                      typed("is\r");
  EXPECT_EQ(decodeAll("Pa\x1b[1;5Dr\x1bx\xC3\xA9\x1bOAis\r"), expected);
}

// Kinds that are not keys must have no text. kNoCode passes as a two-byte key, while a single NUL
// byte fails because it could be confused with the start of the two-byte form.
bool hasValidForm(const DecodedKey& d) {
  if (d.kind != KeyKind::Key) return d.text.empty();
  if (d.text.size() == 2) return d.text[0] == '\0';
  return d.text.size() == 1 && d.text[0] != '\0';
}

// Every input of up to three bytes drawn from the bytes that matter: the answer has one of the
// two key forms, takes at least one byte and no more than there are, is never Incomplete once no
// more may come, and is Esc only for a lone Esc.
TEST_F(Utf8Locale, EveryShortInputHasAnAnswerOfAValidForm) {
  // The count 25 must match the bytes in the literal: a smaller one drops bytes and a larger one
  // reads past its end. NUL is added separately, which makes 26 bytes and 26 + 676 + 17576 = 18278
  // inputs, each decoded twice.
  const std::string alphabet = std::string("\x1b[O;15~ADPaxZ$^@\r\x7f\xC3\xA9\xE2\x82\xE9\x80\xFF", 25) +
                               std::string(1, '\0');
  std::vector<std::string> inputs;
  for (char a : alphabet) {
    inputs.emplace_back(1, a);
    for (char b : alphabet) {
      // Braces make a string of these two chars; with parentheses the first would be taken as a
      // repeat count, as is intended in the one-byte case above.
      inputs.push_back(std::string{a, b});
      for (char c : alphabet) inputs.push_back(std::string{a, b, c});
    }
  }
  for (const std::string& input : inputs) {
    for (bool more : {kMore, kFinal}) {
      const DecodedKey d = decodeKey(input, {}, more);
      // ASSERT rather than EXPECT ends the test at the first bad input instead of reporting
      // thousands, and PrintToString keeps control bytes readable in the message.
      ASSERT_TRUE(hasValidForm(d)) << ::testing::PrintToString(input);
      if (d.kind == KeyKind::Incomplete) {
        ASSERT_TRUE(more) << ::testing::PrintToString(input);
        // The length checks below don't apply to Incomplete, which takes no bytes.
        continue;
      }
      ASSERT_GE(d.length, 1u) << ::testing::PrintToString(input);
      ASSERT_LE(d.length, input.size()) << ::testing::PrintToString(input);
      // Esc with anything after it must be Alt with a key, a sequence, a refusal or a wait.
      // Alt+Esc does not trip this check, since its text is the two-byte scan(1).
      if (d.text == byte(27)) {
        ASSERT_EQ(input, byte(27)) << "an Esc with something after it";
      }
    }
  }
}

}  // namespace
}  // namespace toposhift::console
