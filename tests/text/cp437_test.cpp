/*
 * Checks the code page 437 table in both directions, byte to glyph and typed character back to
 * byte, together with the UTF-8 encoder. The chart test builds its text with that encoder, so a
 * wrong encoding fails there as well as in the encoder's own cases. The tests share only the
 * constant chart, and the one that changes the process locale puts it back at its end.
 */
#include "text/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <set>
#include <string>

namespace toposhift::text {
namespace {

// The code page as it is printed in the old manuals, sixteen bytes a line (byte 0 a blank,
// byte 255 the no-break space).
const char* const kChart[16] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", "►◄↕‼¶§▬↨↑↓→←∟↔▲▼", " !\"#$%&'()*+,-./", "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno", "pqrstuvwxyz{|}~⌂",
    "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ", "áíóúñÑªº¿⌐¬½¼¡«»", "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀", "αßΓπΣσµτΦΘΩδ∞φε∩", "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",
};

// The sixteen bytes of a line of the chart as the characters they show, in UTF-8.
std::string shownLine(int line) {
  std::string shown;
  for (int i = 0; i < 16; ++i) {
    appendUtf8(shown, cp437Glyph(static_cast<std::uint8_t>(line * 16 + i)));
  }
  return shown;
}

TEST(Cp437Test, EveryByteShowsAsInTheChart) {
  for (int line = 0; line < 16; ++line) {
    EXPECT_EQ(shownLine(line), kChart[line]) << "bytes 0x" << std::hex << line * 16;
  }
}

TEST(Cp437Test, NoByteShowsAsAControlCode) {
  for (int b = 0; b < 256; ++b) {
    char32_t glyph = cp437Glyph(static_cast<std::uint8_t>(b));
    EXPECT_GE(glyph, U' ') << "byte " << b;
    // Byte 255 passes because its no-break space, U+00A0, lies just past this range.
    EXPECT_FALSE(glyph >= 0x7F && glyph < 0xA0) << "byte " << b;
  }
}

TEST(Cp437Test, EveryGlyphTakesOneCellInAUtf8Locale) {
  // Copied into a string because the next setlocale call may overwrite the text the pointer leads
  // to.
  std::string saved = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(::wcwidth(static_cast<wchar_t>(cp437Glyph(static_cast<std::uint8_t>(b)))), 1)
        << "byte " << b;
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(Cp437Test, EveryByteButZeroIsTheByteOfItsOwnGlyph) {
  // Byte 0 shows the same blank as byte 0x20, and a blank maps back to 0x20, so zero cannot make
  // the round trip.
  for (int b = 1; b < 256; ++b) {
    std::optional<std::uint8_t> back = cp437Byte(cp437Glyph(static_cast<std::uint8_t>(b)));
    ASSERT_TRUE(back.has_value()) << "byte " << b;
    EXPECT_EQ(*back, b);
  }
}

TEST(Cp437Test, TypedCharactersGiveTheirBytes) {
  struct Case {
    char32_t typed;
    std::optional<std::uint8_t> byte;
  };
  // An empty {} means the character has no byte; U+0000 is among these although byte 0 has a
  // glyph.
  const Case cases[] = {
      {U' ', 0x20},      {U'A', 0x41},   {U'~', 0x7E},      {U'é', 0x82},    {U'Ñ', 0xA5},
      {U'ß', 0xE1},      {U'½', 0xAB},   {U'═', 0xCD},      {U'☺', 0x01},    {U'⌂', 0x7F},
      {U'\u00A0', 0xFF}, {U'€', {}},     {U'Ā', {}},        {U'\u0000', {}}, {U'\u0085', {}},
      {U'\uFFFD', {}},   {U'😀', {}},    {char32_t{0x110000}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437Byte(c.typed), c.byte) << "U+" << std::hex << static_cast<std::uint32_t>(c.typed);
  }
}

TEST(Cp437Test, Utf8OfCodePointsOfEveryLength) {
  struct Case {
    char32_t point;
    const char* utf8;
  };
  // The points sit on both sides of each change of length: 0x7FF takes two bytes, 0x800 three. A
  // surrogate (0xD800) or a value above 0x10FFFF comes out as U+FFFD, the bytes EF BF BD.
  const Case cases[] = {
      {U'A', "A"},          {0x7F, "\x7F"},         {0xE9, "\xC3\xA9"},     {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"}, {0x2302, "\xE2\x8C\x82"}, {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"}, {0x110000, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    std::string out;
    appendUtf8(out, c.point);
    EXPECT_EQ(out, c.utf8) << "U+" << std::hex << static_cast<std::uint32_t>(c.point);
  }
}

}  // namespace
}  // namespace toposhift::text
