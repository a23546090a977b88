#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "move/move_fixture.h"
#include "move/move_job.h"
#include "move/move_pass.h"
#include "pafdb/data_files.h"
#include "pafdb/name_file.h"
#include "pafdb/records.h"
#include "pafdb/run_error.h"
#include "support/paf_fixture.h"
#include "support/run_error_text.h"
#include "support/temp_dir.h"
#include "support/test_console.h"
#include "support/whole_job.h"
#include "testfs/faulty_file_system.h"

namespace toposhift::move {
namespace {

using namespace toposhift::move::fixture;
using toposhift::testing::readFile;
using toposhift::testing::TempDir;
using toposhift::testing::writeFile;

// Keeps every screen the console showed, so that texts a later clear removed can be checked.
class HistoryDisplay : public console::Display {
 public:
  void show(const console::Screen& screen) override { shown.push_back(screen); }
  std::vector<console::Screen> shown;
};

std::string trimmed(const console::Screen& screen, int row) {
  std::string text = console::rowText(screen, row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Forty names, with the fixture's names at their indexes; Clarke is not among them.
std::vector<std::string> fixtureNames() {
  std::vector<std::string> names;
  for (int i = 1; i <= 40; ++i) names.push_back("Name" + std::to_string(i));
  names[kClark - 1] = "Clark";
  names[kClarke - 1] = "Baker";
  names[kClerk - 1] = "Clerk";
  names[kSmith - 1] = "Smith";
  names[kJones - 1] = "Jones";
  return names;
}

class MoveJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir.file("INDIV2.DAT"), indiv);
    writeFile(dir.file("MARR2.DAT"), marr);
    writeFile(dir.file("NAME2.DAT"), toposhift::testing::nameFile(names));
    // As the flow leaves it at the menu: INDIV2.DAT open in the pass slot.
    pafdb::openDataFile(files, pafdb::Slot::PassFile, dataPath, "INDIV2.DAT", 92,
                        pafdb::Step::OpenDatabase);
  }

  // Levels 2 to 3, the death place left out, three pairs: one moved to a new name, one whose
  // from-name is missing, one found whatever its case.
  void typeRequest() {
    keys.line("2,3");
    keys.type("Y" "nnYn");
    keys.line("Clark,Clarke");
    keys.line("Nobody,Smith");
    keys.line("smith,Jones");
    keys.line("END");
    keys.press("x");  // the not-found line is read, then the pass runs
  }

  void runJob() {
    run = toposhift::testing::runWholeMoveJob(con, files, dataPath, pairs);
  }

  TempDir dir;
  std::string dataPath = dir.path() + "\\";
  std::vector<std::string> names = fixtureNames();
  Bytes indiv = individuals(25, 201);
  Bytes marr = marriages(9, 202);
  std::unique_ptr<pafdb::FileSystem> posix = pafdb::makeHostFileSystem();
  testfs::FaultyFileSystem fs{*posix};
  pafdb::Files files{fs};
  toposhift::testing::ScriptedKeyboard keys;
  HistoryDisplay display;
  toposhift::testing::RecordingSpeaker speaker;
  toposhift::testing::FakeClock clock;
  console::Console con{keys, display, speaker, clock};
  pafdb::PairTable pairs;
  MoveJobRun run;
};

TEST_F(MoveJobTest, DialogResolutionAndPassFromTheKeyboard) {
  typeRequest();
  runJob();
  EXPECT_EQ(keys.pending(), 0u);

  // Clarke was appended as the forty-first name.
  const auto clarke = static_cast<std::uint16_t>(names.size() + 1);
  std::vector<std::string> namesAfter = names;
  namesAfter.push_back("Clarke");
  EXPECT_EQ(readFile(dir.file("NAME2.DAT")), toposhift::testing::nameFile(namesAfter));

  const std::vector<ModelPair> acting = {{kClark, clarke}, {kSmith, kJones}};
  EXPECT_EQ(readFile(dir.file("INDIV2.DAT")),
            moved(indiv, kIndiv, {kBirth, kChristening, kBurial}, 2, 3, acting));
  EXPECT_EQ(readFile(dir.file("MARR2.DAT")), moved(marr, kMarr, {kMarriage}, 2, 3, acting));
  EXPECT_EQ(run.resolution.missingFromCount, 1);
  EXPECT_TRUE(run.request.excludeDeath);
  EXPECT_FALSE(run.request.excludeBirth || run.request.excludeChristening ||
               run.request.excludeBurial);

  // The not-found line stood below the dialog before the progress screen replaced it.
  const bool notFoundShown =
      std::any_of(display.shown.begin(), display.shown.end(), [](const console::Screen& s) {
        return trimmed(s, 20) == " 4 : END" && trimmed(s, 21) == "Nobody not found.";
      });
  EXPECT_TRUE(notFoundShown);
  EXPECT_EQ(trimmed(con.screen, 5), std::string(27, ' ') + "***** STANDBY *****");
  EXPECT_EQ(trimmed(con.screen, 8), std::string(23, ' ') + "Checking/Modifying RIN#  24");
  EXPECT_EQ(trimmed(con.screen, 10), std::string(22, ' ') + "Checking/Modifying MRIN#  8");
  EXPECT_FALSE(pafdb::isOpen(files, pafdb::Slot::PassFile));
  EXPECT_TRUE(pafdb::isOpen(files, pafdb::Slot::NameFile));
}

TEST_F(MoveJobTest, FailureAtThePassLeavesTheDialogOnScreenForTheTrap) {
  typeRequest();
  testfs::Fault fault;
  fault.op = testfs::FileOp::Open;
  fault.nth = 2;  // the job's look at the file before resolution still opens it
  fault.error = EMFILE;
  fault.sticky = true;
  fault.pathContains = "INDIV2";
  fs.setFault(fault);

  try {
    runJob();
    ADD_FAILURE() << "the job went on without its file";
  } catch (const pafdb::RunError& error) {
    EXPECT_EQ(error.code, pafdb::ErrorCode::TooManyFiles);
    EXPECT_EQ(error.step, pafdb::Step::MoveOpenIndiv);
  }

  EXPECT_EQ(trimmed(con.screen, 21), "Nobody not found.");
  EXPECT_EQ(readFile(dir.file("INDIV2.DAT")), indiv);
  EXPECT_EQ(readFile(dir.file("MARR2.DAT")), marr);
}

TEST_F(MoveJobTest, NoFromNameFoundTouchesOnlyRecordTwo) {
  keys.line("3,3");
  keys.press("n");
  keys.line("Nobody,Clark");
  keys.line("Nothing,Smith");
  keys.line("END");
  keys.press("x");
  fs.keepLog(true);
  runJob();

  EXPECT_EQ(run.resolution.missingFromCount, 2);
  EXPECT_EQ(readFile(dir.file("NAME2.DAT")), toposhift::testing::nameFile(names));
  EXPECT_EQ(readFile(dir.file("INDIV2.DAT")), indiv);
  EXPECT_EQ(readFile(dir.file("MARR2.DAT")), marr);
  std::vector<std::string> dataIo;
  for (const std::string& entry : fs.log()) {
    const bool recordIo = entry.rfind("read ", 0) == 0 || entry.rfind("write ", 0) == 0;
    if (recordIo && entry.find("NAME2") == std::string::npos) dataIo.push_back(entry);
  }
  EXPECT_EQ(dataIo, (std::vector<std::string>{"read INDIV2.DAT 92 92", "write INDIV2.DAT 92 92",
                                              "read MARR2.DAT 28 28", "write MARR2.DAT 28 28"}));
}


// A pair skipped for its to-name, or for a from-name whose walk breaks, before a pair that acts.
struct SkippedPairCase {
  const char* what;
  bool breakRightOfRoot;  // every walk right of the root (Name1) leads out of the file
  std::string skipped;    // the first pair line
  std::string acting;     // the second pair line
  std::string line;       // what resolution says of the first pair
  ModelPair moves;        // what the second pair does
};

void PrintTo(const SkippedPairCase& c, std::ostream* os) { *os << c.what; }

class SkippedPair : public MoveJobTest, public ::testing::WithParamInterface<SkippedPairCase> {};

TEST_P(SkippedPair, HoldsTheJobUntilAKeySoItsLineCanBeRead) {
  const SkippedPairCase& c = GetParam();
  Bytes nameImage = toposhift::testing::nameFile(names);
  if (c.breakRightOfRoot) {
    toposhift::testing::setWordAt(nameImage, pafdb::kNameRecordLength, 2, pafdb::kRightLink,
                                  0xFFFF);
  }
  writeFile(dir.file("NAME2.DAT"), nameImage);
  keys.line("2,3");
  keys.press("n");
  keys.line(c.skipped);
  keys.line(c.acting);
  keys.line("END");
  bool heldBeforeThePass = false;
  keys.at([&] {
    heldBeforeThePass = trimmed(con.screen, 14) == " 3 : END" &&
                        trimmed(con.screen, 15) == c.line && trimmed(con.screen, 16).empty() &&
                        trimmed(con.screen, 17) == "Press any key to continue..." &&
                        readFile(dir.file("INDIV2.DAT")) == indiv;
  });
  keys.press(console::scanKey(console::kScanF1));
  runJob();
  EXPECT_TRUE(heldBeforeThePass) << "the skipped pair's line and the pause, before any record";
  EXPECT_EQ(keys.pending(), 0u);
  EXPECT_EQ(run.resolution.reports.size(), 1u);
  EXPECT_EQ(run.resolution.missingFromCount, 1);
  EXPECT_EQ(readFile(dir.file("NAME2.DAT")), nameImage);
  EXPECT_EQ(readFile(dir.file("INDIV2.DAT")),
            moved(indiv, kIndiv, {kBirth, kChristening, kDeath, kBurial}, 2, 3, {c.moves}));
  EXPECT_EQ(readFile(dir.file("MARR2.DAT")), moved(marr, kMarr, {kMarriage}, 2, 3, {c.moves}));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, SkippedPair,
    ::testing::Values(
        // 18 characters: never appended.
        SkippedPairCase{"ToNameTooLong", false, "Clark,ABCDEFGHIJKLMNOPQR", "smith,Jones",
                        "ABCDEFGHIJKLMNOPQR -- too long: a name holds at most 17 characters.",
                        {kSmith, kJones}},
        // Smith lies right of the root; Clark and Baker left of it, clear of the damage.
        SkippedPairCase{"FromNameWalkBreaks", true, "smith,Jones", "Clark,Baker",
                        "smith -- name file is damaged here.", {kClark, kClarke}},
        // A slip of Enter after the comma: the pair would empty level 2 of every place that
        // holds Clark there and leave a blank name at level 3.
        SkippedPairCase{"ToNameEmpty", false, "Clark,", "smith,Jones",
                        " -- empty: a name cannot be empty.", {kSmith, kJones}}),
    [](const ::testing::TestParamInfo<SkippedPairCase>& param) { return param.param.what; });

// A name typed wrong does nothing; its line must stay until the user has read it. Every line
// resolution writes holds the job once, before the pass clears the screen.
TEST_F(MoveJobTest, LinesOfResolutionHoldTheJobOnceUntilAKey) {
  struct Case {
    std::string what;
    std::string levels;
    std::vector<std::string> pairLines;
    std::vector<std::string> lines;  // below the dialog, before the pause
  };
  const std::vector<Case> cases = {
      {"a mistyped from-name", "3,3", {"Massachusets,MA"}, {"Massachusets not found."}},
      {"two missing, one too long",
       "2,3",
       {"Nobody,Smith", "Clark,ABCDEFGHIJKLMNOPQR", "Nothing,Jones"},
       {"Nobody not found.", "Nothing not found.",
        "ABCDEFGHIJKLMNOPQR -- too long: a name holds at most 17 characters."}},
      {"every name found", "2,3", {"smith,Jones"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir caseDir;
    const std::string casePath = caseDir.path() + "\\";
    writeFile(caseDir.file("INDIV2.DAT"), indiv);
    writeFile(caseDir.file("MARR2.DAT"), marr);
    writeFile(caseDir.file("NAME2.DAT"), toposhift::testing::nameFile(names));
    toposhift::testing::TestConsole tc;
    pafdb::Files caseFiles{fs};
    pafdb::PairTable casePairs;
    tc.keys.line(c.levels);
    tc.keys.press("n");
    for (const std::string& line : c.pairLines) tc.keys.line(line);
    tc.keys.line("END");
    bool held = false;
    if (!c.lines.empty()) {
      tc.keys.at([&] {
        const int end = tc.con.screen.row;  // the pause waits on the row below its text
        held = tc.trimmedRow(end - 1) == "Press any key to continue..." &&
               tc.trimmedRow(end - 2).empty() &&
               readFile(caseDir.file("INDIV2.DAT")) == indiv;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
          const int row = end - 2 - static_cast<int>(c.lines.size() - i);
          held = held && tc.trimmedRow(row) == c.lines[i];
        }
      });
      tc.keys.press(console::scanKey(console::kScanF1));
    }
    // A second pause, or one without lines, would run the script out.
    const MoveJobRun caseRun =
        toposhift::testing::runWholeMoveJob(tc.con, caseFiles, casePath, casePairs);
    EXPECT_EQ(held, !c.lines.empty()) << tc.rows();
    EXPECT_EQ(tc.keys.pending(), 0u);
    EXPECT_EQ(caseRun.resolution.reports.size(), c.lines.size());
    EXPECT_EQ(tc.trimmedRow(5), std::string(27, ' ') + "***** STANDBY *****");
    pafdb::closeDataFile(caseFiles, pafdb::Slot::NameFile, pafdb::Step::None);
  }
}

}  // namespace
}  // namespace toposhift::move
