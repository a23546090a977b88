/*
 * Checks that a wrapper around a real file system fails, alters or refuses just the calls a test
 * selects and passes the rest through to the disk. A test sets a Fault, makes calls through the
 * wrapper, then compares the results with the call counts, the log or the bytes found on the disk.
 * Success is a value of zero or more, failure a negated errno. A fault counts its matches from
 * setFault on, so where that call stands among the others decides which one is hit.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <iterator>

#include "support/open_handles.h"
#include "support/temp_dir.h"
#include "testfs/faulty_file_system.h"

namespace toposhift::testfs {
namespace {

using pafdb::FileSystem;
using pafdb::makeHostFileSystem;
using testing::Bytes;
using testing::TempDir;

// gtest builds a new fixture for each test, so every test starts with its own directory, fresh
// A.DAT and B.DAT, and counts at zero.
class FaultyFileSystemTest : public ::testing::Test {
 protected:
  FaultyFileSystemTest() {
    testing::writeFile(dir.file("A.DAT"), Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    testing::writeFile(dir.file("B.DAT"), Bytes{9, 9, 9, 9});
  }
  // The default mode creates a missing file but keeps the content of an existing one, so tests can
  // open A.DAT with it and still find its 8 bytes.
  int openFile(const std::string& name, OpenMode mode = OpenMode::ReadWriteCreate) {
    return faulty.open(dir.file(name), mode);
  }
  // Gives the result of the call, not the byte: 1 means that one byte arrived, whatever its value,
  // so B.DAT, which starts with 9, answers 1 as well.
  std::int64_t readOne(int handle) {
    std::uint8_t byte = 0;
    return faulty.readAt(handle, &byte, 1, 0);
  }

  TempDir dir;
  std::unique_ptr<FileSystem> posix = makeHostFileSystem();
  // Works through *posix, so posix has to be declared before it: members are built in this order
  // and destroyed in reverse.
  FaultyFileSystem faulty{*posix};
};

TEST_F(FaultyFileSystemTest, FailsOnlyTheNthMatchingCallCountedFromSetFault) {
  const int a = openFile("A.DAT");
  const int b = openFile("B.DAT");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(readOne(a), 1);  // before the fault: never counted towards it
  Fault fault;
  fault.op = FileOp::Read;
  fault.nth = 2;
  fault.error = EIO;
  // A read passes only a handle, so the wrapper has to match this against the path which that
  // handle was opened with.
  fault.pathContains = "A.DAT";
  faulty.setFault(fault);
  EXPECT_EQ(readOne(b), 1);  // another path
  EXPECT_EQ(readOne(a), 1);  // first match
  EXPECT_FALSE(faulty.faultFired());
  EXPECT_EQ(faulty.size(a), 8);  // another kind
  EXPECT_EQ(readOne(a), -EIO);   // second match
  EXPECT_TRUE(faulty.faultFired());
  EXPECT_EQ(readOne(a), 1);  // not sticky
  // Totals run from the start of the test and include the failed call: one read before the fault
  // and four after it. With two opens and one size that makes 8 for Any.
  EXPECT_EQ(faulty.callCount(FileOp::Read), 5);
  EXPECT_EQ(faulty.callCount(FileOp::Open), 2);
  EXPECT_EQ(faulty.callCount(FileOp::Size), 1);
  EXPECT_EQ(faulty.callCount(FileOp::Any), 8);
  EXPECT_EQ(faulty.close(a), 0);
  EXPECT_EQ(faulty.close(b), 0);
}

TEST_F(FaultyFileSystemTest, StickyFaultFailsEveryMatchingCallFromTheNthOn) {
  Fault fault;
  fault.op = FileOp::Any;
  fault.nth = 3;
  fault.error = ENOSPC;
  fault.sticky = true;
  faulty.setFault(fault);
  // With Any, calls of different kinds share one count: this open is match 1 and the size is match
  // 2, so the read is match 3 and the first to fail.
  const int a = openFile("A.DAT");
  ASSERT_GE(a, 0);
  EXPECT_EQ(faulty.size(a), 8);
  EXPECT_EQ(readOne(a), -ENOSPC);
  EXPECT_EQ(faulty.sync(a), -ENOSPC);
  EXPECT_EQ(faulty.size(a), -ENOSPC);
  // Without this the sticky fault would also fail the closing calls of the test.
  faulty.clearFault();
  EXPECT_EQ(faulty.size(a), 8);
  EXPECT_EQ(faulty.close(a), 0);
}

TEST_F(FaultyFileSystemTest, ShortWriteStoresPartThenTheDiskIsFull) {
  const int a = openFile("A.DAT");
  ASSERT_GE(a, 0);
  Fault fault;
  fault.op = FileOp::Write;
  fault.nth = 1;
  // No error is chosen here; the writes that follow the short one answer ENOSPC by themselves, and
  // without sticky being set.
  fault.shortWrite = true;
  faulty.setFault(fault);
  const std::uint8_t bytes[] = {50, 51, 52, 53, 54, 55};
  EXPECT_EQ(faulty.writeAt(a, bytes, 6, 1), 3);
  // Goes on as a caller would after a short write, with the 3 bytes not yet stored, at offset 1 +
  // 3 = 4.
  EXPECT_EQ(faulty.writeAt(a, bytes + 3, 3, 4), -ENOSPC);
  EXPECT_EQ(faulty.writeAt(a, bytes, 1, 0), -ENOSPC);
  EXPECT_EQ(faulty.sync(a), 0);  // only writes meet the full disk
  EXPECT_EQ(faulty.close(a), 0);
  // Bytes 1 to 3 hold 50, 51, 52. Byte 0 is still 1 and byte 4 still 5, so the two refused writes
  // stored nothing.
  EXPECT_EQ(testing::readFile(dir.file("A.DAT")), (Bytes{1, 50, 51, 52, 5, 6, 7, 8}));
}

TEST_F(FaultyFileSystemTest, RefusedWritesLeaveOnlyReadOnlyOpens) {
  // Several names can be refused at once: the second call adds to the first and does not replace
  // it. The file need not exist.
  faulty.refuseWrites("NEW.DAT");
  faulty.refuseWrites("A.DAT");
  EXPECT_EQ(openFile("A.DAT", OpenMode::ReadWriteCreate), -EACCES);
  EXPECT_EQ(openFile("A.DAT", OpenMode::WriteOnlyCreate), -EACCES);
  EXPECT_EQ(openFile("NEW.DAT", OpenMode::ReadWriteCreate), -EACCES);
  // The refusal has to come before the inner file system sees the open, or a creating mode would
  // leave an empty file behind.
  EXPECT_FALSE(testing::fileExists(dir.file("NEW.DAT")));
  const int a = openFile("A.DAT", OpenMode::ReadOnly);
  ASSERT_GE(a, 0);
  EXPECT_EQ(readOne(a), 1);
  EXPECT_EQ(faulty.close(a), 0);
  const int b = openFile("B.DAT", OpenMode::ReadWriteCreate);
  EXPECT_GE(b, 0);
  EXPECT_EQ(faulty.close(b), 0);
  EXPECT_FALSE(faulty.faultFired());  // a refusal is not the fault
}

TEST_F(FaultyFileSystemTest, WriteProtectFromTheNthCallRefusesWritingOpensFromThereOn) {
  Fault fault;
  fault.op = FileOp::Any;
  fault.nth = 3;
  fault.writeProtect = true;
  faulty.setFault(fault);
  const int a = openFile("A.DAT", OpenMode::ReadWriteCreate);  // call 1
  ASSERT_GE(a, 0);
  EXPECT_EQ(readOne(a), 1);  // call 2
  EXPECT_FALSE(faulty.faultFired());
  EXPECT_EQ(openFile("B.DAT", OpenMode::ReadWriteCreate), -EACCES);  // call 3: refused itself
  EXPECT_TRUE(faulty.faultFired());
  // The protection lasts from the nth call on although sticky is not set, and it covers files that
  // do not exist yet.
  EXPECT_EQ(openFile("NEW.DAT", OpenMode::WriteOnlyCreate), -EACCES);
  EXPECT_FALSE(testing::fileExists(dir.file("NEW.DAT")));
  const std::uint8_t byte = 7;
  EXPECT_EQ(faulty.writeAt(a, &byte, 1, 0), 1);  // a handle held before keeps its access
  // Opening for reading alone is still allowed, even for the file just refused.
  const int b = openFile("B.DAT", OpenMode::ReadOnly);
  EXPECT_GE(b, 0);
  EXPECT_EQ(faulty.close(b), 0);
  EXPECT_EQ(faulty.close(a), 0);
}

TEST_F(FaultyFileSystemTest, CallsPastTheLimitThrowQuestionsIncluded) {
  // The open, the isDirectory question and the read use up the three calls, so kindOf is the
  // fourth and throws instead of returning an error code.
  faulty.limitCalls(3);
  const int a = openFile("A.DAT");
  ASSERT_GE(a, 0);
  EXPECT_TRUE(faulty.isDirectory(dir.path()));
  EXPECT_EQ(readOne(a), 1);
  EXPECT_THROW(faulty.kindOf(dir.file("A.DAT")), CallLimitReached);
  EXPECT_THROW(faulty.size(a), CallLimitReached);
  // A negative limit lifts the restriction, which lets the handle be used and closed again.
  faulty.limitCalls(-1);
  EXPECT_EQ(faulty.size(a), 8);
  EXPECT_EQ(faulty.close(a), 0);
}

TEST_F(FaultyFileSystemTest, FailedCloseStillReleasesTheHandle) {
  const auto descriptors = [] { return testing::openHandleCount(); };
  // Has to be taken before the open, so that an equal count at the end proves the descriptor is
  // gone.
  const auto before = descriptors();
  const int a = openFile("A.DAT");
  ASSERT_GE(a, 0);
  Fault fault;
  fault.op = FileOp::Close;
  fault.nth = 1;
  fault.error = EIO;
  faulty.setFault(fault);
  // The caller sees the error, but the inner handle is closed all the same, so the close must not
  // be tried again.
  EXPECT_EQ(faulty.close(a), -EIO);
  EXPECT_EQ(descriptors(), before);
}

TEST_F(FaultyFileSystemTest, LogsEveryCallInOrder) {
  faulty.keepLog(true);
  Fault fault;
  fault.op = FileOp::Sync;
  fault.nth = 1;
  fault.error = EIO;
  faulty.setFault(fault);
  std::vector<std::string> names;
  EXPECT_EQ(faulty.listDirectory(dir.path(), names), 0);
  const int a = openFile("A.DAT", OpenMode::ReadOnly);
  ASSERT_GE(a, 0);
  std::uint8_t buffer[4];
  EXPECT_EQ(faulty.readAt(a, buffer, 4, 2), 4);
  EXPECT_EQ(faulty.sync(a), -EIO);
  EXPECT_EQ(faulty.close(a), 0);
  // Listing and opening log the whole path, calls on a handle just the file name. A read gives
  // offset, then size, so "2 4" is 4 bytes from offset 2. A failed call ends in "!" and its errno.
  const std::vector<std::string> expected{
      "list " + dir.path(),   "open " + dir.file("A.DAT") + " ro", "read A.DAT 2 4",
      "sync A.DAT !" + std::to_string(EIO), "close A.DAT",
  };
  EXPECT_EQ(faulty.log(), expected);
}

// A lock fails as chosen, before the inner file system is asked, and is counted and logged; a
// failing unlock still gives the lock up, as a failing close gives its handle up.
TEST_F(FaultyFileSystemTest, LocksFailAsChosenAndUnlocksAlwaysRelease) {
  faulty.keepLog(true);
  Fault fault;
  fault.op = FileOp::Lock;
  fault.nth = 1;
  fault.error = EWOULDBLOCK;
  faulty.setFault(fault);
  EXPECT_EQ(faulty.lock(dir.file("A.DAT")), -EWOULDBLOCK);
  EXPECT_EQ(faulty.locksHeld(), 0);
  // The fault hit the first lock and is not sticky, so this one reaches the inner file system.
  const int held = faulty.lock(dir.file("A.DAT"));
  ASSERT_GE(held, 0);
  EXPECT_EQ(faulty.locksHeld(), 1);
  // Held for real: a lock through the inner file system is refused.
  EXPECT_EQ(posix->lock(dir.file("A.DAT")), -EWOULDBLOCK);

  fault.op = FileOp::Unlock;
  fault.error = EIO;
  // nth is still 1: setting the fault again starts a new count, now for unlocks.
  faulty.setFault(fault);
  EXPECT_EQ(faulty.unlock(held), -EIO);
  EXPECT_EQ(faulty.locksHeld(), 0);
  const int again = posix->lock(dir.file("A.DAT"));
  EXPECT_GE(again, 0) << "the failing unlock released the lock";
  EXPECT_EQ(posix->unlock(again), 0);

  // The counts carry on across setFault, and the locks taken directly through posix are not among
  // them.
  EXPECT_EQ(faulty.callCount(FileOp::Lock), 2);
  EXPECT_EQ(faulty.callCount(FileOp::Unlock), 1);
  EXPECT_EQ(faulty.callCount(FileOp::Any), 3);
  const std::vector<std::string> expected{"lock A.DAT !" + std::to_string(EWOULDBLOCK),
                                          "lock A.DAT", "unlock A.DAT !" + std::to_string(EIO)};
  EXPECT_EQ(faulty.log(), expected);
}

// Faults that fail no call: a write that stores a changed byte, a read that gives one, and a file
// that another program makes longer. Each reports success, counts only the calls it can change,
// and is logged with what it did.
TEST_F(FaultyFileSystemTest, SilentFaultsChangeBytesAndReportSuccess) {
  faulty.keepLog(true);
  const int a = openFile("A.DAT");
  ASSERT_GE(a, 0);
  Fault fault;
  // No op is set. corruptWrite alone makes writes the calls that count, so the read below does not
  // use up a match.
  fault.nth = 2;
  fault.corruptWrite = true;
  faulty.setFault(fault);
  const std::uint8_t put[] = {20, 21};
  EXPECT_EQ(readOne(a), 1);                      // not a write: not counted
  EXPECT_EQ(faulty.writeAt(a, put, 2, 0), 2);    // the first write
  EXPECT_EQ(faulty.writeAt(a, put, 2, 4), 2);    // the second: stored changed
  EXPECT_TRUE(faulty.faultFired());
  EXPECT_EQ(faulty.writeAt(a, put + 1, 1, 7), 1);  // and only that one
  // The second write put 20 and 21 at offsets 4 and 5, and only its first byte was inverted, 20 to
  // 235. The 7 at offset 6 was never written.
  EXPECT_EQ(testing::readFile(dir.file("A.DAT")), (Bytes{20, 21, 3, 4, 20 ^ 0xFF, 21, 7, 21}));

  fault.corruptWrite = false;
  fault.corruptRead = true;
  fault.nth = 1;
  faulty.setFault(fault);
  EXPECT_EQ(faulty.size(a), 8);
  std::uint8_t got[3] = {};
  EXPECT_EQ(faulty.readAt(a, got, 3, 1), 3);
  // The first byte read, at offset 1, arrives inverted, 21 as 234; the next one is right. Only the
  // caller's buffer is changed, as the second read and the file show.
  EXPECT_EQ(got[0], 21 ^ 0xFF);
  EXPECT_EQ(got[1], 3);
  EXPECT_EQ(faulty.readAt(a, got, 3, 1), 3);
  EXPECT_EQ(got[0], 21);
  EXPECT_EQ(testing::readFile(dir.file("A.DAT")), (Bytes{20, 21, 3, 4, 20 ^ 0xFF, 21, 7, 21}));

  fault.corruptRead = false;
  fault.growBy = 3;
  // The open of B.DAT is no match, so the two size calls on b are matches 1 and 2, and the second
  // finds 4 + 3 = 7 bytes.
  fault.nth = 2;
  fault.pathContains = "B.DAT";
  faulty.setFault(fault);
  const int b = openFile("B.DAT", OpenMode::ReadOnly);
  ASSERT_GE(b, 0);
  EXPECT_EQ(faulty.size(a), 8);  // another file
  EXPECT_EQ(faulty.size(b), 4);  // the first call on the file
  EXPECT_FALSE(faulty.faultFired());
  EXPECT_EQ(faulty.size(b), 7);  // the second: the file grew just before it
  EXPECT_TRUE(faulty.faultFired());
  EXPECT_EQ(testing::readFile(dir.file("B.DAT")), (Bytes{9, 9, 9, 9, 0xA5, 0xA5, 0xA5}));
  EXPECT_EQ(faulty.close(b), 0);
  EXPECT_EQ(faulty.close(a), 0);
  EXPECT_EQ(faulty.callCount(FileOp::Open), 2);  // the growth's own open is not counted

  // A call hit by a silent fault is marked with a word, not an errno. The growth adds no entry of
  // its own.
  const std::vector<std::string> expected{
      "open " + dir.file("A.DAT") + " rw",
      "read A.DAT 0 1",         "write A.DAT 0 2",          "write A.DAT 4 2 !corrupt",
      "write A.DAT 7 1",        "size A.DAT",               "read A.DAT 1 3 !corrupt",
      "read A.DAT 1 3",         "open " + dir.file("B.DAT") + " ro", "size A.DAT",
      "size B.DAT",             "size B.DAT !grown",        "close B.DAT",
      "close A.DAT",
  };
  EXPECT_EQ(faulty.log(), expected);
}

// A truncate is counted, failed and logged like any call on a file; the whole paths are logged
// when asked for.
TEST_F(FaultyFileSystemTest, TruncatesFailAsChosenAndWholePathsAreLogged) {
  faulty.keepLog(true);
  faulty.logWholePaths(true);
  Fault fault;
  fault.op = FileOp::Truncate;
  fault.nth = 1;
  fault.error = EIO;
  faulty.setFault(fault);
  const int a = openFile("A.DAT");
  ASSERT_GE(a, 0);
  EXPECT_EQ(faulty.truncate(a, 2), -EIO);
  // The failed truncate left all 8 bytes in place; the same call made again gets through, as the
  // fault is used up.
  EXPECT_EQ(testing::readFile(dir.file("A.DAT")).size(), 8U);
  EXPECT_EQ(faulty.truncate(a, 2), 0);
  EXPECT_EQ(faulty.close(a), 0);
  EXPECT_EQ(testing::readFile(dir.file("A.DAT")), (Bytes{1, 2}));
  EXPECT_EQ(faulty.callCount(FileOp::Truncate), 2);
  // With whole paths on, calls that pass a handle are logged with the path it was opened by, not
  // just the file name.
  const std::vector<std::string> expected{
      "open " + dir.file("A.DAT") + " rw",
      "truncate " + dir.file("A.DAT") + " 2 !" + std::to_string(EIO),
      "truncate " + dir.file("A.DAT") + " 2",
      "close " + dir.file("A.DAT"),
  };
  EXPECT_EQ(faulty.log(), expected);
}

}  // namespace
}  // namespace toposhift::testfs
