/*
 * Runs the county pass alone, on a database and a pair table that look as the dialog leaves them.
 * Tests plant places in random records, queue the answering keys, open the files with startPass
 * and call countyPassOnScreen. File contents are compared with the county model; separate tests
 * cover the screen while a question waits, the cursor at the end, file faults, a requested stop
 * and refused requests. Keys, logs and faults have to be set up before the pass is called, as it
 * runs to its end or to an exception in one go.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "county/county_fixture.h"
#include "county/county_pass.h"
#include "county/county_rig.h"
#include "pafdb/individual_file.h"
#include "pafdb/marriage_file.h"
#include "pafdb/name_file.h"
#include "pafdb/run_error.h"
#include "support/paf_fixture.h"
#include "support/run_error_text.h"
#include "support/screen_log.h"
#include "testfs/faulty_file_system.h"

namespace toposhift::county {
namespace {

namespace fx = toposhift::testing;
using pafdb::Slot;

// The names as the user typed them; matching goes by the indices alone.
struct Typed {
  std::string city = "Springfield";
  std::string state = "Illinois";
  std::string county = "Sangamon";
};

// Stands in for the resolution: the three slots point at fixture records by index plus 1, whatever
// the typed names say. A test can therefore change the displayed text without changing which
// places match.
pafdb::PairTable resolvedPairs(const Typed& typed = {}, std::uint16_t county = kSangamon) {
  pafdb::PairTable pairs;
  pairs.usedSlots = 3;
  pairs.slot(pafdb::kCitySlot) = {"", typed.city, 1, kSpringfield + 1};
  pairs.slot(pafdb::kStateSlot) = {"", typed.state, 1, kIllinois + 1};
  pairs.slot(pafdb::kCountySlot) = {"", typed.county, 1, pafdb::RecordNumber{county} + 1};
  return pairs;
}

struct Database {
  Bytes indiv;
  Bytes marr;
  Bytes names;
};

// The tails are extra bytes after the last whole record. Since places are planted by record
// number, the tail is not reached by a plant.
Database database(std::size_t indivRecords, std::size_t marrRecords,
                  const std::vector<PlacePlant>& plants, std::size_t indivTail = 0,
                  std::size_t marrTail = 0) {
  Database db{fx::dataFile(fx::kIndivLength, indivRecords, 11),
              fx::dataFile(fx::kMarrLength, marrRecords, 12), fx::nameFile(kFixtureNames)};
  plant(db.indiv, db.marr, plants);
  const Bytes indivTailBytes = fx::randomBytes(indivTail, 13);
  const Bytes marrTailBytes = fx::randomBytes(marrTail, 14);
  db.indiv.insert(db.indiv.end(), indivTailBytes.begin(), indivTailBytes.end());
  db.marr.insert(db.marr.end(), marrTailBytes.begin(), marrTailBytes.end());
  return db;
}

// Stores the database and opens its files as the county dialog hands them to the pass.
void startPass(CountyRig& rig, const Database& db) {
  // The files must exist before they are opened, and the pass expects to find the names in one
  // slot and the individuals in the other.
  fx::writeDatabase(rig.dir, db.indiv, db.marr, db.names);
  pafdb::openDataFile(rig.files, Slot::NameFile, rig.dataPath, "name2.dat",
                      pafdb::kNameRecordLength, pafdb::Step::CountyOpenNameFile);
  pafdb::openDataFile(rig.files, Slot::PassFile, rig.dataPath, "indiv2.dat",
                      pafdb::kIndividualRecordLength, pafdb::Step::CountyOpenIndiv);
}

// The pass slot is closed whichever file it holds: the marriages after a full pass, still the
// individuals after a stop.
void closeBoth(CountyRig& rig) {
  pafdb::closeDataFile(rig.files, Slot::PassFile, pafdb::Step::EndOfJobClosePass);
  pafdb::closeDataFile(rig.files, Slot::NameFile, pafdb::Step::EndOfJobCloseName);
}

ModelRequest modelOf(int level, ConflictPolicy policy, std::uint16_t county = kSangamon) {
  return {level, policy, kSpringfield, kIllinois, county};
}

// A label and the RIN or MRIN of the last of `count` records: the record number minus 1.
std::string progressRow(const std::string& label, int indent, std::size_t count) {
  std::string row = std::string(static_cast<std::size_t>(indent), ' ') + label;
  // Six records end on number 5. With no record, or with the first one alone, no number is shown
  // and the label stands by itself.
  if (count >= 2) row += " " + std::to_string(count - 1);
  return row;
}

// Matches and near misses around the given county level, in both files.
std::vector<PlacePlant> standardPlaces(int level) {
  // For the places planted one level off: a county level of 2 is tested against places laid out
  // for 3, and the other way round.
  const int other = level == 2 ? 3 : 2;
  std::vector<PlacePlant> places = {
      {In::Indiv, 2, 0, around(level, kSpringfield, 0, kIllinois)},              // empty: insert
      {In::Indiv, 2, 1, around(level, kSpringfield, kCook, kIllinois)},          // conflict
      {In::Indiv, 2, 2, around(level, kSpringfield, kSangamon, kIllinois)},      // already there
      {In::Indiv, 2, 3, around(level, kSpringfield, kHillsborough, kIllinois)},  // conflict
      {In::Indiv, 3, 0, around(level, kSpringfield, 0, kOhio)},          // city without state
      {In::Indiv, 3, 1, around(level, kPeoria, 0, kIllinois)},           // state without city
      {In::Indiv, 3, 2, around(level, kSpringfield, kCook, kOhio)},      // city without state
      {In::Indiv, 3, 3, around(level, kIllinois, 0, kSpringfield)},      // the two swapped
      {In::Indiv, 4, 0, around(other, kSpringfield, 0, kIllinois)},      // one level off
      {In::Indiv, 4, 1, around(other, kSpringfield, kCook, kIllinois)},  // one level off
      {In::Marr, 2, 0, around(level, kSpringfield, 0, kIllinois)},
      {In::Marr, 3, 0, around(level, kSpringfield, kCook, kIllinois)},
      {In::Marr, 4, 0, around(other, kSpringfield, 0, kIllinois)},
  };
  // County level 3 does not look at level 1, nor county level 2 at level 4.
  if (level == 3) {
    // City in level 1 and state in level 4, but Ohio in level 2, where a county level of 3 expects
    // the city. A pass that looked one level too far up would take this for a match.
    places.push_back({In::Indiv, 4, 2, {kSpringfield, kOhio, 0, kIllinois}});
  } else {
    // The mirror case: the state stands in level 4, while level 3, where a county level of 2
    // expects it, holds Ohio.
    places.push_back({In::Indiv, 4, 2, {kSpringfield, 0, kOhio, kIllinois}});
  }
  return places;
}

// Takes the first list by value and extends that copy. If both lists name the same words, the
// second one wins, because plants are written in order.
std::vector<PlacePlant> withPlaces(std::vector<PlacePlant> a, const std::vector<PlacePlant>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Answers are listed in the order in which the questions come: individuals first, then marriages.
// They stay empty for Bypass and Overwrite, which do not ask.
struct PassCase {
  std::string name;
  int level;
  ConflictPolicy policy;
  std::size_t indivRecords;
  std::size_t marrRecords;
  std::vector<PlacePlant> plants;
  Answers answers;
  std::size_t indivTail = 0;
  std::size_t marrTail = 0;
};

const std::string kEnterKey(1, console::kEnter);
const std::string kEscKey(1, console::kEsc);

std::vector<PassCase> passCases() {
  // County words from 32768 up are negative when read as signed 16-bit numbers. They must count as
  // a conflict like other foreign counties, and not as an empty place.
  const std::vector<PlacePlant> largeWords = {
      {In::Indiv, 2, 0, around(2, kSpringfield, 32768, kIllinois)},
      {In::Indiv, 2, 1, around(2, kSpringfield, 65535, kIllinois)},
      {In::Indiv, 3, 3, around(2, kSpringfield, 40000, kIllinois)},
      {In::Marr, 2, 0, around(2, kSpringfield, 32768, kIllinois)},
  };
  // Four conflicts in one record. Mixed answers show that the places are settled one by one, and
  // that a no for one does not undo the yes for another.
  const std::vector<PlacePlant> fourConflicts = {
      {In::Indiv, 3, 0, around(3, kSpringfield, kCook, kIllinois)},
      {In::Indiv, 3, 1, around(3, kSpringfield, kHillsborough, kIllinois)},
      {In::Indiv, 3, 2, around(3, kSpringfield, 32768, kIllinois)},
      {In::Indiv, 3, 3, around(3, kSpringfield, kOhio, kIllinois)},
  };
  // Matches in individual record 6 and marriage record 4, the last whole records of the case with
  // partial tails, where a count that is one short would miss them.
  const std::vector<PlacePlant> late = {
      {In::Indiv, 6, 1, around(2, kSpringfield, 0, kIllinois)},
      {In::Marr, 4, 0, around(2, kSpringfield, kCook, kIllinois)},
  };
  // The standard places hold three conflicts, two in individual record 2 and one in marriage
  // record 3, hence three answers in the Query cases. The large words make four.
  return {
      {"Level2Bypass", 2, ConflictPolicy::Bypass, 6, 5, standardPlaces(2), {}},
      {"Level3Bypass", 3, ConflictPolicy::Bypass, 6, 5, standardPlaces(3), {}},
      {"Level2Overwrite", 2, ConflictPolicy::Overwrite, 6, 5, standardPlaces(2), {}},
      {"Level3Overwrite", 3, ConflictPolicy::Overwrite, 6, 5, standardPlaces(3), {}},
      {"Level2QueryLowerYesUpperNo", 2, ConflictPolicy::Query, 6, 5, standardPlaces(2),
       {{"y"}, {"N"}, {"y"}}},
      {"Level3QueryUpperYesLowerNo", 3, ConflictPolicy::Query, 6, 5, standardPlaces(3),
       {{"Y"}, {"n"}, {"Y"}}},
      {"QueryOtherKeysFirst", 2, ConflictPolicy::Query, 6, 5, standardPlaces(2),
       {{"a", "1", kEnterKey, "y"}, {kEscKey, console::scanKey(console::kScanUp), "q", "n"},
        {" ", "Y"}}},
      {"LargeCountyWordsOverwrite", 2, ConflictPolicy::Overwrite, 4, 3, largeWords, {}},
      {"LargeCountyWordsBypass", 2, ConflictPolicy::Bypass, 4, 3, largeWords, {}},
      {"LargeCountyWordsQuery", 2, ConflictPolicy::Query, 4, 3, largeWords,
       {{"y"}, {"n"}, {"Y"}, {"N"}}},
      {"FourPlacesOfOneIndividualQuery", 3, ConflictPolicy::Query, 4, 2, fourConflicts,
       {{"Y"}, {"n"}, {"x", "y"}, {"N"}}},
      {"FourPlacesOfOneIndividualOverwrite", 3, ConflictPolicy::Overwrite, 4, 2, fourConflicts,
       {}},
      {"EmptyFiles", 2, ConflictPolicy::Query, 0, 0, {}, {}},
      {"OnlyTheFirstRecord", 3, ConflictPolicy::Overwrite, 1, 1, {}, {}},
      {"PartialLastRecords", 2, ConflictPolicy::Overwrite, 6, 4,
       withPlaces(standardPlaces(2), late), {}, 50, 27},
  };
}

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class CountyPassTable : public ::testing::TestWithParam<PassCase> {};

// The main comparison with the model: every byte of the three files, the number of question tones,
// the final counters and the files left open.
TEST_P(CountyPassTable, ChangesExactlyTheSettledCountyWords) {
  const PassCase& c = GetParam();
  CountyRig rig;
  const Database db = database(c.indivRecords, c.marrRecords, c.plants, c.indivTail, c.marrTail);
  const ModelRun expected = expectedRun(db.indiv, db.marr, modelOf(c.level, c.policy), c.answers);
  // Guards the case table itself. Too few answers already throw inside expectedRun; an answer left
  // over is caught here.
  ASSERT_EQ(expected.answersUsed, c.answers.size()) << "the case answers questions it never asks";
  // The keys come from the model's run, wrong ones included, so the pass must ask the same
  // questions in the same order to use them up.
  for (const std::string& key : expected.keys) rig.tc.keys.press(key);
  startPass(rig, db);

  countyPassOnScreen(rig.tc.con, rig.files, rig.dataPath, CountyRequest{c.level, c.policy},
             resolvedPairs());

  EXPECT_EQ(rig.tc.keys.pending(), 0U);
  // One tone for each question the model asked, and none at all in the cases without questions.
  EXPECT_EQ(rig.tc.speaker.sounds, std::vector<std::string>(expected.questions, "tone 1000 8"));
  // The end-of-job prompt closes both files: they are left open on the name and marriage files.
  EXPECT_TRUE(pafdb::isOpen(rig.files, Slot::NameFile));
  ASSERT_TRUE(pafdb::isOpen(rig.files, Slot::PassFile));
  EXPECT_EQ(rig.files.passFile.recordLength, pafdb::kMarriageRecordLength);
  // Whole-number division drops a partial record at the end. With 6 records and a tail of 50
  // bytes, the count is 6 and the row must end on RIN 5.
  const std::size_t indivCount = db.indiv.size() / fx::kIndivLength;
  const std::size_t marrCount = db.marr.size() / fx::kMarrLength;
  EXPECT_EQ(rig.tc.trimmedRow(10), progressRow("Checking/Correcting RIN#", 23, indivCount));
  EXPECT_EQ(rig.tc.trimmedRow(12), progressRow("Checking/Correcting MRIN#", 22, marrCount));
  closeBoth(rig);

  EXPECT_TRUE(sameBytes(fx::readFile(rig.file("INDIV2.DAT")), expected.indiv, fx::kIndivLength));
  EXPECT_TRUE(sameBytes(fx::readFile(rig.file("MARR2.DAT")), expected.marr, fx::kMarrLength));
  EXPECT_TRUE(sameBytes(fx::readFile(rig.file("NAME2.DAT")), db.names, fx::kNameLength));
}

INSTANTIATE_TEST_SUITE_P(Cases, CountyPassTable, ::testing::ValuesIn(passCases()),
                         [](const auto& tested) { return tested.param.name; });

// The typed names are not those of the name file, so the heading can only come from the pair
// table. Five and three records make the counters end on 4 and 2.
TEST(CountyPassScreen, ShowsTheRequestAsTypedAndBothCounters) {
  CountyRig rig;
  startPass(rig, database(5, 3, {}));
  const Typed typed{"Saint Petersburgh", "massachusetts", "Northumberland Co"};

  countyPassOnScreen(rig.tc.con, rig.files, rig.dataPath, CountyRequest{2, ConflictPolicy::Bypass},
             resolvedPairs(typed));

  const auto indent = [](std::size_t n, const std::string& text) {
    return std::string(n, ' ') + text;
  };
  const std::vector<std::string> expected = {
      "", "", "", "",
      indent(27, "******  STANDBY  *******"),
      "",
      indent(23, "Inserting County Name \"Northumberland Co\""),
      indent(23, "Between \"Saint Petersburgh\" and \"massachusetts\""),
      "",
      indent(23, "Checking/Correcting RIN# 4"),
      "",
      indent(22, "Checking/Correcting MRIN# 2"),
      "",
  };
  for (std::size_t r = 1; r <= expected.size(); ++r) {
    EXPECT_EQ(rig.tc.trimmedRow(static_cast<int>(r)), expected[r - 1]) << "row " << r;
  }
}

// A name file whose record 32769 (name index 32768) holds a name outside the tree.
Bytes namesReachingFar() {
  Bytes names = fx::nameFile(kFixtureNames);
  const std::size_t record = 32769;
  // The added bytes are zero, so the records between the fixture's names and the far one read as
  // empty names.
  names.resize(record * fx::kNameLength, 0);
  const std::string far = "Far County";
  for (std::size_t i = 0; i < far.size(); ++i) {
    // Records count from 1, so record 32769 starts at 32768 times the record length; the text goes
    // in from the third byte of the record.
    names[(record - 1) * fx::kNameLength + 2 + i] = static_cast<std::uint8_t>(far[i]);
  }
  return names;
}

// The case gives the wording of a question for one planted county word, in the individuals' or the
// marriages' phase.
struct QuestionCase {
  std::string name;
  In phase;
  Typed typed;
  int existing;  // the county word of the place
  // The three rows from two below the progress row, trimmed, while the question waits.
  std::vector<std::string> asked;
};

const std::string kPlaceIsNow = "                    Place is now ";
const std::string kReplace = "                Do you want to replace ";

std::vector<QuestionCase> questionCases() {
  const Typed shortNames{};
  const Typed longCounty{"Springfield", "Illinois", "Northumberland Co"};
  // An 80-column row decides the layout. "Place is now" with its indent and the space after it
  // takes 33 columns, so a joined text of 47 fits and one of 48 moves to the next row as a whole.
  // In the second line, two counties of 17 bytes bring the text to 39 + 17 + 6 + 17 = 79 columns,
  // and the closing 9 columns of the question go to the next row.
  return {
      {"Short",
       In::Indiv,
       shortNames,
       kCook,
       {kPlaceIsNow + "Springfield, Cook, Illinois", kReplace + "Cook with Sangamon ?  [Y/N]",
        ""}},
      {"JoinedTextOf47FillsTheRow",
       In::Indiv,
       {"Saint Petersburgh", "Minnesota", "Sangamon"},
       kHillsborough,
       {kPlaceIsNow + "Saint Petersburgh, Hillsborough Cnty, Minnesota",
        kReplace + "Hillsborough Cnty with Sangamon ?  [Y/N]", ""}},
      {"JoinedTextOf48StartsTheNextRow",
       In::Indiv,
       {"Saint Petersburgh", "Washington", "Sangamon"},
       kHillsborough,
       {"                    Place is now", "Saint Petersburgh, Hillsborough Cnty, Washington",
        kReplace + "Hillsborough Cnty with Sangamon ?  [Y/N]"}},
      {"LongCountiesPushTheLastPiece",
       In::Indiv,
       longCounty,
       kHillsborough,
       {kPlaceIsNow + "Springfield, Hillsborough Cnty, Illinois",
        kReplace + "Hillsborough Cnty with Northumberland Co", " ?  [Y/N]"}},
      {"LargeIndexReadsItsRecord",
       In::Indiv,
       shortNames,
       32768,
       {kPlaceIsNow + "Springfield, Far County, Illinois",
        kReplace + "Far County with Sangamon ?  [Y/N]", ""}},
      {"IndexBeyondTheFileReadsAnEmptyName",
       In::Indiv,
       shortNames,
       65535,
       {kPlaceIsNow + "Springfield, , Illinois", kReplace + " with Sangamon ?  [Y/N]", ""}},
      {"MarriageShort",
       In::Marr,
       shortNames,
       kCook,
       {kPlaceIsNow + "Springfield, Cook, Illinois", kReplace + "Cook with Sangamon ?  [Y/N]",
        ""}},
      {"MarriageLongCounties",
       In::Marr,
       longCounty,
       kHillsborough,
       {kPlaceIsNow + "Springfield, Hillsborough Cnty, Illinois",
        kReplace + "Hillsborough Cnty with Northumberland Co", " ?  [Y/N]"}},
  };
}

void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.name; }

class CountyQuestionScreen : public ::testing::TestWithParam<QuestionCase> {};

// Looks at the screen twice: while the question waits for its key, and after the pass, when the
// question's rows must be blank again.
TEST_P(CountyQuestionScreen, AsksInTheTwoRowsBelowTheCounterAndBlanksThem) {
  const QuestionCase& c = GetParam();
  CountyRig rig;
  Database db = database(3, 3, {});
  db.names = namesReachingFar();
  // Record 2 of the phase's file asks; record 3 of each file holds nothing to settle.
  plant(db.indiv, db.marr,
        {{c.phase, 2, 0, around(2, kSpringfield, c.existing, kIllinois)}});
  startPass(rig, db);
  // Two rows below the phase's counter, which is in row 10 for individuals and in row 12 for
  // marriages.
  const int questionRow = c.phase == In::Indiv ? 12 : 14;
  const std::string counterRow = c.phase == In::Indiv
                                     ? progressRow("Checking/Correcting RIN#", 23, 2)
                                     : progressRow("Checking/Correcting MRIN#", 22, 2);
  // The checks in the callback run only if it is called. Without this flag, the test would not
  // notice that they had been skipped.
  bool asked = false;
  rig.tc.keys.at([&] {
    asked = true;
    EXPECT_EQ(rig.tc.trimmedRow(questionRow - 2), counterRow);
    // Checked before the key is given: the tone comes with the question, not with its answer.
    EXPECT_EQ(rig.tc.speaker.sounds, std::vector<std::string>{"tone 1000 8"});
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(rig.tc.trimmedRow(questionRow + i), c.asked[static_cast<std::size_t>(i)])
          << rig.tc.rows();
    }
  });
  rig.tc.keys.press("y");
  // startPass has opened the names and the individuals only, so the first open of MARR2 is the
  // pass's own change to the marriages. Without the fault, their label would overwrite row 12,
  // which is checked below.
  if (c.phase == In::Indiv) {
    // Stop when the individuals are done, before the marriage label takes row 12.
    rig.fs.setFault({.op = testfs::FileOp::Open, .nth = 1, .error = EIO, .pathContains = "MARR2"});
    EXPECT_THROW(countyPassOnScreen(rig.tc.con, rig.files, rig.dataPath,
                            CountyRequest{2, ConflictPolicy::Query}, resolvedPairs(c.typed)),
                 pafdb::RunError);
  } else {
    countyPassOnScreen(rig.tc.con, rig.files, rig.dataPath, CountyRequest{2, ConflictPolicy::Query},
               resolvedPairs(c.typed));
  }

  EXPECT_TRUE(asked);
  // The comparison covers columns 1 to 76; it makes no statement about the last four.
  const std::string blank(76, ' ');
  EXPECT_EQ(rig.tc.row(questionRow).substr(0, 76), blank) << rig.tc.rows();
  EXPECT_EQ(rig.tc.row(questionRow + 1).substr(0, 76), blank) << rig.tc.rows();
  // Only the two rows are blanked: a piece that the fit rule moved further down stays.
  EXPECT_EQ(rig.tc.trimmedRow(questionRow + 2), c.asked[2]);
}

INSTANTIATE_TEST_SUITE_P(Cases, CountyQuestionScreen, ::testing::ValuesIn(questionCases()),
                         [](const auto& tested) { return tested.param.name; });

struct CursorCase {
  std::string name;
  std::vector<PlacePlant> plants;
  int row;  // where the end-of-job prompt will go on
};

void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }

class CountyPassCursor : public ::testing::TestWithParam<CursorCase> {};

// Every settled conflict blanks its two rows, asked or not, and the cursor stays below them.
TEST_P(CountyPassCursor, EndsBelowTheLastRowsWritten) {
  const CursorCase& c = GetParam();
  CountyRig rig;
  startPass(rig, database(3, 3, c.plants));

  countyPassOnScreen(rig.tc.con, rig.files, rig.dataPath, CountyRequest{2, ConflictPolicy::Bypass},
             resolvedPairs());

  EXPECT_EQ(rig.tc.con.screen.row, c.row);
  EXPECT_EQ(rig.tc.con.screen.column, 1);
}

// With no conflict the cursor ends in row 13, below the marriage counter in row 12. A conflict in
// the last marriage blanks rows 14 and 15 and leaves the cursor in row 16. When another marriage
// follows, its counter is written in row 12 again and brings the cursor back to 13. Filling an
// empty county blanks nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, CountyPassCursor,
    ::testing::Values(
        CursorCase{"NothingToSettle", {}, 13},
        CursorCase{"EmptyCountyFilledInTheLastMarriage",
                   {{In::Marr, 3, 0, around(2, kSpringfield, 0, kIllinois)}}, 13},
        CursorCase{"ConflictInTheLastMarriage",
                   {{In::Marr, 3, 0, around(2, kSpringfield, kCook, kIllinois)}}, 16},
        CursorCase{"ConflictBeforeTheLastMarriage",
                   {{In::Marr, 2, 0, around(2, kSpringfield, kCook, kIllinois)}}, 13}),
    [](const auto& tested) { return tested.param.name; });

// The two limits go to expectedRun as the last record settled in either file. As settling starts
// with record 2, a limit of 1 means that no record of that file was changed.
struct FaultCase {
  std::string name;
  ConflictPolicy policy;
  testfs::Fault fault;
  pafdb::ErrorCode code;
  pafdb::Step step;
  std::size_t lastIndivSettled;  // records after these are left as they were
  std::size_t lastMarrSettled;
};

std::vector<FaultCase> faultCases() {
  using testfs::FileOp;
  // The ordinal of a fault fixes the limits, because reading starts at record 2 and a changed
  // record is written once. The third write is that of record 4, so 3 is the last one settled; the
  // fourth read is that of record 5, so 4 is. In QuestionNameRead the conflict in record 3 stops
  // the pass before that record is written, so its empty place stays empty too.
  return {
      {"IndividualWrite", ConflictPolicy::Overwrite,
       {.op = FileOp::Write, .nth = 3, .error = EIO, .pathContains = "INDIV2.DAT"},
       pafdb::ErrorCode::DeviceIoError, pafdb::Step::CountyWriteIndiv, 3, 1},
      {"IndividualRead", ConflictPolicy::Overwrite,
       {.op = FileOp::Read, .nth = 4, .error = EIO, .pathContains = "INDIV2.DAT"},
       pafdb::ErrorCode::DeviceIoError, pafdb::Step::CountyReadIndiv, 4, 1},
      {"MarriageWriteDiskFull", ConflictPolicy::Overwrite,
       {.op = FileOp::Write, .nth = 2, .error = ENOSPC, .pathContains = "MARR2.DAT"},
       pafdb::ErrorCode::DiskFull, pafdb::Step::CountyWriteMarr, kEveryRecord, 2},
      {"MarriageOpen", ConflictPolicy::Overwrite,
       {.op = FileOp::Open, .nth = 1, .error = EMFILE, .sticky = true,
        .pathContains = "MARR2.DAT"},
       pafdb::ErrorCode::TooManyFiles, pafdb::Step::CountyOpenMarr, kEveryRecord, 1},
      {"QuestionNameRead", ConflictPolicy::Query,
       {.op = FileOp::Read, .nth = 1, .error = EIO, .pathContains = "NAME2.DAT"},
       pafdb::ErrorCode::DeviceIoError, pafdb::Step::CountyQueryRead, 2, 1},
  };
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class CountyPassFault : public ::testing::TestWithParam<FaultCase> {};

// A fault in the middle of the pass must come out as a RunError with the right code and step.
// Records settled before it stay changed, the others keep their bytes.
TEST_P(CountyPassFault, KeepsWhatWasWrittenAndLeavesTheRestUntouched) {
  const FaultCase& c = GetParam();
  CountyRig rig;
  // Matches in every record, so that each record before and after the fault tells.
  std::vector<PlacePlant> plants;
  for (std::size_t r = 2; r <= 6; ++r) {
    plants.push_back({In::Indiv, r, 0, around(2, kSpringfield, 0, kIllinois)});
    plants.push_back({In::Marr, r, 0, around(2, kSpringfield, 0, kIllinois)});
  }
  // The one conflict in the database. Overwrite settles it in silence, while Query has to read the
  // old county's name for it, which is where its fault strikes.
  plants.push_back({In::Indiv, 3, 1, around(2, kSpringfield, kCook, kIllinois)});
  const Database db = database(6, 6, plants);
  // The answer is there for a question the model might ask; with the limit of 2 in the Query case
  // it does not get as far as record 3.
  const ModelRun expected = expectedRun(db.indiv, db.marr, modelOf(2, c.policy), {{"y"}},
                                        c.lastIndivSettled, c.lastMarrSettled);
  for (const std::string& key : expected.keys) rig.tc.keys.press(key);
  startPass(rig, db);
  // Set after startPass, so that the opens done there do not count towards the fault's ordinal.
  rig.fs.setFault(c.fault);

  try {
    countyPassOnScreen(rig.tc.con, rig.files, rig.dataPath, CountyRequest{2, c.policy}, resolvedPairs());
    ADD_FAILURE() << "the pass went on after the fault";
  } catch (const pafdb::RunError& error) {
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.step, c.step);
  }
  // Shows that the exception came with the planned fault and that the case did not end early for
  // another reason.
  EXPECT_TRUE(rig.fs.faultFired());
  rig.fs.clearFault();
  EXPECT_EQ(rig.tc.keys.pending(), 0U);

  // The files are compared without closing them first: what was written before the fault must
  // already be there.
  EXPECT_TRUE(sameBytes(fx::readFile(rig.file("INDIV2.DAT")), expected.indiv, fx::kIndivLength));
  EXPECT_TRUE(sameBytes(fx::readFile(rig.file("MARR2.DAT")), expected.marr, fx::kMarrLength));
  EXPECT_TRUE(sameBytes(fx::readFile(rig.file("NAME2.DAT")), db.names, fx::kNameLength));
}

INSTANTIATE_TEST_SUITE_P(Cases, CountyPassFault, ::testing::ValuesIn(faultCases()),
                         [](const auto& tested) { return tested.param.name; });

// The number after a progress label on a shown row: -2 when the row lacks the label, -1 when it
// holds the label alone.
long long counterAfter(const console::Screen& shown, int row, const std::string& label) {
  // A row ending in "RIN# 4" leaves " 4" after the label, and stoll skips the space. As -2 < -1 <
  // 0, a counter still grows in order when first its label and then its numbers appear.
  const std::string text = fx::shownRow(shown, row);
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return -2;
  const std::string rest = text.substr(at + label.size());
  return rest.empty() ? -1 : std::stoll(rest);
}

const std::string kRinLabel = "Checking/Correcting RIN#";
const std::string kMrinLabel = "Checking/Correcting MRIN#";

// Records the screens as they are presented during a long pass and checks that no counter goes
// back from one to the next.
TEST(CountyPassShown, CountersOnlyGrowAndEachPhaseEndsOnItsLast) {
  CountyRig rig;
  // Conflicts settled without a question write their blank rows between the counters.
  std::vector<PlacePlant> plants;
  for (std::size_t r = 2; r <= 40; r += 3) {
    plants.push_back({In::Indiv, r, 1, around(2, kSpringfield, kCook, kIllinois)});
  }
  for (std::size_t r = 2; r <= 15; r += 4) {
    plants.push_back({In::Marr, r, 0, around(2, kSpringfield, kCook, kIllinois)});
  }
  startPass(rig, database(40, 15, plants));
  fx::ScreenLog log;
  fx::TickingClock clock(7);  // a refresh falls due at about every eighth reading
  // A console of its own, with the log in place of the rig's screen and the ticking clock;
  // keyboard and speaker are still the rig's.
  console::Console con(rig.tc.keys, log, rig.tc.speaker, clock);

  countyPassOnScreen(con, rig.files, rig.dataPath, CountyRequest{2, ConflictPolicy::Overwrite},
             resolvedPairs());
  console::present(con);  // as the wait of the end-of-job prompt does

  // With very few screens the comparisons below would prove little, so a minimum is required
  // first.
  ASSERT_GE(log.screens.size(), 5U);
  long long lastRin = -2;
  long long lastMrin = -2;
  for (const console::Screen& shown : log.screens) {
    const long long rin = counterAfter(shown, 10, kRinLabel);
    const long long mrin = counterAfter(shown, 12, kMrinLabel);
    EXPECT_GE(rin, lastRin);
    EXPECT_GE(mrin, lastMrin);
    // The marriages' label is never shown beside an individual number that is not the last.
    if (mrin != -2) {
      // Record 40 is the last individual, so its number is 39. A smaller one here would mean that
      // the marriages started before the final count was shown.
      EXPECT_EQ(rin, 39);
    }
    lastRin = rin;
    lastMrin = mrin;
  }
  // The RIN and MRIN of the last records, 40 and 15.
  EXPECT_EQ(lastRin, 39);
  EXPECT_EQ(lastMrin, 14);
}

// The number beside a question is the RIN or MRIN a person looks the record up by: one less
// than the record number.
TEST(CountyPassShown, EachQuestionIsShownWithTheRinOfItsRecord) {
  CountyRig rig;
  const std::vector<PlacePlant> plants = {
      {In::Indiv, 5, 2, around(2, kSpringfield, kCook, kIllinois)},
      {In::Indiv, 9, 0, around(2, kSpringfield, kHillsborough, kIllinois)},
      {In::Marr, 3, 0, around(2, kSpringfield, kCook, kIllinois)},
  };
  startPass(rig, database(12, 6, plants));
  // Three refusals, one per planted conflict, in both cases of the letter.
  for (const char* answer : {"n", "N", "n"}) rig.tc.keys.press(answer);
  fx::ScreenLog log;
  fx::FakeClock clock;  // stands still: only the questions and the end are shown
  console::Console con(rig.tc.keys, log, rig.tc.speaker, clock);

  countyPassOnScreen(con, rig.files, rig.dataPath, CountyRequest{2, ConflictPolicy::Query},
             resolvedPairs());
  console::present(con);

  // Row 13 asks about an individual, row 15 about a marriage.
  std::vector<std::string> asked;
  for (const console::Screen& shown : log.screens) {
    // The replace line is the second row of the question, hence 13 and 15 where the questions
    // start in 12 and 14.
    if (fx::shownRow(shown, 13).find("Do you want to replace") != std::string::npos) {
      asked.push_back("RIN " + std::to_string(counterAfter(shown, 10, kRinLabel)));
    }
    if (fx::shownRow(shown, 15).find("Do you want to replace") != std::string::npos) {
      asked.push_back("MRIN " + std::to_string(counterAfter(shown, 12, kMrinLabel)));
    }
  }
  // Records 5, 9 and 3, less one. Comparing the whole list also fails if a question was presented
  // twice, or left out.
  EXPECT_EQ(asked, (std::vector<std::string>{"RIN 4", "RIN 8", "MRIN 2"}));
  EXPECT_EQ(counterAfter(log.screens.back(), 10, kRinLabel), 11);
  EXPECT_EQ(counterAfter(log.screens.back(), 12, kMrinLabel), 5);
}

// Keys typed while the pass runs (meant for an earlier question, or a slip) never answer a
// question that was not yet shown: they are dropped as it appears, and the key pressed after it
// answers it. Each question drops what was typed before it again.
TEST(CountyPassQuestion, TakesOnlyAKeyPressedAfterItIsShown) {
  CountyRig rig;
  const std::vector<PlacePlant> plants = {
      {In::Indiv, 3, 1, around(2, kSpringfield, kCook, kIllinois)},
      {In::Marr, 2, 0, around(2, kSpringfield, kCook, kIllinois)},
  };
  const Database db = database(4, 3, plants);
  startPass(rig, db);
  // Yes typed ahead of each question, then no pressed once it stands; then yes, once shown.
  rig.tc.keys.typeAhead("Yy");
  // The keys typed ahead say yes and this one says no, so the file tells which of them was taken.
  rig.tc.keys.press("n");
  rig.tc.keys.typeAhead("Y");
  rig.tc.keys.press("y");

  countyPassOnScreen(rig.tc.con, rig.files, rig.dataPath, CountyRequest{2, ConflictPolicy::Query},
                     resolvedPairs());

  EXPECT_EQ(rig.tc.keys.pending(), 0U);
  // The two keys typed before the first question and the one before the second.
  EXPECT_EQ(rig.tc.keys.discarded(), 3U);
  closeBoth(rig);
  const ModelRun expected = expectedRun(db.indiv, db.marr, modelOf(2, ConflictPolicy::Query),
                                        {{"n"}, {"y"}});
  EXPECT_TRUE(sameBytes(fx::readFile(rig.file("INDIV2.DAT")), expected.indiv, fx::kIndivLength));
  EXPECT_TRUE(sameBytes(fx::readFile(rig.file("MARR2.DAT")), expected.marr, fx::kMarrLength));
  // The individual's place kept its county; the marriage's got the County.
  EXPECT_EQ(fx::levelAt(fx::readFile(rig.file("INDIV2.DAT")), fx::kIndivLength, 3,
                        fx::kChristeningPlace, 2),
            kCook);
  EXPECT_EQ(fx::levelAt(fx::readFile(rig.file("MARR2.DAT")), fx::kMarrLength, 2,
                        fx::kMarriagePlace, 2),
            kSangamon);
}

// The stop request is set before the pass begins, so the pass must throw StopRequested with both
// data files untouched.
TEST(CountyPassStop, IsActedOnBeforeAnyRecordIsRead) {
  CountyRig rig;
  const Database db = database(4, 4, standardPlaces(2));
  startPass(rig, db);
  rig.fs.keepLog(true);
  console::requestStop();

  EXPECT_THROW(countyPassOnScreen(rig.tc.con, rig.files, rig.dataPath,
                          CountyRequest{2, ConflictPolicy::Overwrite}, resolvedPairs()),
               console::StopRequested);
  // The request outlives the pass. If it were left set, the next test to run a pass in this
  // process would stop as well.
  console::clearStopRequest();

  for (const std::string& call : rig.fs.log()) {
    // rfind with position 0 tests whether the entry begins with the word; a path that contains
    // "read" further on does not count.
    EXPECT_NE(call.rfind("read", 0), 0U) << call;
    EXPECT_NE(call.rfind("write", 0), 0U) << call;
  }
  closeBoth(rig);
  EXPECT_EQ(fx::readFile(rig.file("INDIV2.DAT")), db.indiv);
}

// Slot 0 leaves the table as resolved, for the case in which the level is what is wrong.
struct UnresolvedCase {
  std::string name;
  int slot;
  pafdb::RecordNumber toRecord;
  int level = 2;
};

void PrintTo(const UnresolvedCase& c, std::ostream* os) { *os << c.name; }

class CountyPassRefusal : public ::testing::TestWithParam<UnresolvedCase> {};

// A table that resolution did not fill (or a level no dialog gives) never reaches a record.
TEST_P(CountyPassRefusal, TouchesNoRecord) {
  const UnresolvedCase& c = GetParam();
  CountyRig rig;
  const Database db = database(5, 5, standardPlaces(2));
  startPass(rig, db);
  // Starts from a valid table and changes one value, so that the refusal can be put down to that
  // value.
  pafdb::PairTable pairs = resolvedPairs();
  if (c.slot != 0) pairs.slot(c.slot).toRecord = c.toRecord;

  try {
    countyPassOnScreen(rig.tc.con, rig.files, rig.dataPath, CountyRequest{c.level, ConflictPolicy::Overwrite},
               pairs);
    ADD_FAILURE() << "the pass ran";
  } catch (const pafdb::RunError& error) {
    EXPECT_EQ(error.code, pafdb::ErrorCode::IllegalFunctionCall);
    EXPECT_EQ(error.step, pafdb::Step::CountyCheckRequest);
  }
  closeBoth(rig);
  // The planted places match the request at level 2 under Overwrite, so a pass that went ahead
  // would show in these bytes.
  EXPECT_EQ(fx::readFile(rig.file("INDIV2.DAT")), db.indiv);
  EXPECT_EQ(fx::readFile(rig.file("MARR2.DAT")), db.marr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CountyPassRefusal,
    ::testing::Values(UnresolvedCase{"CityNotResolved", pafdb::kCitySlot, 0},
                      UnresolvedCase{"StateIsTheHeader", pafdb::kStateSlot, 1},
                      UnresolvedCase{"CountyBeyondTheTree", pafdb::kCountySlot, 32768},
                      UnresolvedCase{"LevelFour", 0, 0, 4}),
    [](const auto& tested) { return tested.param.name; });

}  // namespace
}  // namespace toposhift::county
