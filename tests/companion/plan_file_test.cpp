// The plan file read as CSV: the header, the separator, line ends, quoting, the line each record
// starts on, the apostrophe that guards a formula, and text that is no CSV.

#include "companion/plan_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companion/report_text.h"

namespace toposhift::companion {
namespace {

const std::string kHeader = "apply,job,levels,old,new,city,county,state,policy,exclude,where,note";

// Joins the fixed fields and the extra ones in column order, then drops empty fields from the end,
// so that expectations need no padding. Inner empty fields stay: "no,respell,,kent,Kent" keeps its
// empty third field. The price is that a row ",,," and a row with fewer separators both come out
// as an empty list, so this helper cannot tell how many empty fields ended a row.
std::vector<std::string> fieldsOf(const PlanRecord& record) {
  std::vector<std::string> out(record.fields.begin(), record.fields.end());
  out.insert(out.end(), record.extraFields.begin(), record.extraFields.end());
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Turns each refusal into its full message, line number included, and keeps their order. Comparing
// these lists therefore pins the wording, the number and the sequence of refusals at once.
std::vector<std::string> refusalTexts(const PlanFile& file) {
  std::vector<std::string> out;
  for (const PlanRefusal& refusal : file.refusals) out.push_back(refusalText(refusal));
  return out;
}

// One accepted plan text and what must be read from it. The lists lines and fields run in
// parallel, one entry per expected record, and must have equal length: the test checks only the
// length of lines before it indexes both.
struct RecordCase {
  const char* what;
  std::string text;
  char separator;
  // Line numbers count from 1 and include the header, blank lines and the breaks inside quoted
  // fields.
  std::vector<int> lines;
  std::vector<std::vector<std::string>> fields;  // trailing empty fields left off
};

TEST(PlanFile, ReadsRecordsWithTheLineEachStartsOn) {
  const std::string semicolonHeader =
      "apply;job;levels;old;new;city;county;state;policy;exclude;where;note";
  const std::vector<RecordCase> table = {
      {"LF line ends",
       kHeader + "\nyes,move,\"2,3\",Salem,Boston\nno,respell,,kent,Kent\n",
       ',',
       {2, 3},
       {{"yes", "move", "2,3", "Salem", "Boston"}, {"no", "respell", "", "kent", "Kent"}}},
      {"CRLF line ends and no line end at the last",
       kHeader + "\r\nyes,move\r\nno,county",
       ',',
       {2, 3},
       {{"yes", "move"}, {"no", "county"}}},
      {"CR line ends", kHeader + "\ra\rb\r", ',', {2, 3}, {{"a"}, {"b"}}},
      {"a byte-order mark",
       "\xEF\xBB\xBF" + kHeader + "\nyes,respell\n",
       ',',
       {2},
       {{"yes", "respell"}}},
      {"semicolons, found from the header",
       semicolonHeader + "\r\nyes;move;2,3;A;B\r\n",
       ';',
       {2},
       {{"yes", "move", "2,3", "A", "B"}}},
      {"semicolons after a quoted header name",
       "\"apply\";job;levels;old;new;city;county;state;policy;exclude;where;note\nx;y\n",
       ';',
       {2},
       {{"x", "y"}}},
      {"quoted fields with separators, doubled quotes and line breaks",
       kHeader + "\nyes,move,\"2,3\",\"say \"\"hi\"\"\",\"two\nlines\",,,,,,,\"a\r\nb\"\nno\n",
       ',',
       {2, 5},
       {{"yes", "move", "2,3", "say \"hi\"", "two\nlines", "", "", "", "", "", "", "a\r\nb"},
        {"no"}}},
      {"a record after a quoted field of three lines starts on line 5",
       kHeader + "\n\"1\n2\n3\"\nafter\n",
       ',',
       {2, 5},
       {{"1\n2\n3"}, {"after"}}},
      {"blank lines are no records and still count as lines",
       kHeader + "\n\n\r\n\nlate\n",
       ',',
       {5},
       {{"late"}}},
      {"blanks are part of a field, quoted or not",
       kHeader + "\n yes ,\" move \",\t\n",
       ',',
       {2},
       {{" yes ", " move ", "\t"}}},
      {"more fields than columns are kept apart",
       kHeader + "\na,b,c,d,e,f,g,h,i,j,k,l,m,n\n",
       ',',
       {2},
       {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n"}}},
      {"a row of separators is a row of empty fields", kHeader + "\n,,,\n", ',', {2}, {{}}},
      {"a NUL byte is a byte of its field",
       kHeader + "\nyes,mo" + std::string(1, '\0') + "ve\n",
       ',',
       {2},
       {{"yes", std::string("mo\0ve", 5)}}},
  };
  for (const RecordCase& c : table) {
    SCOPED_TRACE(c.what);
    const PlanFile file = readPlanFile(c.text);
    // Prints the refusal texts on failure, so a case that is wrongly refused shows the reason.
    EXPECT_TRUE(file.refusals.empty()) << ::testing::PrintToString(refusalTexts(file));
    EXPECT_TRUE(file.headerAccepted);
    EXPECT_EQ(file.separator, c.separator);
    // Must stop the test on a mismatch, because the loop below indexes the records by the expected
    // count.
    ASSERT_EQ(file.records.size(), c.lines.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(file.records[i].line, c.lines[i]) << "record " << i;
      EXPECT_EQ(fieldsOf(file.records[i]), c.fields[i]) << "record " << i;
    }
  }
}

// An apostrophe is taken off when =, +, -, @, a tab, a CR or another apostrophe follows it, and
// only one is taken: "''=x" becomes "'=x". Before other text, or alone, it is part of the field,
// so "'abc" stays whole.
TEST(PlanFile, TakesOffOnlyTheApostropheThatGuardsAFormula) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"'=SUM(A1)", "=SUM(A1)"},
      {"'+1", "+1"},
      {"'-1,2", "-1,2"},
      {"'@home", "@home"},
      {"'\tTab", "\tTab"},
      {"'\rCR", "\rCR"},
      {"'abc", "'abc"},
      {"''=x", "'=x"},
      {"''abc", "'abc"},
      {"'", "'"},
      {"x'=", "x'="},
      {"=x", "=x"},
      {"", ""},
  };
  for (const auto& [in, out] : table) EXPECT_EQ(csvFieldText(in), out) << in;

  // Through the file, quoted or not: "'-1,2" is a quoted field beginning with the guard.
  const PlanFile file = readPlanFile(kHeader + "\n'=x,\"'-1,2\",'abc,\"'\rr\"\n");
  ASSERT_EQ(file.records.size(), 1U);
  // The last field is quoted because a bare CR would end the record; inside quotes it reaches the
  // guard check and only the apostrophe goes.
  EXPECT_EQ(fieldsOf(file.records[0]), (std::vector<std::string>{"=x", "-1,2", "'abc", "\rr"}));
}

TEST(PlanFile, MatchesHeaderNamesWithoutRegardToCaseAndBlanks) {
  // " JOB " matches in spite of its capitals and blanks, and the two empty names after Note are
  // tolerated because nothing follows them. An empty name before other columns is refused, as the
  // next test shows.
  const PlanFile file = readPlanFile(
      "Apply, JOB ,levels,Old,New,City,County,State,Policy,Exclude,Where,Note,,\nyes\n");
  EXPECT_TRUE(file.refusals.empty());
  EXPECT_TRUE(file.headerAccepted);
  ASSERT_EQ(file.records.size(), 1U);
}

// A plan text with the exact messages it must give, in order.
struct RefusedFileCase {
  const char* what;
  std::string text;
  std::vector<std::string> refusals;
};

TEST(PlanFile, RefusesAHeaderThatDoesNotNameThePlansColumns) {
  const std::string columns =
      "apply,job,levels,old,new,city,county,state,policy,exclude,where,note";
  const std::vector<RefusedFileCase> table = {
      {"an empty file",
       "",
       {"line 1: the plan has no header row; its first row names the columns " + columns}},
      {"only blank lines",
       "\n\r\n",
       {"line 1: the plan has no header row; its first row names the columns " + columns}},
      {"an unknown column, named",
       "apply,job,levels,old,new,city,County Name,state,policy,exclude,where,note\n",
       {"line 1: unknown column \"County Name\"; the columns are " + columns}},
      {"two unknown columns, each named, on the header's line",
       "\n\napply,job,levels,old,new,city,county,state,policy,exclude,wher,note,extra\n",
       {"line 3: unknown column \"wher\"; the columns are " + columns,
        "line 3: unknown column \"extra\"; the columns are " + columns}},
      {"an empty column name before others",
       "apply,,job,levels,old,new,city,county,state,policy,exclude,where,note\n",
       {"line 1: unknown column \"\"; the columns are " + columns}},
      {"a column named twice",
       "apply,job,levels,old,new,city,county,state,policy,exclude,where,note,job\n",
       {"line 1: the column job is named twice"}},
      {"missing columns",
       "apply,job,levels,old,new\n",
       {"line 1: the column city is missing; the columns are " + columns,
        "line 1: the column county is missing; the columns are " + columns,
        "line 1: the column state is missing; the columns are " + columns,
        "line 1: the column policy is missing; the columns are " + columns,
        "line 1: the column exclude is missing; the columns are " + columns,
        "line 1: the column where is missing; the columns are " + columns,
        "line 1: the column note is missing; the columns are " + columns}},
      {"columns out of order",
       "job,apply,levels,old,new,city,county,state,policy,exclude,where,note\n",
       {"line 1: the columns must come in this order: " + columns}},
      {"the header in quotes with a control character",
       "apply,job,levels,old,new,city,county,state,policy,exclude,\"wh\x1b[2Jere\",note\n",
       {"line 1: unknown column \"wh\\x1B[2Jere\"; the columns are " + columns}},
      {"UTF-16",
       std::string("\xFF\xFE"
                   "a\0p\0",
                   6),
       {"line 1: the plan is saved as UTF-16; save it as CSV in UTF-8"}},
  };
  for (const RefusedFileCase& c : table) {
    SCOPED_TRACE(c.what);
    const PlanFile file = readPlanFile(c.text);
    EXPECT_FALSE(file.headerAccepted);
    EXPECT_EQ(refusalTexts(file), c.refusals);
  }
}

TEST(PlanFile, RefusesTextThatIsNoCsvAtTheLineOfTheFault) {
  const std::vector<RefusedFileCase> table = {
      {"a quote inside an unquoted field",
       kHeader + "\nyes,move\nno,5\" of rain\n",
       {"line 3: a quote stands inside a field that does not begin with one (a field that holds "
        "a quote is written in quotes, with the quote doubled)"}},
      {"text after a closing quote",
       kHeader + "\nyes,\"move\"x\n",
       {"line 2: text follows the closing quote of a field (a quote inside a quoted field is "
        "written twice)"}},
      {"a blank before an opening quote",
       kHeader + "\nyes, \"move\",\n",
       {"line 2: a quote stands inside a field that does not begin with one (a field that holds "
        "a quote is written in quotes, with the quote doubled)"}},
      {"a blank after a closing quote",
       kHeader + "\nyes,\"move\" ,\n",
       {"line 2: text follows the closing quote of a field (a quote inside a quoted field is "
        "written twice)"}},
      {"a quoted field never closed, named by the line it opens on",
       kHeader + "\nyes,move\nno,x,\"open\n\nstill open\n",
       {"line 3: a quoted field begins here and is never closed (a quote inside a quoted field "
        "is written twice)"}},
      {"a fault in the header itself",
       "apply,\"job\"s\n",
       {"line 1: text follows the closing quote of a field (a quote inside a quoted field is "
        "written twice)"}},
  };
  for (const RefusedFileCase& c : table) {
    SCOPED_TRACE(c.what);
    // The whole list is compared, so one fault must give exactly one refusal.
    EXPECT_EQ(refusalTexts(readPlanFile(c.text)), c.refusals);
  }
  // The records before the fault are still given, each with its line.
  const PlanFile file = readPlanFile(kHeader + "\nyes,move\nno,5\" of rain\n");
  ASSERT_EQ(file.records.size(), 1U);
  EXPECT_EQ(file.records[0].line, 2);
}

// A length of 0 is the sign that no well-formed character starts at the offset.
TEST(PlanFile, DecodesOnlyWellFormedUtf8) {
  struct Utf8Case {
    std::string text;
    char32_t character;
    std::size_t length;
  };
  // For example, C3 BC gives 3 * 64 + 0x3C = 0xFC. C0 AF would give 0x2F, which fits in one byte
  // and so is refused as overlong, and F4 90 80 80 would give 0x110000, one past the last code
  // point.
  const std::vector<Utf8Case> table = {
      {"A", U'A', 1},
      {"\xC3\xBC", U'\u00FC', 2},
      {"\xE2\x82\xAC", U'\u20AC', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xC0\xAF", 0, 0},          // overlong slash
      {"\xE0\x80\xAF", 0, 0},      // overlong slash
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xC3", 0, 0},              // cut short
      {"\x80", 0, 0},              // a continuation byte alone
      {"\xC3\x28", 0, 0},          // a lead byte without its continuation
  };
  for (const Utf8Case& c : table) {
    const Utf8Character got = utf8CharacterAt(c.text, 0);
    EXPECT_EQ(got.length, c.length) << ::testing::PrintToString(c.text);
    // The character is compared only for a decoded case; the 0 in the refused rows is a filler.
    if (c.length != 0) {
      EXPECT_EQ(got.character, c.character);
    }
  }
  // The well-formed ü is shown as it is, while ESC and DEL are escaped. C2 85 is well-formed too
  // but encodes the control character U+0085, so both its bytes are escaped, as is the stray FF.
  // The result is wrapped in quotes.
  EXPECT_EQ(shownPlanText("Z\xC3\xBCrich\x1b\x7f\xC2\x85\xFF"),
            "\"Z\xC3\xBCrich\\x1B\\x7F\\xC2\\x85\\xFF\"");
}

}  // namespace
}  // namespace toposhift::companion
