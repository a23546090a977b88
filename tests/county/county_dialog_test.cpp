/*
 * Runs the county job from typed answers to the bytes left in the three data files. The tests
 * write a small generated database, open INDIV2.DAT as at the menu, queue names and keys on the
 * scripted keyboard, and then run either the dialog and its resolution or the whole job. The
 * script must be queued before the job starts, in the order in which the dialog asks. Checks that
 * need the screen at a certain moment are queued between the keys with keys.at. Expected bytes are
 * the images first written or the result of the model behind expectedRun.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "county/county_dialog.h"
#include "county/county_job.h"
#include "county/county_screen.h"
#include "county/county_fixture.h"
#include "county/county_pass.h"
#include "county/county_rig.h"
#include "pafdb/individual_file.h"
#include "pafdb/name_file.h"
#include "pafdb/run_error.h"
#include "support/paf_fixture.h"
#include "support/run_error_text.h"
#include "support/whole_job.h"

namespace toposhift::county {
namespace {

namespace fx = toposhift::testing;
using pafdb::Slot;

// The images as they were written to disk, kept so that a test can compare the files with them
// afterwards or feed them to the model.
struct Database {
  Bytes indiv;
  Bytes marr;
  Bytes names;
};

// The plants in this file reach individual record 4 and marriage record 3, so 5 and 4 records
// leave one unplanted record at the end of both files.
Database database(const std::vector<PlacePlant>& plants) {
  Database db{fx::dataFile(fx::kIndivLength, 5, 21), fx::dataFile(fx::kMarrLength, 4, 22),
              fx::nameFile(kFixtureNames)};
  plant(db.indiv, db.marr, plants);
  return db;
}

// The files as the program flow leaves them at the menu: INDIV2.DAT open in slot 1.
void openAtMenu(CountyRig& rig) {
  // The job thus starts with slot 1 taken and has to close this file before it can open the
  // individuals afresh.
  pafdb::openDataFile(rig.files, Slot::PassFile, rig.dataPath, "INDIV2.DAT",
                      pafdb::kIndividualRecordLength, pafdb::Step::OpenDatabase);
}

// For a job that went through and left both slots open. A job that gives up has closed them
// itself, so its test does not call this.
void closeBoth(CountyRig& rig) {
  pafdb::closeDataFile(rig.files, Slot::PassFile, pafdb::Step::EndOfJobClosePass);
  pafdb::closeDataFile(rig.files, Slot::NameFile, pafdb::Step::EndOfJobCloseName);
}

// The dialog asks for City, County, State, while the pair table holds City, State, County. Mixing
// up the two orders would look up the County as a State.
void typeNames(fx::ScriptedKeyboard& keys, const std::string& city, const std::string& county,
               const std::string& state) {
  keys.line(city);
  keys.line(county);
  keys.line(state);
}

void press(fx::ScriptedKeyboard& keys, const std::vector<std::string>& script) {
  for (const std::string& key : script) keys.press(key);
}

std::string spaces(std::size_t n) { return std::string(n, ' '); }

// Rows 1 to 14 of the dialog begun at row 1, trimmed.
std::vector<std::string> dialogRows(const std::string& city, const std::string& county,
                                    const std::string& state) {
  // Entry i is row i + 1: the level question, entry 5, stands in row 6. Both questions end without
  // the typed digit, because the answers are not echoed.
  return {
      "",
      spaces(10) + "Enter name of City: " + city,
      spaces(10) + "Enter name of County: " + county,
      spaces(10) + "Enter name of State: " + state,
      "",
      spaces(7) + "Enter Place Level your County is in <2> or <3> :",
      "",
      spaces(10) + "Would you like to:",
      "",
      spaces(13) + "1> Bypass if county name already entered.",
      spaces(13) + "2> Overwrite if county name already entered.",
      spaces(13) + "3> Be queried on Bypass or Overwrite.",
      "",
      spaces(10) + "Select by number...",
  };
}

void expectRows(const fx::TestConsole& tc, const std::vector<std::string>& rows, int first,
                int last) {
  // Rows past the end of the list must be blank. With the 14 dialog rows and a range of 1 to 24,
  // rows 15 to 24 are checked to be empty, and an empty list checks a whole range for blanks.
  for (int r = first; r <= last; ++r) {
    const auto i = static_cast<std::size_t>(r - 1);
    EXPECT_EQ(tc.trimmedRow(r), i < rows.size() ? rows[i] : "") << "row " << r << "\n"
                                                                << tc.rows();
  }
}

// One-character strings, so that Enter and Esc fit in the same key lists as letters and scan keys.
const std::string kEnterKey(1, console::kEnter);
const std::string kEscKey(1, console::kEsc);

// In both key lists the last key is the one that answers; those before it must be ignored.
struct KeysCase {
  std::string name;
  std::vector<std::string> levelKeys;
  std::vector<std::string> policyKeys;
  int level;
  ConflictPolicy policy;
  bool passFileOpen = true;  // free when an earlier county job of the run gave up
};

// The opens and closes of the file system's log, as "open NAME" and "close NAME".
std::vector<std::string> opensAndCloses(const testfs::FaultyFileSystem& fs) {
  std::vector<std::string> calls;
  for (const std::string& entry : fs.log()) {
    const std::size_t space = entry.find(' ');
    const std::string op = entry.substr(0, space);
    if (op != "open" && op != "close") continue;
    // The path runs from the first space to the second. If there is no second space, find gives
    // npos and the count is still larger than the rest of the entry, so substr takes everything up
    // to its end.
    const std::string path = entry.substr(space + 1, entry.find(' ', space + 1) - space - 1);
    // The directory is dropped, since it differs from run to run.
    calls.push_back(op + " " + std::filesystem::path(path).filename().string());
  }
  return calls;
}

// GoogleTest finds this by its name and prints the case name in a failure instead of the raw bytes
// of the struct.
void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.name; }

class CountyDialogKeys : public ::testing::TestWithParam<KeysCase> {};

// Runs the dialog and the resolution without the pass. Keys that answer nothing must leave the
// screen as it was, and the resolution must hand over the right slots and open files without
// changing a byte.
TEST_P(CountyDialogKeys, TakesOnlyTheAnsweringKeysAndEchoesNothing) {
  const KeysCase& c = GetParam();
  CountyRig rig;
  const Database db = database({});
  fx::writeDatabase(rig.dir, db.indiv, db.marr, db.names);
  if (c.passFileOpen) openAtMenu(rig);
  // Switched on after the menu's open, so that the log holds the job's own calls alone.
  rig.fs.keepLog(true);
  const std::vector<std::string> rows = dialogRows("Springfield", "Sangamon", "Illinois");
  fx::TestConsole& tc = rig.tc;
  typeNames(tc.keys, "Springfield", "Sangamon", "Illinois");
  // Runs after the three names are taken and before a level key is. The level question is already
  // in row 6, the cursor waits in row 7, and the policy choices are not yet shown.
  tc.keys.at([&] {
    expectRows(tc, rows, 1, 6);
    expectRows(tc, {}, 7, 24);
    EXPECT_EQ(tc.con.screen.row, 7);
  });
  press(tc.keys, c.levelKeys);
  // By now the wrong level keys and the right one have been read; had one been echoed, row 6 would
  // differ.
  tc.keys.at([&] { expectRows(tc, rows, 1, 24); });
  press(tc.keys, c.policyKeys);
  // A request of an earlier job, so that both answers must be set afresh.
  CountyRequest request{c.level == 2 ? 3 : 2, ConflictPolicy::Query};
  // Bypass replaces the stale Query here, because a policy the dialog forgot to set would
  // otherwise equal the expected one and pass unnoticed.
  if (c.policy == ConflictPolicy::Query) request.policy = ConflictPolicy::Bypass;
  pafdb::PairTable pairs;

  // The dialog, then what the job does with its request up to the pass.
  request = countyDialog(tc.con);
  CountyResolutionScreen lines(tc.con);
  EXPECT_EQ(resolveCountyRequest(rig.files, rig.dataPath, request, pairs, lines).gaveUp,
            pafdb::CountyGiveUp::None);

  EXPECT_EQ(tc.keys.pending(), 0U);
  EXPECT_EQ(request.countyLevel, c.level);
  EXPECT_EQ(request.policy, c.policy);
  // The same rows once more: a resolution that succeeds writes nothing below the dialog.
  expectRows(tc, rows, 1, 24);
  EXPECT_EQ(pairs.usedSlots, 3);
  // The expected record is the name index plus 1, as record 1 of the name file is not a name.
  // Sangamon has index 3 and so stands in record 4.
  const std::vector<std::pair<std::string, pafdb::RecordNumber>> slots = {
      {"Springfield", kSpringfield + 1}, {"Illinois", kIllinois + 1}, {"Sangamon", kSangamon + 1}};
  for (int j = 1; j <= 3; ++j) {
    EXPECT_EQ(pairs.slot(j).toName, slots[j - 1].first);
    EXPECT_EQ(pairs.slot(j).toRecord, slots[j - 1].second);
    // The value is left open; the test merely requires that the slot no longer looks unresolved.
    EXPECT_NE(pairs.slot(j).fromRecord, 0);
  }
  // Handed to the pass: the name file in slot 2, the individuals opened afresh in slot 1.
  ASSERT_TRUE(pafdb::isOpen(rig.files, Slot::NameFile));
  EXPECT_EQ(rig.files.nameFile.recordLength, pafdb::kNameRecordLength);
  ASSERT_TRUE(pafdb::isOpen(rig.files, Slot::PassFile));
  EXPECT_EQ(rig.files.passFile.recordLength, pafdb::kIndividualRecordLength);
  EXPECT_EQ(std::filesystem::path(rig.files.passFile.path).filename(), "INDIV2.DAT");
  // First a look at whether the pass could rewrite both files, each opened and closed again.
  std::vector<std::string> expectedCalls = {"open INDIV2.DAT", "close INDIV2.DAT",
                                            "open MARR2.DAT",  "close MARR2.DAT",
                                            "open NAME2.DAT",  "close INDIV2.DAT",
                                            "open INDIV2.DAT"};
  // Entry 5 is the second close of INDIV2.DAT, the one that frees slot 1 of the menu's file. With
  // the slot free from the start there is nothing to close.
  if (!c.passFileOpen) expectedCalls.erase(expectedCalls.begin() + 5);
  EXPECT_EQ(opensAndCloses(rig.fs), expectedCalls);
  closeBoth(rig);
  // Sangamon is already in the name file, so even NAME2.DAT must be unchanged.
  EXPECT_EQ(fx::readFile(rig.file("INDIV2.DAT")), db.indiv);
  EXPECT_EQ(fx::readFile(rig.file("MARR2.DAT")), db.marr);
  EXPECT_EQ(fx::readFile(rig.file("NAME2.DAT")), db.names);
}

// The wrong keys include the neighbours of the valid digits: 1 and 4 for the level, 0 and 4 for
// the policy. Enter, Esc, letters and scan keys must not count as an answer either.
INSTANTIATE_TEST_SUITE_P(
    Cases, CountyDialogKeys,
    ::testing::Values(
        KeysCase{"LevelTwoBypass", {"1", "4", "a", kEnterKey, "2"}, {"1"}, 2,
                 ConflictPolicy::Bypass},
        KeysCase{"LevelThreeOverwrite",
                 {"3"},
                 {"4", "0", "q", kEnterKey, console::scanKey(console::kScanF1), "2"},
                 3,
                 ConflictPolicy::Overwrite},
        KeysCase{"LevelThreeQuery",
                 {kEscKey, "9", console::scanKey(console::kScanDown), "3"},
                 {"Y", kEscKey, " ", "3"},
                 3,
                 ConflictPolicy::Query,
                 false}),
    [](const auto& tested) { return tested.param.name; });

// neverShown is a text that would appear if the job looked up one name too many or blamed the
// wrong one.
struct GiveUpCase {
  std::string name;
  std::string city;
  std::string county;
  std::string state;
  std::string notFoundLine;
  std::string neverShown;
  bool blamesCityAndState = true;  // only a missing City or State is blamed on the two
};

void PrintTo(const GiveUpCase& c, std::ostream* os) { *os << c.name; }

class CountyDialogGivesUp : public ::testing::TestWithParam<GiveUpCase> {};

// Follows a request that cannot be resolved through its message, the wait for a key and the
// closing of the files, and then checks that a pass refuses what is left of it.
TEST_P(CountyDialogGivesUp, ReportsTheMissingNameAndChangesNoFile) {
  const GiveUpCase& c = GetParam();
  CountyRig rig;
  // A place that matches Springfield and Illinois and has no county: had the pass run after all,
  // it would fill this place and the byte comparison would fail.
  const Database db = database({{In::Indiv, 2, 0, around(2, kSpringfield, 0, kIllinois)}});
  fx::writeDatabase(rig.dir, db.indiv, db.marr, db.names);
  openAtMenu(rig);
  fx::TestConsole& tc = rig.tc;
  typeNames(tc.keys, c.city, c.county, c.state);
  press(tc.keys, {"2", "2"});
  const std::string wait = "Press any key to continue...";
  std::vector<std::string> lines = {"", c.notFoundLine};
  if (c.blamesCityAndState) {
    lines.insert(lines.end(), {"",
                               "Both City and State must already exist in name file before a "
                               "County name can be",
                               "inserted."});
  }
  lines.insert(lines.end(), {"", wait, ""});
  // Checked while the job waits for a key. The message starts in row 15, right below the 14 dialog
  // rows; the longest one has 8 lines and ends in row 22.
  tc.keys.at([&] {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(tc.trimmedRow(static_cast<int>(15 + i)), lines[i]) << tc.rows();
    }
  });
  tc.keys.press("k");
  // The table as a move job left it: every record number in it is stale.
  pafdb::PairTable pairs;
  for (int j = 1; j <= pafdb::kMaxPairs; ++j) pairs.slot(j) = {"From", "To", 3, 4};
  pairs.usedSlots = pafdb::kMaxPairs;

  const CountyJobRun run =
      toposhift::testing::runWholeCountyJob(tc.con, rig.files, rig.dataPath, pairs);
  EXPECT_NE(run.resolution.gaveUp, pafdb::CountyGiveUp::None);
  const CountyRequest& request = run.request;

  EXPECT_EQ(tc.keys.pending(), 0U);
  EXPECT_EQ(tc.rows().find(c.neverShown), std::string::npos) << tc.rows();
  EXPECT_FALSE(pafdb::isOpen(rig.files, Slot::PassFile));
  EXPECT_FALSE(pafdb::isOpen(rig.files, Slot::NameFile));
  EXPECT_EQ(fx::readFile(rig.file("INDIV2.DAT")), db.indiv);
  EXPECT_EQ(fx::readFile(rig.file("MARR2.DAT")), db.marr);
  EXPECT_EQ(fx::readFile(rig.file("NAME2.DAT")), db.names);
  // Three entries are the three data files, so the job has left no extra file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rig.dir.path()),
                          std::filesystem::directory_iterator()),
            3);
  // No record number of this request or of the move job is left for a pass to act on.
  try {
    // Both slots are closed here, yet the expected step is that of the request check: the table is
    // refused before a file is needed.
    countyPassOnScreen(tc.con, rig.files, rig.dataPath, request, pairs);
    ADD_FAILURE() << "a pass ran on the given-up request";
  } catch (const pafdb::RunError& error) {
    EXPECT_EQ(error.step, pafdb::Step::CountyCheckRequest);
  }
}

// The county Brandnew is in no name record. It must not be appended when the State is missing,
// which the comparison of NAME2.DAT shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, CountyDialogGivesUp,
    ::testing::Values(
        // The State is not looked up once the City is missing.
        GiveUpCase{"MissingCity", "Atlantis", "Sangamon", "Nowhere", "Atlantis  not found",
                   "Nowhere  not found"},
        GiveUpCase{"FoundCityMissingState", "Springfield", "Brandnew", "Nowhere",
                   "Nowhere  not found", "Springfield  not found"},
        GiveUpCase{"EmptyCity", "", "Sangamon", "Illinois", "  not found",
                   "Illinois  not found"},
        // City and State are there; the County cannot be added, and says so itself.
        GiveUpCase{"CountyTooLong", "Springfield", "Essex County Massachusetts", "Illinois",
                   "Essex County Massachusetts -- too long: a name holds at most 17 characters.",
                   "Both City and State", false},
        // An empty County would blank the county level of every matching place.
        GiveUpCase{"CountyEmpty", "Springfield", "", "Illinois",
                   " -- empty: a name cannot be empty.", "Both City and State", false}),
    [](const auto& tested) { return tested.param.name; });

// The whole job with a county that the name file lacks. Two of the individual places match, one
// empty and one holding Cook, as does the marriage; the Ohio place must stay as it is.
TEST(CountyJob, AppendsAMissingCountyAndWritesItIntoTheMatchingPlaces) {
  CountyRig rig;
  const Database db = database(
      {{In::Indiv, 2, 0, around(2, kSpringfield, 0, kIllinois)},
       {In::Indiv, 3, 2, around(2, kSpringfield, kCook, kIllinois)},
       {In::Indiv, 4, 1, around(2, kSpringfield, 0, kOhio)},
       {In::Marr, 3, 0, around(2, kSpringfield, 0, kIllinois)}});
  fx::writeDatabase(rig.dir, db.indiv, db.marr, db.names);
  openAtMenu(rig);
  // Typed in another case than stored: found all the same, shown as typed.
  typeNames(rig.tc.keys, "springfield", "MENARD", "ILLINOIS");
  press(rig.tc.keys, {"2", "2"});
  // The table as a move job of ten pairs left it.
  pafdb::PairTable pairs;
  for (int j = 1; j <= pafdb::kMaxPairs; ++j) {
    pairs.slot(j) = {"From" + std::to_string(j), "To" + std::to_string(j), 7, 9};
  }
  pairs.usedSlots = pafdb::kMaxPairs;

  EXPECT_EQ(toposhift::testing::runWholeCountyJob(rig.tc.con, rig.files, rig.dataPath, pairs)
                .resolution.gaveUp,
            pafdb::CountyGiveUp::None);

  // Seven names are there, so the new one gets index 8 and record 9.
  const auto menard = static_cast<std::uint16_t>(kFixtureNames.size() + 1);
  EXPECT_EQ(pairs.usedSlots, 3);
  EXPECT_EQ(pairs.slot(pafdb::kCountySlot).toRecord, menard + 1);
  // Slots from 4 on keep the old job's pairs; it is usedSlots, now 3, that puts them out of use.
  EXPECT_EQ(pairs.slot(4).fromName, "From4");
  EXPECT_EQ(rig.tc.trimmedRow(7), spaces(23) + "Inserting County Name \"MENARD\"");
  EXPECT_EQ(rig.tc.trimmedRow(8), spaces(23) + "Between \"springfield\" and \"ILLINOIS\"");
  // Overwrite settles the conflict with Cook without asking, so no question tone sounds.
  EXPECT_TRUE(rig.tc.speaker.sounds.empty());
  closeBoth(rig);
  std::vector<std::string> withMenard = kFixtureNames;
  withMenard.push_back("MENARD");
  // The list of answers is empty on purpose: if the model asked a question, its lookup of the
  // answer would throw.
  const ModelRun expected = expectedRun(
      db.indiv, db.marr, {2, ConflictPolicy::Overwrite, kSpringfield, kIllinois, menard}, {});
  EXPECT_TRUE(sameBytes(fx::readFile(rig.file("NAME2.DAT")), fx::nameFile(withMenard),
                        fx::kNameLength));
  EXPECT_TRUE(sameBytes(fx::readFile(rig.file("INDIV2.DAT")), expected.indiv, fx::kIndivLength));
  EXPECT_TRUE(sameBytes(fx::readFile(rig.file("MARR2.DAT")), expected.marr, fx::kMarrLength));
}

// Runs two jobs on one database and one pair table. The first overwrites at level 3, the second
// bypasses at level 2, so a level or policy carried over would change the wrong words.
TEST(CountyJob, ASecondJobAsksLevelAndPolicyAfresh) {
  CountyRig rig;
  const Database db = database({
      {In::Indiv, 2, 0, around(2, kSpringfield, kCook, kIllinois)},  // a conflict at level 2
      {In::Indiv, 2, 1, around(3, kSpringfield, kCook, kIllinois)},  // a conflict at level 3
      {In::Indiv, 3, 0, around(2, kSpringfield, 0, kIllinois)},      // empty at level 2
      {In::Marr, 2, 0, around(3, kSpringfield, kCook, kIllinois)},
  });
  fx::writeDatabase(rig.dir, db.indiv, db.marr, db.names);
  openAtMenu(rig);
  pafdb::PairTable pairs;
  const std::vector<std::pair<ModelRequest, std::vector<std::string>>> jobs = {
      {{3, ConflictPolicy::Overwrite, kSpringfield, kIllinois, kSangamon}, {"3", "2"}},
      {{2, ConflictPolicy::Bypass, kSpringfield, kIllinois, kSangamon}, {"2", "1"}},
  };
  Bytes indiv = db.indiv;
  Bytes marr = db.marr;
  for (const auto& [model, keys] : jobs) {
    typeNames(rig.tc.keys, "Springfield", "Sangamon", "Illinois");
    press(rig.tc.keys, keys);
    const CountyJobRun run =
        toposhift::testing::runWholeCountyJob(rig.tc.con, rig.files, rig.dataPath, pairs);
    ASSERT_EQ(run.resolution.gaveUp, pafdb::CountyGiveUp::None);
    EXPECT_EQ(run.request.countyLevel, model.countyLevel);
    EXPECT_EQ(run.request.policy, model.policy);
    // The end-of-job prompt closes both files; the same database is opened again.
    closeBoth(rig);
    openAtMenu(rig);
    // The model starts from the images the previous job should have left, so the second comparison
    // covers both jobs.
    const ModelRun expected = expectedRun(indiv, marr, model, {});
    indiv = expected.indiv;
    marr = expected.marr;
    EXPECT_TRUE(sameBytes(fx::readFile(rig.file("INDIV2.DAT")), indiv, fx::kIndivLength));
    EXPECT_TRUE(sameBytes(fx::readFile(rig.file("MARR2.DAT")), marr, fx::kMarrLength));
  }
  EXPECT_EQ(rig.tc.keys.pending(), 0U);
}

}  // namespace
}  // namespace toposhift::county
