// On Windows the companion's text is UTF-8 whatever the C library's locale: its arguments are made
// UTF-8 from the UTF-16 command line, as the file-system seam's paths are. Shown back and stored
// as on Linux in a UTF-8 locale, in the C locale and in the user's own (an ANSI code page).

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <vector>

#include "console/locale_text.h"

namespace toposhift::console {
namespace {

class EveryLocale : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    saved_ = current != nullptr ? current : "C";
    ASSERT_NE(std::setlocale(LC_CTYPE, GetParam()), nullptr) << GetParam();
  }
  void TearDown() override { std::setlocale(LC_CTYPE, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST_P(EveryLocale, ShowsUtf8AsGivenAndEscapesTheRest) {
  struct Case {
    std::string in;
    std::string shown;
  };
  const std::vector<Case> table = {
      {"D:\\Familie\\M\xC3\xBCller", "D:\\Familie\\M\xC3\xBCller"},
      {"\xE2\x95\x90 \xCE\xBB \xF0\x9F\x98\x80", "\xE2\x95\x90 \xCE\xBB \xF0\x9F\x98\x80"},
      {"a\x1b[2Jb", "a\\x1B[2Jb"},
      {"tab\there", "tab\\x09here"},
      {"Z\xFCrich", "Z\\xFCrich"},           // a byte of an ANSI code page is no UTF-8
      {"\xC2\x9B" "31m", "\\xC2\\x9B31m"},   // the C1 control CSI
      {"\xE2\x82", "\\xE2\\x82"},            // cut short
      {"\xC0\xAF", "\\xC0\\xAF"},            // an overlong slash
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},   // half a UTF-16 pair, spelled in UTF-8
  };
  for (const Case& c : table) EXPECT_EQ(shownLocaleText(c.in), c.shown) << c.in;
}

TEST_P(EveryLocale, StoresEachUtf8CharacterAsItsCodePageByte) {
  EXPECT_EQ(cp437FromLocale("Z\xC3\xBCrich"), "Z\x81rich");
  EXPECT_EQ(cp437FromLocale("Kanton Z\xC3\xBCrich"), "Kanton Z\x81rich");
  EXPECT_EQ(cp437FromLocale("\xE2\x95\x90"), "\xCD");
  Cp437Refusal refusal;
  EXPECT_EQ(cp437FromLocale("K\xE2\x82\xAC", &refusal), std::nullopt);
  EXPECT_EQ(refusal.character, "\xE2\x82\xAC");
  EXPECT_FALSE(refusal.invalid);
  EXPECT_EQ(cp437FromLocale("Z\xFCrich", &refusal), std::nullopt);
  EXPECT_TRUE(refusal.invalid);
}

INSTANTIATE_TEST_SUITE_P(Locales, EveryLocale, ::testing::Values("C", ""),
                         [](const auto& param) {
                           return std::string(*param.param == '\0' ? "Users" : "C");
                         });

}  // namespace
}  // namespace toposhift::console
