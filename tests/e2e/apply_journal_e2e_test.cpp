// The real program in an 80x25 terminal on a database that an apply left part way (its journal
// stands): it stops at the opening with 70 at step 17, writing nothing; once a toposhift-db
// command has finished the apply, the same database opens.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companion/apply_transaction.h"
#include "pafdb/apply_journal.h"
#include "support/paf_fixture.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace toposhift::testing {
namespace {

const std::vector<std::string> kNames = {"Paris", "Lyon", "France"};

// The fatal stop, then below it in words which command finishes the apply.
ExpectedScreen refusedScreen(const TempDir& dir) {
  return withLinesBelow({{{3, kPathPrompt + dir.typed()},
                          {5, "UNKNOWN INTERNAL ERROR--Program Terminated"},
                          {6, " 70  17 "}},
                         {},
                         std::nullopt},
                        7,
                        {"toposhift: a toposhift-db apply did not end on this database (its "
                         "journal stands beside the data files): run any toposhift-db command "
                         "on the directory, such as toposhift-db check, to finish or undo it"});
}

void typePath(PtySession& session, const TempDir& dir) {
  ASSERT_TRUE(session.waitFor(
      [](const EmulatedScreen& s) { return s.row(9).find("Press any key") != std::string::npos; },
      "the title screen"));
  session.send("k");
  ASSERT_TRUE(session.waitForScreen({{{3, kPathPrompt}}, {}, CursorPosition{3, 39}}));
  session.sendLine(dir.typed());
}

TEST(ApplyJournalEndToEnd, TheProgramRefusesTheDatabaseUntilACompanionCommandHasFinishedIt) {
  TempDir dir;
  Bytes indiv = dataFile(kIndivLength, 5, 91);
  Bytes marr = dataFile(kMarrLength, 3, 92);
  // Places that name what the name file holds, so that the check finds the database healthy.
  for (std::size_t n = 2; n <= 5; ++n) {
    for (const std::size_t at : kIndividualPlaces)
      setPlace(indiv, kIndivLength, n, at, {1, 0, 0, 3});
  }
  for (std::size_t n = 2; n <= 3; ++n) setPlace(marr, kMarrLength, n, kMarriagePlace, {2, 0, 0, 3});
  writeDatabase(dir, indiv, marr, nameFile(kNames));
  // An apply stopped after its journal: the new name file waits beside the old one.
  std::vector<std::string> renamed = kNames;
  renamed.push_back("Marseille");
  const Bytes names = nameFile(renamed);
  writeFile(dir.file(pafdb::applyTemporaryName("NAME2.DAT")), names);
  companion::ApplyFile file;
  file.name = "NAME2.DAT";
  file.bytes = static_cast<std::int64_t>(names.size());
  file.checksum = companion::crc32c(0, names.data(), names.size());
  const std::string journal = companion::journalText({file});
  writeFile(dir.file(std::string(pafdb::kApplyJournalName)), Bytes(journal.begin(), journal.end()));
  const auto before = snapshot(dir.path());
  {
    PtySession session(TOPOSHIFT_BINARY);
    ASSERT_NO_FATAL_FAILURE(typePath(session, dir));
    ASSERT_TRUE(session.waitForScreen(refusedScreen(dir)));
    EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();
  }
  EXPECT_TRUE(snapshot(dir.path()) == before) << "the refused run wrote nothing";

  const ToolResult check = runDbTool({"check", dir.path()});
  EXPECT_EQ(check.status, 0) << check.shown();
  EXPECT_NE(check.err.find("an apply that had not ended is finished: NAME2.DAT"), std::string::npos)
      << check.shown();
  EXPECT_EQ(readFile(dir.file("NAME2.DAT")), names);

  PtySession session(TOPOSHIFT_BINARY);
  ASSERT_NO_FATAL_FAILURE(typePath(session, dir));
  ASSERT_TRUE(session.waitFor(
      [](const EmulatedScreen& s) { return s.row(2) == "            Would you like to:"; },
      "the menu"));
  session.send("3");
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();
}

}  // namespace
}  // namespace toposhift::testing
