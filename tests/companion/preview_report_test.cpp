// The preview's report in process: what the text and the CSV (with the notes beside it) make of a
// table of previews, each built by hand as job_preview would find it, and the exit status.

#include "companion/preview_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace toposhift::companion {
namespace {

// The name file after the job, by name index (record - 1); index 0 names nothing.
const std::vector<std::string> kNames = {
    "",        "Salem",   "Essex",   "Massachusetts", "USA",  "kent",  "Suffolk", "Lyon",
    "Paris",   " Salem ", " Essex",  "Boston ",       "=Sum", "a,b",   "Dover",   "Essex "};

// Indexes into kNames, to be kept in step with it. An index is one less than the name's record
// number: Essex is index 2 and record 3. kSpacedEssex is " Essex" and kEssexSpace is "Essex ",
// both distinct from kEssex.
constexpr std::uint16_t kSalem = 1, kEssex = 2, kMass = 3, kUsa = 4, kSuffolk = 6, kLyon = 7,
                        kParis = 8, kSpacedEssex = 10, kSum = 12, kAb = 13, kEssexSpace = 15;

constexpr auto kIndiv = DatabaseFile::Individuals;
constexpr auto kMarr = DatabaseFile::Marriages;

// Rows end in CR LF, while the notes on the error stream end in a bare LF. A row fills rin or mrin
// according to its file and leaves the other empty.
const std::string kHeader = "file,rin,mrin,event,old1,old2,old3,old4,new1,new2,new3,new4\r\n";
const std::string kRule(80, '-');
const std::string kNoChange = "0 places in 0 records would change; 0 names would be added\n";

// Leaves every other field at its default, so a case sets just what it is about. The names are
// those after the job, so a name that a case lists as added must already stand in kNames at its
// index.
JobPreview made() {
  JobPreview preview;
  preview.names = kNames;
  return preview;
}

// The pairs are "old,new" as the user would type them. The format is not set here: the tests that
// run the report choose it.
PreviewAsked moveAsked(int from, int to, std::vector<std::string> pairs) {
  PreviewAsked asked;
  asked.directory = "/data/paf";
  asked.job = PreviewJob::Move;
  asked.fromLevel = from;
  asked.toLevel = to;
  asked.pairs = std::move(pairs);
  return asked;
}

// City and State are fixed to names in kNames; a case that needs others overwrites them
// afterwards.
PreviewAsked countyAsked(std::string county, int level, county::ConflictPolicy policy) {
  PreviewAsked asked;
  asked.directory = "/data/paf";
  asked.job = PreviewJob::County;
  asked.city = "Salem";
  asked.county = std::move(county);
  asked.state = "Massachusetts";
  asked.countyLevel = level;
  asked.policy = policy;
  return asked;
}

// An expected report. Cases are built by position, so the order of the fields matters. The three
// strings start empty and are filled once the preview is complete; the status is the same for both
// formats.
struct Case {
  const char* name;
  PreviewAsked asked;
  JobPreview preview;
  std::string text;   // the text report
  std::string csv;    // the rows
  std::string notes;  // beside the rows, on the error stream
  int status;
};

// The report of a preview whose text ends as the CSV's notes do: the head (the request and the
// sections up to the changes), the lines after them (the notes and what else would happen; none
// for a plain job) and the total. Beside the rows stand those lines and the total.
void expectReport(Case& c, const std::string& head, const std::string& after,
                  const std::string& total, const std::string& rows) {
  // The head ends its own last line, so the added newline makes a blank line. With no lines after
  // it, the total follows that one blank line; otherwise the lines stand between two blank lines.
  c.text = head + "\n" + (after.empty() ? "" : after + "\n") + total;
  c.csv = kHeader + rows;
  // No blank lines here, unlike in the text: the lines and the total follow each other directly.
  c.notes = after + total;
}

std::vector<Case> cases() {
  std::vector<Case> table;
  {
    // A valid pair that matches no place is no problem: the status is 0, and the CSV is its header
    // line alone.
    Case c{"nothing to do", moveAsked(2, 3, {"Lyon,Paris"}), made(), "", "", "", 0};
    expectReport(c,
                 "Preview of a move job on \"/data/paf\": nothing is written\n"
                 "  from level 2 to level 3; all events treated; 1 pair:\n"
                 "    Lyon,Paris\n",
                 "", kNoChange, "");
    table.push_back(c);
  }
  {
    // Typed as kent,Kent: both names are the stored "kent", so the rename writes it back.
    Case c{"a pair of one name", moveAsked(2, 2, {"kent,Kent", "Dover,Dover"}), made(), "", "",
           "", 1};
    // The fields are the pair's number counted from 1, the two names as typed, and the record
    // number of the stored name. The report prints the index, so record 6 appears as "name 5" and
    // record 15 as "name 14".
    c.preview.idlePairs = {{1, "kent", "Kent", 6}, {2, "Dover", "Dover", 15}};
    const std::string notes =
        "Pair 1 (kent,Kent) would change nothing: both are the name \"kent\" (name 5) to\n"
        "  the name file, which matches names without regard to the case of A to Z, and a\n"
        "  rename at one level writes that same name back.\n"
        "To store it as \"Kent\", use a plan's respell row (toposhift-db plan, apply).\n"
        "Pair 2 (Dover,Dover) would change nothing: both are the name \"Dover\" (name 14)\n"
        "  to the name file, which matches names without regard to the case of A to Z,\n"
        "  and a rename at one level writes that same name back.\n";
    expectReport(c,
                 "Preview of a move job on \"/data/paf\": nothing is written\n"
                 "  from level 2 to level 2; all events treated; 2 pairs:\n"
                 "    kent,Kent\n"
                 "    Dover,Dover\n",
                 notes, kNoChange, "");
    table.push_back(c);
  }
  {
    Case c{"new names with a space at an end",
           moveAsked(1, 1, {"Salem, Essex", "Dayton,Boston ", "Lynn, Salem "}), made(), "", "", "",
           0};
    // Record numbers again: 11 and 12 are listed as names 10 and 11.
    c.preview.added = {{11, " Essex"}, {12, "Boston "}};
    // The fields are the pair, the name, whether the job would add it, its record, and the record
    // of the same name without the spaces. A 0 in the last field means there is none, so the
    // warning for "Boston " ends without a "beside". The third name is already stored, so its
    // warning gives its number (record 10, name 9) instead of saying it would be added. Such
    // warnings alone leave the status at 0.
    c.preview.spacedNames = {
        {1, " Essex", true, 11, 3}, {2, "Boston ", true, 12, 0}, {3, " Salem ", false, 10, 2}};
    // A change holds the file, the record number, the event, and the old and new places as four
    // name indexes. Record 3 is RIN 2, because the report prints one less than the record.
    c.preview.changes = {
        {kIndiv, 3, PlaceEvent::Death, {kSalem, kEssex, kMass, kUsa},
         {kSpacedEssex, kEssex, kMass, kUsa}}};
    const std::string notes =
        "Warning: pair 1's new name \" Essex\" begins with a space, so it is a name of its\n"
        "  own: it would be added to NAME2.DAT beside \"Essex\" (name 2).\n"
        "Warning: pair 2's new name \"Boston \" ends with a space, so it is a name of its\n"
        "  own: it would be added to NAME2.DAT.\n"
        "Warning: pair 3's new name \" Salem \" begins and ends with a space, so it is a\n"
        "  name of its own (name 9) beside \"Salem\" (name 1).\n";
    // The list of added names keeps the spaces: " Essex" follows an indent of two, and "Boston "
    // has its own space before the one that separates it from its number. The pair lines drop a
    // space at their end, and the CSV row keeps the leading one.
    expectReport(
        c,
        "Preview of a move job on \"/data/paf\": nothing is written\n"
        "  from level 1 to level 1; all events treated; 3 pairs:\n"
        "    Salem, Essex\n"
        "    Dayton,Boston\n"
        "    Lynn, Salem\n"
        "\n"
        "Names the job would add to NAME2.DAT:\n"
        "   Essex (name 10)\n"
        "  Boston  (name 11)\n"
        "\n"
        "Changes, the largest first:\n"
        "       1  Salem, Essex, Massachusetts, USA\n"
        "          \xE2\x86\x92 Essex, Essex, Massachusetts, USA\n",
        notes, "1 place in 1 record would change; 2 names would be added\n",
        "INDIV2.DAT,2,,death,Salem,Essex,Massachusetts,USA, Essex,Essex,Massachusetts,USA\r\n");
    table.push_back(c);
  }
  {
    Case c{"names lost at the target level, every place listed",
           moveAsked(1, 2, {"Salem,Salem", "Nobody,Smith"}), made(), "", "", "", 1};
    // The report lists the excluded events in the order given, not sorted.
    c.asked.excluded = {"death", "birth"};
    // Adds the section "Every changed place" to the text. The CSV has a row for each change in any
    // case.
    c.asked.detail = true;
    c.preview.lines = {"Nobody not found."};
    // Both changes have the same old and new places, so the text counts them as one entry of 2,
    // while the detail and the rows keep them apart. Index 0 is an empty level: Salem moves from
    // level 1 to level 2 and leaves level 1 blank.
    c.preview.changes = {
        {kIndiv, 2, PlaceEvent::Christening, {kSalem, kEssex, kMass, kUsa},
         {0, kSalem, kMass, kUsa}},
        {kMarr, 5, PlaceEvent::Marriage, {kSalem, kEssex, kMass, kUsa}, {0, kSalem, kMass, kUsa}}};
    c.preview.targetLevel = 2;
    // A name index, not a record number, followed by the number of places that would lose that
    // name.
    c.preview.overwritten = {{kEssex, 2}};
    const std::string lost =
        "At level 2 the new name would replace another name in 2 places; the names it\n"
        "  would replace:\n"
        "       2  Essex\n";
    // Written out in full because expectReport does not fit: the screen lines stand before the
    // changes here, but with the notes beside the rows.
    c.text =
        "Preview of a move job on \"/data/paf\": nothing is written\n"
        "  from level 1 to level 2; death, birth left out; 2 pairs:\n"
        "    Salem,Salem\n"
        "    Nobody,Smith\n"
        "\n"
        "The program would write below the dialog, as its screen shows it:\n" +
        kRule + "\nNobody not found.\n" + kRule +
        "\n"
        "\n"
        "Changes, the largest first:\n"
        "       2  Salem, Essex, Massachusetts, USA\n"
        "          \xE2\x86\x92 , Salem, Massachusetts, USA\n"
        "\n"
        "Every changed place:\n"
        "  INDIV2.DAT RIN 1 christening    Salem, Essex, Massachusetts, USA\n"
        "                                  \xE2\x86\x92 , Salem, Massachusetts, USA\n"
        "  MARR2.DAT MRIN 4 marriage       Salem, Essex, Massachusetts, USA\n"
        "                                  \xE2\x86\x92 , Salem, Massachusetts, USA\n"
        "\n" +
        lost +
        "\n"
        "2 places in 2 records would change; 0 names would be added\n";
    c.csv = kHeader +
            "INDIV2.DAT,1,,christening,Salem,Essex,Massachusetts,USA,,Salem,Massachusetts,USA\r\n"
            "MARR2.DAT,,4,marriage,Salem,Essex,Massachusetts,USA,,Salem,Massachusetts,USA\r\n";
    // The screen line appears without the heading and the rules that frame it in the text.
    c.notes = "Nobody not found.\n" + lost +
              "2 places in 2 records would change; 0 names would be added\n";
    table.push_back(c);
  }
  {
    Case c{"a county question", countyAsked("Essex", 2, county::ConflictPolicy::Query), made(),
           "", "", "", 0};
    // At level 2 this place holds Suffolk where the job would put Essex, so the policy asks. The
    // change is kept out of preview.changes, since the preview answers N. A question alone leaves
    // the status at 0.
    c.preview.questions = {{kIndiv, 4, PlaceEvent::Death, {kSalem, kSuffolk, kMass, kUsa},
                            {kSalem, kEssex, kMass, kUsa}}};
    // An empty county level is filled without a question.
    c.preview.changes = {
        {kIndiv, 3, PlaceEvent::Birth, {kSalem, 0, kMass, kUsa}, {kSalem, kEssex, kMass, kUsa}}};
    // The first line of the total is exactly 80 columns long, so the next word goes to a second
    // line, indented by two.
    c.text =
        "Preview of a county job on \"/data/paf\": nothing is written\n"
        "  County \"Essex\" between City \"Salem\" and State \"Massachusetts\" at level 2;\n"
        "  policy query\n"
        "\n"
        "The program would ask 1 question; the changes below answer N to each:\n"
        "  INDIV2.DAT RIN 3, death: Salem, Suffolk, Massachusetts, USA\n"
        "    holds Suffolk; Y would put Essex\n"
        "\n"
        "Changes, the largest first:\n"
        "       1  Salem, , Massachusetts, USA\n"
        "          \xE2\x86\x92 Salem, Essex, Massachusetts, USA\n"
        "\n"
        "1 place in 1 record would change; 0 names would be added; answering Y every time\n"
        "  would change 1 more place\n";
    // The question gets no row, and its details are not in the notes either: there it shows only
    // as the "1 more place" of the total.
    c.csv = kHeader + "INDIV2.DAT,2,,birth,Salem,,Massachusetts,USA,Salem,Essex,Massachusetts,"
                      "USA\r\n";
    // Beside the rows the total stays one line.
    c.notes =
        "1 place in 1 record would change; 0 names would be added; answering Y every time "
        "would change 1 more place\n";
    table.push_back(c);
  }
  {
    // The rows as the screen holds them, a control byte among them shown, never sent.
    Case c{"a county job giving up", countyAsked("Sangamon", 3, county::ConflictPolicy::Bypass),
           made(), "", "", "", 1};
    c.asked.city = "Springfield";
    c.asked.state = "Ohio";
    c.preview.end = PreviewEnd::GaveUp;
    // The second line is the terminal sequence that clears the screen. Both outputs must show its
    // escape byte as the four characters \x1B, or printing the report would act on the user's
    // terminal.
    c.preview.lines = {"Springfield  not found", "\x1B[2J"};
    // Adds the remark in brackets to the text; the notes do not carry it.
    c.preview.linesScrolled = true;
    c.text =
        "Preview of a county job on \"/data/paf\": nothing is written\n"
        "  County \"Sangamon\" between City \"Springfield\" and State \"Ohio\" at level 3;\n"
        "  policy bypass\n"
        "\n"
        "The program would write below the dialog, as its screen shows it:\n"
        "(only the last rows: the earlier ones scroll off)\n" +
        kRule + "\nSpringfield  not found\n\\x1B[2J\n" + kRule +
        "\n"
        "\n"
        "The job would give up here and lead back to the menu.\n"
        "\n" +
        kNoChange;
    c.csv = kHeader;
    c.notes =
        "Springfield  not found\n"
        "\\x1B[2J\n"
        "The job would give up here and lead back to the menu.\n" +
        kNoChange;
    table.push_back(c);
  }
  {
    Case c{"a fatal stop after a change, and a change no job makes",
           countyAsked("Essex ", 2, county::ConflictPolicy::Overwrite), made(), "", "", "", 1};
    c.preview.end = PreviewEnd::Stopped;
    // The report prints both enumerators as numbers, here error 61 at step 72.
    c.preview.error = {pafdb::ErrorCode::DiskFull, pafdb::Step::CountyWriteMarr};
    c.preview.added = {{16, "Essex "}};
    // Pair 0 stands for the County of a county job, so the warning says "the County" instead of
    // "pair N's new name".
    c.preview.spacedNames = {{0, "Essex ", true, 16, 3}};
    c.preview.changes = {{kIndiv, 5, PlaceEvent::Burial, {kSalem, 0, kMass, kUsa},
                          {kSalem, kEssexSpace, kMass, kUsa}}};
    c.preview.unexpected = {"NAME2.DAT: byte 40 of the header changed"};
    // The order is fixed: warnings, how the job ends, what stays written, then the unexpected
    // changes. The line about what was written appears here, where there is a change, and not in
    // the not-found case, which has none.
    const std::string outcome =
        "Warning: the County \"Essex \" ends with a space, so it is a name of its own: it\n"
        "  would be added to NAME2.DAT beside \"Essex\" (name 2).\n"
        "The job would stop on the screen \"UNKNOWN INTERNAL ERROR--Program Terminated\"\n"
        "(error 61 at step 72).\n"
        "What it wrote before that would stay as it is:\n"
        "UNEXPECTED: the job would change what no job should; do not run it, and report:\n"
        "  NAME2.DAT: byte 40 of the header changed\n";
    expectReport(
        c,
        "Preview of a county job on \"/data/paf\": nothing is written\n"
        "  County \"Essex \" between City \"Salem\" and State \"Massachusetts\" at level 2;\n"
        "  policy overwrite\n"
        "\n"
        "Names the job would add to NAME2.DAT:\n"
        "  Essex  (name 15)\n"
        "\n"
        "Changes, the largest first:\n"
        "       1  Salem, , Massachusetts, USA\n"
        "          \xE2\x86\x92 Salem, Essex , Massachusetts, USA\n",
        outcome, "1 place in 1 record would change; 1 name would be added\n",
        "INDIV2.DAT,4,,burial,Salem,,Massachusetts,USA,Salem,Essex ,Massachusetts,USA\r\n");
    table.push_back(c);
  }
  {
    Case c{"the not-found screen", moveAsked(1, 1, {"Salem,Lynn"}), made(), "", "", "", 1};
    c.preview.end = PreviewEnd::Stopped;
    // Selects the other wording for a stopped job: the screen that lets the user type the
    // directory again, not the one that terminates the program.
    c.preview.notFoundScreen = true;
    c.preview.error = {pafdb::ErrorCode::FileNotFound, pafdb::Step::ResolveHeaderCheck};
    expectReport(
        c,
        "Preview of a move job on \"/data/paf\": nothing is written\n"
        "  from level 1 to level 1; all events treated; 1 pair:\n"
        "    Salem,Lynn\n",
        "The job would stop on the screen \"PAF data files not found in\" the directory\n"
        "(error 53 at step 21), and the user would type the directory again.\n",
        kNoChange, "");
    table.push_back(c);
  }
  {
    Case c{"a data file created", moveAsked(1, 1, {"Salem,Lynn"}), made(), "", "", "", 1};
    // A file that the job would create raises the status to 1, even when no place changes.
    c.preview.created = {"marr2.dat"};
    expectReport(c,
                 "Preview of a move job on \"/data/paf\": nothing is written\n"
                 "  from level 1 to level 1; all events treated; 1 pair:\n"
                 "    Salem,Lynn\n",
                 "marr2.dat is missing: the job would create it\n", kNoChange, "");
    table.push_back(c);
  }
  {
    // A name a spreadsheet would run, a comma, and a level naming no record.
    Case c{"fields a spreadsheet must take as text", moveAsked(1, 1, {"Lyon,=Sum", "Paris,a,b"}),
           made(), "", "", "", 0};
    c.preview.added = {{13, "=Sum"}, {14, "a,b"}};
    // The two Lyon changes are kept apart by the Paris one, to show the difference in order: the
    // text groups equal changes and puts the larger group first, while the rows keep the order of
    // this list. Index 40 is past the end of kNames (0 to 15), so it prints as "(missing name
    // 40)".
    c.preview.changes = {
        {kIndiv, 2, PlaceEvent::Burial, {kLyon, 0, 0, 40}, {kSum, 0, 0, 40}},
        {kMarr, 2, PlaceEvent::Marriage, {kParis, 0, 0, kUsa}, {kAb, 0, 0, kUsa}},
        {kIndiv, 3, PlaceEvent::Burial, {kLyon, 0, 0, 40}, {kSum, 0, 0, 40}}};
    c.text =
        "Preview of a move job on \"/data/paf\": nothing is written\n"
        "  from level 1 to level 1; all events treated; 2 pairs:\n"
        "    Lyon,=Sum\n"
        "    Paris,a,b\n"
        "\n"
        "Names the job would add to NAME2.DAT:\n"
        "  =Sum (name 12)\n"
        "  a,b (name 13)\n"
        "\n"
        "Changes, the largest first:\n"
        "       2  Lyon, , , (missing name 40)\n"
        "          \xE2\x86\x92 =Sum, , , (missing name 40)\n"
        "       1  Paris, , , USA\n"
        "          \xE2\x86\x92 a,b, , , USA\n"
        "\n"
        "3 places in 3 records would change; 2 names would be added\n";
    // An apostrophe before "=Sum" keeps a spreadsheet from reading it as a formula, and quotes
    // keep the comma of "a,b" inside its field. The text report shows both names unaltered.
    c.csv = kHeader +
            "INDIV2.DAT,1,,burial,Lyon,,,(missing name 40),'=Sum,,,(missing name 40)\r\n"
            "MARR2.DAT,,1,marriage,Paris,,,USA,\"a,b\",,,USA\r\n"
            "INDIV2.DAT,2,,burial,Lyon,,,(missing name 40),'=Sum,,,(missing name 40)\r\n";
    c.notes = "3 places in 3 records would change; 2 names would be added\n";
    table.push_back(c);
  }
  return table;
}

TEST(PreviewReport, RendersEachPreviewAsTextAndAsRowsWithTheNotesBesideThem) {
  // The returned vector lives as long as the loop, so a case can be changed in place to run it in
  // both formats.
  for (Case& c : cases()) {
    SCOPED_TRACE(c.name);
    {
      std::ostringstream out;
      std::ostringstream err;
      c.asked.format = PreviewFormat::Text;
      EXPECT_EQ(previewReport(c.asked, c.preview, {out, err}), c.status);
      EXPECT_EQ(out.str(), c.text);
      // The text report carries its warnings itself, so nothing may reach the error stream.
      EXPECT_EQ(err.str(), "");
    }
    {
      std::ostringstream out;
      std::ostringstream err;
      c.asked.format = PreviewFormat::Csv;
      EXPECT_EQ(previewReport(c.asked, c.preview, {out, err}), c.status);
      EXPECT_EQ(out.str(), c.csv);
      EXPECT_EQ(err.str(), c.notes);
    }
  }
}

// Every line of the text fits the 80 columns, however long the names.
TEST(PreviewReport, TextLinesFitEightyColumns) {
  // The pair is 211 characters without a blank, so wrapping at blanks is not enough: the name
  // itself has to be broken.
  PreviewAsked asked = moveAsked(1, 1, {std::string(120, 'x') + "," + std::string(90, 'y')});
  asked.detail = true;
  JobPreview preview = made();
  // Four names of 17 and three separators of 2 make 74 columns; after the 10 columns of the count,
  // that is 84, so the place has to wrap.
  preview.names.push_back(std::string(17, 'n'));
  const auto longName = static_cast<std::uint16_t>(preview.names.size() - 1);
  preview.changes = {{kIndiv, 2, PlaceEvent::Christening, {longName, longName, longName, longName},
                      {kSalem, longName, longName, longName}}};
  preview.idlePairs = {{1, std::string(60, 'k'), std::string(60, 'K'), 2}};
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(previewReport(asked, preview, {out, err}), kStatusProblem);
  std::istringstream lines(out.str());
  // Counts the lines so that an empty or very short report cannot pass the loop unnoticed.
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::size_t columns = 0;  // UTF-8 characters: the bytes that begin one
    // A UTF-8 continuation byte has 10 as its top two bits and adds nothing. The arrow E2 86 92
    // counts once, for E2.
    for (const char byte : line) columns += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    EXPECT_LE(columns, 80u) << line;
  }
  EXPECT_GT(count, 12);
}

// A problem replaces the whole report in both formats: even the CSV header is left out, so
// standard output stays empty.
TEST(PreviewReport, APreviewThatCouldNotBeMadeIsOneLineOnTheErrorStream) {
  for (const PreviewFormat format : {PreviewFormat::Text, PreviewFormat::Csv}) {
    PreviewAsked asked = moveAsked(1, 1, {"Salem,Lynn"});
    // The directory comes from the user, so its control bytes must be escaped in the error line
    // too.
    asked.directory = "/data/\x1B[2Jpaf";
    asked.format = format;
    JobPreview preview = made();
    preview.problem = "NAME2.DAT cannot be read";
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(previewReport(asked, preview, {out, err}), kStatusUsage);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "toposhift-db: /data/\\x1B[2Jpaf: NAME2.DAT cannot be read\n");
  }
}

}  // namespace
}  // namespace toposhift::companion
