/*
 * Runs checkDatabase over small INDIV2.DAT, MARR2.DAT and NAME2.DAT files and pins down its
 * problem counts, finding texts, printed lines and exit status. Tests mostly start from healthy(),
 * change bytes or flags of that copy, let writeDatabase put it in a temporary directory, and have
 * check() run the checker and split the printed report into lines. One table drives the kinds of
 * damage, a second one makes single file operations fail, and the tests between them cover large
 * files, long trees and file lookup. Throughout, name n lies in record n + 1: the helpers take
 * record numbers, while links, place levels and finding texts use name numbers.
 */
#include "companion/database_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "companion/check_report.h"
#include "companion/report_text.h"
#include "support/paf_fixture.h"
#include "support/temp_dir.h"
#include "testfs/faulty_file_system.h"

namespace toposhift::companion {
namespace {

using pafdb::FileSystem;
using pafdb::makeHostFileSystem;
using testfs::Fault;
using testfs::FaultyFileSystem;
using testfs::FileOp;
using testing::Bytes;
using testing::TempDir;
using testing::setPlace;

// The tree of the fixture names, by record: 2 Mason is the root; 3 Dover its left child with
// 5 Boston (left) and 6 Essex (right); 4 Salem its right child with 7 Troy (right).
const std::vector<std::string> kNames = {"Mason", "Dover", "Salem", "Boston", "Essex", "Troy"};
constexpr std::size_t kIndividuals = 3;  // records 2 to 4
constexpr std::size_t kMarriages = 2;    // records 2 and 3

// The three files as bytes in memory, so that a test can damage them before anything is written. A
// flag set to false leaves the file out of the directory, which the check reports differently from
// a file that is there with no bytes.
struct Database {
  Bytes indiv;
  Bytes marr;
  Bytes names;
  bool hasIndiv = true;
  bool hasMarr = true;
  bool hasNames = true;
};

// Gives the number a link or a place level uses for a name, not its record: Troy is 6 and lies in
// record 7.
std::uint16_t ref(const std::string& name) { return testing::nameIndexOf(kNames, name); }

// Records full of arbitrary bytes, with every place empty except a few chosen ones: two birth
// places, one death place and one marriage place, nine levels in all that name something.
Database healthy() {
  // Each call builds a new database, so damage done by one test does not reach another.
  Database db;
  db.indiv = testing::dataFile(testing::kIndivLength, kIndividuals + 1, 11);
  db.marr = testing::dataFile(testing::kMarrLength, kMarriages + 1, 12);
  db.names = testing::nameFile(kNames);
  // The places must be emptied first, since the arbitrary bytes in them would otherwise be read as
  // references to names. The loop starts at 2 because record 1 is no individual; its bytes stay
  // arbitrary, and the expected counts show that they are ignored.
  for (std::size_t n = 2; n <= kIndividuals + 1; ++n) {
    // The starts are those of the birth, christening, death and burial places, in this order;
    // tests further down use the same numbers to hit one event.
    for (std::size_t start : {16, 28, 40, 52}) setPlace(db.indiv, testing::kIndivLength, n, start, {});
  }
  for (std::size_t n = 2; n <= kMarriages + 1; ++n) setPlace(db.marr, testing::kMarrLength, n, 11, {});
  // The nine references are six in the two birth places, one in the death place and two in the
  // marriage place. EmptyNameFile and MissingNames expect exactly 9 missing names, so a reference
  // added or removed here changes their counts and those of the tests by level.
  setPlace(db.indiv, testing::kIndivLength, 2, 16, {ref("Boston"), ref("Essex"), 0, ref("Troy")});
  setPlace(db.indiv, testing::kIndivLength, 3, 16, {ref("Salem"), ref("Essex"), ref("Mason"), 0});
  setPlace(db.indiv, testing::kIndivLength, 4, 40, {0, 0, ref("Dover"), 0});
  setPlace(db.marr, testing::kMarrLength, 3, 11, {ref("Troy"), 0, 0, ref("Mason")});
  return db;
}

void writeDatabase(const TempDir& dir, const Database& db) {
  if (db.hasIndiv) testing::writeFile(dir.file("INDIV2.DAT"), db.indiv);
  if (db.hasMarr) testing::writeFile(dir.file("MARR2.DAT"), db.marr);
  if (db.hasNames) testing::writeFile(dir.file("NAME2.DAT"), db.names);
}

// Positions within a record count from 1. The left link at position 1 takes the first two bytes,
// the name follows in 17 bytes, and the right link starts at position 20, just behind it.
void setLink(Database& db, std::size_t record, std::size_t position, std::uint16_t value) {
  testing::setWordAt(db.names, testing::kNameLength, record, position, value);
}
void setLeft(Database& db, std::size_t record, std::uint16_t value) { setLink(db, record, 1, value); }
void setRight(Database& db, std::size_t record, std::uint16_t value) { setLink(db, record, 20, value); }

// Overwrites the name but leaves both links alone, so the node keeps its place in the tree; this
// is how the cases put a name out of order. Text shorter than 17 bytes is filled up with zeros, so
// nothing of the old name remains, and longer text is cut.
void setName(Database& db, std::size_t record, const std::string& text) {
  // Skips the records before this one and then the two bytes of the left link: record 6 starts 5
  // record lengths into the file, and its name 2 bytes later.
  const std::size_t base = (record - 1) * testing::kNameLength + 2;
  for (std::size_t k = 0; k < 17; ++k) db.names[base + k] = k < text.size() ? text[k] : 0;
}

// The result in both forms: the report for counts, record numbers and unbroken finding texts, the
// lines for what a user sees.
struct CheckRun {
  DatabaseReport report;
  std::vector<std::string> lines;
};

// Takes the file system from the caller, so the same path serves the host's files and a
// FaultyFileSystem that fails or logs calls.
CheckRun check(FileSystem& fs, const std::string& directory) {
  CheckRun run;
  run.report = checkDatabase(fs, directory);
  std::ostringstream text;
  writeCheckText(text, run.report);
  std::istringstream lines(text.str());
  // getline drops the line ends, so expected lines are written without them; joined() puts them
  // back where the whole text is compared.
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  return run;
}

// For tests that need nothing but the result. A test that must look at the directory afterwards,
// or use another file system, makes its own TempDir and calls check().
CheckRun checkOnDisk(const Database& db) {
  TempDir dir;
  writeDatabase(dir, db);
  auto fs = makeHostFileSystem();
  return check(*fs, dir.path());
}

// Compares whole lines, leading blanks and column padding included, so a change in the table
// layout fails the tests that quote its rows.
bool hasLine(const CheckRun& run, const std::string& line) {
  return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Holds just the findings the report kept. When one kind of problem occurs very often, the
// report's counts are higher than the number of texts here.
std::vector<std::string> findingTexts(const DatabaseReport& report) {
  std::vector<std::string> texts;
  for (const Finding& finding : report.findings) texts.push_back(finding.text);
  return texts;
}

// One kind of damage and what the check must make of it. The damage is applied to a new healthy()
// database, and the label becomes part of the test's name.
struct Case {
  std::string label;
  std::function<void(Database&)> damage;
  // 0 for healthy, also when there are mere notes such as an empty INDIV2.DAT; 1 for damage; 2
  // when something could not be checked.
  int exitStatus;
  std::vector<std::pair<Problem, std::int64_t>> problems;  // every problem found, with its count
  std::vector<std::string> findings;                       // finding texts that must be there
  std::vector<std::string> lines;                          // whole report lines that must be there
};

// Lets GoogleTest print the label when it shows the parameter; without an operator it would fall
// back to dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.label; }

// The table is built at the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<Case>& cases() {
  // Mind the shift by one when reading an entry: setLeft(db, 6, 1) changes record 6, which is name
  // 5, Essex, and makes it point to name 1, Mason, in record 2. RIN and MRIN are likewise one less
  // than the record, so the place damaged in record 3 is reported as RIN 2.
  static const std::vector<Case> table = {
      {"Healthy", [](Database&) {}, 0, {}, {},
       {"  INDIV2.DAT  4 records: record 1 and 3 individuals",
        "  MARR2.DAT   3 records: record 1 and 2 marriages",
        "  NAME2.DAT   7 records: the header and 6 names",
        "  the header counts 6 names; the file holds 6",
        "  6 names reached from the root; the longest walk reads 3 nodes",
        "Result: healthy"}},
      {"CycleToAncestor", [](Database& db) { setLeft(db, 6, 1); }, 1, {{Problem::Cycle, 1}},
       {"name 5 \"Essex\": left link 1 leads back to its ancestor name 1 \"Mason\": a cycle"},
       {"Result: DAMAGED, 1 problem found"}},
      {"SelfLoop", [](Database& db) { setRight(db, 7, 6); }, 1, {{Problem::Cycle, 1}},
       {"name 6 \"Troy\": right link 6 leads to the node itself: a cycle"}, {}},
      {"LinkOf32767", [](Database& db) { setLeft(db, 5, 32767); }, 1, {{Problem::LinkOutOfRange, 1}},
       {"name 4 \"Boston\": left link 32767 is out of range: no walk follows a link of 32767 or "
        "more"},
       {}},
      {"LinkOf65535", [](Database& db) { setRight(db, 7, 65535); }, 1,
       {{Problem::LinkOutOfRange, 1}},
       {"name 6 \"Troy\": right link 65535 is out of range: no walk follows a link of 32767 or "
        "more"},
       {}},
      {"LinkBeyondTheFile", [](Database& db) { setRight(db, 5, 7); }, 1,
       {{Problem::LinkBeyondFile, 1}},
       {"name 4 \"Boston\": right link 7 leads to name 7, beyond name 6, the file's last"}, {}},
      {"NodeOutOfOrder", [](Database& db) { setName(db, 6, "Paris"); }, 1,
       {{Problem::OutOfOrder, 1}},
       {"name 5 \"Paris\" is out of order: it lies left of name 1 \"Mason\" but its name is "
        "above that one"},
       {}},
      // Below Salem on its right: out of order against the nearest bound, its parent.
      {"NodeBelowItsRightBound", [](Database& db) { setName(db, 7, "Quincy"); }, 1,
       {{Problem::OutOfOrder, 1}},
       {"name 6 \"Quincy\" is out of order: it lies right of name 3 \"Salem\" but its name is "
        "below that one"},
       {}},
      // A walk goes left at Mason, so nothing above Mason is found below it, however the nodes
      // between order themselves: Zed, its child Pine and Zed's right child Essex are all lost.
      {"SubtreeOfAMisplacedNode",
       [](Database& db) {
         // Pine comes before Zed and so agrees with its parent; it fails only against Mason, two
         // levels up. A check that compared each node with its parent alone would count 2 here
         // instead of 3, so the bounds have to be handed down the tree.
         setName(db, 3, "Zed");
         setName(db, 5, "Pine");
       },
       1, {{Problem::OutOfOrder, 3}},
       {"name 2 \"Zed\" is out of order: it lies left of name 1 \"Mason\" but its name is "
        "above that one",
        "name 4 \"Pine\" is out of order: it lies left of name 1 \"Mason\" but its name is "
        "above that one",
        "name 5 \"Essex\" is out of order: it lies right of name 2 \"Zed\" but its name is "
        "below that one"},
       {}},
      // The mirror case: nothing below Mason is found right of it.
      {"RightSubtreeOfAMisplacedNode",
       [](Database& db) {
         // Lyon comes after its parent Lima and fails only against Mason. Comparing with the
         // parent alone would count 1 here instead of 2.
         setName(db, 4, "Lima");
         setName(db, 7, "Lyon");
       },
       1, {{Problem::OutOfOrder, 2}},
       {"name 3 \"Lima\" is out of order: it lies right of name 1 \"Mason\" but its name "
        "is below that one",
        "name 6 \"Lyon\" is out of order: it lies right of name 1 \"Mason\" but its name "
        "is below that one"},
       {}},
      // Folded alike, so the walk for either spelling stops at Salem: a duplicate, not disorder.
      {"DuplicateName", [](Database& db) { setName(db, 7, "SALEM"); }, 1,
       {{Problem::DuplicateName, 1}},
       {"name 6 \"SALEM\" holds the same name as name 3 \"Salem\": a walk finds only one of "
        "them"},
       {}},
      {"UnreachableNode", [](Database& db) { setRight(db, 4, 0); }, 1, {{Problem::Unreachable, 1}},
       {"name 6 \"Troy\" is not reached by any walk from the root"},
       {"  5 names reached from the root; the longest walk reads 3 nodes"}},
      // Troy's empty left link made to lead to Essex, which Dover already leads to.
      {"NodeReachedTwice", [](Database& db) { setLeft(db, 7, 5); }, 1, {{Problem::ReachedTwice, 1}},
       {"name 5 \"Essex\" is reached twice: from name 2 and from name 6"}, {}},
      // Dover's right link turned to Boston, its left child: Essex is cut off as well.
      {"BothLinksToOneChild", [](Database& db) { setRight(db, 3, 4); }, 1,
       {{Problem::ReachedTwice, 1}, {Problem::Unreachable, 1}},
       {"name 4 \"Boston\" is reached twice: by both links of name 2",
        "name 5 \"Essex\" is not reached by any walk from the root"},
       {}},
      {"HeaderCountWrong", [](Database& db) { db.names[1] = '7'; }, 1,
       {{Problem::HeaderCountWrong, 1}},
       {"the header counts 7 names, but the file holds 6"},
       {"  the header counts 7 names; the file holds 6"}},
      // An append writes as many digits as the count has: the 2 behind a 6 is left from before.
      {"HeaderCountWithALeftoverDigit", [](Database& db) { db.names[2] = '2'; }, 0,
       {{Problem::HeaderCountLeftover, 1}},
       {"the header reads 62: the count 6, then 2 left from an older count, which an append "
        "does not rewrite: consistent, not damage"},
       {"  the header counts 6 names (and a leftover 2 behind them); the file holds 6",
        "Result: healthy"}},
      // Digits that do not begin with the file's count are a wrong count, leftovers or not.
      {"HeaderCountWrongBeforeALeftover",
       [](Database& db) {
         // The header now reads 56. That it ends in the right 6 does not help: a leftover is
         // accepted only behind the file's count, as in the 62 of the case before.
         db.names[1] = '5';
         db.names[2] = '6';
       },
       1, {{Problem::HeaderCountWrong, 1}},
       {"the header counts 56 names, but the file holds 6"},
       {"Result: DAMAGED, 1 problem found"}},
      {"HeaderWithoutCount", [](Database& db) { db.names[1] = 0; }, 1,
       {{Problem::HeaderCountMissing, 1}},
       {"the header holds no name count: no digits from its position 2"}, {}},
      // Every place level that names something now names a record the file lacks.
      {"EmptyNameFile", [](Database& db) { db.names.clear(); }, 1,
       {{Problem::NoHeader, 1}, {Problem::MissingName, 9}},
       {"NAME2.DAT has no header: it holds 0 bytes, less than one record, and no job can run on "
        "it"},
       {"  NAME2.DAT   0 records"}},
      {"PartialIndividual", [](Database& db) { db.indiv.resize(db.indiv.size() + 40, 0x55); }, 1,
       {{Problem::PartialRecord, 1}},
       {"INDIV2.DAT ends in a partial record: 40 bytes after RIN 3, its last whole record"},
       {"  INDIV2.DAT  4 records: record 1 and 3 individuals"}},
      {"PartialMarriage", [](Database& db) { db.marr.resize(db.marr.size() + 1, 0x55); }, 1,
       {{Problem::PartialRecord, 1}},
       {"MARR2.DAT ends in a partial record: 1 byte after MRIN 2, its last whole record"}, {}},
      {"PartialName", [](Database& db) { db.names.resize(db.names.size() + 20, 0x41); }, 1,
       {{Problem::PartialRecord, 1}},
       {"NAME2.DAT ends in a partial record: 20 bytes after name 6, its last whole record"}, {}},
      {"MissingMarriages", [](Database& db) { db.hasMarr = false; }, 1, {{Problem::MissingFile, 1}},
       {"MARR2.DAT is missing: a job would create it empty and treat no marriage"},
       {"  MARR2.DAT   missing", "  marriage      not checked"}},
      {"MissingIndividuals", [](Database& db) { db.hasIndiv = false; }, 1,
       {{Problem::MissingFile, 1}},
       {"INDIV2.DAT is missing: the program will not open this database"}, {}},
      {"MissingNames", [](Database& db) { db.hasNames = false; }, 1,
       {{Problem::MissingFile, 1}, {Problem::MissingName, 9}},
       {"NAME2.DAT is missing: no job can run on this database"}, {"  NAME2.DAT   missing"}},
      {"PlaceOfMissingName",
       [](Database& db) { testing::setLevelAt(db.indiv, testing::kIndivLength, 3, 52, 2, 7); }, 1,
       {{Problem::MissingName, 1}},
       {"INDIV2.DAT RIN 2, burial place, level 2: name 7, which NAME2.DAT does not hold (its last "
        "name is 6)"},
       {"  burial               0         1         0         0             1"}},
      {"MarriagePlaceOfMissingName",
       [](Database& db) { testing::setLevelAt(db.marr, testing::kMarrLength, 2, 11, 4, 300); }, 1,
       {{Problem::MissingName, 1}},
       {"MARR2.DAT MRIN 1, marriage place, level 4: name 300, which NAME2.DAT does not hold (its "
        "last name is 6)"},
       {}},
      {"EmptyIndividualsIsOnlyANote", [](Database& db) { db.indiv.clear(); }, 0,
       {{Problem::EmptyFile, 1}},
       {"INDIV2.DAT is empty: it holds no record at all, not even its record 1"},
       {"  INDIV2.DAT  0 records", "Result: healthy"}},
      {"NoDataFiles",
       [](Database& db) { db.hasIndiv = db.hasMarr = db.hasNames = false; }, 2,
       {{Problem::NoDatabase, 1}},
       {"none of INDIV2.DAT, MARR2.DAT and NAME2.DAT is in this directory"},
       {"Result: NOT CHECKED, as not everything could be read"}},
  };
  return table;
}

class DatabaseCheckCase : public ::testing::TestWithParam<Case> {};

// Runs one entry of the table from a healthy database to the printed report.
TEST_P(DatabaseCheckCase, FindsWhatTheDamageIs) {
  const Case& c = GetParam();
  Database db = healthy();
  c.damage(db);
  const CheckRun run = checkOnDisk(db);
  // Adds the whole report to the message of any failure below, so that a mismatch can be
  // understood without running the check by hand.
  SCOPED_TRACE(joined(run.lines));

  EXPECT_EQ(checkExitStatus(checkStatus(run.report)), c.exitStatus);
  // Starts at zero for every kind of problem, so a kind the case does not list must not turn up at
  // all. This catches side effects, such as a cycle that is also counted as a node out of order.
  std::array<std::int64_t, kProblemCount> expected{};
  for (const auto& [problem, count] : c.problems) expected[static_cast<std::size_t>(problem)] = count;
  for (int p = 0; p < kProblemCount; ++p) {
    EXPECT_EQ(run.report.counts[p], expected[p]) << "problem " << p;
  }
  // Finding texts are looked up in the report and not among the printed lines: several are longer
  // than 80 characters, while no printed line may be, so the print cannot hold them in one piece.
  const std::vector<std::string> texts = findingTexts(run.report);
  for (const std::string& text : c.findings) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
  }
  for (const std::string& line : c.lines) EXPECT_TRUE(hasLine(run, line)) << line;
  // Applies to each case, whether or not it lists lines of its own.
  for (const std::string& line : run.lines) EXPECT_LE(line.size(), 80u) << line;
}

// GoogleTest builds the test names from the labels, so a label must be unique in its table and
// consist of letters, digits and underscores; a blank or a hyphen would be refused.
INSTANTIATE_TEST_SUITE_P(Fixtures, DatabaseCheckCase, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return param.param.label; });

// The subcommand in process: the report of the check, and the check's exit status.
TEST(DatabaseCheck, TheCommandWritesTheReportAndEndsWithItsStatus) {
  for (const bool damaged : {false, true}) {
    TempDir dir;
    Database db = healthy();
    // Troy, name 6 in record 7, gets itself as its right child: one cycle, hence the single
    // problem in the last line.
    if (damaged) setRight(db, 7, 6);
    writeDatabase(dir, db);
    auto fs = makeHostFileSystem();
    std::ostringstream out;
    EXPECT_EQ(checkReport(*fs, dir.path(), out), damaged ? 1 : 0);
    // joined() ends each line with a line break, so this also demands one at the very end of the
    // command's output.
    EXPECT_EQ(out.str(), joined(check(*fs, dir.path()).lines));
    // Takes the text from the last "Result: " to the end, so the result has to be the final line,
    // with nothing after it.
    EXPECT_EQ(out.str().substr(out.str().rfind("Result: ")),
              damaged ? "Result: DAMAGED, 1 problem found\n" : "Result: healthy\n");
  }
}

TEST(DatabaseCheck, CountsThePlacesOfEachEventByLevel) {
  const CheckRun run = checkOnDisk(healthy());
  const auto& indiv = run.report.places[0];
  const auto& marr = run.report.places[1];
  using Levels = std::array<std::int64_t, 4>;
  EXPECT_EQ(indiv.records, 3);
  // The two birth places are Boston, Essex, none, Troy and Salem, Essex, Mason, none. Level 2
  // gives 2 although both name Essex: references are counted, not different names.
  EXPECT_EQ(indiv.levels[0], (Levels{2, 2, 1, 1}));  // birth
  EXPECT_EQ(indiv.levels[1], (Levels{0, 0, 0, 0}));  // christening
  EXPECT_EQ(indiv.levels[2], (Levels{0, 0, 1, 0}));  // death
  EXPECT_EQ(indiv.levels[3], (Levels{0, 0, 0, 0}));  // burial
  EXPECT_EQ(marr.records, 2);
  // The marriage has index 4, behind the four events of an individual, even though it is looked up
  // in the entry of the other file.
  EXPECT_EQ(marr.levels[4], (Levels{1, 0, 0, 1}));
  // The last column counts references to names the file lacks. Such a reference is counted at its
  // level too, as the burial row of PlaceOfMissingName shows, and a dash stands there when the
  // names could not be read.
  EXPECT_TRUE(hasLine(run, "  birth                2         2         1         1             0"));
  EXPECT_TRUE(hasLine(run, "  marriage             1         0         0         1             0"));
}

// A place that refers to the last name is sound; one past it is not. Record 1 of the data files
// is no data record, so whatever it holds is never counted.
TEST(DatabaseCheck, ReferencesUpToTheLastNameRecordAreSound) {
  Database db = healthy();
  testing::setLevelAt(db.indiv, testing::kIndivLength, 4, 28, 1, 6);  // record 7, the last
  // Name 999 does not exist, so if record 1 were treated as an individual, the result would be
  // damage and no longer healthy.
  testing::setLevelAt(db.indiv, testing::kIndivLength, 1, 16, 1, 999);
  const CheckRun run = checkOnDisk(db);
  EXPECT_EQ(checkStatus(run.report), CheckStatus::Healthy) << joined(run.lines);
  EXPECT_EQ(run.report.places[0].levels[1][0], 1);
}

// More records than one piece of the stream: the counts and the record numbers stay right
// across the pieces.
TEST(DatabaseCheck, StreamsALargeIndividualFileRecordByRecord) {
  // Record 1 plus 30000 individuals, which is why the counts below are one less than this.
  constexpr std::size_t kRecords = 30001;
  Database db = healthy();
  db.indiv = Bytes(kRecords * testing::kIndivLength, 0);
  // One birth reference in each individual makes the expected total equal the number of records,
  // so a record skipped or read twice where two pieces meet would show.
  for (std::size_t n = 2; n <= kRecords; ++n) {
    testing::setLevelAt(db.indiv, testing::kIndivLength, n, 16, 1, ref("Boston"));
  }
  // The last record of the first piece, the first of the second, and the last of the file.
  testing::setLevelAt(db.indiv, testing::kIndivLength, 11398, 40, 3, 8);
  // The three bad references use death, christening and burial, so the birth count stays at 30000.
  // Names 8, 10 and 9 all lie beyond name 6, the last one.
  testing::setLevelAt(db.indiv, testing::kIndivLength, 11399, 28, 2, 10);
  testing::setLevelAt(db.indiv, testing::kIndivLength, kRecords, 52, 4, 9);
  const CheckRun run = checkOnDisk(db);
  EXPECT_EQ(run.report.places[0].records, 30000);
  EXPECT_EQ(run.report.places[0].levels[0][0], 30000);
  EXPECT_EQ(run.report.counts[static_cast<std::size_t>(Problem::MissingName)], 3);
  std::vector<RecordNumber> records;
  for (const Finding& finding : run.report.findings) records.push_back(finding.record);
  // Compares the order as well: the findings follow the file from front to back, with record
  // numbers that do not start again in the second piece.
  EXPECT_EQ(records, (std::vector<RecordNumber>{11398, 11399, 30001}));
}

// A name file longer than any link can reach: its far records are named once, and a flood of
// findings of one kind is cut to the first few with a count of the rest.
TEST(DatabaseCheck, NamesTheRecordsBeyondReachAndCutsLongLists) {
  Database db = healthy();
  // The header and 32769 names. The first six keep their links and still form the whole tree; the
  // added records are zeros that nothing leads to.
  db.names.resize(32770 * testing::kNameLength, 0);
  const std::string count = "32769";
  // Writes the new count over the old 6, from the second byte of the header on, so that the header
  // agrees with the enlarged file.
  std::copy(count.begin(), count.end(), db.names.begin() + 1);
  const CheckRun run = checkOnDisk(db);
  EXPECT_EQ(run.report.counts[static_cast<std::size_t>(Problem::BeyondReach)], 1);
  // Names 1 to 32766 can be the target of a link and 6 of them are reached, which leaves 32760.
  // The 3 names above are not counted here but covered by the single finding on names beyond
  // reach.
  EXPECT_EQ(run.report.counts[static_cast<std::size_t>(Problem::Unreachable)], 32767 - 7);
  const auto kept = std::count_if(run.report.findings.begin(), run.report.findings.end(),
                                  [](const Finding& f) { return f.problem == Problem::Unreachable; });
  // The counts keep the full number while the list of findings is cut, so the two differ on
  // purpose.
  EXPECT_EQ(kept, kFindingsKeptPerProblem);
  const std::vector<std::string> texts = findingTexts(run.report);
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "names 32767 to 32769 (3 names) lie beyond name 32766, the last one a link "
                      "can lead to"),
            texts.end());
  EXPECT_TRUE(hasLine(run, "      ... and " + std::to_string(32760 - kFindingsKeptPerProblem) +
                               " more like this"));
}

// Names in rising order, each the right child of the one before: the deepest tree there can be.
Bytes chainOfNames(std::size_t count) {
  // One record more than names, for the header. The zeros serve as the empty left links and as the
  // right link that ends the chain.
  Bytes file((count + 1) * testing::kNameLength, 0);
  const std::string digits = std::to_string(count);
  std::copy(digits.begin(), digits.end(), file.begin() + 1);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = i + 2;
    const std::string number = std::to_string(i);
    // The padding to five digits makes the order of the texts follow the numbers; without it N10
    // would come before N9 and the chain would be out of order. The count must not exceed 100000,
    // or the padding length would wrap around.
    const std::string name = "N" + std::string(5 - number.size(), '0') + number;
    std::copy(name.begin(), name.end(), file.begin() + (record - 1) * testing::kNameLength + 2);
    if (i + 1 < count) {
      // The record number of this node is also the name number of the next: the node in record 2
      // is name 1, and its link 2 leads to name 2 in record 3.
      testing::setWordAt(file, testing::kNameLength, record, 20, static_cast<std::uint16_t>(record));
    }
  }
  return file;
}

// A chain as long as the tree can be is walked, and a cycle at its far end is found.
TEST(DatabaseCheck, WalksTheLongestChainAndFindsACycleAtItsEnd) {
  Database db = healthy();
  // 32766 is the highest name a link can lead to, so this chain uses the full range and its depth
  // equals the number of names.
  db.names = chainOfNames(32766);
  {
    const CheckRun run = checkOnDisk(db);
    EXPECT_EQ(checkStatus(run.report), CheckStatus::Healthy) << joined(run.lines);
    EXPECT_EQ(run.report.tree.depth, 32766);
  }
  // The last node, name 32766, now leads back to name 20000. In a chain all earlier nodes are
  // ancestors, so this is a cycle and not a node reached twice.
  testing::setWordAt(db.names, testing::kNameLength, 32767, 20, 20000);
  const CheckRun run = checkOnDisk(db);
  ASSERT_EQ(run.report.counts[static_cast<std::size_t>(Problem::Cycle)], 1);
  EXPECT_EQ(run.report.findings.at(0).record, 32767);
  // Findings store record numbers, so name 20000 appears as 20001.
  EXPECT_EQ(run.report.findings.at(0).other, 20001);
}

TEST(DatabaseCheck, MatchesFileNamesWithoutRegardToCase) {
  TempDir dir;
  const Database db = healthy();
  testing::writeFile(dir.file("indiv2.dat"), db.indiv);
  testing::writeFile(dir.file("Marr2.Dat"), db.marr);
  testing::writeFile(dir.file("NAME2.DAT"), db.names);
  auto fs = makeHostFileSystem();
  // The added slash checks that a directory given with a separator at its end works as well.
  const CheckRun run = check(*fs, dir.path() + "/");
  EXPECT_EQ(checkStatus(run.report), CheckStatus::Healthy) << joined(run.lines);
  // The line uses the standard name and adds the stored one where they differ; NAME2.DAT, stored
  // just so, has no such addition.
  EXPECT_TRUE(hasLine(run, "  INDIV2.DAT  4 records: record 1 and 3 individuals (stored as "
                           "\"indiv2.dat\")"));
  EXPECT_TRUE(hasLine(run, "  NAME2.DAT   7 records: the header and 6 names"));
}

TEST(DatabaseCheck, OpensForReadingOnlyAndNeverWrites) {
  TempDir dir;
  Database db = healthy();
  db.hasMarr = false;  // a random-access open would create it
  writeDatabase(dir, db);
  auto posix = makeHostFileSystem();
  FaultyFileSystem fs(*posix);
  // The log must be switched on before the check runs, as it is read for the open calls
  // afterwards.
  fs.keepLog(true);
  check(fs, dir.path());
  int opens = 0;
  for (const std::string& entry : fs.log()) {
    // Matches entries that begin with "open ". They are at least five characters long, so taking
    // the last three below cannot go out of range.
    if (entry.rfind("open ", 0) == 0) {
      ++opens;
      EXPECT_EQ(entry.substr(entry.size() - 3), " ro") << entry;
    }
  }
  // Without this count the loop would also pass if the log held no open call, and the test would
  // prove nothing.
  EXPECT_EQ(opens, 3);
  EXPECT_EQ(fs.callCount(FileOp::Write), 0);
  EXPECT_EQ(fs.callCount(FileOp::Sync), 0);
  EXPECT_FALSE(testing::fileExists(dir.file("MARR2.DAT")));
}

// One failing operation on one file, the finding it must lead to, and lines showing that the other
// parts were still checked.
struct FaultCase {
  std::string label;
  Fault fault;
  std::string finding;
  std::vector<std::string> lines;
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.label; }

class DatabaseCheckFault : public ::testing::TestWithParam<FaultCase> {};

// What cannot be read makes the check incomplete, exit status 2, and the rest is still checked.
TEST_P(DatabaseCheckFault, SaysWhatCouldNotBeReadAndChecksTheRest) {
  const FaultCase& c = GetParam();
  TempDir dir;
  writeDatabase(dir, healthy());
  auto posix = makeHostFileSystem();
  FaultyFileSystem fs(*posix);
  // Has to be set before the check, as the failure is meant to hit the check's own calls.
  fs.setFault(c.fault);
  const CheckRun run = check(fs, dir.path());
  SCOPED_TRACE(joined(run.lines));
  EXPECT_EQ(checkExitStatus(checkStatus(run.report)), 2);
  const std::vector<std::string> texts = findingTexts(run.report);
  EXPECT_NE(std::find(texts.begin(), texts.end(), c.finding), texts.end());
  for (const std::string& line : c.lines) EXPECT_TRUE(hasLine(run, line)) << line;
}

// The faults strike at three different steps: reading, opening and asking for the size. Names that
// cannot be read are treated unlike names that are missing: the references are left unchecked with
// a dash, whereas the MissingNames case counts all nine as missing.
INSTANTIATE_TEST_SUITE_P(
    Faults, DatabaseCheckFault,
    ::testing::Values(
        FaultCase{"ReadOfIndividuals",
                  Fault{FileOp::Read, 1, EIO, false, false, "INDIV2"},
                  "INDIV2.DAT cannot be read: Input/output error",
                  {"  6 names reached from the root; the longest walk reads 3 nodes",
                   "  marriage             1         0         0         1             0",
                   "Result: NOT CHECKED, as not everything could be read"}},
        FaultCase{"OpenOfNames",
                  Fault{FileOp::Open, 1, EACCES, false, false, "NAME2"},
                  "NAME2.DAT cannot be read: Permission denied",
                  {"  NAME2.DAT   cannot be read", "  not checked",
                   "  references to names not checked: NAME2.DAT cannot be read",
                   "  birth                2         2         1         1             -"}},
        FaultCase{"SizeOfMarriages",
                  Fault{FileOp::Size, 1, EIO, false, false, "MARR2"},
                  "MARR2.DAT cannot be read: Input/output error",
                  {"  marriage      not checked"}}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return param.param.label; });

TEST(DatabaseCheck, ADataFileThatIsADirectoryCannotBeRead) {
  TempDir dir;
  Database db = healthy();
  // Keeps writeDatabase from creating a file under this name, so that the directory can take it.
  db.hasIndiv = false;
  writeDatabase(dir, db);
  std::filesystem::create_directory(dir.file("INDIV2.DAT"));
  auto fs = makeHostFileSystem();
  const CheckRun run = check(*fs, dir.path());
  // The name exists, so this counts as unreadable and not as a missing file, which would be
  // damage.
  EXPECT_EQ(checkStatus(run.report), CheckStatus::Unreadable);
  const std::vector<std::string> texts = findingTexts(run.report);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "INDIV2.DAT cannot be read: it is a directory"),
            texts.end())
      << joined(run.lines);
}

TEST(DatabaseCheck, AMissingDirectoryIsNotChecked) {
  TempDir dir;
  auto fs = makeHostFileSystem();
  const CheckRun run = check(*fs, dir.file("nowhere"));
  EXPECT_EQ(checkExitStatus(checkStatus(run.report)), 2);
  EXPECT_FALSE(run.report.directoryFound);
  // The directory is the one thing reported; there must be no further findings about the three
  // files in it.
  ASSERT_EQ(run.report.findings.size(), 1u);
  EXPECT_EQ(run.report.findings[0].text, dir.file("nowhere") + ": No such file or directory");
}

// Bytes of a name that a terminal would act on are never written as they are.
TEST(DatabaseCheck, ShowsNamesWithEveryUnprintableByteEscaped) {
  struct ShownCase {
    std::string text;
    std::string shown;
  };
  // Quotes and backslashes are escaped too, since either could be mistaken for the closing quote
  // or the start of an escape.
  const std::vector<ShownCase> table = {
      {"Boston", "\"Boston\""},
      {"", "\"\""},
      {"Z\x81rich", "\"Z\\x81rich\""},
      {"\x1b[2J", "\"\\x1B[2J\""},
      {"a\"b\\c", "\"a\\x22b\\x5Cc\""},
      {std::string("\x00\x7f", 2), "\"\\x00\\x7F\""},
  };
  for (const ShownCase& c : table) EXPECT_EQ(shownName(c.text), c.shown) << c.shown;
}

// The longest names, escaped, in a finding that names two of them still fit 80 columns.
TEST(DatabaseCheck, KeepsEveryLineWithinEightyColumns) {
  Database db = healthy();
  // Each of the 17 bytes is shown as four characters, so a name takes 68 columns, or 70 with its
  // quotes. A finding with two such names needs more than 80 and cannot be printed on a single
  // line.
  setName(db, 6, std::string(17, '\xff'));  // out of order, above Mason on its left
  setName(db, 2, std::string(17, '\x9b'));
  const CheckRun run = checkOnDisk(db);
  // Makes sure that there is a finding with these names, as the width check would otherwise pass
  // without testing anything.
  ASSERT_GT(run.report.counts[static_cast<std::size_t>(Problem::OutOfOrder)], 0) << joined(run.lines);
  for (const std::string& line : run.lines) EXPECT_LE(line.size(), 80u) << line;
  std::string all;
  for (const std::string& line : run.lines) all += line;
  // The escaped form must be there and the raw byte must not, so dropping the name altogether
  // would fail as well.
  EXPECT_NE(all.find("\\xFF\\xFF\\xFF"), std::string::npos);
  EXPECT_EQ(all.find('\xff'), std::string::npos);
}

}  // namespace
}  // namespace toposhift::companion
