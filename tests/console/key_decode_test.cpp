#include "console/key_decode.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <gtest/gtest.h>

#include <string>

namespace toposhift::console {
namespace {

std::string byte(int b) { return std::string(1, static_cast<char>(b)); }
std::string scan(int code) { return std::string{'\0', static_cast<char>(code)}; }

struct KeyCase {
  const char* name;
  int status;
  std::uint32_t value;
  KeyKind kind;
  std::string text;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyDecodeTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecodeTest, GivesTheKeyText) {
  const KeyCase& c = GetParam();
  DecodedKey decoded = decodeKey(c.status, c.value);
  EXPECT_EQ(decoded.kind, c.kind);
  EXPECT_EQ(decoded.text, c.text);
}

const KeyCase kCharacters[] = {
    {"Letter", OK, 'a', KeyKind::Key, "a"},
    {"CapitalLetter", OK, 'Y', KeyKind::Key, "Y"},
    {"Digit", OK, '3', KeyKind::Key, "3"},
    {"Blank", OK, ' ', KeyKind::Key, " "},
    {"Tilde", OK, '~', KeyKind::Key, "~"},
    {"EnterAsCarriageReturn", OK, '\r', KeyKind::Key, byte(13)},
    {"EnterAsLineFeed", OK, '\n', KeyKind::Key, byte(13)},
    {"Esc", OK, 27, KeyKind::Key, byte(27)},
    {"Tab", OK, '\t', KeyKind::Key, byte(9)},
    {"BackspaceAsCtrlH", OK, 8, KeyKind::Key, byte(8)},
    {"BackspaceAsDelete", OK, 127, KeyKind::Key, byte(8)},
    {"CtrlA", OK, 1, KeyKind::Key, byte(1)},
    {"CtrlZ", OK, 26, KeyKind::Key, byte(26)},
    {"CtrlBackslash", OK, 28, KeyKind::Key, byte(28)},
    {"CtrlAtHasNoText", OK, 0, KeyKind::Nothing, ""},
    {"AccentedLetter", OK, 0xE9, KeyKind::Key, byte(0x82)},
    {"GreekLetter", OK, 0x03C0, KeyKind::Key, byte(0xE3)},
    {"BoxDrawing", OK, 0x2550, KeyKind::Key, byte(0xCD)},
    {"SmilingFace", OK, 0x263A, KeyKind::Key, byte(0x01)},
    {"NoBreakSpace", OK, 0xA0, KeyKind::Key, byte(0xFF)},
    {"EuroIsRefused", OK, 0x20AC, KeyKind::Refused, ""},
    {"C1ControlIsRefused", OK, 0x85, KeyKind::Refused, ""},
    {"EmojiIsRefused", OK, 0x1F600, KeyKind::Refused, ""},
    {"NoCodePointIsRefused", OK, 0xFFFFFFFF, KeyKind::Refused, ""},
};
INSTANTIATE_TEST_SUITE_P(Characters, KeyDecodeTest, ::testing::ValuesIn(kCharacters),
                         [](const auto& param) { return std::string(param.param.name); });

const KeyCase kKeyCodes[] = {
    {"Up", KEY_CODE_YES, KEY_UP, KeyKind::Key, scan(72)},
    {"Down", KEY_CODE_YES, KEY_DOWN, KeyKind::Key, scan(80)},
    {"Left", KEY_CODE_YES, KEY_LEFT, KeyKind::Key, scan(75)},
    {"Right", KEY_CODE_YES, KEY_RIGHT, KeyKind::Key, scan(77)},
    {"Home", KEY_CODE_YES, KEY_HOME, KeyKind::Key, scan(71)},
    {"End", KEY_CODE_YES, KEY_END, KeyKind::Key, scan(79)},
    {"PgUp", KEY_CODE_YES, KEY_PPAGE, KeyKind::Key, scan(73)},
    {"PgDn", KEY_CODE_YES, KEY_NPAGE, KeyKind::Key, scan(81)},
    {"Ins", KEY_CODE_YES, KEY_IC, KeyKind::Key, scan(82)},
    {"Del", KEY_CODE_YES, KEY_DC, KeyKind::Key, scan(83)},
    {"KeypadHome", KEY_CODE_YES, KEY_A1, KeyKind::Key, scan(71)},
    {"KeypadPgUp", KEY_CODE_YES, KEY_A3, KeyKind::Key, scan(73)},
    {"KeypadEnd", KEY_CODE_YES, KEY_C1, KeyKind::Key, scan(79)},
    {"KeypadPgDn", KEY_CODE_YES, KEY_C3, KeyKind::Key, scan(81)},
    {"ShiftTab", KEY_CODE_YES, KEY_BTAB, KeyKind::Key, scan(15)},
    {"F1", KEY_CODE_YES, KEY_F(1), KeyKind::Key, scan(59)},
    {"F5", KEY_CODE_YES, KEY_F(5), KeyKind::Key, scan(63)},
    {"F10", KEY_CODE_YES, KEY_F(10), KeyKind::Key, scan(68)},
    {"F11", KEY_CODE_YES, KEY_F(11), KeyKind::Key, scan(133)},
    {"F12", KEY_CODE_YES, KEY_F(12), KeyKind::Key, scan(134)},
    {"F13HasNoText", KEY_CODE_YES, KEY_F(13), KeyKind::Nothing, ""},
    {"KeypadEnter", KEY_CODE_YES, KEY_ENTER, KeyKind::Key, byte(13)},
    {"BackspaceKey", KEY_CODE_YES, KEY_BACKSPACE, KeyKind::Key, byte(8)},
    {"Resize", KEY_CODE_YES, KEY_RESIZE, KeyKind::Resize, ""},
    {"MouseHasNoText", KEY_CODE_YES, KEY_MOUSE, KeyKind::Nothing, ""},
    {"UnknownCode", KEY_CODE_YES, 0xFFFF, KeyKind::Nothing, ""},
    {"NoKey", ERR, 0, KeyKind::Nothing, ""},
    {"OtherStatus", 12345, 'a', KeyKind::Nothing, ""},
};
INSTANTIATE_TEST_SUITE_P(KeyCodes, KeyDecodeTest, ::testing::ValuesIn(kKeyCodes),
                         [](const auto& param) { return std::string(param.param.name); });

// A key without a character never equals a key with one, and every key text has one of the
// two forms.
TEST(KeyDecodeForms, EveryAnswerHasAValidForm) {
  for (int status : {OK, KEY_CODE_YES, ERR}) {
    for (std::uint32_t value = 0; value < 0x3000; ++value) {
      DecodedKey d = decodeKey(status, value);
      if (d.kind != KeyKind::Key) {
        EXPECT_TRUE(d.text.empty());
        continue;
      }
      if (d.text.size() == 2) {
        EXPECT_EQ(d.text[0], '\0') << status << " " << value;
      } else {
        ASSERT_EQ(d.text.size(), 1u) << status << " " << value;
        EXPECT_NE(d.text[0], '\0') << status << " " << value;
      }
    }
  }
}

}  // namespace
}  // namespace toposhift::console
