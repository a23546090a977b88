// Runs of more than one job: the end-of-job questions, reopening the same or another database,
// and what carries over from one job to the next.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "flow/program_flow.h"
#include "support/paf_fixture.h"
#include "support/temp_dir.h"
#include "support/test_console.h"
#include "testfs/faulty_file_system.h"

namespace toposhift::testing {
namespace {

const std::string kRunAgain = "              All Done.  Do you want to <R>un again or <Q>uit ?";
const std::string kNewOrSame = "              <N>ew or <S>ame Data Base ? ";
const std::string kMenuTitle = "            Would you like to:  ";

class BetweenJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    indiv = dataFile(kIndivLength, 6, 21);
    marr = dataFile(kMarrLength, 4, 22);
    names = nameFile({"Clark", "Utah", "Salt Lake", "Boston"});
    writeDatabase(dir, indiv, marr, names);
  }
  int run() { return flow::runProgram(tc.con, fs).status; }
  // Title, path, menu.
  void start(const std::string& path) {
    tc.keys.type("k");
    tc.keys.line(path);
  }
  // A move job that changes nothing: levels 1,1, no exclusions, no pairs.
  void emptyMoveJob() {
    tc.keys.type("1");
    tc.keys.line("1,1");
    tc.keys.type("n");
    tc.keys.line("END");
  }
  bool screenHas(const std::string& text) const {
    for (int r = 1; r <= 25; ++r) {
      if (tc.row(r).find(text) != std::string::npos) return true;
    }
    return false;
  }
  void expectRunAgainShown() {
    EXPECT_TRUE(screenHas(kRunAgain)) << tc.rows();
  }

  TempDir dir;
  Bytes indiv, marr, names;
  TestConsole tc;
  std::unique_ptr<pafdb::FileSystem> posix = pafdb::makeHostFileSystem();
  testfs::FaultyFileSystem fs{*posix};
};

TEST_F(BetweenJobsTest, QuitAtRunAgainEndsAndClosesEverything) {
  start(dir.path());
  emptyMoveJob();
  tc.keys.at([&] { expectRunAgainShown(); });
  tc.keys.type("q");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fs.callCount(testfs::FileOp::Open), fs.callCount(testfs::FileOp::Close));
  EXPECT_EQ(readFile(dir.file("INDIV2.DAT")), indiv);  // no pair: written back unchanged
}

class RunAgainKey : public BetweenJobsTest, public ::testing::WithParamInterface<console::KeyText> {};

TEST_P(RunAgainKey, EveryKeyButQLeadsToNewOrSame) {
  start(dir.path());
  emptyMoveJob();
  tc.keys.press(GetParam());
  tc.keys.at([&] { EXPECT_TRUE(screenHas(kNewOrSame)) << tc.rows(); });
  tc.keys.type("xQ\r");  // ignored at the new/same question
  tc.keys.at([&] { EXPECT_FALSE(screenHas(kMenuTitle)) << tc.rows(); });
  tc.keys.type("s");
  tc.keys.at([&] { EXPECT_EQ(tc.row(2), fullRow(kMenuTitle)) << tc.rows(); });
  tc.keys.type("3");
  EXPECT_EQ(run(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, RunAgainKey,
                         ::testing::Values(console::KeyText("R"), console::KeyText("r"),
                                           console::KeyText("\x1b"), console::KeyText("\r"),
                                           console::scanKey(console::kScanF10)));

// The opens of the individuals file in a run, each as its mode: "ro" (the probe) or "rw".
std::vector<std::string> individualsOpens(const testfs::FaultyFileSystem& fs) {
  std::vector<std::string> modes;
  for (const std::string& entry : fs.log()) {
    if (entry.rfind("open ", 0) != 0) continue;
    const std::size_t space = entry.rfind(' ');
    const std::string path = entry.substr(5, space - 5);
    if (path.substr(path.find_last_of("/\\") + 1) == "INDIV2.DAT") {
      modes.push_back(entry.substr(space + 1));
    }
  }
  return modes;
}

TEST_F(BetweenJobsTest, NewDatabaseWithEnterAloneReusesThePath) {
  fs.keepLog(true);
  start(dir.path());
  emptyMoveJob();
  tc.keys.type("rn");
  tc.keys.at([&] {
    EXPECT_EQ(tc.row(3), fullRow("Enter drive:/path of PAF Data Files : ")) << tc.rows();
  });
  tc.keys.enter();
  tc.keys.at([&] { EXPECT_EQ(tc.row(2), fullRow(kMenuTitle)) << tc.rows(); });
  tc.keys.type("3");
  EXPECT_EQ(run(), 0);
  // Probed again: the probe, the open, the check that the pass can write and the pass's reopen
  // of the first job, then the probe and the open once more.
  EXPECT_EQ(individualsOpens(fs),
            (std::vector<std::string>{"ro", "rw", "rw", "rw", "ro", "rw"}));
}

TEST_F(BetweenJobsTest, SameDatabaseReopensWithoutProbeAndCreatesAMissingFile) {
  start(dir.path());
  emptyMoveJob();
  tc.keys.type("r");
  tc.keys.at([&] { std::filesystem::remove(dir.file("INDIV2.DAT")); });
  tc.keys.type("s");
  tc.keys.at([&] {
    EXPECT_EQ(tc.row(2), fullRow(kMenuTitle)) << tc.rows();
    EXPECT_TRUE(fileExists(dir.file("INDIV2.DAT")));
  });
  tc.keys.type("3");
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(readFile(dir.file("INDIV2.DAT")).empty());
}

TEST_F(BetweenJobsTest, KeyTypedDuringThePassAnswersRunAgain) {
  start(dir.path());
  emptyMoveJob();
  tc.keys.type("q");  // already queued while the pass runs
  EXPECT_EQ(run(), 0);
  expectRunAgainShown();
  EXPECT_EQ(tc.keys.pending(), 0U);
}

TEST_F(BetweenJobsTest, MoveJobAfterCountyJobAppendsMissingToNames) {
  start(dir.path());
  // County job: City Clark, County Summit, State Utah, level 2, bypass.
  tc.keys.type("2");
  tc.keys.line("Clark");
  tc.keys.line("Summit");
  tc.keys.line("Utah");
  tc.keys.type("21");
  tc.keys.type("rs");
  // Move job: Boston -> Bostonia at level 1 (Bostonia is missing and must be appended).
  tc.keys.type("1");
  tc.keys.line("1,1");
  tc.keys.type("n");
  tc.keys.line("Boston,Bostonia");
  tc.keys.line("END");
  tc.keys.type("q");
  EXPECT_EQ(run(), 0);
  Bytes after = readFile(dir.file("NAME2.DAT"));
  // Four names, then Summit (county job) and Bostonia (move job).
  ASSERT_EQ(after.size(), 7 * kNameLength);
  std::string last(after.begin() + 6 * kNameLength + 2, after.begin() + 6 * kNameLength + 10);
  EXPECT_EQ(last, "Bostonia");
  EXPECT_EQ(after[1], '6');
}

TEST_F(BetweenJobsTest, CountyJobGivingUpReturnsToTheMenuAndAMoveJobStillRuns) {
  start(dir.path());
  tc.keys.type("2");
  tc.keys.line("Nowhere");
  tc.keys.line("Summit");
  tc.keys.line("Utah");
  tc.keys.type("31");
  tc.keys.at([&] { EXPECT_TRUE(screenHas("Nowhere  not found")) << tc.rows(); });
  tc.keys.type("x");
  tc.keys.at([&] { EXPECT_EQ(tc.row(2), fullRow(kMenuTitle)) << tc.rows(); });
  emptyMoveJob();
  tc.keys.type("q");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(readFile(dir.file("NAME2.DAT")), names);
  EXPECT_EQ(readFile(dir.file("MARR2.DAT")), marr);
}


TEST_F(BetweenJobsTest, CountyJobAfterAMoveJobUsesOnlyItsOwnNames) {
  // Individual 2's birth place: Clark / - / Utah, a place the county job fills.
  const std::uint16_t clark = nameIndexOf({"Clark", "Utah", "Salt Lake", "Boston"}, "Clark");
  const std::uint16_t utah = nameIndexOf({"Clark", "Utah", "Salt Lake", "Boston"}, "Utah");
  setLevelAt(indiv, kIndivLength, 2, 16, 1, clark);
  setLevelAt(indiv, kIndivLength, 2, 16, 2, 0);
  setLevelAt(indiv, kIndivLength, 2, 16, 3, utah);
  for (int level = 1; level <= 4; ++level) {
    setLevelAt(indiv, kIndivLength, 3, 16, level, 0);  // an empty place: left alone
  }
  writeDatabase(dir, indiv, marr, names);
  start(dir.path());
  // Move job with three pairs, one appending Bostonia; its table slots 1 to 3 are then reused.
  tc.keys.type("1");
  tc.keys.line("4,4");
  tc.keys.type("n");
  tc.keys.line("Boston,Bostonia");
  tc.keys.line("Salt Lake,Ogden");
  tc.keys.line("Nowhere,Clark");
  tc.keys.line("END");
  tc.keys.type("x");  // after reading that Nowhere was not found
  tc.keys.type("rs");
  // County job: Summit between Clark and Utah at level 2, bypassing other counties.
  tc.keys.type("2");
  tc.keys.line("Clark");
  tc.keys.line("Summit");
  tc.keys.line("Utah");
  tc.keys.type("21");
  tc.keys.at([&] { EXPECT_TRUE(screenHas("Inserting County Name \"Summit\"")) << tc.rows(); });
  tc.keys.type("q");
  EXPECT_EQ(run(), 0);

  Bytes after = readFile(dir.file("NAME2.DAT"));
  // Bostonia and Ogden from the move job, then Summit: the county job's own third name.
  ASSERT_EQ(after.size(), 8 * kNameLength);
  EXPECT_EQ(std::string(after.begin() + 7 * kNameLength + 2, after.begin() + 7 * kNameLength + 8),
            "Summit");
  Bytes individuals = readFile(dir.file("INDIV2.DAT"));
  EXPECT_EQ(levelAt(individuals, kIndivLength, 2, 16, 2), 7) << "Summit, the seventh name";
  EXPECT_EQ(levelAt(individuals, kIndivLength, 2, 16, 1), clark);
  EXPECT_EQ(levelAt(individuals, kIndivLength, 2, 16, 3), utah);
  for (int level = 1; level <= 4; ++level) {
    EXPECT_EQ(levelAt(individuals, kIndivLength, 3, 16, level), 0) << "level " << level;
  }
}

}  // namespace
}  // namespace toposhift::testing
