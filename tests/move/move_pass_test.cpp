/*
 * Runs the move pass on database files in a temporary directory and compares the bytes it leaves
 * with a separate model of the move, so a stray edit shows as well as a missing one. Tests write
 * the before-images, open the files as the flow does, arm a fault if they need one, and then run
 * the pass; the order keeps the setup's own file calls away from the fault and the logged range.
 * Record 1 of both files is a header, so progress counters run one behind record numbers. The last
 * tests drive applyPair on a bare buffer and hold runAgainFinishes against two real passes.
 */
#include "move/move_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "move/move_fixture.h"
#include "pafdb/data_files.h"
#include "pafdb/run_error.h"
#include "support/paf_fixture.h"
#include "support/run_error_text.h"
#include "support/screen_log.h"
#include "support/temp_dir.h"
#include "support/test_console.h"
#include "testfs/faulty_file_system.h"

namespace toposhift::move {
namespace {

using namespace toposhift::move::fixture;
using toposhift::testing::fileExists;
using toposhift::testing::fullRow;
using toposhift::testing::readFile;
using toposhift::testing::TempDir;
using toposhift::testing::TestConsole;
using toposhift::testing::writeFile;

// Thirty records give 29 individuals, so the last counter reads 29; twelve marriage records end at
// 11. Expected rows further down spell these numbers out and must change with the constants.
constexpr std::size_t kIndivCount = 30;
constexpr std::size_t kMarrCount = 12;

// Places store a name as its record number minus one, while the pair table holds record numbers:
// kClark is 5 and stands for record 6. A stored 0 is an empty level, not record 1.
pafdb::RecordNumber recordOf(std::uint16_t nameIndex) { return nameIndex + 1; }

// Turns levels 1 to 4 into byte offsets within a place, two bytes a level: level 2 to level 3
// becomes offsets 2 and 4. The flags follow the order of kEventPlaces: birth, christening, death,
// burial.
MoveRequest levels(int fromLevel, int toLevel, std::array<bool, 4> excluded = {}) {
  MoveRequest request;
  request.fromOffset = 2 * (fromLevel - 1);
  request.toOffset = 2 * (toLevel - 1);
  request.excludeBirth = excluded[0];
  request.excludeChristening = excluded[1];
  request.excludeDeath = excluded[2];
  request.excludeBurial = excluded[3];
  return request;
}

// Record numbers of one pair as resolution would leave them; from is 0 when the from-name was not
// found, and the pass then ignores the pair whatever to holds.
struct SlotRecords {
  pafdb::RecordNumber from;
  pafdb::RecordNumber to;
};

// Builds the table the pass reads without running resolution. Slots count from 1, so slots[0] goes
// into slot 1, and usedSlots must cover the filled ones. The names are made up; what these tests
// expect rests on the record numbers alone.
pafdb::PairTable pairTable(const std::vector<SlotRecords>& slots) {
  pafdb::PairTable table;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    pafdb::NamePair& pair = table.slot(static_cast<int>(i) + 1);
    pair.fromName = "from" + std::to_string(i + 1);
    pair.toName = "to" + std::to_string(i + 1);
    pair.fromRecord = slots[i].from;
    pair.toRecord = slots[i].to;
  }
  table.usedSlots = static_cast<int>(slots.size());
  return table;
}

// The record reads and writes logged from entry first on.
std::vector<std::string> recordIo(const testfs::FaultyFileSystem& fs, std::size_t first) {
  std::vector<std::string> io;
  for (std::size_t i = first; i < fs.log().size(); ++i) {
    const std::string& entry = fs.log()[i];
    // rfind with position 0 is a prefix test, so any other kind of log entry drops out and just
    // the record traffic is compared.
    if (entry.rfind("read ", 0) == 0 || entry.rfind("write ", 0) == 0) io.push_back(entry);
  }
  return io;
}

// A database in a fresh directory, opened the way the flow leaves it before a move pass:
// INDIV2.DAT in the pass slot and NAME2.DAT in the name slot.
class MovePassTest : public ::testing::Test {
 protected:
  void SetUp() override { fs.keepLog(true); }
  // The stop request belongs to no single console object, so one raised by a stop test could still
  // be pending when the next test runs in this process.
  void TearDown() override { console::clearStopRequest(); }

  // Keeps the images in indiv and marr as the before-state that later checks compare with. An
  // absent file is remembered as empty, so a check against marr then expects a file of zero bytes.
  void writeDb(const std::optional<Bytes>& indivImage, const std::optional<Bytes>& marrImage) {
    if (indivImage) writeFile(dir.file("INDIV2.DAT"), *indivImage);
    if (marrImage) writeFile(dir.file("MARR2.DAT"), *marrImage);
    writeFile(dir.file("NAME2.DAT"), names);
    indiv = indivImage.value_or(Bytes{});
    marr = marrImage.value_or(Bytes{});
  }

  void openAsFlowDoes() {
    pafdb::openDataFile(files, pafdb::Slot::PassFile, dataPath, "INDIV2.DAT", 92,
                        pafdb::Step::OpenDatabase);
    pafdb::openDataFile(files, pafdb::Slot::NameFile, dataPath, "NAME2.DAT", 21,
                        pafdb::Step::ResolveOpenNameFile);
    // Taken after both opens so that recordIo(fs, passStart) sees none of their entries.
    passStart = fs.log().size();
  }

  // The missing count is passed on its own, not worked out from the table, so it must agree with
  // the number of slots whose from-record is 0.
  void pass(const MoveRequest& request, const pafdb::PairTable& pairs, int missing) {
    movePassOnScreen(tc.con, files, dataPath, request, pairs, missing);
  }

  // Whatever stood on the screen before must go when the progress screen appears.
  void fillScreen() {
    for (int r = 1; r <= 24; ++r) console::writeLine(tc.con, "dialog text that the pass clears");
  }

  Bytes indivFile() const { return readFile(dir.file("INDIV2.DAT")); }
  Bytes marrFile() const { return readFile(dir.file("MARR2.DAT")); }

  TempDir dir;
  std::string dataPath = dir.path() + "\\";
  std::unique_ptr<pafdb::FileSystem> posix = pafdb::makeHostFileSystem();
  testfs::FaultyFileSystem fs{*posix};
  pafdb::Files files{fs};
  TestConsole tc;
  Bytes names = toposhift::testing::nameFile({"Clark", "Smith"});
  Bytes indiv;
  Bytes marr;
  std::size_t passStart = 0;  // the first log entry of the pass
};

// --- what the pass writes -------------------------------------------------------------------

struct Spot {
  std::size_t place;  // first position of the place in record 2
  bool marriage;
  Levels after;
};

// One move and its expected outcome. Take MoveLevel2To3 with Clark to Clarke: the burial place
// {Clark, Clark, Clark, Clark} becomes {Clark, 0, Clarke, Clark}, the source level emptied and the
// target overwritten, while the christening place has Smith at level 2 and stays as it is.
struct EditCase {
  const char* name;
  int fromLevel;
  int toLevel;
  std::array<bool, 4> excluded;
  std::vector<SlotRecords> slots;  // fromRecord 0: a from-name that was not found
  int missing;
  std::vector<Spot> spots;  // hand-worked levels of record 2 after the pass
};
// googletest finds PrintTo by argument-dependent lookup and prints the case's name in a failure
// instead of a dump of its bytes.
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

// The pairs that act on places: those whose from-name was found.
std::vector<ModelPair> actingPairs(const std::vector<SlotRecords>& slots) {
  std::vector<ModelPair> pairs;
  for (const SlotRecords& slot : slots) {
    // A slot with from-record 0 must be left out: subtracting 1 and casting would turn it into
    // index 65535, which the model would then look for.
    if (slot.from != 0) {
      pairs.push_back({static_cast<std::uint16_t>(slot.from - 1),
                       static_cast<std::uint16_t>(slot.to - 1)});
    }
  }
  return pairs;
}

// The marriage place is not in this list, since no flag excludes it;
// AllEventsExcludedMarriagesStillChanged gets an empty list here and still expects marriages to
// change.
std::vector<std::size_t> treatedPlaces(const std::array<bool, 4>& excluded) {
  std::vector<std::size_t> places;
  for (std::size_t k = 0; k < 4; ++k) {
    if (!excluded[k]) places.push_back(kEventPlaces[k]);
  }
  return places;
}

class MovePassEditTest : public MovePassTest, public ::testing::WithParamInterface<EditCase> {};

// Checks each file twice: in full against the model, which catches edits outside the treated
// places, and at hand-worked spots in record 2, which do not depend on the model. In TenPairs,
// moving level 1 to 2, the birth place {Smith, Clark, Jones, 0} becomes {0, Jones, Jones, 0}; the
// later Jones to Smith pair finds level 1 already empty and does nothing.
TEST_P(MovePassEditTest, EditsTreatedPlacesAndNothingElse) {
  const EditCase& c = GetParam();
  writeDb(individuals(kIndivCount, 11), marriages(kMarrCount, 12));
  openAsFlowDoes();

  pass(levels(c.fromLevel, c.toLevel, c.excluded), pairTable(c.slots), c.missing);

  const std::vector<ModelPair> pairs = actingPairs(c.slots);
  const Bytes indivAfter = indivFile();
  const Bytes marrAfter = marrFile();
  EXPECT_EQ(indivAfter,
            moved(indiv, kIndiv, treatedPlaces(c.excluded), c.fromLevel, c.toLevel, pairs));
  EXPECT_EQ(marrAfter, moved(marr, kMarr, {kMarriage}, c.fromLevel, c.toLevel, pairs));
  for (const Spot& spot : c.spots) {
    const Bytes& file = spot.marriage ? marrAfter : indivAfter;
    EXPECT_EQ(levelsOf(file, spot.marriage ? kMarr : kIndiv, 2, spot.place), spot.after)
        << "place at " << spot.place << (spot.marriage ? " (marriage)" : "");
  }
  // Record 1 of each file carries the same names and is never touched.
  EXPECT_TRUE(std::equal(indiv.begin(), indiv.begin() + kIndiv, indivAfter.begin()));
  EXPECT_TRUE(std::equal(marr.begin(), marr.begin() + kMarr, marrAfter.begin()));
}

// Record 2 before the pass: birth {Smith, Clark, Jones, 0}, christening {Clark, Smith, Clark,
// Clark}, death {0, Clark, Clarke, Smith}, burial {Clark, Clark, Clark, Clark}; marriage {Smith,
// Clark, Clarke, 0}.
const EditCase kEditCases[] = {
    {"MoveLevel2To3", 2, 3, {}, {{recordOf(kClark), recordOf(kClarke)}}, 0,
     {{kBirth, false, {kSmith, 0, kClarke, 0}},
      {kChristening, false, {kClark, kSmith, kClark, kClark}},
      {kDeath, false, {0, 0, kClarke, kSmith}},
      {kBurial, false, {kClark, 0, kClarke, kClark}},
      {kMarriage, true, {kSmith, 0, kClarke, 0}}}},
    {"RenameAtLevel3", 3, 3, {}, {{recordOf(kClark), recordOf(kClarke)}}, 0,
     {{kBirth, false, {kSmith, kClark, kJones, 0}},
      {kChristening, false, {kClark, kSmith, kClarke, kClark}},
      {kDeath, false, {0, kClark, kClarke, kSmith}},
      {kBurial, false, {kClark, kClark, kClarke, kClark}},
      {kMarriage, true, {kSmith, kClark, kClarke, 0}}}},
    {"ChainedPairsSeeEarlierOnes", 3, 3, {},
     {{recordOf(kClark), recordOf(kClarke)}, {recordOf(kClarke), recordOf(kClerk)}}, 0,
     {{kChristening, false, {kClark, kSmith, kClerk, kClark}},
      {kDeath, false, {0, kClark, kClerk, kSmith}},
      {kBurial, false, {kClark, kClark, kClerk, kClark}},
      {kMarriage, true, {kSmith, kClark, kClerk, 0}}}},
    {"LaterPairIsNotSeenByEarlierOne", 3, 3, {},
     {{recordOf(kClarke), recordOf(kClerk)}, {recordOf(kClark), recordOf(kClarke)}}, 0,
     {{kChristening, false, {kClark, kSmith, kClarke, kClark}},
      {kDeath, false, {0, kClark, kClerk, kSmith}},
      {kMarriage, true, {kSmith, kClark, kClerk, 0}}}},
    {"MoveLevel4To1OverwritesTarget", 4, 1, {}, {{recordOf(kSmith), recordOf(kJones)}}, 0,
     {{kDeath, false, {kJones, kClark, kClarke, 0}},
      {kChristening, false, {kClark, kSmith, kClark, kClark}}}},
    {"BirthExcluded", 2, 3, {true, false, false, false}, {{recordOf(kClark), recordOf(kClarke)}},
     0,
     {{kBirth, false, {kSmith, kClark, kJones, 0}},
      {kChristening, false, {kClark, kSmith, kClark, kClark}},
      {kBurial, false, {kClark, 0, kClarke, kClark}}}},
    {"ChristeningAndDeathExcluded", 2, 3, {false, true, true, false},
     {{recordOf(kClark), recordOf(kClarke)}}, 0,
     {{kBirth, false, {kSmith, 0, kClarke, 0}},
      {kChristening, false, {kClark, kSmith, kClark, kClark}},
      {kDeath, false, {0, kClark, kClarke, kSmith}},
      {kBurial, false, {kClark, 0, kClarke, kClark}}}},
    {"AllEventsExcludedMarriagesStillChanged", 2, 3, {true, true, true, true},
     {{recordOf(kClark), recordOf(kClarke)}}, 0,
     {{kBurial, false, {kClark, kClark, kClark, kClark}},
      {kMarriage, true, {kSmith, 0, kClarke, 0}}}},
    {"MissingFromNameChangesNothingOthersWork", 2, 3, {},
     {{0, recordOf(kSmith)}, {recordOf(kClark), recordOf(kClarke)}, {0, 0}}, 2,
     {{kBirth, false, {kSmith, 0, kClarke, 0}},
      {kDeath, false, {0, 0, kClarke, kSmith}}}},
    {"TenPairs", 1, 2, {},
     {{recordOf(kClark), recordOf(kClerk)},
      {recordOf(kSmith), recordOf(kJones)},
      {0, 0},
      {recordOf(kClarke), recordOf(kClark)},
      {recordOf(100), recordOf(101)},
      {recordOf(102), recordOf(103)},
      {recordOf(104), recordOf(105)},
      {recordOf(106), recordOf(107)},
      {recordOf(108), recordOf(109)},
      {recordOf(kJones), recordOf(kSmith)}},
     1,
     {{kBirth, false, {0, kJones, kJones, 0}},
      {kChristening, false, {0, kClerk, kClark, kClark}},
      {kMarriage, true, {0, kJones, kClarke, 0}}}},
};

// The generator makes the case name part of the test name, so names must be unique within the
// table and hold nothing but letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, MovePassEditTest, ::testing::ValuesIn(kEditCases),
                         [](const auto& entry) { return std::string(entry.param.name); });

// --- the early end when no from-name was found ------------------------------------------------

struct EarlyEndCase {
  // Tables that leave the pass nothing to look for: no pairs, or just pairs without a from-name.
  // One of those carries a usable to-record, which must not make it act.
  const char* name;
  std::vector<SlotRecords> slots;
  int missing;
};
void PrintTo(const EarlyEndCase& c, std::ostream* out) { *out << c.name; }

class MovePassEarlyEndTest : public MovePassTest,
                             public ::testing::WithParamInterface<EarlyEndCase> {};

TEST_P(MovePassEarlyEndTest, OnlyRecordTwoIsReadAndWrittenBack) {
  writeDb(individuals(kIndivCount, 21), marriages(kMarrCount, 22));
  openAsFlowDoes();

  pass(levels(2, 3), pairTable(GetParam().slots), GetParam().missing);

  // Each entry gives an offset and a length of one record, so this is record 2 of each file and
  // nothing after it. The record is written back even though no byte of it changed.
  EXPECT_EQ(recordIo(fs, passStart), (std::vector<std::string>{
                              "read INDIV2.DAT 92 92", "write INDIV2.DAT 92 92",
                              "read MARR2.DAT 28 28", "write MARR2.DAT 28 28"}));
  EXPECT_EQ(indivFile(), indiv);
  EXPECT_EQ(marrFile(), marr);
  EXPECT_EQ(tc.row(8), fullRow(std::string(23, ' ') + "Checking/Modifying RIN#  1"));
  EXPECT_EQ(tc.row(10), fullRow(std::string(22, ' ') + "Checking/Modifying MRIN#  1"));
}

const EarlyEndCase kEarlyEndCases[] = {
    {"NoPairs", {}, 0},
    {"EveryFromNameMissing", {{0, 0}, {0, recordOf(kClarke)}}, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, MovePassEarlyEndTest, ::testing::ValuesIn(kEarlyEndCases),
                         [](const auto& entry) { return std::string(entry.param.name); });

// --- the progress screen ----------------------------------------------------------------------

TEST_F(MovePassTest, ProgressScreenShowsLabelsAndLastCounters) {
  writeDb(individuals(kIndivCount, 31), marriages(kMarrCount, 32));
  openAsFlowDoes();
  // Has to come before the pass: the loop below expects blanks in all rows but 5, 8 and 10, which
  // shows that the old text was cleared.
  fillScreen();

  pass(levels(2, 3), pairTable({{recordOf(kClark), recordOf(kClarke)}}), 0);

  for (int r = 1; r <= 24; ++r) {
    std::string expected;
    if (r == 5) expected = std::string(27, ' ') + "***** STANDBY *****";
    if (r == 8) expected = std::string(23, ' ') + "Checking/Modifying RIN#  29";
    if (r == 10) expected = std::string(22, ' ') + "Checking/Modifying MRIN#  11";
    EXPECT_EQ(tc.row(r), fullRow(expected)) << "row " << r << "\n" << tc.rows();
  }
  // The counter's line end leaves the cursor below the last counter, where the next text goes.
  EXPECT_EQ(tc.con.screen.row, 11);
  EXPECT_EQ(tc.con.screen.column, 1);
}

// File sizes at which the pass has no data record to visit. A count of 0 is an empty file, 1 a
// file with just the header.
struct SmallFilesCase {
  const char* name;
  std::size_t indivRecords;
  std::optional<std::size_t> marrRecords;  // nullopt: the file is absent
};
void PrintTo(const SmallFilesCase& c, std::ostream* out) { *out << c.name; }

class MovePassSmallFilesTest : public MovePassTest,
                               public ::testing::WithParamInterface<SmallFilesCase> {};

TEST_P(MovePassSmallFilesTest, NoDataRecordsMeansNoCounterAndNoRecordIo) {
  const SmallFilesCase& c = GetParam();
  std::optional<Bytes> marrImage;
  // Without a count marrImage stays nullopt, writeDb creates no MARR2.DAT and marr is empty, which
  // is what the last check compares the newly created file with.
  if (c.marrRecords) marrImage = marriages(*c.marrRecords, 42);
  writeDb(individuals(c.indivRecords, 41), marrImage);
  openAsFlowDoes();

  pass(levels(2, 3), pairTable({{recordOf(kClark), recordOf(kClarke)}}), 0);

  EXPECT_TRUE(recordIo(fs, passStart).empty());
  EXPECT_EQ(tc.trimmedRow(8), std::string(23, ' ') + "Checking/Modifying RIN#");
  EXPECT_EQ(tc.trimmedRow(10), std::string(22, ' ') + "Checking/Modifying MRIN#");
  EXPECT_EQ(tc.con.screen.row, 11);
  EXPECT_EQ(indivFile(), indiv);
  // A missing file is created empty by the random-access open, under the name the pass uses.
  ASSERT_TRUE(fileExists(dir.file("MARR2.DAT")));
  EXPECT_EQ(marrFile(), marr);
}

const SmallFilesCase kSmallFilesCases[] = {
    {"BothEmpty", 0, 0},
    {"BothHeaderOnly", 1, 1},
    {"HeaderOnlyMarriagesMissing", 1, std::nullopt},
    {"EmptyAndHeaderOnly", 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, MovePassSmallFilesTest, ::testing::ValuesIn(kSmallFilesCases),
                         [](const auto& entry) { return std::string(entry.param.name); });

TEST_F(MovePassTest, MissingMarriageFileIsCreatedEmptyAfterTheIndividuals) {
  writeDb(individuals(kIndivCount, 51), std::nullopt);
  openAsFlowDoes();
  ASSERT_FALSE(fileExists(dir.file("MARR2.DAT")));

  pass(levels(2, 3), pairTable({{recordOf(kClark), recordOf(kClarke)}}), 0);

  EXPECT_EQ(indivFile(), moved(indiv, kIndiv, kEventPlaces, 2, 3, {{kClark, kClarke}}));
  ASSERT_TRUE(fileExists(dir.file("MARR2.DAT")));
  EXPECT_TRUE(marrFile().empty());
  EXPECT_EQ(tc.trimmedRow(8), std::string(23, ' ') + "Checking/Modifying RIN#  29");
  EXPECT_EQ(tc.trimmedRow(10), std::string(22, ' ') + "Checking/Modifying MRIN#");
}

// --- files and slots --------------------------------------------------------------------------

TEST_F(MovePassTest, LeavesPassSlotClosedAndNameFileOpen) {
  writeDb(individuals(5, 61), marriages(3, 62));
  openAsFlowDoes();

  pass(levels(2, 3), pairTable({{recordOf(kClark), recordOf(kClarke)}}), 0);

  // The pass closes the slot it worked through, but the name file was opened by the caller and
  // must remain open, with its bytes unchanged.
  EXPECT_FALSE(pafdb::isOpen(files, pafdb::Slot::PassFile));
  EXPECT_TRUE(pafdb::isOpen(files, pafdb::Slot::NameFile));
  EXPECT_EQ(readFile(dir.file("NAME2.DAT")), names);
}

// The images are 30 records plus 20 bytes and 12 records plus 15 bytes. The tails are too short to
// be records but reach past the first two levels of a place, so a pass that rounded the record
// count up would change them or show counter 30.
TEST_F(MovePassTest, TrailingPartialRecordIsNeitherVisitedNorChanged) {
  Bytes indivImage = individuals(kIndivCount, 71);
  Bytes marrImage = marriages(kMarrCount, 72);
  // Tails that hold the from-name where a place would lie.
  const Bytes indivTail = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kClark, 0, kClark, 0, 0};
  // Positions count from 1, so index 10 is position 11; each name is stored low byte first, kClark
  // and then 0.
  const Bytes marrTail = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kClark, 0, kClark, 0, 0};
  indivImage.insert(indivImage.end(), indivTail.begin(), indivTail.end());
  marrImage.insert(marrImage.end(), marrTail.begin(), marrTail.end());
  writeDb(indivImage, marrImage);
  openAsFlowDoes();

  pass(levels(1, 2), pairTable({{recordOf(kClark), recordOf(kClarke)}}), 0);

  EXPECT_EQ(indivFile(), moved(indiv, kIndiv, kEventPlaces, 1, 2, {{kClark, kClarke}}));
  EXPECT_EQ(marrFile(), moved(marr, kMarr, {kMarriage}, 1, 2, {{kClark, kClarke}}));
  EXPECT_EQ(tc.trimmedRow(8), std::string(23, ' ') + "Checking/Modifying RIN#  29");
}

TEST_F(MovePassTest, FilesStoredInLowerCaseAreTheOnesEdited) {
  const Bytes indivImage = individuals(6, 81);
  const Bytes marrImage = marriages(4, 82);
  writeFile(dir.file("indiv2.dat"), indivImage);
  writeFile(dir.file("marr2.dat"), marrImage);
  writeFile(dir.file("NAME2.DAT"), names);
  openAsFlowDoes();

  pass(levels(3, 3), pairTable({{recordOf(kClark), recordOf(kClerk)}}), 0);

  EXPECT_EQ(readFile(dir.file("indiv2.dat")),
            moved(indivImage, kIndiv, kEventPlaces, 3, 3, {{kClark, kClerk}}));
  EXPECT_EQ(readFile(dir.file("marr2.dat")),
            moved(marrImage, kMarr, {kMarriage}, 3, 3, {{kClark, kClerk}}));
  // An upper-case twin here would mean that the pass made a new file instead of matching the
  // stored name.
  EXPECT_FALSE(fileExists(dir.file("INDIV2.DAT")));
  EXPECT_FALSE(fileExists(dir.file("MARR2.DAT")));
}

// --- failures ---------------------------------------------------------------------------------

struct FaultCase {
  // A failure and the state it must leave. IndividualReadFails breaks the seventh read, which is
  // record 8 and counter 7, so records 2 to 7 are done and indivDoneThrough is 7.
  // IndividualWriteFails breaks the fifth write, which is record 6, so records up to 5 are done
  // and the counter shows 5.
  const char* name;
  testfs::Fault fault;
  pafdb::ErrorCode code;
  pafdb::Step step;
  std::size_t indivDoneThrough;  // last record of INDIV2.DAT that holds its changes (1: none)
  std::size_t marrDoneThrough;
  std::string row8;  // the progress rows as the failure leaves them
  std::string row10;
};
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class MovePassFaultTest : public MovePassTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(MovePassFaultTest, RecordsBeforeTheFailureKeepTheirChangesAndTheRestIsUntouched) {
  const FaultCase& c = GetParam();
  writeDb(individuals(kIndivCount, 91), marriages(kMarrCount, 92));
  openAsFlowDoes();
  // Armed after openAsFlowDoes, so the first open of INDIV2 that the fault can meet is the pass's
  // own reopening, not the one done here.
  fs.setFault(c.fault);

  try {
    pass(levels(2, 3), pairTable({{recordOf(kClark), recordOf(kClarke)}}), 0);
    ADD_FAILURE() << "the pass went on past the failure";
  } catch (const pafdb::RunError& error) {
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.step, c.step);
  }
  EXPECT_TRUE(fs.faultFired());

  // The fault goes first so that it cannot hit the close, and the slot is closed before the files
  // are read back.
  fs.clearFault();
  pafdb::closeDataFile(files, pafdb::Slot::PassFile, pafdb::Step::FatalClosePass);
  const Bytes indivAll = moved(indiv, kIndiv, kEventPlaces, 2, 3, {{kClark, kClarke}});
  const Bytes marrAll = moved(marr, kMarr, {kMarriage}, 2, 3, {{kClark, kClarke}});
  // Takes records 2 to indivDoneThrough from the finished image and the rest from the
  // before-image. A value of 1 makes that range empty, so the whole file must equal the
  // before-image.
  EXPECT_EQ(indivFile(), spliced(indiv, indivAll, kIndiv, 2, c.indivDoneThrough));
  EXPECT_EQ(marrFile(), spliced(marr, marrAll, kMarr, 2, c.marrDoneThrough));
  // An empty row8 expects a blank row, for failures that come before the label, as when the open
  // or the record count fails.
  EXPECT_EQ(tc.trimmedRow(8), c.row8.empty() ? "" : std::string(23, ' ') + c.row8);
  EXPECT_EQ(tc.trimmedRow(10), c.row10.empty() ? "" : std::string(22, ' ') + c.row10);
}

// Fills a Fault for the tables: the nth operation of kind op on a path containing the given text
// fails with an errno value. The tables expect the pass to report EIO as DeviceIoError, ENOSPC as
// DiskFull and EMFILE as TooManyFiles.
testfs::Fault fault(testfs::FileOp op, int nth, int error, const char* path, bool sticky = false) {
  testfs::Fault f;
  f.op = op;
  f.nth = nth;
  f.error = error;
  f.pathContains = path;
  f.sticky = sticky;
  return f;
}

const FaultCase kFaultCases[] = {
    {"IndividualWriteFails", fault(testfs::FileOp::Write, 5, EIO, "INDIV2"),
     pafdb::ErrorCode::DeviceIoError, pafdb::Step::MoveWriteIndiv, 5, 1,
     "Checking/Modifying RIN#  5", ""},
    {"IndividualReadFails", fault(testfs::FileOp::Read, 7, EIO, "INDIV2"),
     pafdb::ErrorCode::DeviceIoError, pafdb::Step::MoveReadIndiv, 7, 1,
     "Checking/Modifying RIN#  7", ""},
    {"MarriageWriteFindsDiskFull", fault(testfs::FileOp::Write, 3, ENOSPC, "MARR2"),
     pafdb::ErrorCode::DiskFull, pafdb::Step::MoveWriteMarr, kIndivCount, 3,
     "Checking/Modifying RIN#  29", "Checking/Modifying MRIN#  3"},
    {"MarriageOpenRefused", fault(testfs::FileOp::Open, 1, EMFILE, "MARR2", true),
     pafdb::ErrorCode::TooManyFiles, pafdb::Step::MoveOpenMarr, kIndivCount, 1,
     "Checking/Modifying RIN#  29", ""},
    {"IndividualFlushFails", fault(testfs::FileOp::Sync, 1, EIO, "INDIV2"),
     pafdb::ErrorCode::DeviceIoError, pafdb::Step::MoveCloseIndiv, kIndivCount, 1,
     "Checking/Modifying RIN#  29", ""},
    {"IndividualReopenRefused", fault(testfs::FileOp::Open, 1, EMFILE, "INDIV2", true),
     pafdb::ErrorCode::TooManyFiles, pafdb::Step::MoveOpenIndiv, 1, 1, "", ""},
    {"IndividualCountFails", fault(testfs::FileOp::Size, 1, EIO, "INDIV2"),
     pafdb::ErrorCode::DeviceIoError, pafdb::Step::MoveCountIndiv, 1, 1, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, MovePassFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& entry) { return std::string(entry.param.name); });

TEST_F(MovePassTest, ReadOnlyDatabaseFailsAtTheFirstWriteWithNothingChanged) {
  writeDb(individuals(kIndivCount, 101), marriages(kMarrCount, 102));
  // In force before the first open: opening and reading the read-only file must still succeed, and
  // the error must wait for the write of record 2.
  fs.refuseWrites("DAT");
  openAsFlowDoes();

  try {
    pass(levels(2, 3), pairTable({{recordOf(kClark), recordOf(kClarke)}}), 0);
    ADD_FAILURE() << "a file held for reading only was written";
  } catch (const pafdb::RunError& error) {
    EXPECT_EQ(error.code, pafdb::ErrorCode::PathFileAccessError);
    EXPECT_EQ(error.step, pafdb::Step::MoveWriteIndiv);
  }
  EXPECT_EQ(indivFile(), indiv);
  EXPECT_EQ(marrFile(), marr);
}

// Asks for a stop once the given number of individual records have been written.
class StopAfterWrites : public testfs::FileSystemWrapper {
 public:
  StopAfterWrites(pafdb::FileSystem& inner, int writes) : FileSystemWrapper(inner), left_(writes) {}
  int open(const std::string& path, pafdb::OpenMode mode) override {
    const int handle = FileSystemWrapper::open(path, mode);
    // The pass opens INDIV2.DAT again after the caller's open, so the handle is taken afresh at
    // each open of that file; an older one might no longer match the writes.
    if (path.find("INDIV2") != std::string::npos) indivHandle_ = handle;
    return handle;
  }
  std::int64_t writeAt(int handle, const std::uint8_t* data, std::size_t size,
                       std::int64_t offset) override {
    const std::int64_t put = FileSystemWrapper::writeAt(handle, data, size, offset);
    // Comes after the inner write has returned, so the record is already written when the stop is
    // asked for. Only writes to the INDIV2 handle reach the decrement, because && skips it for the
    // others. A count that starts at 0 drops to -1 at once, so no stop is asked for.
    if (handle == indivHandle_ && --left_ == 0) console::requestStop();
    return put;
  }

 private:
  int left_;
  int indivHandle_ = -1;
};

TEST_F(MovePassTest, StopRequestEndsThePassWithTheCurrentRecordFinished) {
  writeDb(individuals(kIndivCount, 111), marriages(kMarrCount, 112));
  StopAfterWrites stopping(*posix, 4);
  pafdb::Files stopFiles(stopping);
  pafdb::openDataFile(stopFiles, pafdb::Slot::PassFile, dataPath, "INDIV2.DAT", 92,
                      pafdb::Step::OpenDatabase);

  EXPECT_THROW(movePassOnScreen(tc.con, stopFiles, dataPath, levels(2, 3),
                        pairTable({{recordOf(kClark), recordOf(kClarke)}}), 0),
               console::StopRequested);

  pafdb::closeDataFile(stopFiles, pafdb::Slot::PassFile, pafdb::Step::StopClosePass);
  const Bytes indivAll = moved(indiv, kIndiv, kEventPlaces, 2, 3, {{kClark, kClarke}});
  // Four writes finish records 2 to 5, so 5 is the last record taken from the changed image. The
  // stop must take effect between records, not within one.
  EXPECT_EQ(indivFile(), spliced(indiv, indivAll, kIndiv, 2, 5));
  EXPECT_EQ(marrFile(), marr);
}

// --- what reaches the display ------------------------------------------------------------------

const std::string kRinLabel = "Checking/Modifying RIN#";
const std::string kMrinLabel = "Checking/Modifying MRIN#";

// The number after a progress label on a shown row: -2 when the row lacks the label, -1 when it
// holds the label alone.
long long counterAfter(const std::string& row, const std::string& label) {
  // The order of the results matters: no label (-2), label alone (-1), then the numbers, so a
  // plain >= can follow the progress of a row.
  const std::size_t at = row.find(label);
  if (at == std::string::npos) return -2;
  const std::string rest = row.substr(at + label.size());
  // std::stoll skips the blanks before the number but throws when there is nothing but blanks, so
  // the row must come without trailing ones.
  return rest.empty() ? -1 : std::stoll(rest);
}

TEST_F(MovePassTest, ScreensShownWhileItRunsHaveGrowingCountersAndEachPhaseEndsOnItsLast) {
  writeDb(individuals(kIndivCount, 131), marriages(kMarrCount, 132));
  openAsFlowDoes();
  toposhift::testing::ScreenLog log;
  toposhift::testing::TickingClock clock(9);  // a refresh falls due at about every sixth reading
  console::Console con(tc.keys, log, tc.speaker, clock);

  movePassOnScreen(con, files, dataPath, levels(2, 3), pairTable({{recordOf(kClark), recordOf(kClarke)}}),
           0);
  console::present(con);  // as the wait of the end-of-job prompt does

  ASSERT_GE(log.screens.size(), 5U);
  long long lastRin = -2;
  long long lastMrin = -2;
  for (const console::Screen& shown : log.screens) {
    const long long rin = counterAfter(toposhift::testing::shownRow(shown, 8), kRinLabel);
    const long long mrin = counterAfter(toposhift::testing::shownRow(shown, 10), kMrinLabel);
    EXPECT_GE(rin, lastRin);
    EXPECT_GE(mrin, lastMrin);
    // The marriages' label is never shown beside an individual number that is not the last.
    if (mrin != -2) {
      EXPECT_EQ(rin, static_cast<long long>(kIndivCount) - 1);
    }
    lastRin = rin;
    lastMrin = mrin;
  }
  EXPECT_EQ(lastRin, static_cast<long long>(kIndivCount) - 1);
  EXPECT_EQ(lastMrin, static_cast<long long>(kMarrCount) - 1);
}

struct InHandCase {
  const char* name;
  std::optional<testfs::Fault> fault;
  int stopAfterIndivWrites;  // 0: no stop
  std::string row8;
  std::string row10;
  int cursorRow;  // where the screen that follows goes on
};
void PrintTo(const InHandCase& c, std::ostream* out) { *out << c.name; }

class MovePassInHandTest : public MovePassTest, public ::testing::WithParamInterface<InHandCase> {
};

// The error trap and the end of a stopped run write and show what follows the progress screen:
// it holds the number of the record in hand, and their text goes on below it.
TEST_P(MovePassInHandTest, AFailureOrAStopLeavesTheRecordInHandOnTheScreen) {
  const InHandCase& c = GetParam();
  writeDb(individuals(kIndivCount, 141), marriages(kMarrCount, 142));
  // Wraps fs, so an injected fault and the write count work on the same calls; with
  // stopAfterIndivWrites 0 the wrapper just passes calls on.
  StopAfterWrites stopping(fs, c.stopAfterIndivWrites);
  pafdb::Files stopFiles(stopping);
  pafdb::openDataFile(stopFiles, pafdb::Slot::PassFile, dataPath, "INDIV2.DAT", 92,
                      pafdb::Step::OpenDatabase);
  if (c.fault) fs.setFault(*c.fault);
  toposhift::testing::ScreenLog log;
  toposhift::testing::FakeClock clock;  // stands still: nothing is shown before the end
  console::Console con(tc.keys, log, tc.speaker, clock);

  bool ended = false;
  try {
    movePassOnScreen(con, stopFiles, dataPath, levels(2, 3),
             pairTable({{recordOf(kClark), recordOf(kClarke)}}), 0);
  } catch (const pafdb::RunError&) {
    // Becomes true only when the exception is of the kind the case asks for; a stop in a fault
    // case, or a pass that runs to its end, fails the assertion below.
    ended = c.fault.has_value();
  } catch (const console::StopRequested&) {
    ended = c.stopAfterIndivWrites > 0;
  }
  console::clearStopRequest();
  ASSERT_TRUE(ended) << "the pass did not end as the case has it";
  // Row 9 follows an individual counter on row 8 and row 11 a marriage line on row 10; column 1
  // shows that the line was ended on the way out.
  EXPECT_EQ(con.screen.row, c.cursorRow);
  EXPECT_EQ(con.screen.column, 1);
  console::present(con);
  // The one screen is the one presented just above: the pass itself must have shown nothing, so
  // the rows checked come from what the console held at the end and not from an earlier refresh.
  ASSERT_EQ(log.screens.size(), 1U);
  EXPECT_EQ(toposhift::testing::shownRow(log.screens[0], 8), std::string(23, ' ') + c.row8);
  EXPECT_EQ(toposhift::testing::shownRow(log.screens[0], 10),
            c.row10.empty() ? "" : std::string(22, ' ') + c.row10);
  fs.clearFault();
  pafdb::closeDataFile(stopFiles, pafdb::Slot::PassFile, pafdb::Step::FatalClosePass);
}

const InHandCase kInHandCases[] = {
    {"IndividualReadFails", fault(testfs::FileOp::Read, 7, EIO, "INDIV2"), 0,
     "Checking/Modifying RIN#  7", "", 9},
    {"IndividualWriteFails", fault(testfs::FileOp::Write, 12, EIO, "INDIV2"), 0,
     "Checking/Modifying RIN#  12", "", 9},
    {"MarriageWriteFails", fault(testfs::FileOp::Write, 4, ENOSPC, "MARR2"), 0,
     "Checking/Modifying RIN#  29", "Checking/Modifying MRIN#  4", 11},
    {"MarriageOpenRefusedAfterTheLastIndividual",
     fault(testfs::FileOp::Open, 1, EMFILE, "MARR2", true), 0, "Checking/Modifying RIN#  29", "",
     9},
    {"StopAfterFourRecords", std::nullopt, 4, "Checking/Modifying RIN#  4", "", 9},
    // Seen at the first marriage, after its label.
    {"StopAfterTheLastIndividual", std::nullopt, static_cast<int>(kIndivCount) - 1,
     "Checking/Modifying RIN#  29", "Checking/Modifying MRIN#", 11},
};

INSTANTIATE_TEST_SUITE_P(Cases, MovePassInHandTest, ::testing::ValuesIn(kInHandCases),
                         [](const auto& entry) { return std::string(entry.param.name); });

// --- requests the pass refuses ----------------------------------------------------------------

struct RefusedCase {
  const char* name;
  int fromOffset;
  int toOffset;
  // In ToRecordBeyondTheTree the first slot is good and the second is not, so the pass has to
  // check the whole table before it acts on the first pair.
  std::vector<SlotRecords> slots;
};
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class MovePassRefusedTest : public MovePassTest,
                            public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(MovePassRefusedTest, RefusedBeforeAnyFileIsTouched) {
  const RefusedCase& c = GetParam();
  writeDb(individuals(kIndivCount, 121), marriages(kMarrCount, 122));
  openAsFlowDoes();
  const std::size_t logged = fs.log().size();
  // A marker on row 1: it survives only if the refusal comes before the progress screen clears the
  // console.
  console::writeLine(tc.con, "still on the screen");
  MoveRequest request;
  request.fromOffset = c.fromOffset;
  request.toOffset = c.toOffset;

  try {
    pass(request, pairTable(c.slots), 0);
    ADD_FAILURE() << "the request was carried out";
  } catch (const pafdb::RunError& error) {
    EXPECT_EQ(error.code, pafdb::ErrorCode::IllegalFunctionCall);
    EXPECT_EQ(error.step, pafdb::Step::MoveCheckRequest);
  }
  // The log is still being kept, so an equal length means that the refused pass made no logged
  // file call.
  EXPECT_EQ(fs.log().size(), logged);
  EXPECT_TRUE(pafdb::isOpen(files, pafdb::Slot::PassFile));
  EXPECT_EQ(tc.trimmedRow(1), "still on the screen");
  EXPECT_EQ(indivFile(), indiv);
  EXPECT_EQ(marrFile(), marr);
}

const RefusedCase kRefusedCases[] = {
    {"SourceBeyondThePlace", 8, 2, {{recordOf(kClark), recordOf(kClarke)}}},
    {"TargetBeforeThePlace", 2, -2, {{recordOf(kClark), recordOf(kClarke)}}},
    {"OddOffset", 3, 4, {{recordOf(kClark), recordOf(kClarke)}}},
    {"FromRecordIsTheHeader", 2, 4, {{1, recordOf(kClarke)}}},
    {"ToRecordMissingForFoundName", 2, 4, {{recordOf(kClark), 0}}},
    {"ToRecordBeyondTheTree", 2, 4, {{recordOf(kClark), recordOf(kClarke)}, {recordOf(kSmith), 40000}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MovePassRefusedTest, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& entry) { return std::string(entry.param.name); });

// --- one place --------------------------------------------------------------------------------

TEST(ApplyPairTest, EditsOnlyAMatchingSourceLevel) {
  struct Case {
    const char* name;
    int fromOffset;
    int toOffset;
    pafdb::RecordNumber fromRecord;
    pafdb::RecordNumber toRecord;
    Levels after;
  };
  const Levels before = {0, kClark, kSmith, kClark};
  // EmptyLevelNeverMatches passes from-record 1, whose index 0 equals the empty level 1 of the
  // place; it must not count as a match, or empty levels would be filled with a name. NotFoundPair
  // passes 0, which must not act either.
  const Case cases[] = {
      {"Move", 2, 4, recordOf(kClark), recordOf(kClerk), {0, 0, kClerk, kClark}},
      {"Rename", 6, 6, recordOf(kClark), recordOf(kClerk), {0, kClark, kSmith, kClerk}},
      {"NoMatchAtSource", 0, 4, recordOf(kClark), recordOf(kClerk), before},
      {"EmptyLevelNeverMatches", 0, 2, 1, recordOf(kClerk), before},
      {"NotFoundPair", 0, 2, 0, recordOf(kClerk), before},
  };
  for (const Case& c : cases) {
    // setLevels addresses records by number, so the image has two records and the buffer gets the
    // second. The 0xA5 filling makes a write outside the place visible.
    Bytes image(kMarr * 2, 0xA5);
    setLevels(image, kMarr, 2, kMarriage, before);
    pafdb::RecordBuffer buffer(image.begin() + kMarr, image.end());
    applyPair(buffer, static_cast<int>(kMarriage), c.fromOffset, c.toOffset, c.fromRecord,
              c.toRecord, pafdb::Step::MoveApplyMarr);
    Bytes expected = image;
    setLevels(expected, kMarr, 2, kMarriage, c.after);
    EXPECT_EQ(buffer, pafdb::RecordBuffer(expected.begin() + kMarr, expected.end())) << c.name;
  }
}

TEST(ApplyPairTest, MatchWithoutAUsableToRecordIsRefusedUnchanged) {
  pafdb::RecordBuffer buffer(kMarr, 0x5A);
  // Position kMarriage counts from 1, so the low byte is at index kMarriage - 1 and the high byte
  // follows. Level 1 now holds Clark and matches the pair at offset 0.
  buffer[kMarriage - 1] = kClark;
  buffer[kMarriage] = 0;
  const pafdb::RecordBuffer before = buffer;
  try {
    // To-record 0 would give index -1, stored as 65535; the call has to throw before it clears or
    // writes a level.
    applyPair(buffer, static_cast<int>(kMarriage), 0, 2, recordOf(kClark), 0,
              pafdb::Step::MoveApplyMarr);
    ADD_FAILURE() << "a match was written without a to-name";
  } catch (const pafdb::RunError& error) {
    EXPECT_EQ(error.code, pafdb::ErrorCode::IllegalFunctionCall);
    EXPECT_EQ(error.step, pafdb::Step::MoveApplyMarr);
  }
  EXPECT_EQ(buffer, before);
}

// --- running the same job again after a stop ---------------------------------------------------

struct AgainCase {
  const char* name;
  int fromLevel;
  int toLevel;
  std::vector<SlotRecords> slots;
  bool finishes;  // a second pass over what the first left changes nothing
};
void PrintTo(const AgainCase& c, std::ostream* out) { *out << c.name; }

class RunAgainTest : public MovePassTest, public ::testing::WithParamInterface<AgainCase> {};

// The rule the words after a stop go by, held against the pass itself: run twice, the second
// pass finds nothing to do exactly when the rule says that running the job again finishes it.
TEST_P(RunAgainTest, TheRuleMatchesWhatASecondPassDoes) {
  const AgainCase& c = GetParam();
  const MoveRequest request = levels(c.fromLevel, c.toLevel);
  const pafdb::PairTable pairs = pairTable(c.slots);
  EXPECT_EQ(runAgainFinishes(request, pairs), c.finishes);

  writeDb(individuals(kIndivCount, 21), marriages(kMarrCount, 22));
  openAsFlowDoes();
  pass(request, pairs, 0);
  const Bytes indivOnce = indivFile();
  const Bytes marrOnce = marrFile();
  // If the first pass changed nothing, a second one would agree with it without proving anything.
  ASSERT_NE(indivOnce, indiv) << "the first pass changes something";
  openAsFlowDoes();
  pass(request, pairs, 0);
  EXPECT_EQ(indivFile() == indivOnce && marrFile() == marrOnce, c.finishes);
}

// In the backward chain the first pass turns Clark into Clarke after the Clarke pair has had its
// turn, so a second pass turns those into Clerk. In ASwap, Clark becomes Smith and then Clark
// again within one pass, and Smith becomes Clark, so no Smith is left at that level and a second
// pass ends where it began.
INSTANTIATE_TEST_SUITE_P(
    Requests, RunAgainTest,
    ::testing::Values(
        AgainCase{"MoveToAnotherLevelWhateverThePairs", 1, 2,
                  {{recordOf(kSmith), recordOf(kClark)}, {recordOf(kClark), recordOf(kClarke)}},
                  true},
        AgainCase{"RenameOfOneName", 1, 1, {{recordOf(kClark), recordOf(kClarke)}}, true},
        AgainCase{"RenamesThatChainForward", 1, 1,
                  {{recordOf(kClark), recordOf(kClarke)}, {recordOf(kClarke), recordOf(kClerk)}},
                  true},
        AgainCase{"RenamesThatChainBackward", 1, 1,
                  {{recordOf(kClarke), recordOf(kClerk)}, {recordOf(kClark), recordOf(kClarke)}},
                  false},
        AgainCase{"ASwap", 1, 1,
                  {{recordOf(kClark), recordOf(kSmith)}, {recordOf(kSmith), recordOf(kClark)}},
                  true},
        AgainCase{"ChainBackwardFromANameNotFound", 1, 1,
                  {{0, 0}, {recordOf(kClark), recordOf(kClarke)}}, true}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace toposhift::move
