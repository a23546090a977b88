// The name file in the real program at a real terminal: a missing one is never created by either
// job, and an append that the disk cannot hold leaves it as it was, for a later job to use.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/job_model.h"
#include "support/paf_fixture.h"
#include "support/pty_session.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace toposhift::testing {
namespace {

constexpr std::size_t kPlaces[] = {16, 28, 40, 52};

void reachMenu(PtySession& session, const std::string& typed) {
  ASSERT_TRUE(session.waitForText("Press any key to continue..."));
  session.send("k");
  ASSERT_TRUE(session.waitForText(kPathPrompt));
  ASSERT_LE(kPathPrompt.size() + typed.size(), 79U) << "the fixture path must fit its row";
  session.sendLine(typed);
  ASSERT_TRUE(session.waitForText("Select by number..."));
}

// A move job 3,3 with one pair, typed up to its END.
void typeMoveJob(PtySession& session, const std::string& pair) {
  session.send("1");
  ASSERT_TRUE(session.waitForText("Examples:   2,3     or   3,3"));
  session.sendLine("3,3");
  ASSERT_TRUE(session.waitForText("Do you wish to exclude any events from these changes ? [Y/N]"));
  session.send("n");
  ASSERT_TRUE(session.waitForText(" 1 : "));
  session.sendLine(pair);
  ASSERT_TRUE(session.waitForText(" 2 : "));
  session.sendLine("END");
}

// A county job for Salem, Essex, Massachusetts at level 2, queried, typed up to its last answer.
void typeCountyJob(PtySession& session) {
  session.send("2");
  ASSERT_TRUE(session.waitForText("          Enter name of City: "));
  session.sendLine("Salem");
  ASSERT_TRUE(session.waitForText("          Enter name of County: "));
  session.sendLine("Essex");
  ASSERT_TRUE(session.waitForText("          Enter name of State: "));
  session.sendLine("Massachusetts");
  ASSERT_TRUE(session.waitForText("       Enter Place Level your County is in <2> or <3> : "));
  session.send("2");
  ASSERT_TRUE(session.waitForText("             3> Be queried on Bypass or Overwrite."));
  session.send("3");
}


enum class Job { Move, County };

class MissingNameFile : public ::testing::TestWithParam<Job> {};

// Without NAME2.DAT either job ends on the not-found screen and creates none: the directory holds
// the two files it held, as they were.
TEST_P(MissingNameFile, IsNotCreatedByTheJob) {
  TempDir dir;
  const Bytes indiv = dataFile(kIndivLength, 4, 51);
  const Bytes marr = dataFile(kMarrLength, 3, 52);
  writeFile(dir.file("INDIV2.DAT"), indiv);
  writeFile(dir.file("MARR2.DAT"), marr);
  PtySession session(TOPOSHIFT_BINARY);
  ASSERT_NO_FATAL_FAILURE(reachMenu(session, dir.typed()));
  if (GetParam() == Job::Move) {
    ASSERT_NO_FATAL_FAILURE(typeMoveJob(session, "Salem,Dover"));
  } else {
    ASSERT_NO_FATAL_FAILURE(typeCountyJob(session));
  }
  ASSERT_TRUE(session.waitForText("PAF data files not found in " + dir.typed() + "\\"));
  ASSERT_TRUE(session.waitForText("Press <ENTER> to re-enter or <Q> to Quit"));
  session.send("q");
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();
  // The screen says the data files were not found; the words below it say which one.
  EXPECT_TRUE(rowHolds(session.screen(),
                       "toposhift: NAME2.DAT cannot be opened: it is not in that directory"))
      << session.screen().grid();
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"INDIV2.DAT", "MARR2.DAT"}));
  EXPECT_EQ(readFile(dir.file("INDIV2.DAT")), indiv);
  EXPECT_EQ(readFile(dir.file("MARR2.DAT")), marr);
}

INSTANTIATE_TEST_SUITE_P(BothJobs, MissingNameFile, ::testing::Values(Job::Move, Job::County),
                         [](const auto& param) {
                           return param.param == Job::Move ? "MoveJob" : "CountyJob";
                         });

// ---- A full disk ----

// 194 names, Boston first (the root), the rest in an order that makes a bushy tree: with the
// header, a name file of 195 records, 4095 bytes, one byte short of a whole page.
std::vector<std::string> fullDiskNames() {
  std::vector<std::string> names = {"Boston"};
  for (int i = 0; i < 193; ++i) names.push_back("Place" + std::to_string((i * 37) % 193 + 1000));
  return names;
}

// On a nearly full disk the append of Zuerich gets one byte onto the disk and no more: the job
// stops on the fatal screen (61, at the node's write), NAME2.DAT is as it was, the companion's
// check calls the database healthy, and once there is room the same job runs through.
TEST(FullDisk, AnAppendThatDoesNotFitLeavesTheNameFileAsItWas) {
  if (::sysconf(_SC_PAGESIZE) != 4096) {
    GTEST_SKIP() << "the fixture's name file is one byte short of a 4 KiB page, and pages here "
                    "are of another size";
  }
  TempDir root;
  const std::string dir = root.file("disk");
  SmallDisk disk(dir, 64);
  if (!disk.mounted()) {
    GTEST_SKIP() << "a 64 KiB tmpfs cannot be mounted here (" << disk.why()
                 << "): the fault layer's tests of a failed append are the proof";
  }
  const std::vector<std::string> names = fullDiskNames();
  const Bytes namesBefore = nameFile(names);
  ASSERT_EQ(namesBefore.size(), 4095U);
  const std::uint16_t boston = nameIndexOf(names, "Boston");
  Bytes indiv = dataFile(kIndivLength, 6, 61);
  for (std::size_t n = 2; n <= 6; ++n) {
    for (std::size_t at : kPlaces) {
      for (int level = 1; level <= 4; ++level) setLevelAt(indiv, kIndivLength, n, at, level, 0);
    }
    setLevelAt(indiv, kIndivLength, n, kPlaces[n % 4], 3, boston);
  }
  Bytes marr = dataFile(kMarrLength, 3, 62);
  for (std::size_t n = 2; n <= 3; ++n) {
    for (int level = 1; level <= 4; ++level) setLevelAt(marr, kMarrLength, n, 11, level, 0);
  }
  setLevelAt(marr, kMarrLength, 2, 11, 3, boston);
  writeFile(dir + "/INDIV2.DAT", indiv);
  writeFile(dir + "/MARR2.DAT", marr);
  writeFile(dir + "/NAME2.DAT", namesBefore);
  ASSERT_NO_FATAL_FAILURE(disk.fill("filler"));

  {
    PtySession session(TOPOSHIFT_BINARY);
    ASSERT_NO_FATAL_FAILURE(reachMenu(session, dir));
    ASSERT_NO_FATAL_FAILURE(typeMoveJob(session, "Boston,Zuerich"));
    ASSERT_TRUE(session.waitForText("UNKNOWN INTERNAL ERROR--Program Terminated"));
    ASSERT_TRUE(session.waitForText(" 61  36 "));
    EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();
    EXPECT_TRUE(rowHolds(session.screen(), "toposhift: NAME2.DAT cannot be written: the disk is full"))
        << session.screen().grid();
  }
  EXPECT_EQ(readFile(dir + "/NAME2.DAT"), namesBefore) << "as long as it was, and as it was";
  EXPECT_EQ(readFile(dir + "/INDIV2.DAT"), indiv);
  EXPECT_EQ(readFile(dir + "/MARR2.DAT"), marr);
  const ToolResult check = runDbTool({"check", dir});
  EXPECT_EQ(check.status, 0) << check.shown();

  // Room again: the same job appends Zuerich and moves every Boston to it.
  std::filesystem::remove(dir + "/filler");
  {
    PtySession session(TOPOSHIFT_BINARY);
    ASSERT_NO_FATAL_FAILURE(reachMenu(session, dir));
    ASSERT_NO_FATAL_FAILURE(typeMoveJob(session, "Boston,Zuerich"));
    ASSERT_TRUE(session.waitForText("All Done.  Do you want to <R>un again or <Q>uit ?"));
    session.send("q");
    EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();
  }
  std::vector<std::string> namesAfter = names;
  namesAfter.push_back("Zuerich");
  const std::uint16_t zuerich = nameIndexOf(namesAfter, "Zuerich");
  for (std::size_t n = 2; n <= 6; ++n) setLevelAt(indiv, kIndivLength, n, kPlaces[n % 4], 3, zuerich);
  setLevelAt(marr, kMarrLength, 2, 11, 3, zuerich);
  EXPECT_EQ(readFile(dir + "/NAME2.DAT"), nameFile(namesAfter));
  EXPECT_EQ(readFile(dir + "/INDIV2.DAT"), indiv);
  EXPECT_EQ(readFile(dir + "/MARR2.DAT"), marr);
  EXPECT_TRUE(nameTreeFaults(readFile(dir + "/NAME2.DAT")).empty());
  const ToolResult after = runDbTool({"check", dir});
  EXPECT_EQ(after.status, 0) << after.shown();
}

}  // namespace
}  // namespace toposhift::testing
