// The plan's proposals on a small database that holds each kind of evidence, and some that
// must not be taken for any: the rows proposed, their notes' counts (worked out here from the
// fixture's places), and the plan file they make, which the plan reader reads back as the same
// rows. And the pieces the proposals are made of: the pairing of like names, which must find
// what comparing every two names finds, and the capitalised form of a lower-case name.

#include "companion/plan_proposals.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "companion/plan_engine.h"
#include "companion/plan_report.h"
#include "companion/plan_rows.h"
#include "companion/report_text.h"
#include "support/paf_fixture.h"
#include "support/temp_dir.h"

namespace toposhift::companion {
namespace {

namespace fx = toposhift::testing;
using fx::Bytes;

const std::vector<std::string> kNames = {
    "Salem",     "Essex",      "Massachusetts", "USA",      "Boston",   "Suffolk",
    "Norfolk",   "Colchester", "Colchster",     "England",  "Z\x81rich", "Zurich",
    "Schweiz",   "K\x94ln",    "Koeln",         "Rheinland", "Preussen", "Dayton",
    "Montgomery", "Ohio",      "Lancaster",     "Pennsylvania", "peoria", "Illinois",
    "st. paul",  "Minnesota",  "Flatbush",      "Kings",    "New York", "Austin",
    "Texas",     "Smithfield", "Smithfeld",     "Smithfild", "Rhode Island"};

struct FixturePlace {
  std::array<const char*, 4> levels;
  int count;
};

// Each kind of evidence, and what must not be taken for it: a city whose places give two
// counties, a name at two levels as often at each (in the same places), names nothing pairs.
const std::vector<FixturePlace> kPlaces = {
    {{"Salem", "", "Massachusetts", "USA"}, 3},
    {{"Salem", "Essex", "Massachusetts", "USA"}, 5},
    {{"Boston", "Suffolk", "Massachusetts", "USA"}, 2},
    {{"Boston", "Norfolk", "Massachusetts", "USA"}, 1},
    {{"Boston", "", "Massachusetts", "USA"}, 1},
    {{"Colchester", "Essex", "", "England"}, 4},
    {{"Colchster", "Essex", "", "England"}, 1},
    {{"Z\x81rich", "", "Z\x81rich", "Schweiz"}, 3},
    {{"Zurich", "", "Z\x81rich", "Schweiz"}, 1},
    {{"K\x94ln", "", "Rheinland", "Preussen"}, 2},
    {{"Koeln", "", "Rheinland", "Preussen"}, 1},
    {{"Dayton", "Montgomery", "Ohio", "USA"}, 6},
    {{"", "Dayton", "Ohio", "USA"}, 1},
    {{"Boston", "Dayton", "Ohio", "USA"}, 1},
    {{"Lancaster", "Lancaster", "Pennsylvania", "USA"}, 2},
    {{"peoria", "", "Illinois", "USA"}, 2},
    {{"st. paul", "", "Minnesota", "USA"}, 1},
    {{"Flatbush", "Kings", "New York", "USA"}, 2},
    {{"", "Kings", "", "USA"}, 1},
    {{"Austin", "", "Texas", "USA"}, 1},
    // Three spellings each one letter from the others: both rarer ones go to the most used, none
    // to the other rare one.
    {{"Smithfield", "", "Rhode Island", "USA"}, 5},
    {{"Smithfeld", "", "Rhode Island", "USA"}, 2},
    {{"Smithfild", "", "Rhode Island", "USA"}, 1},
};

// The places one after another: the birth and burial places of the individuals, then the
// marriage places; every other place empty.
void writeFixture(const fx::TempDir& dir) {
  std::vector<std::array<std::uint16_t, 4>> places;
  for (const FixturePlace& place : kPlaces) {
    std::array<std::uint16_t, 4> levels{};
    for (std::size_t l = 0; l < 4; ++l) {
      levels[l] = *place.levels[l] == '\0' ? 0 : fx::nameIndexOf(kNames, place.levels[l]);
    }
    for (int k = 0; k < place.count; ++k) places.push_back(levels);
  }
  Bytes indiv = fx::dataFile(fx::kIndivLength, 24, 501);
  Bytes marr = fx::dataFile(fx::kMarrLength, 11, 502);
  std::size_t next = 0;
  const auto take = [&]() -> std::array<std::uint16_t, 4> {
    return next < places.size() ? places[next++] : std::array<std::uint16_t, 4>{};
  };
  for (std::size_t n = 2; n <= 24; ++n) {
    for (const std::size_t start : fx::kIndividualPlaces) {
      const bool used = start == fx::kBirthPlace || start == fx::kBurialPlace;
      fx::setPlace(indiv, fx::kIndivLength, n, start, used ? take() : std::array<std::uint16_t, 4>{});
    }
  }
  for (std::size_t n = 2; n <= 11; ++n) fx::setPlace(marr, fx::kMarrLength, n, fx::kMarriagePlace, take());
  ASSERT_EQ(next, places.size()) << "the fixture's records hold every place";
  fx::writeDatabase(dir, indiv, marr, fx::nameFile(kNames));
}

// A proposal as the test states it: apply, job, levels, old, new, city, county, state, policy,
// note, all as the plan file writes them.
using Row = std::array<std::string, 10>;

Row rowOf(const PlanProposal& p) {
  std::ostringstream csv;
  writePlanCsv(csv, {p});
  const Plan plan = parsePlan(csv.str());
  Row row;
  row[0] = p.apply ? "yes" : "no";
  if (const auto* m = std::get_if<MoveChange>(&p.change)) {
    row[1] = "move";
    row[2] = std::to_string(m->fromLevel) + "," + std::to_string(m->toLevel);
    row[3] = m->oldName;
    row[4] = m->newName;
    row[8] = m->policy == PlanPolicy::Bypass ? "bypass" : "overwrite";
  } else if (const auto* c = std::get_if<CountyChange>(&p.change)) {
    row[1] = "county";
    row[2] = std::to_string(c->countyLevel);
    row[5] = c->city;
    row[6] = c->county;
    row[7] = c->state;
    row[8] = c->policy == PlanPolicy::Bypass ? "bypass" : "overwrite";
  } else {
    const auto& r = std::get<RespellChange>(p.change);
    row[1] = "respell";
    row[3] = r.oldName;
    row[4] = r.newName;
  }
  row[9] = p.note;
  return row;
}

TEST(PlanProposals, ProposesWhatTheEvidenceGivesWithItsCounts) {
  fx::TempDir dir;
  writeFixture(dir);
  auto fs = pafdb::makeHostFileSystem();
  const PlanProposals proposals = proposePlan(*fs, dir.path());
  ASSERT_EQ(proposals.problem, "");
  EXPECT_TRUE(proposals.notes.empty());
  std::vector<Row> rows;
  for (const PlanProposal& p : proposals.rows) rows.push_back(rowOf(p));
  const std::vector<Row> expected = {
      // County insertions, both county levels: Salem's three places without Essex; the place
      // of Kings without its state-level county, which the others give as New York.
      {"yes", "county", "2", "", "", "Salem", "Essex", "Massachusetts", "bypass",
       "3 places lack a county; 5 give Essex"},
      {"yes", "county", "3", "", "", "Kings", "New York", "USA", "bypass",
       "1 place lacks a county; 2 give New York"},
      // Near-duplicates, the rarer renamed to the more used, with the rule that pairs them.
      {"no", "move", "1,1", "Colchster", "Colchester", "", "", "", "overwrite",
       "one letter apart: 1 place holds Colchster at level 1, 4 hold Colchester"},
      {"no", "move", "1,1", "Koeln", "K\x94ln", "", "", "", "overwrite",
       "sounds alike: 1 place holds Koeln at level 1, 2 hold K\xC3\xB6ln"},
      {"no", "move", "1,1", "Smithfeld", "Smithfield", "", "", "", "overwrite",
       "one letter apart: 2 places hold Smithfeld at level 1, 5 hold Smithfield"},
      {"no", "move", "1,1", "Smithfild", "Smithfield", "", "", "", "overwrite",
       "one letter apart: 1 place holds Smithfild at level 1, 5 hold Smithfield"},
      {"no", "move", "1,1", "Zurich", "Z\x81rich", "", "", "", "overwrite",
       "same letters: 1 place holds Zurich at level 1, 3 hold Z\xC3\xBCrich"},
      // Dayton at the county level twice, once where the city level is taken.
      {"no", "move", "2,1", "Dayton", "Dayton", "", "", "", "bypass",
       "Dayton stands at level 1 in 6 places and at level 2 in 2; 1 moves to level 1, 1 keeps "
       "its level 1, which holds another name"},
      // Lower-case names.
      {"no", "respell", "", "peoria", "Peoria", "", "", "", "",
       "peoria is written in lower case in 2 places; respelled Peoria"},
      {"no", "respell", "", "st. paul", "St. Paul", "", "", "", "",
       "st. paul is written in lower case in 1 place; respelled St. Paul"},
  };
  EXPECT_EQ(rows, expected);
  // Each note's counts are what the row alone would do.
  for (const PlanProposal& p : proposals.rows) {
    EXPECT_TRUE(p.preview.missing.empty());
    EXPECT_EQ(p.preview.unusable, "");
  }
  ASSERT_EQ(proposals.rows.size(), expected.size());
  EXPECT_EQ(proposals.rows[0].preview.placesChanged, 3);
  EXPECT_EQ(proposals.rows[7].preview.placesChanged, 1);
  EXPECT_EQ(proposals.rows[7].preview.placesBypassed, 1);
  EXPECT_TRUE(proposals.rows[8].preview.respelled);
}

// The plan file the proposals make reads back as the same rows, every name byte for byte, and
// the table fits 80 columns.
TEST(PlanProposals, ThePlanFileReadsBackAsTheProposedRows) {
  fx::TempDir dir;
  writeFixture(dir);
  auto fs = pafdb::makeHostFileSystem();
  const PlanProposals proposals = proposePlan(*fs, dir.path());
  ASSERT_FALSE(proposals.rows.empty());
  std::ostringstream csv;
  writePlanCsv(csv, proposals.rows);
  const PlanFile file = readPlanFile(csv.str());
  ASSERT_TRUE(file.headerAccepted);
  ASSERT_EQ(file.records.size(), proposals.rows.size());
  for (std::size_t i = 0; i < proposals.rows.size(); ++i) {
    const PlanRecord& record = file.records[i];
    EXPECT_EQ(record.line, static_cast<int>(i) + 2);
    EXPECT_EQ(isAppliedRecord(record), proposals.rows[i].apply);
    const auto checked = checkPlanRecord(record);
    ASSERT_TRUE(std::holds_alternative<PlanRow>(checked)) << i;
    const PlanRow& row = std::get<PlanRow>(checked);
    EXPECT_TRUE(row.change == proposals.rows[i].change) << i;
    EXPECT_EQ(row.note, proposals.rows[i].note);
  }
  std::ostringstream text;
  writePlanText(text, dir.path(), proposals.rows);
  std::istringstream lines(text.str());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_LE(textWidth(line), kReportWidth) << line;
  }
  EXPECT_GT(count, static_cast<int>(proposals.rows.size()));
}

// The subcommand: CSV by default, the table on asking, exit 0 with or without proposals, and 2
// for a directory that holds no database.
TEST(PlanProposals, TheSubcommandsStatus) {
  fx::TempDir dir;
  writeFixture(dir);
  auto fs = pafdb::makeHostFileSystem();
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(planReport(*fs, {dir.path(), PlanFormat::Csv, ""}, {out, err}), 0);
  EXPECT_EQ(out.str().substr(0, planHeaderText().size() + 2), planHeaderText() + "\r\n");
  EXPECT_EQ(err.str(), "");

  fx::TempDir empty;
  std::ostringstream none;
  std::ostringstream why;
  EXPECT_EQ(planReport(*fs, {empty.path(), PlanFormat::Text, ""}, {none, why}), 2);
  EXPECT_EQ(none.str(), "");
  EXPECT_NE(why.str().find("none of INDIV2.DAT, MARR2.DAT and NAME2.DAT"), std::string::npos)
      << why.str();

  // A database with nothing to propose.
  fx::TempDir plain;
  fx::writeDatabase(plain, fx::dataFile(fx::kIndivLength, 1, 1), fx::dataFile(fx::kMarrLength, 1, 2),
                    fx::nameFile({"Salem"}));
  std::ostringstream nothing;
  std::ostringstream quiet;
  EXPECT_EQ(planReport(*fs, {plain.path(), PlanFormat::Csv, ""}, {nothing, quiet}), 0);
  EXPECT_EQ(nothing.str(), planHeaderText() + "\r\n");

  // --output writes the same plan as the file; never over a data file.
  const std::string file = dir.file("plan.csv");
  std::ostringstream silent;
  EXPECT_EQ(planReport(*fs, {dir.path(), PlanFormat::Csv, file}, {silent, err}), 0);
  EXPECT_EQ(silent.str(), "");
  const std::string plan = out.str();
  EXPECT_EQ(fx::readFile(file), Bytes(plan.begin(), plan.end()));
  // Beside the data files under a data file's name (on a host that matches names without
  // regard to case, the name file itself): refused, and the name file as it was.
  const Bytes names = fx::readFile(dir.file("NAME2.DAT"));
  std::ostringstream refused;
  EXPECT_EQ(planReport(*fs, {dir.path(), PlanFormat::Csv, dir.file("name2.dat")}, {silent, refused}),
            2);
  EXPECT_EQ(refused.str().rfind("toposhift-db: --output ", 0), 0u) << refused.str();
  EXPECT_EQ(fx::readFile(dir.file("NAME2.DAT")), names);
}

// ---- the pieces ---------------------------------------------------------------------------------

// Pairs found through the buckets are the pairs found by comparing every two names.
TEST(LikeNamePairs, FindsWhatComparingEveryTwoNamesFinds) {
  std::vector<std::string> names = {"Colchester", "Colchster", "Kolchester", "Z\x81rich",
                                    "Zurich",     "Koeln",     "K\x94ln",    "Kolen",
                                    "Salem",      "Salen",     "St. Louis",  "Louis, St",
                                    "Springfield", "Springfeld", "Boston",   "Austin",
                                    "Munchen",    "M\x81nchen", "New York",  "NewYork"};
  // And made-up names, many of which sound alike or lie one letter apart.
  std::uint32_t state = 7;
  const std::string onsets = "bcdfghklmnprstvz";
  const std::string vowels = "aeiou";
  for (int i = 0; i < 1500; ++i) {
    std::string name;
    const int syllables = 2 + static_cast<int>((state >> 3) % 3);
    for (int s = 0; s < syllables; ++s) {
      state = state * 1103515245u + 12345u;
      name += onsets[(state >> 16) % onsets.size()];
      state = state * 1103515245u + 12345u;
      name += vowels[(state >> 16) % vowels.size()];
    }
    name[0] = static_cast<char>(name[0] - 32);
    names.push_back(name);
  }
  std::vector<std::tuple<std::size_t, std::size_t, NameLikeness>> everyTwo;
  std::vector<NameTraits> traits;
  for (const std::string& name : names) traits.push_back(nameTraits(name));
  for (std::size_t a = 0; a < names.size(); ++a) {
    for (std::size_t b = a + 1; b < names.size(); ++b) {
      const NameLikeness likeness = nameLikeness(traits[a], traits[b]);
      if (likeness != NameLikeness::None) everyTwo.emplace_back(a, b, likeness);
    }
  }
  std::vector<std::tuple<std::size_t, std::size_t, NameLikeness>> bucketed;
  for (const LikeNames& pair : likeNamePairs(names)) {
    bucketed.emplace_back(pair.first, pair.second, pair.likeness);
  }
  EXPECT_EQ(bucketed, everyTwo);
  // The table holds pairs of every rule, and pairs none.
  for (const NameLikeness rule :
       {NameLikeness::SameFingerprint, NameLikeness::OneEdit, NameLikeness::SoundsAlike}) {
    EXPECT_TRUE(std::any_of(everyTwo.begin(), everyTwo.end(),
                            [&](const auto& pair) { return std::get<2>(pair) == rule; }));
  }
  EXPECT_LT(everyTwo.size(), names.size() * names.size() / 20);
}

TEST(CapitalisedName, CapitalisesEachWordOfALowerCaseName) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"peoria", "Peoria"},
      {"new york", "New York"},
      {"st. paul", "St. Paul"},
      {"saint-maurice", "Saint-Maurice"},
      {"z\x81rich", "Z\x81rich"},   // the accent stays: only the first letter changes
      {"\x82" "lan", ""},            // e acute has no capital of the same key
      {"Peoria", ""},               // a capital: not a lower-case name
      {"de Soto", ""},
      {"M\x81nchen", ""},
      {"\x9A" "berlingen", ""},      // U umlaut is a capital
      {"12", ""},
      {"", ""},
  };
  for (const auto& [name, capitalised] : table) {
    EXPECT_EQ(capitalisedName(name), capitalised) << name;
  }
}

}  // namespace
}  // namespace toposhift::companion
