// The words the real program adds below its last screen on a disk mounted read-only: the job
// stops on the screen that says the data files were not found, as for a missing directory, and
// the line under it says that INDIV2.DAT cannot be written on a read-only file system. The files
// are as they were.

#include <gtest/gtest.h>

#include <string>

#include "support/paf_fixture.h"
#include "support/pty_session.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace toposhift::testing {
namespace {

// The row that holds exactly the text, or 0.
int rowOf(const EmulatedScreen& screen, const std::string& text) {
  for (int r = 1; r <= screen.rows(); ++r) {
    if (screen.row(r) == text) return r;
  }
  return 0;
}

TEST(EndingWordsEndToEnd, AReadOnlyDiskIsNamedBelowTheNotFoundScreen) {
  TempDir root;
  const std::string dir = root.file("ro");
  SmallDisk disk(dir, 256);
  if (!disk.mounted()) {
    GTEST_SKIP() << "a tmpfs cannot be mounted here (" << disk.why()
                 << "): the in-process runs on a read-only file system are the proof";
  }
  const Bytes indiv = dataFile(kIndivLength, 5, 81);
  const Bytes marr = dataFile(kMarrLength, 3, 82);
  const Bytes names = nameFile({"Boston", "Salem"});
  writeFile(dir + "/INDIV2.DAT", indiv);
  writeFile(dir + "/MARR2.DAT", marr);
  writeFile(dir + "/NAME2.DAT", names);
  ASSERT_TRUE(disk.makeReadOnly()) << disk.why();

  PtySession session(TOPOSHIFT_BINARY);
  ASSERT_TRUE(session.waitForText("Press any key to continue..."));
  session.send("k");
  ASSERT_TRUE(session.waitForText(kPathPrompt));
  session.sendLine(dir);
  ASSERT_TRUE(session.waitForText("Select by number..."));
  session.send("1");
  ASSERT_TRUE(session.waitForText("Examples:   2,3     or   3,3"));
  session.sendLine("3,3");
  session.send("n");
  ASSERT_TRUE(session.waitForText(" 1 : "));
  session.sendLine("Boston,Salem");
  session.sendLine("END");
  const std::string quit = "Press <ENTER> to re-enter or <Q> to Quit";
  ASSERT_TRUE(session.waitForText("PAF data files not found in " + dir + "\\"));
  ASSERT_TRUE(session.waitForText(quit));
  session.send("q");
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();

  // The last screen as it stood, then the words on the row below its last line.
  const int last = rowOf(session.screen(), quit);
  ASSERT_GT(last, 0) << session.screen().grid();
  EXPECT_EQ(session.row(last + 1), "toposhift: INDIV2.DAT cannot be written: read-only file system")
      << session.screen().grid();
  for (int r = last + 2; r <= 25; ++r) EXPECT_EQ(session.row(r), "") << session.screen().grid();
  EXPECT_EQ(readFile(dir + "/INDIV2.DAT"), indiv);
  EXPECT_EQ(readFile(dir + "/MARR2.DAT"), marr);
  EXPECT_EQ(readFile(dir + "/NAME2.DAT"), names);
}

}  // namespace
}  // namespace toposhift::testing
