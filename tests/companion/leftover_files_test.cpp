// The one sweep every subcommand makes first: an apply's journal finished or undone, then the
// temporary files of every kind that no running work holds, in the directory and where its
// links lead, each said in a line; nothing found, nothing said and no lock taken; and nothing
// swept while a journal stands that cannot be finished, or while the database is in use.

#include "companion/leftover_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "pafdb/apply_journal.h"
#include "support/paf_fixture.h"
#include "testfs/faulty_file_system.h"
#include "testfs/memory_file_system.h"

namespace toposhift::companion {
namespace {

using testing::Bytes;

const std::string kJournal(pafdb::kApplyJournalName);

// /db in memory, its individuals a link to a file kept in /store.
struct Database {
  testfs::MemoryFileSystem fs;
  Database() {
    fs.setFile("/store/individuals.dat", testing::dataFile(testing::kIndivLength, 5, 1));
    fs.setLink("/db/INDIV2.DAT", "/store/individuals.dat");
    fs.setFile("/db/MARR2.DAT", testing::dataFile(testing::kMarrLength, 3, 2));
    fs.setFile("/db/NAME2.DAT", testing::nameFile({"Mason", "Dover"}));
  }
  std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    EXPECT_EQ(fs.listDirectory(dir, names), 0);
    return names;
  }
};

const std::vector<std::string> kDataFiles = {"INDIV2.DAT", "MARR2.DAT", "NAME2.DAT"};

TEST(Leftovers, NothingFoundSaysNothingTakesNoLockAndWritesNothing) {
  Database db;
  testfs::FaultyFileSystem faulty(db.fs);
  const Leftovers found = removeLeftovers(faulty, "/db");
  EXPECT_EQ(found.recovery.outcome, RecoveryOutcome::Nothing);
  EXPECT_TRUE(leftoverLines(found).empty());
  EXPECT_TRUE(mayWorkOn(found));
  EXPECT_EQ(faulty.callCount(testfs::FileOp::Lock), 0);
  EXPECT_EQ(faulty.callCount(testfs::FileOp::Open), 0);
  EXPECT_EQ(faulty.callCount(testfs::FileOp::Remove), 0);
}

// A torn journal is undone first; then every kind of temporary file goes, beside the link's end
// too, but one that a running work holds.
TEST(Leftovers, AnApplyIsUndoneAndEveryKindOfTemporaryFileGoesButOneStillHeld) {
  Database db;
  db.fs.setFile("/db/" + kJournal, Bytes{'t', 'o', 'r', 'n'});
  db.fs.setFile("/db/NAME2.DAT.toposhift-apply", Bytes{1});
  db.fs.setFile("/store/individuals.dat.toposhift-apply", Bytes{2});
  db.fs.setFile("/db/MARR2.DAT.toposhift-restore", Bytes{3});
  db.fs.setFile("/db/report.csv.toposhift-write-3", Bytes{4});
  db.fs.setFile("/db/NAME2.DAT.toposhift-backup", Bytes{5});
  db.fs.lockElsewhere("/db/NAME2.DAT.toposhift-backup");
  const Leftovers found = removeLeftovers(db.fs, "/db");
  EXPECT_EQ(found.recovery.outcome, RecoveryOutcome::Undone) << found.recovery.line;
  EXPECT_TRUE(mayWorkOn(found));
  EXPECT_EQ(leftoverLines(found),
            (std::vector<std::string>{
                found.recovery.line,
                "removed \"/db/MARR2.DAT.toposhift-restore\", a temporary file left by a restore "
                "that did not end",
                "\"/db/NAME2.DAT.toposhift-backup\" is the temporary file of a backup still at "
                "work: left as it is",
                "removed \"/db/report.csv.toposhift-write-3\", a temporary file left by a report "
                "written to a file that did not end",
                "removed \"/store/individuals.dat.toposhift-apply\", a temporary file left by an "
                "apply that did not end",
            }));
  std::vector<std::string> expected = kDataFiles;
  expected.push_back("NAME2.DAT.toposhift-backup");
  EXPECT_EQ(db.entries("/db"), expected);
  EXPECT_EQ(db.entries("/store"), std::vector<std::string>{"individuals.dat"});
  EXPECT_EQ(db.fs.locksHeld(), 0);
}

// While a journal stands that cannot be finished, its files must stay: nothing is swept, and the
// subcommand may not go on. While the database is in use, nothing is touched.
TEST(Leftovers, NothingIsSweptWhileAJournalStandsOrTheDatabaseIsInUse) {
  for (const bool inUse : {false, true}) {
    SCOPED_TRACE(inUse ? "in use" : "a journal that cannot be finished");
    Database db;
    ApplyFile file;
    file.name = "NAME2.DAT";
    file.bytes = 3;
    file.checksum = 0x12345678U;  // not what the file holds
    const std::string text = journalText({file});
    db.fs.setFile("/db/" + kJournal, Bytes(text.begin(), text.end()));
    db.fs.setFile("/db/MARR2.DAT.toposhift-restore", Bytes{3});
    if (inUse) db.fs.lockElsewhere("/store/individuals.dat");
    const Leftovers found = removeLeftovers(db.fs, "/db");
    EXPECT_EQ(found.recovery.outcome, inUse ? RecoveryOutcome::InUse : RecoveryOutcome::Failed);
    EXPECT_EQ(mayWorkOn(found), inUse);
    EXPECT_EQ(leftoverLines(found), std::vector<std::string>{found.recovery.line});
    EXPECT_TRUE(found.sweep.strays.empty());
    EXPECT_NE(db.fs.file("/db/MARR2.DAT.toposhift-restore"), nullptr);
    EXPECT_NE(db.fs.file("/db/" + kJournal), nullptr);
  }
}

}  // namespace
}  // namespace toposhift::companion
