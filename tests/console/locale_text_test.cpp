// Text in the locale's encoding: shown back safely, and turned into the code page the names are
// stored in, as the program turns typed characters into bytes.

#include "console/locale_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <vector>

namespace toposhift::console {
namespace {

// Runs the test body in a locale and puts the old one back.
class InLocale {
 public:
  explicit InLocale(const char* name) {
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    saved_ = old != nullptr ? old : "C";
    ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ~InLocale() { std::setlocale(LC_CTYPE, saved_.c_str()); }
  InLocale(const InLocale&) = delete;
  InLocale& operator=(const InLocale&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

struct ShownCase {
  std::string in;
  std::string utf8;   // shown in a UTF-8 locale
  std::string ascii;  // shown in the C locale
};

TEST(LocaleText, ShowsPrintableTextAsGivenAndEscapesTheRest) {
  const std::vector<ShownCase> table = {
      {"/home/ann/paf", "/home/ann/paf", "/home/ann/paf"},
      {"C:\\PAF\\DATA", "C:\\PAF\\DATA", "C:\\PAF\\DATA"},
      {"Z\xC3\xBCrich", "Z\xC3\xBCrich", "Z\\xC3\\xBCrich"},
      {"a\x1b[2Jb", "a\\x1B[2Jb", "a\\x1B[2Jb"},
      {"tab\there", "tab\\x09here", "tab\\x09here"},
      {"\x7f", "\\x7F", "\\x7F"},
      {"Z\xFCrich", "Z\\xFCrich", "Z\\xFCrich"},  // Latin-1 bytes are no UTF-8
      {"\xC2\x9B"
       "31m",
       "\\xC2\\x9B31m", "\\xC2\\x9B31m"},        // the C1 control CSI
      {"\xE2\x82", "\\xE2\\x82", "\\xE2\\x82"},  // cut short
  };
  {
    InLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    for (const ShownCase& c : table) EXPECT_EQ(shownLocaleText(c.in), c.utf8) << c.in;
  }
  InLocale ascii("C");
  for (const ShownCase& c : table) EXPECT_EQ(shownLocaleText(c.in), c.ascii) << c.in;
}

TEST(LocaleText, StoresEachCharacterAsTheCodePageByteThatShowsIt) {
  InLocale utf8("C.UTF-8");
  ASSERT_TRUE(utf8.ok());
  struct Case {
    std::string in;
    std::optional<std::string> bytes;
    std::string character;  // the refused character, shown
    bool invalid = false;
  };
  const std::vector<Case> table = {
      {"Paris", "Paris", ""},
      {"Z\xC3\xBCrich", "Z\x81rich", ""},
      {"M\xC3\xA4lar\xC3\xB6", "M\x84lar\x94", ""},
      {"\xE2\x98\xBA", "\x01", ""},  // the glyph of byte 1
      {"\xE2\x8C\x82", "\x7f", ""},  // the house, byte 127
      {"\xC2\xA0", "\xff", ""},      // no-break space, byte 255
      {"", "", ""},
      {"K\xE2\x82\xAC", std::nullopt, "\xE2\x82\xAC"},  // the euro sign is not in the code page
      {"a\tb", std::nullopt, "\\x09"},                  // a control character is no glyph
      {"Z\xFCrich", std::nullopt, "\\xFC", true},
  };
  for (const Case& c : table) {
    Cp437Refusal refusal;
    EXPECT_EQ(cp437FromLocale(c.in, &refusal), c.bytes) << c.in;
    if (!c.bytes) {
      EXPECT_EQ(refusal.character, c.character) << c.in;
      EXPECT_EQ(refusal.invalid, c.invalid) << c.in;
    }
  }
}

}  // namespace
}  // namespace toposhift::console
