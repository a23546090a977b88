// The diff report's renderers in process: what the text and the CSV make of the changed levels
// as they come and of the rest of a diff, and the command on two databases held in memory.

#include "companion/diff_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/paf_fixture.h"
#include "testfs/memory_file_system.h"

namespace toposhift::companion {
namespace {

using pafdb::DatabaseFile;

// Splitting drops the line feeds but keeps a carriage return, which the CSV test relies on. A
// blank line gives an empty string, and a line feed at the very end adds no further line, so a
// test that cares about the ending must compare the raw text.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A diff of two readable databases that differ where the test says.
DatabaseDiff comparedDiff() {
  // The base the other diffs start from. Both directories are found and all files compared, with
  // no difference marked; rendered as it stands, it reads as two identical databases.
  DatabaseDiff diff;
  diff.directories = {"before", "after"};
  diff.directoryFound = {true, true};
  for (std::size_t i = 0; i < diff.files.size(); ++i) {
    diff.files[i].name = fileNameOf(pafdb::kDatabaseFiles[i]);
    diff.files[i].compared = true;
  }
  return diff;
}

// A job's work: one level moved in a marriage, a name added, the count rewritten.
DatabaseDiff jobDiff() {
  DatabaseDiff diff = comparedDiff();
  FileDiff& marriages = diff.files[pafdb::indexOf(DatabaseFile::Marriages)];
  marriages.bytesDiffer = true;
  // Two, because a move empties one level and fills another, both in the same record. The numbers
  // are set by hand and have to agree with kMoves.
  marriages.levelsChanged = 2;
  marriages.recordsChanged = 1;
  diff.files[pafdb::indexOf(DatabaseFile::Names)].bytesDiffer = true;
  // Record 12 is name 11, behind the header, and matches both the index in kMoves and the new
  // count of 11.
  diff.addedNames = {{12, "Lyon"}};
  diff.nameCountChanged = true;
  diff.nameCountDigits = {"10", "11"};
  return diff;
}

// The parameter is a view, so the characters have to outlive each use of the level. The literals
// in kMoves do.
LevelName name(std::uint16_t index, std::string_view text) {
  return {LevelName::Kind::Name, index, text};
}

// Record 8 appears as MRIN 7 in the reports. Empty braces stand for an empty level, which the text
// shows as "(empty)" and the CSV as an empty field.
const std::vector<PlaceLevelChange> kMoves = {
    {DatabaseFile::Marriages, 8, PlaceEvent::Marriage, 2, name(3, "Paris"), {}},
    {DatabaseFile::Marriages, 8, PlaceEvent::Marriage, 3, {}, name(11, "Lyon")},
};

// The text report of a diff from "before" to "after" whose place level changes came as given.
std::string textOf(const DatabaseDiff& diff, const std::vector<PlaceLevelChange>& changes = {}) {
  // Keeps the order the report needs: start, then the changes as they come, then finish with the
  // rest of the diff. The stream is read after finish, as lines may be gathered before they are
  // written.
  std::ostringstream out;
  DiffText text{TextWriter{out}};
  text.start("before", "after");
  for (const PlaceLevelChange& change : changes) text.change(change);
  text.finish(diff);
  return out.str();
}

TEST(DiffReport, TextGivesEachSectionOnceWithOneBlankLineBetween) {
  // The count of the header follows the added name without a blank line, as both belong to one
  // section. Sections with nothing to say are left out altogether.
  EXPECT_EQ(linesOf(textOf(jobDiff(), kMoves)),
            (std::vector<std::string>{
                "Changes from \"before\" to \"after\"",
                "",
                "Place levels changed (numbered as RIN and MRIN: record n is number n - 1)",
                "  file        number  event       level  old name -> new name",
                "  MARR2.DAT        7  marriage        2  Paris -> (empty)",
                "  MARR2.DAT        7  marriage        3  (empty) -> Lyon",
                "",
                "Names added to NAME2.DAT",
                "  name 11     Lyon",
                "The header's name count: \"10\" -> \"11\"",
                "",
                "Summary: 2 place levels changed in 1 record; 1 name added; 0 records added or",
                "  removed; 0 unexpected changes.",
            }));
}

TEST(DiffReport, TextSaysWhatNoJobChangesAndWhatWasNotCompared) {
  DatabaseDiff diff = comparedDiff();
  FileDiff& individuals = diff.files[pafdb::indexOf(DatabaseFile::Individuals)];
  individuals.bytesDiffer = true;
  individuals.recordsAdded = 2;
  // With 5 records before and 7 after, records 6 and 7 are new, and the report numbers them RIN 5
  // to 6.
  individuals.sides[kBefore].records = 5;
  individuals.sides[kAfter].records = 7;
  diff.unexpected = {{DatabaseFile::Individuals, 3, "INDIV2.DAT RIN 2: position 4 changed"}};
  // One change is kept out of 41 counted, so the text must account for the other 40.
  diff.unexpectedCount = 41;
  FileDiff& names = diff.files[pafdb::indexOf(DatabaseFile::Names)];
  // One file that was not compared makes the whole summary incomplete, even though differences in
  // the others are still listed.
  names.compared = false;
  names.sides[kAfter].problem = "Input/output error";
  EXPECT_EQ(linesOf(textOf(diff)),
            (std::vector<std::string>{
                "Changes from \"before\" to \"after\"",
                "",
                "No place level changed.",
                "",
                "RECORDS ADDED OR REMOVED: a job never adds or removes one",
                "  INDIV2.DAT: 2 records added, RIN 5 to 6",
                "",
                "UNEXPECTED CHANGES: a job never makes these",
                "  INDIV2.DAT RIN 2: position 4 changed",
                "  ... and 40 more like these",
                "",
                "NOT COMPARED",
                "  NAME2.DAT in \"after\" cannot be read: Input/output error",
                "",
                "Summary: 0 place levels changed in 0 records; 0 names added; 2 records added or",
                "  removed; 41 unexpected changes; INCOMPLETE, as not everything could be read.",
            }));
}

TEST(DiffReport, TextOfIdenticalDatabases) {
  // Compared as raw text, so the line feed at the end is checked too. The single sentence stands
  // in place of the summary.
  EXPECT_EQ(textOf(comparedDiff()),
            "Changes from \"before\" to \"after\"\n\nThe two databases are identical: every byte of the "
            "three files is the same.\n");
}

TEST(DiffReport, CsvRowsForAJobsWorkAndTheRestOnTheErrorStream) {
  std::ostringstream out;
  // Unexpected changes have no row in the table. They go to a stream of their own, so the CSV
  // holds nothing but rows.
  std::ostringstream err;
  DiffCsv csv{out, err};
  csv.start();
  for (const PlaceLevelChange& change : kMoves) csv.change(change);
  // Record 2 gives RIN 1. The missing index has no text, so the field must name the number itself.
  csv.change({DatabaseFile::Individuals, 2, PlaceEvent::Burial, 1, {},
              {LevelName::Kind::Missing, 900, {}}});
  DatabaseDiff diff = jobDiff();
  diff.files[pafdb::indexOf(DatabaseFile::Marriages)].createdEmpty = true;
  diff.unexpected = {{DatabaseFile::Individuals, 2, "INDIV2.DAT RIN 1, burial place: name 900"}};
  // One kept and three counted leaves "... and 2 more" on the error stream.
  diff.unexpectedCount = 3;
  csv.finish(diff);
  // People fill the rin column, marriages the mrin column and names the name column. Rows end in a
  // carriage return and a line feed.
  EXPECT_EQ(out.str(),
            "change,file,rin,mrin,name,event,level,old,new\r\n"
            "place level,MARR2.DAT,,7,,marriage,2,Paris,\r\n"
            "place level,MARR2.DAT,,7,,marriage,3,,Lyon\r\n"
            "place level,INDIV2.DAT,1,,,burial,1,,(missing name 900)\r\n"
            "name added,NAME2.DAT,,,11,,,,Lyon\r\n"
            "name count,NAME2.DAT,,,,,,10,11\r\n"
            "file created,MARR2.DAT,,,,,,,\r\n");
  EXPECT_EQ(err.str(),
            "toposhift-db: UNEXPECTED: INDIV2.DAT RIN 1, burial place: name 900\n"
            "toposhift-db: UNEXPECTED: ... and 2 more\n");
}

// Many changed levels, among them one name under two spellings (the side before holds one, the
// side after the other) and a name whose text another diff gave that index: each line and row
// shows the level's own text, in order, however many there are.
TEST(DiffReport, EachLevelShowsItsOwnNameHoweverManyThereAre) {
  std::ostringstream text;
  std::ostringstream csv;
  std::ostringstream err;
  DiffText textReport{TextWriter{text}};
  DiffCsv csvReport{csv, err};
  textReport.start("before", "after");
  csvReport.start();
  constexpr int kChanges = 3000;  // more than the reports gather before they write
  std::vector<std::string> lines;
  std::vector<std::string> rows;
  for (int i = 0; i < kChanges; ++i) {
    // True for i = 2, 5, 8 and so on, so index 7 keeps switching between two pairs of texts. A
    // report that remembered a text by its index would show the wrong one.
    const bool other = i % 3 == 2;
    const std::string before = other ? "Saint, Lo" : "peoria";
    // The escape ends at the l, which is no hexadecimal digit, so the name is the byte 0x81
    // followed by "le". Both reports must turn that byte into the letter U+00FC.
    const std::string after = other ? "\x81le" : "Peoria";
    // The two strings end with this pass of the loop, so a report may not hold on to the views
    // after change returns.
    const PlaceLevelChange change{DatabaseFile::Individuals, i + 2, PlaceEvent::Birth, 1,
                                  name(7, before), name(7, after)};
    textReport.change(change);
    csvReport.change(change);
    // Record i + 2 is RIN i + 1.
    const std::string number = std::to_string(i + 1);
    // The number is set flush right in seven columns: six blanks before 1, three before 3000.
    lines.push_back("  INDIV2.DAT " + std::string(7 - number.size(), ' ') + number +
                    "  birth           1  " +
                    (other ? "Saint, Lo -> \u00fcle" : "peoria -> Peoria"));
    // The comma inside "Saint, Lo" would split the field, so the name is expected in quotes; the
    // others stay bare.
    rows.push_back("place level,INDIV2.DAT," + number + ",,,birth,1," +
                   (other ? "\"Saint, Lo\",\u00fcle" : "peoria,Peoria"));
  }
  DatabaseDiff diff = comparedDiff();
  // Marks the files as different, so that finish doesn't describe a diff with changes as
  // identical.
  diff.files[pafdb::indexOf(DatabaseFile::Individuals)].bytesDiffer = true;
  textReport.finish(diff);
  csvReport.finish(diff);
  const std::vector<std::string> shown = linesOf(text.str());
  // Four lines come before the changes: the title, a blank, the section's heading and the column
  // heads. The check must stop the test, as the iterators below would otherwise run past the end.
  ASSERT_GE(shown.size(), lines.size() + 4);
  EXPECT_EQ(std::vector<std::string>(shown.begin() + 4, shown.begin() + 4 + kChanges), lines);
  EXPECT_EQ(shown[4 + kChanges], "");
  std::vector<std::string> written = linesOf(csv.str());
  ASSERT_EQ(written.size(), rows.size() + 1);
  for (std::string& row : written) {
    // Guards back() and pop_back(), which are undefined on an empty string.
    ASSERT_FALSE(row.empty());
    EXPECT_EQ(row.back(), '\r');
    row.pop_back();
  }
  EXPECT_EQ(std::vector<std::string>(written.begin() + 1, written.end()), rows);
}

// A plan's respelling: its own section of the text and its own CSV row, and the summary counts
// it.
TEST(DiffReport, ARespelledNameHasItsOwnSectionAndRow) {
  DatabaseDiff diff = comparedDiff();
  diff.files[pafdb::indexOf(DatabaseFile::Names)].bytesDiffer = true;
  // Record 16 is name 15, the number that both reports show.
  diff.respelledNames = {{16, "kent", "Kent"}};
  EXPECT_EQ(linesOf(textOf(diff)),
            (std::vector<std::string>{
                "Changes from \"before\" to \"after\"",
                "",
                "No place level changed.",
                "",
                "Names respelled in NAME2.DAT (the same name to the name file: only letter case)",
                "  name 15     kent -> Kent",
                "",
                "Summary: 0 place levels changed in 0 records; 0 names added; 1 name respelled; 0",
                "  records added or removed; 0 unexpected changes.",
            }));
  std::ostringstream csvOut;
  std::ostringstream err;
  DiffCsv csv{csvOut, err};
  csv.start();
  csv.finish(diff);
  EXPECT_EQ(csvOut.str(),
            "change,file,rin,mrin,name,event,level,old,new\r\n"
            "name respelled,NAME2.DAT,,,15,,,kent,Kent\r\n");
  EXPECT_EQ(err.str(), "");
}

// The command on databases in memory: what it writes, and its exit status.
TEST(DiffReport, TheCommandRendersTheDiffAndEndsWithItsStatus) {
  testfs::MemoryFileSystem fs;
  const std::vector<std::string> names = {"Paris", "Lyon"};
  testing::Bytes indiv = testing::dataFile(testing::kIndivLength, 3, 81);
  for (std::size_t n = 2; n <= 3; ++n) {
    for (std::size_t start : {16, 28, 40, 52}) {
      // Empties the places that the arbitrary bytes would otherwise fill, so the one level set
      // below is the only place in the database.
      testing::setPlace(indiv, testing::kIndivLength, n, start, {});
    }
  }
  testing::setPlace(indiv, testing::kIndivLength, 3, 40, {1, 0, 0, 0});
  // Both directories get the same bytes, which works because dataFile gives equal content for
  // equal arguments.
  for (const char* dir : {"b", "a"}) {
    fs.makeDirectory(dir);
    fs.setFile(std::string(dir) + "/INDIV2.DAT", indiv);
    fs.setFile(std::string(dir) + "/MARR2.DAT", testing::dataFile(testing::kMarrLength, 1, 82));
    fs.setFile(std::string(dir) + "/NAME2.DAT", testing::nameFile(names));
  }
  // Death, level 1 of record 3 goes from Paris, name 1, to Lyon, name 2. Just the copy in "a" is
  // written again, so the CSV has one row, for RIN 2.
  testing::setPlace(indiv, testing::kIndivLength, 3, 40, {2, 0, 0, 0});
  fs.setFile("a/INDIV2.DAT", indiv);

  std::ostringstream out;
  std::ostringstream err;
  // Differences that a job could have made still end with status 0.
  EXPECT_EQ(diffReport(fs, "b", "a", DiffFormat::Csv, {out, err}), 0);
  EXPECT_EQ(out.str(),
            "change,file,rin,mrin,name,event,level,old,new\r\n"
            "place level,INDIV2.DAT,2,,,death,1,Paris,Lyon\r\n");
  EXPECT_EQ(err.str(), "");

  std::ostringstream text;
  // The missing directory is part of the report itself and also sets the status to 2. The error
  // stream, shared with the first run, must still be empty afterwards.
  EXPECT_EQ(diffReport(fs, "b", "missing", DiffFormat::Text, {text, err}), 2);
  EXPECT_EQ(linesOf(text.str()),
            (std::vector<std::string>{
                "Changes from \"b\" to \"missing\"",
                "",
                "NOT COMPARED",
                "  \"missing\": no such directory",
                "",
                "Summary: 0 place levels changed in 0 records; 0 names added; 0 records added or",
                "  removed; 0 unexpected changes; INCOMPLETE, as not everything could be read.",
            }));
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace toposhift::companion
