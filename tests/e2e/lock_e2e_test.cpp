// Two runs of the real program on one database at once, each in its own 80x25 terminal: the one
// that opened the database first keeps it to the end of its job; the other stops at the open,
// before anything is written, and a run after both finds the database free. The companion's
// backup and restore meet the same lock, at the menu too.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/paf_fixture.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace toposhift::testing {
namespace {

constexpr auto kPlaces = kIndividualPlaces;
const std::vector<std::string> kNames = {"Paris", "Lyon", "Marseille", "France"};

// Seven individuals and five marriages, random bytes around their places, whose level 3 holds
// Paris, Lyon or Marseille by turns.
struct CityDatabase {
  TempDir dir;
  Bytes indiv = dataFile(kIndivLength, 8, 51);
  Bytes marr = dataFile(kMarrLength, 6, 52);

  CityDatabase() {
    forEachPlace(indiv, marr, [&](Bytes& file, std::size_t length, std::size_t n, std::size_t at) {
      const std::string& city = kNames[(n + at) % 3];
      setLevelAt(file, length, n, at, 3, nameIndexOf(kNames, city));
      setLevelAt(file, length, n, at, 4, nameIndexOf(kNames, "France"));
    });
    writeDatabase(dir, indiv, marr, nameFile(kNames));
  }

  // Calls visit(file, record length, record number, place start) for every place.
  template <typename Visit>
  static void forEachPlace(Bytes& indiv, Bytes& marr, Visit visit) {
    for (std::size_t n = 2; n <= indiv.size() / kIndivLength; ++n) {
      for (std::size_t at : kPlaces) visit(indiv, kIndivLength, n, at);
    }
    for (std::size_t n = 2; n <= marr.size() / kMarrLength; ++n) visit(marr, kMarrLength, n, 11);
  }

  // The files after a move job 3,3 renaming `from` to the name with index `to`.
  static void rename(Bytes& indiv, Bytes& marr, const std::string& from, std::uint16_t to) {
    const std::uint16_t index = nameIndexOf(kNames, from);
    forEachPlace(indiv, marr, [&](Bytes& file, std::size_t length, std::size_t n, std::size_t at) {
      if (levelAt(file, length, n, at, 3) == index) setLevelAt(file, length, n, at, 3, to);
    });
  }

  ::testing::AssertionResult holds(const Bytes& wantIndiv, const Bytes& wantMarr,
                                   const std::vector<std::string>& wantNames) const {
    if (readFile(dir.file("INDIV2.DAT")) != wantIndiv) {
      return ::testing::AssertionFailure() << "INDIV2.DAT differs";
    }
    if (readFile(dir.file("MARR2.DAT")) != wantMarr) {
      return ::testing::AssertionFailure() << "MARR2.DAT differs";
    }
    if (readFile(dir.file("NAME2.DAT")) != nameFile(wantNames)) {
      return ::testing::AssertionFailure() << "NAME2.DAT differs";
    }
    return ::testing::AssertionSuccess();
  }
};

ExpectedScreen menuScreen() {
  return {{{2, "            Would you like to:  "},
           {4, "               1> Move names between place levels. "},
           {5, "               2> Insert missing county names. "},
           {6, "               3> Quit "},
           {8, "            Select by number... "}},
          {},
          CursorPosition{9, 1}};
}

// The run stopped at the open of a database another run holds: error 70 at step 16.
ExpectedScreen refusedScreen(const CityDatabase& db) {
  return {{{3, kPathPrompt + db.dir.typed()},
           {5, "UNKNOWN INTERNAL ERROR--Program Terminated"},
           {6, " 70  16 "}},
          {},
          std::nullopt};
}

// What the terminal holds once the refused run has ended: that screen, then why in words.
ExpectedScreen refusedAndSaid(const CityDatabase& db) {
  return withLinesBelow(refusedScreen(db), 7,
                        {"toposhift: INDIV2.DAT is locked: another toposhift is using this "
                         "database"});
}

void reachMenu(PtySession& session, const CityDatabase& db) {
  ASSERT_TRUE(session.waitFor(
      [](const EmulatedScreen& s) { return s.row(9).find("Press any key") != std::string::npos; },
      "the title screen"));
  session.send("k");
  ASSERT_TRUE(session.waitForScreen({{{3, kPathPrompt}}, {}, CursorPosition{3, 39}}));
  ASSERT_LE(std::string(kPathPrompt).size() + db.dir.typed().size(), 79U);
  session.sendLine(db.dir.typed());
  ASSERT_TRUE(session.waitForScreen(menuScreen()));
}

// A run that finds the database held ends on the fatal stop, with status 0, leaving that screen
// readable in the terminal and saying below it, in words, that the database is locked.
void expectRefused(const CityDatabase& db) {
  PtySession session(TOPOSHIFT_BINARY);
  ASSERT_TRUE(session.waitFor(
      [](const EmulatedScreen& s) { return s.row(9).find("Press any key") != std::string::npos; },
      "the title screen"));
  session.send("k");
  ASSERT_TRUE(session.waitForScreen({{{3, kPathPrompt}}, {}, CursorPosition{3, 39}}));
  session.sendLine(db.dir.typed());
  ASSERT_TRUE(session.waitForScreen(refusedAndSaid(db)));
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();
  EXPECT_EQ(mismatch(session.screen(), refusedAndSaid(db)), "") << session.screen().grid();
}

// A move job 3,3 with one pair, from the menu to the run-again question.
void moveJob(PtySession& session, const std::string& pair) {
  session.send("1");
  ASSERT_TRUE(session.waitFor(
      [](const EmulatedScreen& s) {
        for (int r = 1; r <= 25; ++r) {
          if (s.row(r).find("Examples:   2,3     or   3,3") != std::string::npos) return true;
        }
        return false;
      },
      "the levels question"));
  session.sendLine("3,3");
  session.send("n");
  session.sendLine(pair);
  session.sendLine("END");
  ASSERT_TRUE(session.waitFor(
      [](const EmulatedScreen& s) {
        return s.row(12) == "              All Done.  Do you want to <R>un again or <Q>uit ?";
      },
      "All Done"));
}

TEST(LockEndToEnd, TheSecondRunStopsAtTheOpenAndTheFirstFinishesItsJob) {
  CityDatabase db;
  const Bytes indivBefore = db.indiv;
  const Bytes marrBefore = db.marr;

  PtySession first(TOPOSHIFT_BINARY);
  ASSERT_NO_FATAL_FAILURE(reachMenu(first, db));
  // The second run, meant for Lyon, while the first waits at its menu.
  ASSERT_NO_FATAL_FAILURE(expectRefused(db));
  EXPECT_TRUE(db.holds(indivBefore, marrBefore, kNames)) << "the refused run wrote nothing";

  ASSERT_NO_FATAL_FAILURE(moveJob(first, "Paris,Newalpha"));
  std::vector<std::string> names = kNames;
  names.push_back("Newalpha");
  Bytes indiv = indivBefore;
  Bytes marr = marrBefore;
  CityDatabase::rename(indiv, marr, "Paris", nameIndexOf(names, "Newalpha"));
  ASSERT_NE(indiv, indivBefore) << "the fixture gives the job something to do";
  EXPECT_TRUE(db.holds(indiv, marr, names));

  // The same database again: held again, so another run is refused again.
  first.send("r");
  first.send("s");
  ASSERT_TRUE(first.waitForScreen(menuScreen()));
  ASSERT_NO_FATAL_FAILURE(expectRefused(db));
  first.send("3");
  EXPECT_EQ(first.waitExit(), 0) << first.screen().grid();

  // A run after both finds the database free and does the second run's job.
  PtySession third(TOPOSHIFT_BINARY);
  ASSERT_NO_FATAL_FAILURE(reachMenu(third, db));
  ASSERT_NO_FATAL_FAILURE(moveJob(third, "Lyon,Newbeta"));
  third.send("q");
  EXPECT_EQ(third.waitExit(), 0) << third.screen().grid();
  names.push_back("Newbeta");
  CityDatabase::rename(indiv, marr, "Lyon", nameIndexOf(names, "Newbeta"));
  EXPECT_TRUE(db.holds(indiv, marr, names)) << "both changes are in place";
}

TEST(LockEndToEnd, TheDatabaseIsFreeAtTheRunAgainQuestion) {
  CityDatabase db;
  PtySession first(TOPOSHIFT_BINARY);
  ASSERT_NO_FATAL_FAILURE(reachMenu(first, db));
  ASSERT_NO_FATAL_FAILURE(moveJob(first, "Paris,Newalpha"));
  // The end-of-job close gave the database up: another run opens it while the first waits.
  PtySession second(TOPOSHIFT_BINARY);
  ASSERT_NO_FATAL_FAILURE(reachMenu(second, db));
  // Now the first cannot have it back with S: the fatal stop, as for any other run.
  first.send("r");
  first.send("s");
  ASSERT_TRUE(first.waitFor(
      [](const EmulatedScreen& s) {
        for (int r = 1; r <= 24; ++r) {
          if (s.row(r) == "UNKNOWN INTERNAL ERROR--Program Terminated") {
            return s.row(r + 1) == " 70  16";
          }
        }
        return false;
      },
      "the fatal stop with 70 at step 16"));
  EXPECT_EQ(first.waitExit(), 0) << first.screen().grid();
  second.send("3");
  EXPECT_EQ(second.waitExit(), 0) << second.screen().grid();
}

// A run waiting at its menu holds the database: backup and restore refuse it, saying that
// toposhift has it open (no job is running yet), check leaves a temporary file found there, and
// all go ahead once the run has quit.
TEST(LockEndToEnd, BackupAndRestoreRefuseADatabaseOpenAtTheMenu) {
  CityDatabase db;
  TempDir other;
  const std::string copy = other.file("copy");
  const std::string stray = db.dir.file("MARR2.DAT.toposhift-restore");
  {
    PtySession first(TOPOSHIFT_BINARY);
    ASSERT_NO_FATAL_FAILURE(reachMenu(first, db));
    const ToolResult backup = runDbTool({"backup", db.dir.path(), copy});
    const ToolResult restore = runDbTool({"restore", db.dir.path(), db.dir.path()});
    for (const ToolResult* run : {&backup, &restore}) {
      SCOPED_TRACE(run->shown());
      EXPECT_EQ(run->status, 2);
      EXPECT_EQ(run->out, "");
      EXPECT_NE(run->err.find("is in use: toposhift has it open (it holds a database from opening "
                              "it to the end of a job, its menu included)"),
                std::string::npos);
    }
    EXPECT_FALSE(fileExists(copy)) << "no backup begun";
    EXPECT_TRUE(db.holds(db.indiv, db.marr, kNames));
    // A temporary file that a restore killed earlier left is named by check, and left for now.
    writeFile(stray, Bytes{1, 2, 3});
    const ToolResult check = runDbTool({"check", db.dir.path()});
    EXPECT_EQ(check.status, 1) << check.shown();  // its random levels name no record
    EXPECT_EQ(check.err, "toposhift-db: \"" + stray +
                             "\", a temporary file left by a restore, is left for now: toposhift "
                             "has the database open, or a backup, restore or apply of it is at "
                             "work\n");
    EXPECT_TRUE(fileExists(stray));
    first.send("3");
    EXPECT_EQ(first.waitExit(), 0) << first.screen().grid();
  }
  const ToolResult check = runDbTool({"check", db.dir.path()});
  EXPECT_EQ(check.err, "toposhift-db: removed \"" + stray +
                           "\", a temporary file left by a restore that did not end\n");
  EXPECT_FALSE(fileExists(stray));
  const ToolResult backup = runDbTool({"backup", db.dir.path(), copy});
  EXPECT_EQ(backup.status, 0) << backup.shown();
}

// The ways a run can leave its database while it holds it, each followed by a run that opens it.
struct WayOut {
  const char* name;
  const char* typed;  // at the menu
  int signal;         // sent at the menu instead, or 0
  bool hangUp;        // the terminal hung up instead
};

void PrintTo(const WayOut& way, std::ostream* out) { *out << way.name; }

class LockWayOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(LockWayOut, TheNextRunOpensTheDatabase) {
  const WayOut& way = GetParam();
  CityDatabase db;
  {
    PtySession first(TOPOSHIFT_BINARY);
    ASSERT_NO_FATAL_FAILURE(reachMenu(first, db));
    ASSERT_NO_FATAL_FAILURE(expectRefused(db));
    if (way.typed != nullptr) first.send(way.typed);
    if (way.signal != 0) first.kill(way.signal);
    if (way.hangUp) first.hangUp();
    ASSERT_EQ(first.waitExit(), 0) << first.screen().grid();
  }
  PtySession next(TOPOSHIFT_BINARY);
  ASSERT_NO_FATAL_FAILURE(reachMenu(next, db));
  next.send("3");
  EXPECT_EQ(next.waitExit(), 0) << next.screen().grid();
}

INSTANTIATE_TEST_SUITE_P(Ways, LockWayOut,
                         ::testing::Values(WayOut{"QuitAtTheMenu", "3", 0, false},
                                           WayOut{"CtrlC", "\x03", 0, false},
                                           WayOut{"Terminate", nullptr, SIGTERM, false},
                                           WayOut{"HangUp", nullptr, 0, true}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace toposhift::testing
