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

TEST(ReportText, EscapesHtmlMarkup) {
  EXPECT_EQ(htmlEscaped("<b>\"O'Neil\" & Co</b>"),
            "&lt;b&gt;&quot;O&#39;Neil&quot; &amp; Co&lt;/b&gt;");
  EXPECT_EQ(htmlEscaped("Z\xC3\xBCrich"), "Z\xC3\xBCrich");
}

}  // namespace
}  // namespace toposhift::companion
