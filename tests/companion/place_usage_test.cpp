// Where the names of a database are used: the distinct places, the names by level and the hints
// for the two jobs, worked out by hand for a small database, and what is said about databases
// that cannot be read or are damaged.

#include "companion/place_usage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/paf_fixture.h"
#include "testfs/memory_file_system.h"

namespace toposhift::companion {
namespace {

using testing::Bytes;
using testing::setPlace;

// Name i (0-based) has the index i + 1.
const std::vector<std::string> kNames = {"Salem",  "Essex",     "Massachusetts", "USA",
                                         "lowell", "Lynn",      "Dayton",        "Ohio",
                                         "Unused", "Z\x81rich", "<b>&"};
std::uint16_t ix(const std::string& name) { return testing::nameIndexOf(kNames, name); }
constexpr std::uint16_t kMissing = 300;

struct Files {
  Bytes indiv = testing::dataFile(testing::kIndivLength, 4, 7);
  Bytes marr = testing::dataFile(testing::kMarrLength, 3, 8);
  Bytes names = testing::nameFile(kNames);
};

PlaceLevels place(const std::string& city, const std::string& county, const std::string& state,
                  const std::string& country) {
  const auto value = [](const std::string& name) -> std::uint16_t {
    return name.empty() ? 0 : ix(name);
  };
  return {value(city), value(county), value(state), value(country)};
}

const PlaceLevels kP1 = place("Salem", "Essex", "Massachusetts", "USA");
const PlaceLevels kP2 = place("Salem", "", "Massachusetts", "USA");
const PlaceLevels kP3 = place("lowell", "", "Massachusetts", "USA");
const PlaceLevels kP4 = place("", "Dayton", "Ohio", "USA");
const PlaceLevels kP5 = place("Dayton", "", "Ohio", "USA");
const PlaceLevels kP6 = {ix("Lynn"), 0, kMissing, ix("USA")};

// Random bytes everywhere but the places, which hold the places above and empty ones.
Files standardFiles() {
  Files f;
  const std::size_t indiv = testing::kIndivLength;
  for (std::size_t n = 2; n <= 4; ++n) {
    for (std::size_t start : {16, 28, 40, 52}) setPlace(f.indiv, indiv, n, start, {});
  }
  setPlace(f.indiv, indiv, 2, 16, kP1);
  setPlace(f.indiv, indiv, 2, 40, kP2);
  setPlace(f.indiv, indiv, 3, 16, kP2);
  setPlace(f.indiv, indiv, 3, 28, kP3);
  setPlace(f.indiv, indiv, 3, 52, kP4);
  setPlace(f.indiv, indiv, 4, 16, kP5);
  setPlace(f.indiv, indiv, 4, 40, kP6);
  setPlace(f.marr, testing::kMarrLength, 2, 11, kP1);
  setPlace(f.marr, testing::kMarrLength, 3, 11, {});
  return f;
}

PlaceUsage gather(const Files& f, bool marr = true, bool names = true) {
  testfs::MemoryFileSystem fs;
  fs.setFile("PAF/INDIV2.DAT", f.indiv);
  if (marr) fs.setFile("PAF/marr2.dat", f.marr);
  if (names) fs.setFile("PAF/Name2.Dat", f.names);
  return gatherPlaceUsage(fs, "PAF");
}

TEST(PlaceUsage, CountsEveryDistinctPlaceByEventInTheOrderOfTheTree) {
  const PlaceUsage usage = gather(standardFiles());
  ASSERT_EQ(usage.problem, "");
  EXPECT_TRUE(usage.notes.size() == 1 && usage.notes[0].find("1 place level names no record") == 0)
      << (usage.notes.empty() ? "" : usage.notes[0]);
  EXPECT_EQ(usage.individuals, 3);
  EXPECT_EQ(usage.marriages, 2);
  EXPECT_EQ(usage.eventPlaces, (EventCounts{3, 3, 3, 3, 2}));
  EXPECT_EQ(usage.emptyPlaces, (EventCounts{0, 2, 1, 2, 1}));

  // USA: Massachusetts (counties: empty, then Essex; cities lowell before Salem, case folded),
  // then Ohio, then the state that names no record.
  struct Expected {
    PlaceLevels levels;
    EventCounts events;
  };
  const std::vector<Expected> expected = {
      {kP3, {0, 1, 0, 0, 0}}, {kP2, {1, 0, 1, 0, 0}}, {kP1, {1, 0, 0, 0, 1}},
      {kP5, {1, 0, 0, 0, 0}}, {kP4, {0, 0, 0, 1, 0}}, {kP6, {0, 0, 1, 0, 0}},
  };
  ASSERT_EQ(usage.places.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(usage.places[i].levels, expected[i].levels) << i;
    EXPECT_EQ(usage.places[i].events, expected[i].events) << i;
  }
  EXPECT_EQ(usage.missingReferences, 1);
}

TEST(PlaceUsage, ListsEveryNameWithItsLevelsSortedAsTheTreeSortsThem) {
  const PlaceUsage usage = gather(standardFiles());
  struct Expected {
    std::uint16_t index;
    bool missing;
    LevelCounts levels;
  };
  // "<b>&" folds to "<B>&", below every letter; Unused before USA; the missing value last.
  const std::vector<Expected> expected = {
      {ix("<b>&"), false, {0, 0, 0, 0}},      {ix("Dayton"), false, {1, 1, 0, 0}},
      {ix("Essex"), false, {0, 2, 0, 0}},     {ix("lowell"), false, {1, 0, 0, 0}},
      {ix("Lynn"), false, {1, 0, 0, 0}},      {ix("Massachusetts"), false, {0, 0, 5, 0}},
      {ix("Ohio"), false, {0, 0, 2, 0}},      {ix("Salem"), false, {4, 0, 0, 0}},
      {ix("Unused"), false, {0, 0, 0, 0}},    {ix("USA"), false, {0, 0, 0, 8}},
      {ix("Z\x81rich"), false, {0, 0, 0, 0}}, {kMissing, true, {0, 0, 1, 0}},
  };
  ASSERT_EQ(usage.uses.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(usage.uses[i].index, expected[i].index) << i;
    EXPECT_EQ(usage.uses[i].missing, expected[i].missing) << i;
    EXPECT_EQ(usage.uses[i].levels, expected[i].levels) << i;
  }
  EXPECT_EQ(usage.uses[1].levelsUsed(), 2);
  EXPECT_EQ(nameOf(usage, ix("Z\x81rich")), "Z\x81rich");
  EXPECT_FALSE(namesRecord(usage, kMissing));
  EXPECT_EQ(nameOf(usage, kMissing), "");
}

TEST(PlaceUsage, HintsAtTheCityAndStateOfEveryEmptyCounty) {
  const PlaceUsage usage = gather(standardFiles());
  // County at level 2: by state (Massachusetts, then Ohio), then by city; Lynn's state names no
  // record, so no county job could name it.
  const std::vector<CountyHint>& level2 = usage.countyHints[0];
  ASSERT_EQ(level2.size(), 3u);
  EXPECT_EQ(level2[0].city, ix("lowell"));
  EXPECT_EQ(level2[0].withoutCounty, 1);
  EXPECT_TRUE(level2[0].counties.empty());
  EXPECT_EQ(level2[1].city, ix("Salem"));
  EXPECT_EQ(level2[1].state, ix("Massachusetts"));
  EXPECT_EQ(level2[1].withoutCounty, 2);
  ASSERT_EQ(level2[1].counties.size(), 1u);
  EXPECT_EQ(level2[1].counties[0], (std::pair<std::uint16_t, std::int64_t>{ix("Essex"), 2}));
  EXPECT_EQ(level2[2].city, ix("Dayton"));
  EXPECT_EQ(level2[2].state, ix("Ohio"));
  // County at level 3: Dayton at level 2 and USA at level 4 hold Ohio between them.
  EXPECT_TRUE(usage.countyHints[1].empty());
}

TEST(PlaceUsage, OrdersLevelValuesEmptyFirstThenNamesThenValuesNamingNothing) {
  const std::vector<std::string> names = {"", "b", "A", "a"};  // by index; 0 is the header
  const LevelOrder order = levelOrder(names);
  EXPECT_LT(rankOf(order, 0), rankOf(order, 2));
  EXPECT_LT(rankOf(order, 2), rankOf(order, 3));  // A and a fold alike: the lower index first
  EXPECT_LT(rankOf(order, 3), rankOf(order, 1));
  EXPECT_LT(rankOf(order, 1), rankOf(order, 4));  // 4 names no record
  EXPECT_LT(rankOf(order, 4), rankOf(order, 5));
  EXPECT_LT(rankOf(order, 5), rankOf(order, 65535));
  EXPECT_EQ(rankOf(levelOrder({}), 0), 0u);
  EXPECT_LT(rankOf(levelOrder({}), 7), rankOf(levelOrder({}), 8));
}

struct ProblemCase {
  std::string label;
  std::function<void(testfs::MemoryFileSystem&)> build;
  std::string problem;             // "" when the usage is gathered
  std::vector<std::string> notes;  // the start of each note, in order
};

void PrintTo(const ProblemCase& c, std::ostream* out) { *out << c.label; }

class PlaceUsageOf : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(PlaceUsageOf, SaysWhatItFound) {
  const ProblemCase& c = GetParam();
  testfs::MemoryFileSystem fs;
  c.build(fs);
  const PlaceUsage usage = gatherPlaceUsage(fs, "PAF\\");
  EXPECT_EQ(usage.problem, c.problem);
  ASSERT_EQ(usage.notes.size(), c.notes.size());
  for (std::size_t i = 0; i < c.notes.size(); ++i) {
    EXPECT_EQ(usage.notes[i].rfind(c.notes[i], 0), 0u) << usage.notes[i];
  }
  EXPECT_EQ(fs.openHandles(), 0);
}

void healthy(testfs::MemoryFileSystem& fs) {
  Files f = standardFiles();
  testing::setLevelAt(f.indiv, testing::kIndivLength, 4, 40, 3, ix("Ohio"));
  fs.setFile("PAF/INDIV2.DAT", f.indiv);
  fs.setFile("PAF/MARR2.DAT", f.marr);
  fs.setFile("PAF/NAME2.DAT", f.names);
}

INSTANTIATE_TEST_SUITE_P(
    Databases, PlaceUsageOf,
    ::testing::Values(
        ProblemCase{"Healthy", healthy, "", {}},
        ProblemCase{
            "NoDirectory", [](testfs::MemoryFileSystem&) {}, "No such file or directory", {}},
        ProblemCase{"AFileForTheDirectory",
                    [](testfs::MemoryFileSystem& fs) {
                      fs.setFile("PAF", {1, 2});
                    },
                    "Not a directory",
                    {}},
        ProblemCase{"NoFiles",
                    [](testfs::MemoryFileSystem& fs) { fs.makeDirectory("PAF"); },
                    "none of INDIV2.DAT, MARR2.DAT and NAME2.DAT is in this directory",
                    {}},
        ProblemCase{
            "NoIndividuals",
            [](testfs::MemoryFileSystem& fs) { fs.setFile("PAF/MARR2.DAT", standardFiles().marr); },
            "INDIV2.DAT is missing: the program will not open this database",
            {}},
        ProblemCase{"IndividualsAreADirectory",
                    [](testfs::MemoryFileSystem& fs) {
                      fs.makeDirectory("PAF/indiv2.dat");
                      fs.setFile("PAF/NAME2.DAT", standardFiles().names);
                    },
                    "INDIV2.DAT cannot be read: it is a directory",
                    {}},
        ProblemCase{"NoMarriagesAndNoNames",
                    [](testfs::MemoryFileSystem& fs) {
                      fs.setFile("PAF/INDIV2.DAT", standardFiles().indiv);
                    },
                    "",
                    {"NAME2.DAT is missing", "MARR2.DAT is missing",
                     "22 place levels name no record of NAME2.DAT"}},
        ProblemCase{
            "NameFileWithoutHeaderAndPartialRecords",
            [](testfs::MemoryFileSystem& fs) {
              Files f = standardFiles();
              f.indiv.resize(f.indiv.size() + 50, 7);
              f.marr.resize(f.marr.size() + 3, 7);
              fs.setFile("PAF/INDIV2.DAT", f.indiv);
              fs.setFile("PAF/MARR2.DAT", f.marr);
              fs.setFile("PAF/NAME2.DAT", {'N', '0'});
            },
            "",
            {"NAME2.DAT holds no whole record",
             "NAME2.DAT ends in a partial record (2 bytes after its last whole record), so no job",
             "INDIV2.DAT ends in a partial record (50 bytes",
             "MARR2.DAT ends in a partial record (3 bytes", "26 place levels name no record"}}),
    [](const ::testing::TestParamInfo<ProblemCase>& param) { return param.param.label; });

TEST(PlaceUsage, ANameFileTooLargeForAnyLevelIsCountedNotTruncated) {
  Files f = standardFiles();
  std::vector<std::string> many = kNames;
  for (int i = static_cast<int>(many.size()); i < 70000; ++i) {
    many.push_back("N" + std::to_string(i));
  }
  // A flat file of names: which links they have does not matter to the usage.
  f.names.assign((many.size() + 1) * testing::kNameLength, 0);
  for (std::size_t i = 0; i < many.size(); ++i) {
    for (std::size_t k = 0; k < many[i].size(); ++k) {
      f.names[(i + 1) * testing::kNameLength + 2 + k] = static_cast<std::uint8_t>(many[i][k]);
    }
  }
  const PlaceUsage usage = gather(f);
  ASSERT_EQ(usage.problem, "");
  ASSERT_EQ(usage.notes.size(), 1u);
  EXPECT_EQ(usage.notes[0],
            "4465 name records lie beyond the last one a place level can name "
            "(name 65535)");
  EXPECT_EQ(usage.missingReferences, 0);  // the value 300 names a record now
  EXPECT_EQ(usage.uses.size(), 65535u);
}

}  // namespace
}  // namespace toposhift::companion
