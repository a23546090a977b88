#include "pafdb/name_resolution.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "county/county_pass.h"
#include "county/county_screen.h"
#include "move/move_screen.h"
#include "pafdb/individual_file.h"
#include "pafdb/name_file.h"
#include "pafdb/name_test_support.h"
#include "pafdb/records.h"
#include "pafdb/run_error.h"
#include "support/paf_fixture.h"
#include "support/run_error_text.h"
#include "support/test_console.h"

namespace toposhift::pafdb {
namespace {

using testing::Bytes;
using testing::fullRow;
using testing::NameFileOnDisk;
using testing::nameFile;
using testing::paddedNameFile;
using testing::setWordAt;
using testing::TestConsole;

// Lyon 2 (root); Clark 3 left of Lyon; Paris 4 right of Lyon; Zurich 5 right of Paris;
// Kent 6 right of Clark; Texas 7 left of Zurich.
const std::vector<std::string> kNames = {"Lyon", "Clark", "Paris", "Zurich", "Kent", "Texas"};

// Far above the records these small trees hold (the highest expected is 9), so a 999 left in a
// slot proves that resolution did not write there.
constexpr RecordNumber kStale = 999;  // left by an earlier request
constexpr int kFirstRow = 10;         // the dialog's lines end above this row

// The names with the root's right link broken: every walk that goes right of Lyon breaks.
Bytes brokenRight() {
  // Links hold the record number less one, and record 2 is the root. 0xFFFF points far past the
  // last record, so Paris, Zurich and Texas cannot be reached, while Clark and Kent on the left
  // still can.
  Bytes image = nameFile(kNames);
  setWordAt(image, testing::kNameLength, 2, kRightLink, 0xFFFF);
  return image;
}

// Three bytes after the last whole record leave lookups working, since the links still lead to
// whole records. Only an append fails, because the file's length is no longer a multiple of the
// record length.
Bytes withTrailingBytes() {
  Bytes image = nameFile(kNames);
  image.insert(image.end(), {7, 7, 7});
  return image;
}

// Builds a request from (from-name, to-name) pairs. The slots array is filled from index 0, while
// the tests read it through slot(j), which counts from 1. All slots start stale, those beyond
// usedSlots too, so a test can tell a slot that was resolved from one that was passed over.
PairTable movePairs(const std::vector<std::pair<std::string, std::string>>& names) {
  PairTable pairs;
  for (NamePair& pair : pairs.slots) {
    pair.fromRecord = kStale;
    pair.toRecord = kStale;
  }
  pairs.usedSlots = static_cast<int>(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    pairs.slots[i].fromName = names[i].first;
    pairs.slots[i].toName = names[i].second;
  }
  return pairs;
}

// Resolution as the move job runs it, its lines on the job's screen below the dialog.
struct MoveRun {
  TestConsole tc;
  NameFileOnDisk disk;
  move::MoveResolutionScreen lines{tc.con};
  Resolution resolution;
  int missing = -1;

  explicit MoveRun(const Bytes& image) : disk(image, false) {
    console::moveCursor(tc.con, kFirstRow, 1);
  }
  void resolve(PairTable& pairs) {
    resolution = resolveMoveNames(disk.files, disk.dataPath(), pairs, lines);
    missing = resolution.missingFromCount;
  }
};

TEST(NameResolutionMove, AllFromNamesMissingAreReportedAndNoToNameIsTouched) {
  MoveRun run(nameFile(kNames));
  PairTable pairs = movePairs({{"Nowhere", "Rome"}, {"lyonnais", "Athens"}, {"clarke", "Zurich"}});
  Resolution fromNames = resolveFromNames(run.disk.files, run.disk.dataPath(), pairs, run.lines);
  EXPECT_EQ(fromNames.missingFromCount, 3);
  ASSERT_EQ(fromNames.reports.size(), 3u);
  EXPECT_EQ(fromNames.reports[1].slot, 2);
  EXPECT_EQ(fromNames.reports[1].name, "lyonnais");
  EXPECT_FALSE(fromNames.reports[1].toName);
  EXPECT_EQ(fromNames.reports[1].problem, NameProblem::NotFound);
  EXPECT_EQ(run.tc.row(10), fullRow("Nowhere not found. ")) << run.tc.rows();
  EXPECT_EQ(run.tc.row(11), fullRow("lyonnais not found. "));
  EXPECT_EQ(run.tc.row(12), fullRow("clarke not found. "));
  EXPECT_EQ(run.tc.row(13), fullRow(""));

  const std::size_t readsBefore = run.disk.calls("read").size();
  const Resolution resolved = resolveToNames(run.disk.files, pairs, run.lines, fromNames);
  EXPECT_EQ(resolved.missingFromCount, 3);
  EXPECT_EQ(resolved.reports.size(), 3u);
  EXPECT_TRUE(resolved.added.empty());
  EXPECT_EQ(run.disk.calls("read").size(), readsBefore);  // no to-name was looked up
  for (int j = 1; j <= 3; ++j) {
    EXPECT_EQ(pairs.slot(j).fromRecord, 0) << j;
    EXPECT_EQ(pairs.slot(j).toRecord, 0) << j;
  }
  EXPECT_EQ(run.disk.bytes(), nameFile(kNames));
  EXPECT_EQ(run.tc.row(13), fullRow(""));
}

TEST(NameResolutionMove, RequestWithoutPairsResolvesNothing) {
  MoveRun run(nameFile(kNames));
  PairTable pairs = movePairs({});
  run.resolve(pairs);
  EXPECT_EQ(run.missing, 0);
  EXPECT_TRUE(run.resolution.reports.empty());
  EXPECT_TRUE(isOpen(run.disk.files, Slot::NameFile));
  EXPECT_EQ(run.tc.rows(), TestConsole().rows());
  // slots outside the request keep what they held
  EXPECT_EQ(pairs.slot(1).fromRecord, kStale);
  EXPECT_EQ(pairs.slot(1).toRecord, kStale);
  EXPECT_TRUE(run.disk.calls("write").empty());
}

TEST(NameResolutionMove, FoundNamesMissingToNamesAppendedOnce) {
  MoveRun run(nameFile(kNames));
  PairTable pairs = movePairs({{"Lyon", "Rome"},
                               {"paris", "ATHENS"},
                               {"Nowhere", "Oslo"},
                               {"CLARK", "rome"},
                               {"zurich", "Kent"}});
  pairs.slot(6).fromRecord = 0;  // beyond usedSlots: untouched
  run.resolve(pairs);
  EXPECT_EQ(run.missing, 1);
  // Each missing to-name appended once, in the order met, with its record.
  ASSERT_EQ(run.resolution.added.size(), 2u);
  EXPECT_EQ(run.resolution.added[0].record, 8);
  EXPECT_EQ(run.resolution.added[0].text, "Rome");
  EXPECT_EQ(run.resolution.added[1].record, 9);
  EXPECT_EQ(run.resolution.added[1].text, "ATHENS");

  const std::vector<RecordNumber> from = {2, 4, 0, 3, 5};
  const std::vector<RecordNumber> to = {8, 9, 0, 8, 6};
  for (int j = 1; j <= 5; ++j) {
    EXPECT_EQ(pairs.slot(j).fromRecord, from[j - 1]) << j;
    EXPECT_EQ(pairs.slot(j).toRecord, to[j - 1]) << j;
  }
  EXPECT_EQ(pairs.slot(6).toRecord, kStale);

  // Oslo belongs to a pair whose from-name is missing: not appended.
  std::vector<std::string> all = kNames;
  all.push_back("Rome");
  all.push_back("ATHENS");
  EXPECT_EQ(run.disk.bytes(), nameFile(all));
  // the appends are silent: only the missing from-name has a line
  EXPECT_EQ(run.tc.row(10), fullRow("Nowhere not found. ")) << run.tc.rows();
  EXPECT_EQ(run.tc.row(11), fullRow(""));
}

TEST(NameResolutionMove, LeadingSpacesOfStoredNamesAreDroppedForFromNamesOnly) {
  MoveRun run(nameFile({"  Paris"}));
  PairTable pairs = movePairs({{"Paris", "Paris"}});
  run.resolve(pairs);
  EXPECT_EQ(pairs.slot(1).fromRecord, 2);
  EXPECT_EQ(pairs.slot(1).toRecord, 3);
  EXPECT_EQ(run.disk.bytes(), nameFile({"  Paris", "Paris"}));
}

TEST(NameResolutionMove, PairsThatCannotBeResolvedAreSkippedWithALine) {
  struct Case {
    std::string what;
    Bytes image;
    std::pair<std::string, std::string> pair;
    std::string line;
    NameProblem problem;
    bool toName;
  };
  const std::vector<Case> cases = {
      {"from-name walk breaks", brokenRight(), {"Zurich", "Rome"},
       "Zurich -- name file is damaged here. ", NameProblem::Damaged, false},
      {"to-name walk breaks", brokenRight(), {"Clark", "Zurich"},
       "Zurich -- name file is damaged here. ", NameProblem::Damaged, true},
      {"from-name of 18 bytes", nameFile(kNames), {"ABCDEFGHIJKLMNOPQR", "Lyon"},
       "ABCDEFGHIJKLMNOPQR not found. ", NameProblem::NotFound, false},
      {"to-name of 18 bytes", nameFile(kNames), {"Lyon", "ABCDEFGHIJKLMNOPQR"},
       "ABCDEFGHIJKLMNOPQR -- too long: a name holds at most 17 characters. ",
       NameProblem::TooLong, true},
      {"tree full", paddedNameFile(kNames, 32767), {"Lyon", "Rome"},
       "Rome -- name file is full: no room for another name. ", NameProblem::TreeFull, true},
      {"trailing partial record", withTrailingBytes(), {"Lyon", "Rome"},
       "Rome -- name file is damaged here. ", NameProblem::Damaged, true},
      // An empty to-name would empty the source level and write a blank name in its stead.
      {"empty to-name", nameFile(kNames), {"Lyon", ""},
       " -- empty: a name cannot be empty. ", NameProblem::Empty, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MoveRun run(c.image);
    // The pair after it goes left of the root, clear of the damage, and is found.
    PairTable pairs = movePairs({c.pair, {"Clark", "kent"}});
    run.resolve(pairs);
    EXPECT_EQ(run.missing, 1);
    // One report, and so one line that holds the job for a key.
    ASSERT_EQ(run.resolution.reports.size(), 1u);
    EXPECT_EQ(run.resolution.reports[0].slot, 1);
    EXPECT_EQ(run.resolution.reports[0].problem, c.problem);
    EXPECT_EQ(run.resolution.reports[0].toName, c.toName);
    EXPECT_TRUE(run.resolution.added.empty());
    EXPECT_EQ(pairs.slot(1).fromRecord, 0);
    EXPECT_EQ(pairs.slot(1).toRecord, 0);
    EXPECT_EQ(pairs.slot(2).fromRecord, 3);
    EXPECT_EQ(pairs.slot(2).toRecord, 6);
    EXPECT_EQ(run.tc.row(10), fullRow(c.line)) << run.tc.rows();
    EXPECT_EQ(run.tc.row(11), fullRow(""));
    EXPECT_TRUE(run.disk.calls("write").empty());
    EXPECT_EQ(run.disk.bytes(), c.image);
  }
}

// A name file that already holds an empty name (left by an earlier fault) does not make an empty
// to-name usable: it would blank every place the pair moves.
TEST(NameResolutionMove, AnEmptyToNameIsRefusedEvenWhereTheFileHoldsAnEmptyName) {
  const Bytes image = nameFile({"Lyon", "", "Clark"});
  MoveRun run(image);
  PairTable pairs = movePairs({{"Lyon", ""}, {"Clark", "Lyon"}});
  run.resolve(pairs);
  EXPECT_EQ(pairs.slot(1).fromRecord, 0);
  EXPECT_EQ(pairs.slot(1).toRecord, 0);
  EXPECT_EQ(pairs.slot(2).fromRecord, 4);
  EXPECT_EQ(pairs.slot(2).toRecord, 2);
  EXPECT_EQ(run.missing, 1);
  ASSERT_EQ(run.resolution.reports.size(), 1u);
  EXPECT_EQ(run.resolution.reports[0].problem, NameProblem::Empty);
  EXPECT_EQ(run.tc.row(10), fullRow(" -- empty: a name cannot be empty. ")) << run.tc.rows();
  EXPECT_EQ(run.disk.bytes(), image);
}

// Each name that does nothing is on the screen as soon as it is found: a failure of the file
// later in the same resolution stops the job on a screen that already shows it.
TEST(NameResolutionMove, ALineStandsOnTheScreenBeforeALaterFailure) {
  MoveRun run(nameFile(kNames));
  testfs::Fault fault;
  fault.op = testfs::FileOp::Write;
  fault.nth = 1;
  fault.error = ENOSPC;
  run.disk.fs.setFault(fault);
  // The first from-name is missing; the second pair's to-name must be appended, and fails.
  PairTable pairs = movePairs({{"Nowhere", "Rome"}, {"Lyon", "Athens"}});
  try {
    run.resolve(pairs);
    ADD_FAILURE() << "no RunError";
  } catch (const RunError& e) {
    EXPECT_EQ(e.code, ErrorCode::DiskFull);
  }
  EXPECT_TRUE(run.disk.fs.faultFired());
  EXPECT_EQ(run.tc.row(10), fullRow("Nowhere not found. ")) << run.tc.rows();
  EXPECT_EQ(run.tc.row(11), fullRow(""));
}

// The two cases stop at different steps: an empty file can be opened and fails the header check,
// while a missing one fails at the open step.
TEST(NameResolutionMove, NameFileWithoutHeaderGoesToTheNotFoundScreen) {
  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "empty NAME2.DAT" : "no NAME2.DAT");
    MoveRun run(Bytes{});
    // The constructor of MoveRun has just written the file, so the missing case has to delete it
    // again.
    if (!present) std::remove(run.disk.dir.file("NAME2.DAT").c_str());
    // A name file too short to hold its header stops the job before any name is looked up; a
    // missing one is not even created for that.
    PairTable pairs = movePairs({{"", "Rome"}});
    try {
      run.resolve(pairs);
      ADD_FAILURE() << "no RunError";
    } catch (const RunError& e) {
      EXPECT_EQ(e.code, ErrorCode::FileNotFound);
      EXPECT_EQ(e.step, present ? Step::ResolveHeaderCheck : Step::ResolveOpenNameFile);
    }
    EXPECT_TRUE(run.disk.calls("write").empty());
    if (present) {
      EXPECT_EQ(run.disk.bytes(), Bytes{});
    } else {
      // The log shows no open at all, so the file was found to be missing without trying to open
      // it.
      EXPECT_TRUE(run.disk.calls("open").empty());
      EXPECT_FALSE(testing::fileExists(run.disk.dir.file("NAME2.DAT")));
    }
  }
}

// Resolution as the county job runs it, its lines on the job's screen below the dialog; when it
// gives up, the job's screen of giving up and the closing of both slots follow.
struct CountyRun {
  TestConsole tc;
  NameFileOnDisk disk;
  PairTable pairs;
  county::CountyResolutionScreen lines{tc.con};
  Resolution resolution;

  CountyRun(const Bytes& image, const std::string& city, const std::string& state,
            const std::string& county)
      : disk(image) {
    testing::writeFile(disk.dir.file("INDIV2.DAT"), testing::dataFile(testing::kIndivLength, 3, 5));
    openDataFile(disk.files, Slot::PassFile, disk.dataPath(), "indiv2.dat",
                 kIndividualRecordLength, Step{999});
    for (NamePair& pair : pairs.slots) pair.toRecord = kStale;
    pairs.usedSlots = 3;
    pairs.slot(kCitySlot).toName = city;
    pairs.slot(kStateSlot).toName = state;
    pairs.slot(kCountySlot).toName = county;
    for (int j = 1; j <= 3; ++j) pairs.slot(j).fromRecord = 1;
    console::moveCursor(tc.con, kFirstRow, 1);
  }
  CountyGiveUp resolve() {
    resolution = resolveCountyNames(disk.files, pairs, lines);
    if (resolution.gaveUp != CountyGiveUp::None) {
      county::showGivingUp(tc.con, resolution.gaveUp);
      county::closeAfterGivingUp(disk.files);
    }
    return resolution.gaveUp;
  }
};

TEST(NameResolutionCounty, FoundNamesResolveSilently) {
  CountyRun run(nameFile(kNames), "lyon", "TEXAS", "Kent");
  ASSERT_EQ(run.resolve(), CountyGiveUp::None);
  EXPECT_TRUE(run.resolution.reports.empty());
  EXPECT_EQ(run.pairs.slot(kCitySlot).toRecord, 2);
  EXPECT_EQ(run.pairs.slot(kStateSlot).toRecord, 7);
  EXPECT_EQ(run.pairs.slot(kCountySlot).toRecord, 6);
  EXPECT_EQ(run.tc.rows(), TestConsole().rows());
  EXPECT_TRUE(isOpen(run.disk.files, Slot::PassFile));
  EXPECT_TRUE(isOpen(run.disk.files, Slot::NameFile));
  EXPECT_EQ(run.disk.bytes(), nameFile(kNames));
}

TEST(NameResolutionCounty, MissingCountyIsAppendedWithoutAMessage) {
  CountyRun run(nameFile(kNames), "Clark", "Paris", "essex");
  ASSERT_EQ(run.resolve(), CountyGiveUp::None);
  ASSERT_EQ(run.resolution.added.size(), 1u);
  EXPECT_EQ(run.resolution.added[0].record, 8);
  EXPECT_EQ(run.resolution.added[0].text, "essex");
  EXPECT_EQ(run.pairs.slot(kCitySlot).toRecord, 3);
  EXPECT_EQ(run.pairs.slot(kStateSlot).toRecord, 4);
  EXPECT_EQ(run.pairs.slot(kCountySlot).toRecord, 8);
  std::vector<std::string> all = kNames;
  all.push_back("essex");
  EXPECT_EQ(run.disk.bytes(), nameFile(all));
  EXPECT_EQ(run.tc.rows(), TestConsole().rows());
  EXPECT_EQ(run.tc.keys.pending(), 0u);  // nothing waited for a key
}

TEST(NameResolutionCounty, GivesUpWithItsLinesAndClosesBothFiles) {
  struct Case {
    std::string what;
    Bytes image;
    std::string city, state, county;
    std::string line;
    bool cityOrStateMissing;  // only then are the City and State blamed
  };
  const std::vector<Case> cases = {
      {"missing City", nameFile(kNames), "nocity", "Texas", "Kent", "nocity  not found", true},
      {"missing State", nameFile(kNames), "Lyon", "No State", "Kent", "No State  not found",
       true},
      {"City of 18 bytes", nameFile(kNames), "ABCDEFGHIJKLMNOPQR", "Texas", "Kent",
       "ABCDEFGHIJKLMNOPQR  not found", true},
      {"City walk breaks", brokenRight(), "Paris", "Clark", "Kent",
       "Paris -- name file is damaged here. ", false},
      {"State walk breaks", brokenRight(), "Clark", "Texas", "Kent",
       "Texas -- name file is damaged here. ", false},
      {"County walk breaks", brokenRight(), "Clark", "Kent", "Zurich",
       "Zurich -- name file is damaged here. ", false},
      {"County of 18 bytes", nameFile(kNames), "Lyon", "Texas", "ABCDEFGHIJKLMNOPQR",
       "ABCDEFGHIJKLMNOPQR -- too long: a name holds at most 17 characters. ", false},
      {"tree full", paddedNameFile(kNames, 32767), "Lyon", "Texas", "Essex",
       "Essex -- name file is full: no room for another name. ", false},
      {"trailing partial record", withTrailingBytes(), "Lyon", "Texas", "Essex",
       "Essex -- name file is damaged here. ", false},
      {"empty County", nameFile(kNames), "Lyon", "Texas", "",
       " -- empty: a name cannot be empty. ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountyRun run(c.image, c.city, c.state, c.county);
    run.tc.keys.press("q");
    ASSERT_EQ(run.resolve(), c.cityOrStateMissing ? CountyGiveUp::CityOrStateMissing
                                                  : CountyGiveUp::NameUnusable);
    ASSERT_EQ(run.resolution.reports.size(), 1u);
    EXPECT_TRUE(run.resolution.added.empty());

    std::vector<std::string> expected = {"", c.line};
    if (c.cityOrStateMissing) {
      expected.insert(expected.end(),
                      {"", "Both City and State must already exist in name file before a County "
                           "name can be ",
                       "inserted. "});
    }
    expected.insert(expected.end(), {"", "Press any key to continue...", "", ""});
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(run.tc.row(kFirstRow + static_cast<int>(i)), fullRow(expected[i]))
          << run.tc.rows();
    }
    EXPECT_EQ(run.tc.keys.pending(), 0u);
    EXPECT_FALSE(isOpen(run.disk.files, Slot::PassFile));
    EXPECT_FALSE(isOpen(run.disk.files, Slot::NameFile));
    EXPECT_TRUE(run.disk.calls("write").empty());
    EXPECT_EQ(run.disk.bytes(), c.image);
  }
}

TEST(NameResolutionCounty, MissingCityEndsTheJobBeforeTheStateIsLookedUp) {
  CountyRun run(nameFile(kNames), "Nocity", "Texas", "Essex");
  run.tc.keys.press(console::scanKey(console::kScanF1));
  ASSERT_EQ(run.resolve(), CountyGiveUp::CityOrStateMissing);
  // The City's walk: Lyon (record 2), then Paris (record 4), whose left link is empty.
  EXPECT_EQ(run.disk.calls("read"),
            (std::vector<std::string>{"read NAME2.DAT 21 21", "read NAME2.DAT 63 21"}));
  EXPECT_EQ(run.tc.row(11), fullRow("Nocity  not found"));
  EXPECT_EQ(run.pairs.slot(kStateSlot).toRecord, 0);
  EXPECT_EQ(run.pairs.slot(kCountySlot).toRecord, 0);
}

// The header check ends the job with the same error and step as for an empty file in Move mode. It
// is thrown, not returned as GaveUp, and the file stays empty.
TEST(NameResolutionCounty, NameFileWithoutHeaderGoesToTheNotFoundScreen) {
  // City and State are the empty name, found at the empty root read past the end.
  CountyRun run(Bytes{}, "", "", "Kent");
  try {
    run.resolve();
    ADD_FAILURE() << "no RunError";
  } catch (const RunError& e) {
    EXPECT_EQ(e.code, ErrorCode::FileNotFound);
    EXPECT_EQ(e.step, Step::ResolveHeaderCheck);
  }
  EXPECT_EQ(run.disk.bytes(), Bytes{});
}

}  // namespace
}  // namespace toposhift::pafdb
