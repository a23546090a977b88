/*
 * Checks how decodeConsoleKey turns one Windows console key event into a kind and a key text. A
 * key's text is either one code page 437 byte or a NUL followed by a scan code; the kinds Refused
 * and Nothing come with empty text. Tables of named events run through a single parameterised
 * test, grouped into characters, keys without characters, events that give no key, and characters
 * delivered as Alt goes up. A final sweep over key codes, characters and modifiers checks the form
 * of the answers instead of exact values.
 */
#include "console/virtual_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace toposhift::console {
namespace {

// Takes an int so that values above 127, such as 0x82, can be written plainly; the cast gives the
// char with the same bits.
std::string byte(int b) { return std::string(1, static_cast<char>(b)); }
// The braces build the string from two characters, so the leading NUL is kept; a string made from
// a C literal would end at it. scan(0) is thus two NUL bytes, the answer for a key that has no
// code of its own.
std::string scan(int code) { return std::string{'\0', static_cast<char>(code)}; }

// Windows virtual-key codes and modifier states, spelled out as a test of the numbers too.
constexpr std::uint16_t kBack = 0x08, kTab = 0x09, kClear = 0x0C, kReturn = 0x0D, kShiftKey = 0x10,
                        kControlKey = 0x11, kAltKey = 0x12, kCapsLock = 0x14, kEscape = 0x1B,
                        kSpace = 0x20, kPgUp = 0x21, kPgDn = 0x22, kEnd = 0x23, kHome = 0x24,
                        kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28, kInsert = 0x2D,
                        kDelete = 0x2E, kLeftWin = 0x5B, kNumpad2 = 0x62, kF1 = 0x70, kF4 = 0x73,
                        kF10 = 0x79, kF11 = 0x7A, kF12 = 0x7B, kF13 = 0x7C, kVolumeUp = 0xAF,
                        kOemPlus = 0xBB, kOemComma = 0xBC, kOemMinus = 0xBD, kOemQuote = 0xDE;
// Left and right Ctrl and Alt have separate bits. kEnhanced marks keys such as the separate cursor
// block, as opposed to the same keys on the keypad.
constexpr std::uint32_t kShift = 0x10, kCtrl = 0x08, kRightCtrl = 0x04, kAlt = 0x02,
                        kRightAlt = 0x01, kEnhanced = 0x100;
constexpr std::uint32_t kAltGr = kRightAlt | kCtrl;  // as Windows reports AltGr

struct VirtualKeyCase {
  const char* name;
  ConsoleKeyEvent event;
  KeyKind kind;
  std::string text;
};

// GoogleTest finds this by the type's namespace and prints the name in failure messages; without
// it the case would be dumped as raw bytes.
void PrintTo(const VirtualKeyCase& c, std::ostream* os) { *os << c.name; }

// A character of 0 means that the console supplied none, which is usual for cursor and function
// keys.
ConsoleKeyEvent down(std::uint16_t vk, char16_t c = 0, std::uint32_t modifiers = 0) {
  return {true, vk, c, modifiers};
}
ConsoleKeyEvent up(std::uint16_t vk, char16_t c = 0, std::uint32_t modifiers = 0) {
  return {false, vk, c, modifiers};
}

class VirtualKeysTest : public ::testing::TestWithParam<VirtualKeyCase> {};

// Kind and text are checked separately, because Refused and Nothing both have empty text and
// differ only in kind.
TEST_P(VirtualKeysTest, GivesTheKeyText) {
  const VirtualKeyCase& c = GetParam();
  const DecodedKey decoded = decodeConsoleKey(c.event);
  EXPECT_EQ(decoded.kind, c.kind);
  EXPECT_EQ(decoded.text, c.text);
}

// Some characters are normalised: Ctrl+Enter arrives as a line feed and still gives 13, and
// Ctrl+Backspace arrives as 127 and gives 8. Pasted characters have key code 0, so the character
// alone decides. U+263A is refused because its code page byte, 1, is a control code. An emoji
// comes as two halves: the first is refused and the second ignored, which makes one refusal and
// not two.
const VirtualKeyCase kCharacterKeys[] = {
    {"Letter", down('A', u'a'), KeyKind::Key, "a"},
    {"ShiftLetter", down('A', u'A', kShift), KeyKind::Key, "A"},
    {"Digit", down('3', u'3'), KeyKind::Key, "3"},
    {"Blank", down(kSpace, u' '), KeyKind::Key, " "},
    {"Enter", down(kReturn, u'\r'), KeyKind::Key, byte(13)},
    {"KeypadEnter", down(kReturn, u'\r', kEnhanced), KeyKind::Key, byte(13)},
    {"CtrlEnterGivesLineFeed", down(kReturn, u'\n', kCtrl), KeyKind::Key, byte(13)},
    {"Backspace", down(kBack, 8), KeyKind::Key, byte(8)},
    {"CtrlBackspaceGivesDelete", down(kBack, 127, kCtrl), KeyKind::Key, byte(8)},
    {"Esc", down(kEscape, 27), KeyKind::Key, byte(27)},
    {"Tab", down(kTab, u'\t'), KeyKind::Key, byte(9)},
    {"CtrlA", down('A', 1, kCtrl), KeyKind::Key, byte(1)},
    {"RightCtrlZ", down('Z', 26, kRightCtrl), KeyKind::Key, byte(26)},
    {"CtrlShiftA", down('A', 1, kCtrl | kShift), KeyKind::Key, byte(1)},
    {"AccentedLetter", down(kOemQuote, u'\u00E9'), KeyKind::Key, byte(0x82)},
    {"UmlautFromAPaste", down(0, u'\u00FC'), KeyKind::Key, byte(0x81)},
    {"BoxDrawing", down(0, u'\u2550'), KeyKind::Key, byte(0xCD)},
    {"House", down(0, u'\u2302'), KeyKind::Key, byte(0x7F)},
    {"NoBreakSpace", down(0, u'\u00A0'), KeyKind::Key, byte(0xFF)},
    {"AltGrGivesItsCharacter", down('Q', u'@', kAltGr), KeyKind::Key, "@"},
    {"AltGrEuroIsRefused", down('E', u'\u20AC', kAltGr), KeyKind::Refused, ""},
    {"AltEuroIsRefused", down('E', u'\u20AC', kAlt), KeyKind::Refused, ""},
    {"EuroIsRefused", down(0, u'\u20AC'), KeyKind::Refused, ""},
    {"SymbolOfAControlByteIsRefused", down(0, u'\u263A'), KeyKind::Refused, ""},
    {"SectionSignIsRefused", down(0, u'\u00A7'), KeyKind::Refused, ""},
    {"FirstHalfOfAnEmojiIsRefused", down(0, u'\xD83D'), KeyKind::Refused, ""},
    {"SecondHalfGivesNothing", down(0, u'\xDE00'), KeyKind::Nothing, ""},
};
// The names become part of the test names, so within a table they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Characters, VirtualKeysTest, ::testing::ValuesIn(kCharacterKeys),
                         [](const auto& param) { return std::string(param.param.name); });

// Shift changes nothing on cursor keys, and Alt wins when Ctrl is held too, so Ctrl+Alt+Left gives
// 155 and not 115. Codes follow runs: Alt+1 is 120, so Alt+7 is 126 and Alt+0 is 129. F1 to F10
// run from 59 to 68, but F11 and F12 stand apart at 133 and 134. With Alt, the character decides
// first and the key's place only when there is none; a key that fits neither way gives scan(0) and
// not silence.
const VirtualKeyCase kKeysWithoutCharacters[] = {
    {"Up", down(kUp, 0, kEnhanced), KeyKind::Key, scan(72)},
    {"Down", down(kDown, 0, kEnhanced), KeyKind::Key, scan(80)},
    {"Left", down(kLeft, 0, kEnhanced), KeyKind::Key, scan(75)},
    {"Right", down(kRight, 0, kEnhanced), KeyKind::Key, scan(77)},
    {"Home", down(kHome, 0, kEnhanced), KeyKind::Key, scan(71)},
    {"End", down(kEnd, 0, kEnhanced), KeyKind::Key, scan(79)},
    {"PgUp", down(kPgUp, 0, kEnhanced), KeyKind::Key, scan(73)},
    {"PgDn", down(kPgDn, 0, kEnhanced), KeyKind::Key, scan(81)},
    {"Ins", down(kInsert, 0, kEnhanced), KeyKind::Key, scan(82)},
    {"Del", down(kDelete, 0, kEnhanced), KeyKind::Key, scan(83)},
    {"KeypadLeftWithoutNumLock", down(kLeft), KeyKind::Key, scan(75)},
    {"F1", down(kF1), KeyKind::Key, scan(59)},
    {"F10", down(kF10), KeyKind::Key, scan(68)},
    {"F11", down(kF11), KeyKind::Key, scan(133)},
    {"F12", down(kF12), KeyKind::Key, scan(134)},
    {"ShiftLeftIsLeft", down(kLeft, 0, kShift | kEnhanced), KeyKind::Key, scan(75)},
    {"CtrlLeft", down(kLeft, 0, kCtrl | kEnhanced), KeyKind::Key, scan(115)},
    {"CtrlRight", down(kRight, 0, kCtrl | kEnhanced), KeyKind::Key, scan(116)},
    {"CtrlHome", down(kHome, 0, kCtrl | kEnhanced), KeyKind::Key, scan(119)},
    {"CtrlPgUp", down(kPgUp, 0, kCtrl | kEnhanced), KeyKind::Key, scan(132)},
    {"CtrlUp", down(kUp, 0, kCtrl | kEnhanced), KeyKind::Key, scan(141)},
    {"CtrlDel", down(kDelete, 0, kCtrl | kEnhanced), KeyKind::Key, scan(147)},
    {"AltLeft", down(kLeft, 0, kAlt | kEnhanced), KeyKind::Key, scan(155)},
    {"CtrlAltLeftCountsAsAlt", down(kLeft, 0, kCtrl | kAlt | kEnhanced), KeyKind::Key, scan(155)},
    {"AltDel", down(kDelete, 0, kAlt | kEnhanced), KeyKind::Key, scan(163)},
    {"ShiftF1", down(kF1, 0, kShift), KeyKind::Key, scan(84)},
    {"CtrlF1", down(kF1, 0, kCtrl), KeyKind::Key, scan(94)},
    {"AltF4", down(kF4, 0, kAlt), KeyKind::Key, scan(107)},
    {"ShiftF12", down(kF12, 0, kShift), KeyKind::Key, scan(136)},
    {"CtrlF11", down(kF11, 0, kCtrl), KeyKind::Key, scan(137)},
    {"AltF12", down(kF12, 0, kAlt), KeyKind::Key, scan(140)},
    {"ShiftTab", down(kTab, u'\t', kShift), KeyKind::Key, scan(15)},
    {"CtrlTab", down(kTab, 0, kCtrl), KeyKind::Key, scan(148)},
    {"AltX", down('X', u'x', kAlt), KeyKind::Key, scan(45)},
    {"AltShiftQ", down('Q', u'Q', kAlt | kShift), KeyKind::Key, scan(16)},
    {"AltM", down('M', u'm', kRightAlt), KeyKind::Key, scan(50)},
    {"Alt1", down('1', u'1', kAlt), KeyKind::Key, scan(120)},
    {"Alt0", down('0', u'0', kAlt), KeyKind::Key, scan(129)},
    {"AltMinus", down(kOemMinus, u'-', kAlt), KeyKind::Key, scan(130)},
    {"AltEquals", down(kOemPlus, u'=', kAlt), KeyKind::Key, scan(131)},
    {"AltEnter", down(kReturn, u'\r', kAlt), KeyKind::Key, scan(28)},
    {"AltBackspace", down(kBack, 8, kAlt), KeyKind::Key, scan(14)},
    {"AltComma", down(kOemComma, u',', kAlt), KeyKind::Key, scan(51)},
    {"AltSpace", down(kSpace, u' ', kAlt), KeyKind::Key, scan(57)},
    {"AltEsc", down(kEscape, 27, kAlt), KeyKind::Key, scan(1)},
    {"AltTab", down(kTab, u'\t', kAlt), KeyKind::Key, scan(165)},
    {"CtrlShiftTab", down(kTab, u'\t', kCtrl | kShift), KeyKind::Key, scan(148)},
    {"AltShiftTab", down(kTab, u'\t', kAlt | kShift), KeyKind::Key, scan(165)},
    // Without a character from the console, Alt follows the key as on a US keyboard.
    {"AltLetterWithoutItsCharacter", down('X', 0, kAlt), KeyKind::Key, scan(45)},
    {"AltDigitWithoutItsCharacter", down('7', 0, kAlt), KeyKind::Key, scan(126)},
    {"AltQuoteKeyWithoutItsCharacter", down(kOemQuote, 0, kAlt), KeyKind::Key, scan(40)},
    {"AltBracketKeyWithoutItsCharacter", down(0xDB, 0, kAlt), KeyKind::Key, scan(26)},
    {"AltExclamationIsAltOne", down('1', u'!', kAlt | kShift), KeyKind::Key, scan(120)},
    {"AltAccentedLetterHasNoCode", down(kOemQuote, u'\u00E9', kAlt), KeyKind::Key, scan(0)},
    {"AltWithAKeyOfNoUsCharacter", down(0xE2 /* the ISO key */, 0, kAlt), KeyKind::Key, scan(0)},
    {"CtrlAltLetterIsAltLetter", down('A', 1, kCtrl | kAlt), KeyKind::Key, scan(30)},
    {"KeypadFiveWithoutNumLock", down(kClear), KeyKind::Key, scan(76)},
    {"CtrlKeypadFive", down(kClear, 0, kCtrl), KeyKind::Key, scan(143)},
    {"CtrlDigitHasNoCharacter", down('1', 0, kCtrl), KeyKind::Key, scan(0)},
    {"CtrlF13", down(kF13, 0, kCtrl), KeyKind::Key, scan(0)},
};
INSTANTIATE_TEST_SUITE_P(KeysWithoutCharacters, VirtualKeysTest,
                         ::testing::ValuesIn(kKeysWithoutCharacters),
                         [](const auto& param) { return std::string(param.param.name); });

// The keypad keys held with Alt stay silent because they are building a character number. Only the
// missing kEnhanced bit tells them from the cursor block: Alt with the keypad's Down gives
// nothing, whereas Alt with the enhanced Left gives 155. Modifiers matter for other keys too: F13
// alone gives nothing, but Ctrl+F13 gives scan(0), and the dead key that waits here has a code
// when Alt is held.
const VirtualKeyCase kNoKeys[] = {
    {"ShiftAlone", down(kShiftKey, 0, kShift), KeyKind::Nothing, ""},
    {"CtrlAlone", down(kControlKey, 0, kCtrl), KeyKind::Nothing, ""},
    {"AltAlone", down(kAltKey, 0, kAlt), KeyKind::Nothing, ""},
    {"CapsLock", down(kCapsLock), KeyKind::Nothing, ""},
    {"WindowsKey", down(kLeftWin), KeyKind::Nothing, ""},
    {"DeadKeyWaitsForItsLetter", down(kOemQuote), KeyKind::Nothing, ""},
    {"F13Alone", down(kF13), KeyKind::Nothing, ""},
    {"MediaKey", down(kVolumeUp), KeyKind::Nothing, ""},
    {"LetterGoingUp", up('A', u'a'), KeyKind::Nothing, ""},
    {"LeftGoingUp", up(kLeft, 0, kEnhanced), KeyKind::Nothing, ""},
    {"AltGoingUpAlone", up(kAltKey), KeyKind::Nothing, ""},
    {"AltNumberDigit", down(kNumpad2, 0, kAlt), KeyKind::Nothing, ""},
    {"AltNumberDigitWithoutNumLock", down(kDown, 0, kAlt), KeyKind::Nothing, ""},
    {"AltNumberFiveWithoutNumLock", down(kClear, 0, kAlt), KeyKind::Nothing, ""},
    // What a terminal sends as NUL, which is no key there either.
    {"CtrlTwo", down('2', 0, kCtrl), KeyKind::Nothing, ""},
    {"CtrlShiftTwoIsCtrlAt", down('2', 0, kCtrl | kShift), KeyKind::Nothing, ""},
    {"CtrlSpace", down(kSpace, u' ', kCtrl), KeyKind::Nothing, ""},
};
INSTANTIATE_TEST_SUITE_P(NoKeys, VirtualKeysTest, ::testing::ValuesIn(kNoKeys),
                         [](const auto& param) { return std::string(param.param.name); });

// The character of an Alt+number entry, and of text pasted as one, comes as Alt goes up.
const VirtualKeyCase kAltNumberEntry[] = {
    {"AltUpGivesTheCharacter", up(kAltKey, u'\u00FC'), KeyKind::Key, byte(0x81)},
    {"AltUpWithAControlCharacter", up(kAltKey, 13), KeyKind::Key, byte(13)},
    {"AltUpWithACharacterTheCodePageLacks", up(kAltKey, u'\u20AC'), KeyKind::Refused, ""},
};
// These are the exceptions to the rule that a key going up gives nothing: the Alt key's release
// counts when it carries a character. The same release with character 0 is in the table above and
// stays silent.
INSTANTIATE_TEST_SUITE_P(AltNumberEntry, VirtualKeysTest, ::testing::ValuesIn(kAltNumberEntry),
                         [](const auto& param) { return std::string(param.param.name); });

// Whatever the event, the answer has one of the two key forms, and a key without a character is
// never one of the editing keys of line input when Ctrl or Alt is held.
TEST(VirtualKeysForms, EveryAnswerHasAValidForm) {
  // Seven modifier sets, eight characters, 256 key codes and two directions make 28672 events,
  // many of which no keyboard would send.
  const std::uint32_t modifierSets[] = {0, kShift, kCtrl, kAlt, kAltGr, kCtrl | kShift, kEnhanced};
  // One of each sort: no character, a letter, Enter, Esc, Delete, a letter the code page has, one
  // it lacks, and the first half of a surrogate pair on its own.
  const char16_t characters[] = {0, u'a', u'\r', 27, 127, u'\u00E9', u'\u20AC', u'\xD800'};
  for (std::uint32_t modifiers : modifierSets) {
    for (char16_t c : characters) {
      // The counter needs more than eight bits: a byte would wrap from 255 to 0 and never reach
      // 0x100.
      for (std::uint16_t vk = 0; vk < 0x100; ++vk) {
        for (bool keyDown : {true, false}) {
          const DecodedKey d = decodeConsoleKey({keyDown, vk, c, modifiers});
          // Built for each event so that a failure names the exact combination; the numbers are
          // decimal.
          const std::string where = std::to_string(vk) + " " + std::to_string(c) + " " +
                                    std::to_string(modifiers) + (keyDown ? " down" : " up");
          ASSERT_NE(d.kind, KeyKind::Incomplete) << where;  // an event is a whole key
          if (d.kind != KeyKind::Key) {
            // A caller may thus take any text that is not empty as a key, without looking at the
            // kind.
            EXPECT_TRUE(d.text.empty()) << where;
            continue;
          }
          if (d.text.size() == 2) {
            EXPECT_EQ(d.text[0], '\0') << where;
            // AltGr counts as held as well, since its set includes the left Ctrl bit.
            const bool held = (modifiers & (kCtrl | kAlt)) != 0;
            const auto code = static_cast<std::uint8_t>(d.text[1]);
            if (held) {
              // These are Home, Left, Right, End and Del. They are proper answers without Ctrl or
              // Alt, so the check applies only when one is held: Ctrl+Left must be 115, because 75
              // would move the cursor in line input.
              for (int editing : {71, 75, 77, 79, 83}) EXPECT_NE(code, editing) << where;
            }
          } else {
            ASSERT_EQ(d.text.size(), 1u) << where;
            // A lone NUL would look like the start of the two-byte form with its scan code
            // missing.
            EXPECT_NE(d.text[0], '\0') << where;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace toposhift::console
