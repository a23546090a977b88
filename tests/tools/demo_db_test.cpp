// The demo database tool: what it writes is read back here with code of the test's own, so a fault
// of the system's tree code cannot hide a fault of the file it built.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/name_oracle.h"
#include "support/paf_fixture.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace toposhift::testing {
namespace {

// make_demo_db into the directory, its standard output and error together.
struct DemoRun {
  int status = -1;
  std::string output;
};

// Standard output comes first and standard error after it, whatever order they were written in.
DemoRun runDemoTool(const std::string& dir) {
  const ToolResult run = runTool(toolPath("make_demo_db"), {dir});
  return DemoRun{run.status, run.out + run.err};
}

// std::string compares as unsigned bytes, a shorter key below a longer one that it begins.
bool below(const std::string& a, const std::string& b) { return a < b; }

// Reads two bytes with the low one first, so 34 12 gives 0x1234. The offset counts from 0 and must
// leave two bytes in the file.
std::uint16_t word(const Bytes& file, std::size_t offset) {
  return static_cast<std::uint16_t>(file[offset] | (file[offset + 1] << 8));
}

// Every place of the individuals and marriages, as its four levels.
std::vector<std::array<std::uint16_t, 4>> allPlaces(const Bytes& indiv, const Bytes& marr) {
  std::vector<std::array<std::uint16_t, 4>> places;
  // Records are numbered from 1 and the first holds no person or marriage, so reading starts at 2.
  // A level that is empty comes back as 0.
  auto collect = [&](const Bytes& file, std::size_t length, std::vector<std::size_t> starts) {
    for (std::size_t n = 2; n <= file.size() / length; ++n) {
      for (std::size_t start : starts) {
        std::array<std::uint16_t, 4> place{};
        for (int level = 1; level <= 4; ++level) place[level - 1] = levelAt(file, length, n, start, level);
        places.push_back(place);
      }
    }
  };
  collect(indiv, kIndivLength, {16, 28, 40, 52});
  collect(marr, kMarrLength, {11});
  return places;
}

// The tool runs once for the whole suite, and the tests share the files it wrote as bytes in
// memory. They must only read them, since a change would reach the tests that run later.
class DemoDbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // Neither demo nor PAF is created here, so the tool has to make both levels of the path.
    run_ = new DemoRun(runDemoTool(dir_->file("demo/PAF")));
    // After a failed run there may be no files to read. The pointers then stay null, and SetUp
    // stops each test before it could use them.
    if (run_->status == 0) {
      indiv_ = new Bytes(readFile(dir_->file("demo/PAF/INDIV2.DAT")));
      marr_ = new Bytes(readFile(dir_->file("demo/PAF/MARR2.DAT")));
      names_ = new Bytes(readFile(dir_->file("demo/PAF/NAME2.DAT")));
    }
  }
  static void TearDownTestSuite() {
    delete indiv_;
    delete marr_;
    delete names_;
    delete run_;
    delete dir_;
  }
  void SetUp() override {
    ASSERT_EQ(run_->status, 0) << run_->output;
    ASSERT_NE(indiv_, nullptr);
  }

  // Counts the header record too, so the number of names is one less, and that is also the highest
  // name index.
  static std::size_t nameRecords() { return names_->size() / kNameLength; }

  static TempDir* dir_;
  static DemoRun* run_;
  static Bytes* indiv_;
  static Bytes* marr_;
  static Bytes* names_;
};

TempDir* DemoDbTest::dir_ = nullptr;
DemoRun* DemoDbTest::run_ = nullptr;
Bytes* DemoDbTest::indiv_ = nullptr;
Bytes* DemoDbTest::marr_ = nullptr;
Bytes* DemoDbTest::names_ = nullptr;

TEST_F(DemoDbTest, PrintsOneLineAndWritesWholeRecords) {
  // Standard error is part of this text, so a warning on a line of its own would fail as well.
  EXPECT_EQ(std::count(run_->output.begin(), run_->output.end(), '\n'), 1) << run_->output;
  EXPECT_NE(run_->output.find("demo/PAF"), std::string::npos) << run_->output;
  EXPECT_EQ(indiv_->size() % kIndivLength, 0u);
  EXPECT_EQ(marr_->size() % kMarrLength, 0u);
  EXPECT_EQ(names_->size() % kNameLength, 0u);
  // The first record of each file is not counted as a person or marriage.
  const std::size_t individuals = indiv_->size() / kIndivLength - 1;
  const std::size_t marriages = marr_->size() / kMarrLength - 1;
  EXPECT_GE(individuals, 200u);
  EXPECT_LE(individuals, 1000u);
  EXPECT_GE(marriages, 100u);
  EXPECT_LE(marriages, 200u);
  EXPECT_GE(nameRecords() - 1, 24u);
}

// The count stands in the header as decimal digits from byte 1 on: 30 names would be stored as the
// characters 3 and 0 in bytes 1 and 2.
TEST_F(DemoDbTest, HeaderCountsTheNames) {
  const std::string digits = std::to_string(nameRecords() - 1);
  const std::string stored(names_->begin() + 1, names_->begin() + 1 + static_cast<long>(digits.size()));
  EXPECT_EQ(stored, digits);
}

// Walks the tree from its root with a stack, handing each subtree the bounds its keys must keep.
// Comparing a child with its parent alone would miss a key that is wrong for a node higher up.
// Both comparisons are strict, so two names with the same folded key on one path fail.
TEST_F(DemoDbTest, NameTreeIsASearchTreeHoldingEveryRecordOnce) {
  const std::size_t records = nameRecords();
  // One element more than there are records, so that record numbers from 1 can index it directly.
  std::vector<bool> seen(records + 1, false);
  struct Visit {
    std::size_t record;
    const std::string* low;   // every key of the subtree is above this (none: nullptr)
    const std::string* high;  // and below this
  };
  // Visits keep pointers into this vector, so it is filled completely before the walk and must not
  // grow during it.
  std::vector<std::string> keys(records + 1);
  for (std::size_t r = 2; r <= records; ++r) keys[r] = folded(storedTextAt(*names_, r));
  // Record 2, the first name, is the root and has no bounds yet.
  std::vector<Visit> pending = {{2, nullptr, nullptr}};
  std::size_t visited = 0;
  while (!pending.empty()) {
    const Visit visit = pending.back();
    pending.pop_back();
    // These are assertions because the walk cannot go on after a bad link: a number out of range
    // would index outside the vectors, and a link back to an earlier record would make the loop
    // endless.
    ASSERT_GE(visit.record, 2u);
    ASSERT_LE(visit.record, records);
    ASSERT_FALSE(seen[visit.record]) << "record " << visit.record << " is reached twice";
    seen[visit.record] = true;
    ++visited;
    const std::string& key = keys[visit.record];
    EXPECT_FALSE(key.empty()) << "record " << visit.record;
    if (visit.low) {
      EXPECT_TRUE(below(*visit.low, key)) << "record " << visit.record;
    }
    if (visit.high) {
      EXPECT_TRUE(below(key, *visit.high)) << "record " << visit.record;
    }
    // The left link is at byte 0 of the record and the right link at byte 19.
    const std::size_t base = (visit.record - 1) * kNameLength;
    const std::uint16_t left = word(*names_, base);
    const std::uint16_t right = word(*names_, base + 19);
    // A link holds a name index, one less than the record number, so 1 leads to record 2 and 0
    // means no child. Going left makes this key the upper bound, going right the lower one: right
    // of F, itself left of M, only keys between F and M are allowed.
    if (left != 0) pending.push_back({std::size_t{left} + 1, visit.low, &key});
    if (right != 0) pending.push_back({std::size_t{right} + 1, &key, visit.high});
  }
  // No record is reached twice, so equal counts mean that none is left out of the tree.
  EXPECT_EQ(visited, records - 1);
}

TEST_F(DemoDbTest, NamesIncludeLowerCaseAndAccentedOnes) {
  bool lowerCase = false;
  bool accented = false;
  for (std::size_t r = 2; r <= nameRecords(); ++r) {
    const std::string name = storedTextAt(*names_, r);
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') lowerCase = true;
    // Bytes from 0x80 up are outside ASCII. The cast is needed because char may be signed, and
    // such bytes would then be negative.
    for (char c : name) accented = accented || static_cast<unsigned char>(c) >= 0x80;
  }
  EXPECT_TRUE(lowerCase);
  EXPECT_TRUE(accented);
}

TEST_F(DemoDbTest, EveryPlaceLevelIsEmptyOrAName) {
  const std::size_t lastIndex = nameRecords() - 1;
  std::size_t filled = 0;
  for (const auto& place : allPlaces(*indiv_, *marr_)) {
    for (std::uint16_t index : place) {
      EXPECT_LE(index, lastIndex);
      // Counts the levels in use, since a database with nothing but empty places would pass the
      // range check.
      filled += index != 0;
    }
  }
  EXPECT_GT(filled, 0u);
}

TEST_F(DemoDbTest, HoldsWorkForTheCountyAndMoveJobs) {
  const auto places = allPlaces(*indiv_, *marr_);
  std::set<std::uint16_t> towns;  // names seen at level 1
  for (const auto& place : places) towns.insert(place[0]);
  // Index 0 means an empty level. Left in, it would make every place with its first two levels
  // empty count as a town at level 2.
  towns.erase(0);
  // City at level 1 and state at level 3 with the county level empty, while the same city and
  // state also appear with a county.
  std::set<std::pair<std::uint16_t, std::uint16_t>> withCounty;
  // Collects each city with its state wherever the county between them is filled, for looking up
  // the places that lack it.
  for (const auto& place : places) {
    if (place[0] && place[1] && place[2]) withCounty.insert({place[0], place[2]});
  }
  std::size_t lackingCounty = 0;
  std::size_t countyKnownElsewhere = 0;
  std::size_t townAtLevelTwo = 0;
  for (const auto& place : places) {
    if (place[0] && !place[1] && place[2]) {
      ++lackingCounty;
      // count() on a set gives 0 or 1, so this adds one for each place whose county could be
      // learned from another place.
      countyKnownElsewhere += withCounty.count({place[0], place[2]});
    }
    // A known town at level 2 with level 1 empty is what a move from level 2 to level 1 repairs.
    if (!place[0] && towns.count(place[1])) ++townAtLevelTwo;
  }
  EXPECT_GT(lackingCounty, 0u);
  EXPECT_GT(countyKnownElsewhere, 0u);
  EXPECT_GT(townAtLevelTwo, 0u);
}

// How many event places hold the name (by its exact stored text) at the level (1..4).
std::size_t usesAt(const Bytes& names, const std::vector<std::array<std::uint16_t, 4>>& places,
                   const std::string& text, int level) {
  std::uint16_t index = 0;
  for (std::size_t r = 2; r <= names.size() / kNameLength; ++r) {
    if (storedTextAt(names, r) == text) index = static_cast<std::uint16_t>(r - 1);
  }
  if (index == 0) return 0;
  const auto at = static_cast<std::size_t>(level - 1);
  return static_cast<std::size_t>(std::count_if(
      places.begin(), places.end(), [&](const auto& place) { return place[at] == index; }));
}

// A fault of a typed database: a name at a level where a few places hold it, while many places
// hold the right name at the right level ("" where there is no right spelling to compare with).
struct DemoFault {
  const char* what;
  std::string faulty;
  int faultyLevel;
  std::string right;
  int rightLevel;
};

TEST_F(DemoDbTest, HoldsTheFaultsOfATypedDatabase) {
  const auto places = allPlaces(*indiv_, *marr_);
  const std::vector<DemoFault> faults = {
      {"a misspelt town", "Colchster", 1, "Colchester", 1},
      {"a misspelt state", "Massachusets", 3, "Massachusetts", 3},
      {"a town without its accent", "Zurich", 1, "Z\x81rich", 1},
      {"a city typed into the county level", "Dayton", 2, "Dayton", 1},
      {"a country at the state level", "England", 3, "England", 4},
      {"a town in lower case", "peoria", 1, "", 0},
      {"a county in lower case", "kent", 2, "", 0},
  };
  for (const DemoFault& fault : faults) {
    SCOPED_TRACE(fault.what);
    const std::size_t faulty = usesAt(*names_, places, fault.faulty, fault.faultyLevel);
    EXPECT_GT(faulty, 0u);
    if (!fault.right.empty()) {
      EXPECT_GE(usesAt(*names_, places, fault.right, fault.rightLevel), 2 * faulty);
    }
  }
}

TEST_F(DemoDbTest, MostPlacesOfSalemGiveTheCountySomeLack) {
  std::map<std::string, std::uint16_t> index;
  for (std::size_t r = 2; r <= nameRecords(); ++r) {
    index[storedTextAt(*names_, r)] = static_cast<std::uint16_t>(r - 1);
  }
  std::size_t withEssex = 0;
  std::size_t withoutCounty = 0;
  for (const auto& place : allPlaces(*indiv_, *marr_)) {
    if (place[0] != index["Salem"] || place[2] != index["Massachusetts"]) continue;
    withEssex += place[1] == index["Essex"];
    withoutCounty += place[1] == 0;
  }
  EXPECT_GT(withoutCounty, 0u);
  EXPECT_GT(withEssex, 2 * withoutCounty);
}

// The move that the README and the manual page show renames the misspelt state in every place
// that holds it.
TEST_F(DemoDbTest, TheDocumentedMoveFindsTheMisspeltState) {
  const std::size_t misspelt =
      usesAt(*names_, allPlaces(*indiv_, *marr_), "Massachusets", 3);
  const ToolResult preview = runTool(toolPath("toposhift-db"),
                                     {"preview", dir_->file("demo/PAF"), "move", "3,3",
                                      "Massachusets,Massachusetts"});
  EXPECT_EQ(preview.status, 0) << preview.shown();
  EXPECT_EQ(preview.out.find("not found"), std::string::npos) << preview.out;
  EXPECT_NE(preview.out.find(std::to_string(misspelt) + " places in "), std::string::npos)
      << preview.out;
}

TEST_F(DemoDbTest, RecordsCarryBytesOutsideTheirPlaces) {
  // Positions 1-15 of an individual (before the birth place) and 1-10 of a marriage.
  std::size_t emptyIndividuals = 0;
  for (std::size_t n = 2; n <= indiv_->size() / kIndivLength; ++n) {
    const auto first = indiv_->begin() + static_cast<long>((n - 1) * kIndivLength);
    // Counts the people whose first 15 bytes are all zero; there must be none. With such bytes
    // present, a job that damaged data beside the places could be noticed.
    emptyIndividuals += std::all_of(first, first + 15, [](std::uint8_t b) { return b == 0; });
  }
  EXPECT_EQ(emptyIndividuals, 0u);
  std::size_t linkedMarriages = 0;
  for (std::size_t n = 2; n <= marr_->size() / kMarrLength; ++n) {
    // The words at positions 1 and 3 are read, and one of them being other than 0 is enough.
    linkedMarriages += wordAt(*marr_, kMarrLength, n, 1) != 0 || wordAt(*marr_, kMarrLength, n, 3) != 0;
  }
  EXPECT_GT(linkedMarriages, 0u);
}

// The second run goes to a different path, so the bytes may depend neither on the directory nor on
// the time or a random seed.
TEST_F(DemoDbTest, SameDatabaseEveryRun) {
  TempDir other;
  const DemoRun again = runDemoTool(other.file("PAF"));
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(readFile(other.file("PAF/INDIV2.DAT")), *indiv_);
  EXPECT_EQ(readFile(other.file("PAF/MARR2.DAT")), *marr_);
  EXPECT_EQ(readFile(other.file("PAF/NAME2.DAT")), *names_);
}

// A directory that already holds one of the data files, in any spelling, is left as it was.
class DemoDbRefusalTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DemoDbRefusalTest, NeverWritesOverADatabase) {
  TempDir dir;
  const Bytes before = randomBytes(3 * kIndivLength, 7);
  writeFile(dir.file(GetParam()), before);
  const DemoRun run = runDemoTool(dir.path());
  EXPECT_NE(run.status, 0) << run.output;
  // The message must name the file as it is spelled on disk.
  EXPECT_NE(run.output.find(GetParam()), std::string::npos) << run.output;
  EXPECT_EQ(readFile(dir.file(GetParam())), before);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  // Nothing may have been created beside the old file, not even the data files that were missing.
  EXPECT_EQ(entries, 1u);
}

// On a file system that tells case apart, "indiv2.dat" would not collide with INDIV2.DAT by
// itself, so the tool has to compare names without regard to case.
INSTANTIATE_TEST_SUITE_P(ExistingFiles, DemoDbRefusalTest,
                         ::testing::Values("INDIV2.DAT", "indiv2.dat", "MARR2.DAT", "Name2.dat"));

// Its command line, run in an empty directory: help is printed and nothing is written; an option
// it does not know is refused with one line, never taken for the directory to write into.
struct DemoArgsCase {
  std::vector<std::string> args;
  int status;
  const char* out;  // what standard output begins with
  const char* err;  // what standard error begins with
};

class DemoDbArgsTest : public ::testing::TestWithParam<DemoArgsCase> {};

TEST_P(DemoDbArgsTest, WritesNothingForAnOption) {
  const DemoArgsCase& c = GetParam();
  TempDir cwd;
  std::string command =
      "cd " + shellQuoted(cwd.path()) + " && " + shellQuoted(toolPath("make_demo_db"));
  for (const std::string& arg : c.args) command += " " + shellQuoted(arg);
  const ToolResult run = runShell(command);
  EXPECT_EQ(run.status, c.status) << run.shown();
  EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.shown();
  EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.shown();
  if (run.status != 0) {
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  } else {
    EXPECT_EQ(run.err, "");
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(cwd.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 0u) << run.shown();
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, DemoDbArgsTest,
    ::testing::Values(
        DemoArgsCase{{"--help"}, 0, "usage: make_demo_db DIR\n", ""},
        DemoArgsCase{{"-h"}, 0, "usage: make_demo_db DIR\n", ""},
        DemoArgsCase{{"--version"}, 2, "", "make_demo_db: unknown option --version"},
        DemoArgsCase{{"-x"}, 2, "", "make_demo_db: unknown option -x"},
        DemoArgsCase{{"-"}, 2, "", "make_demo_db: unknown option -"},
        DemoArgsCase{{"PAF", "--help"}, 0, "usage: make_demo_db DIR\n", ""},
        DemoArgsCase{{"PAF", "--force"}, 2, "", "make_demo_db: unknown option --force"},
        DemoArgsCase{{}, 2, "", "usage: make_demo_db DIR"},
        DemoArgsCase{{"PAF", "more"}, 2, "", "usage: make_demo_db DIR"}));

}  // namespace
}  // namespace toposhift::testing
