// The text forms of the companion's reports: what a name read from a file becomes on a terminal,
// in a CSV field and on a web page.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companion/report_text.h"

namespace toposhift::companion {
namespace {

struct TextCase {
  std::string in;
  std::string out;
};

TEST(ReportText, ShowsCp437AsUtf8AndEscapesControlBytes) {
  const std::vector<TextCase> table = {
      {"Paris", "Paris"},
      {"Z\x81rich", "Z\xC3\xBCrich"},            // 0x81 is u with diaeresis
      {"M\xA5nchen", "M\xC3\x91nchen"},           // 0xA5 is N with tilde
      {"a\x1b[2Jb", "a\\x1B[2Jb"},                // an escape sequence stays inert
      {std::string("x\0y", 3), "x\\x00y"},
      {"\x7f\x0d\x0a", "\\x7F\\x0D\\x0A"},
      {"\xDB", "\xE2\x96\x88"},                   // full block
  };
  for (const TextCase& c : table) EXPECT_EQ(shownText(c.in), c.out) << c.in;
}

TEST(ReportText, QuotesCsvFieldsOnlyWhenTheyNeedIt) {
  const std::vector<TextCase> table = {
      {"Paris", "Paris"},   {"", ""},
      {"a,b", "\"a,b\""},   {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"a\nb", "\"a\nb\""}, {"a\rb", "\"a\rb\""},
  };
  for (const TextCase& c : table) EXPECT_EQ(csvField(c.in), c.out) << c.in;
}

// A field a spreadsheet would run as a formula gets an apostrophe before it; so does one that
// begins with an apostrophe, so that taking one off again always gives the text back.
TEST(ReportText, GuardsCsvFieldsThatASpreadsheetWouldRun) {
  const std::vector<TextCase> table = {
      {"=HYPERLINK(1)", "'=HYPERLINK(1)"},
      {"+1", "'+1"},
      {"-2", "'-2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tTab", "'\tTab"},
      {"\rReturn", "\"'\rReturn\""},
      {"=a,b", "\"'=a,b\""},
      {"'s-Hertogenbosch", "''s-Hertogenbosch"},
      {"'", "''"},
      {"a=b", "a=b"},
      {" =x", " =x"},
      {"(missing name 7)", "(missing name 7)"},
  };
  for (const TextCase& c : table) {
    EXPECT_EQ(csvField(c.in), c.out) << c.in;
    std::string unquoted = c.out;
    if (unquoted.size() >= 2 && unquoted.front() == '"') {
      unquoted = unquoted.substr(1, unquoted.size() - 2);
    }
    EXPECT_EQ(csvFieldText(unquoted), c.in) << c.in;
  }
  for (const std::string text : {"Paris", "=x", "'x", "''", "'"}) {
    EXPECT_EQ(needsFormulaGuard(text), text.front() == '=' || text.front() == '\'') << text;
  }
  EXPECT_FALSE(needsFormulaGuard(""));
}

TEST(ReportText, EscapesHtmlMarkup) {
  EXPECT_EQ(htmlEscaped("<b>\"O'Neil\" & Co</b>"),
            "&lt;b&gt;&quot;O&#39;Neil&quot; &amp; Co&lt;/b&gt;");
  EXPECT_EQ(htmlEscaped("Z\xC3\xBCrich"), "Z\xC3\xBCrich");
}

}  // namespace
}  // namespace toposhift::companion
