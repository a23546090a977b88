/*
 * Holds a file system kept in memory to the answers of the host's own. The fixture tests make the
 * same call on a temporary directory and in memory, then compare results, error codes and the
 * bytes left behind. The plain tests check the memory side against fixed values, such as locks
 * held elsewhere, handle reuse, the size limit and paths that cannot name a file. The last one
 * runs the record functions on top of it. Handle numbers may differ between the two sides, so
 * those are reduced to success or error before they are compared.
 */
#include "testfs/memory_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "pafdb/data_files.h"
#include "pafdb/run_error.h"
#include "support/run_error_text.h"
#include "support/temp_dir.h"
#include "testfs/faulty_file_system.h"

namespace toposhift::testfs {
namespace {

using pafdb::ErrorCode;
using pafdb::FileSystem;
using pafdb::Files;
using pafdb::RunError;
using pafdb::Slot;
using pafdb::Step;
using pafdb::closeDataFile;
using pafdb::makeHostFileSystem;
using pafdb::openDataFile;
using pafdb::probeDataFile;
using pafdb::readRecord;
using pafdb::recordCount;
using pafdb::writeRecord;
using testing::Bytes;
using testing::TempDir;

// The same small tree on the disk (under a temporary directory) and in memory, so that every
// answer of the memory file system can be held against the host's own.
class MemoryAgainstHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Later tests lean on this mix: names in upper and lower case, an empty file one level deeper,
    // and a plain file at the top that paths wrongly use as a directory.
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"db/INDIV2.DAT", Bytes{1, 2, 3, 4, 5, 6, 7}},
        {"db/name2.dat", Bytes{9}},
        {"db/sub/deep.dat", Bytes{}},
        {"plain", Bytes{42}},
    };
    for (const auto& [path, bytes] : files) {
      // The host needs the parent directories made first; setFile makes them itself.
      std::filesystem::create_directories(std::filesystem::path(dir.file(path)).parent_path());
      testing::writeFile(dir.file(path), bytes);
      memory.setFile(path, bytes);
    }
    std::filesystem::create_directory(dir.file("empty"));
    memory.makeDirectory("empty");
  }
  // Both trees use the same relative path; the host's alone gets the temporary directory put in
  // front.
  std::string host(const std::string& path) const { return dir.file(path); }
  // What a call answered, without the handle number, which the two choose differently.
  static std::int64_t outcome(std::int64_t result) { return result < 0 ? result : 0; }

  TempDir dir;
  std::unique_ptr<FileSystem> posix = makeHostFileSystem();
  MemoryFileSystem memory;
};

struct OpenCase {
  const char* path;
  OpenMode mode;
};

TEST_F(MemoryAgainstHostTest, OpensAnswerAsTheHostDoes) {
  // One character more than the 255 that common Linux file systems allow in a single name.
  const std::string longName(256, 'n');
  // The cases share one tree, so their order counts: MISSING.DAT is opened for reading while it is
  // absent and only then created. Swapped, the read-only open would find a file.
  const std::vector<OpenCase> cases = {
      {"db/INDIV2.DAT", OpenMode::ReadOnly},
      {"db/INDIV2.DAT", OpenMode::ReadWriteCreate},
      {"db/INDIV2.DAT", OpenMode::WriteOnlyCreate},
      {"db/indiv2.dat", OpenMode::ReadOnly},  // names are exact; matching case is the caller's
      {"db/MISSING.DAT", OpenMode::ReadOnly},
      {"db/MISSING.DAT", OpenMode::ReadWriteCreate},
      {"db/ALSO.DAT", OpenMode::WriteOnlyCreate},
      {"empty/NEW.DAT", OpenMode::ReadWriteCreate},
      {"nodir/X.DAT", OpenMode::ReadOnly},
      {"nodir/X.DAT", OpenMode::ReadWriteCreate},
      {"plain/X.DAT", OpenMode::ReadOnly},
      {"plain/X.DAT", OpenMode::ReadWriteCreate},
      {"db/INDIV2.DAT/", OpenMode::ReadOnly},
      {"db/NEW.DAT/", OpenMode::ReadWriteCreate},
      {"db", OpenMode::ReadWriteCreate},
      {"db/sub/", OpenMode::WriteOnlyCreate},
      {"db//INDIV2.DAT", OpenMode::ReadOnly},
      {"db/./INDIV2.DAT", OpenMode::ReadWriteCreate},
      {"db/sub/../INDIV2.DAT", OpenMode::ReadOnly},
      {"nodir/../db/INDIV2.DAT", OpenMode::ReadOnly},
      {"plain/../db/INDIV2.DAT", OpenMode::ReadOnly},
      {"db/INDIV2.DAT/.", OpenMode::ReadOnly},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + openModeName(c.mode));
    const int onHost = posix->open(host(c.path), c.mode);
    const int inMemory = memory.open(c.path, c.mode);
    EXPECT_EQ(outcome(inMemory), outcome(onHost));
    // Each success is closed within its own case, so that no handle is left for the check at the
    // end.
    if (onHost >= 0) posix->close(onHost);
    if (inMemory >= 0) memory.close(inMemory);
  }
  // The long name: the host refuses it, whichever of the two is asked.
  const std::string longPath = "db/" + longName;
  // A refusal is negative on both sides, so the memory result is compared as it is, and its error
  // code has to be the same.
  EXPECT_EQ(memory.open(longPath, OpenMode::ReadWriteCreate),
            outcome(posix->open(host(longPath), OpenMode::ReadWriteCreate)));
  // Exactly the creating opens that succeeded left a file behind, in both.
  for (const char* path : {"db/MISSING.DAT", "db/ALSO.DAT", "empty/NEW.DAT", "nodir/X.DAT",
                           "db/NEW.DAT", "plain/X.DAT"}) {
    EXPECT_EQ(memory.file(path) != nullptr, std::filesystem::is_regular_file(host(path))) << path;
  }
  // Holds only if failed opens take no handle either.
  EXPECT_EQ(memory.openHandles(), 0);
}

// One call on an open file: a positioned read or write of some bytes, or setting its length.
enum class IoCall { Read, Write, Truncate };
struct IoStep {
  IoCall call;
  std::int64_t offset;  // the length, for a truncate
  std::size_t size;
};

TEST_F(MemoryAgainstHostTest, PositionedReadsWritesAndTruncatesAnswerAsTheHostDoes) {
  constexpr IoCall R = IoCall::Read;
  constexpr IoCall W = IoCall::Write;
  constexpr IoCall T = IoCall::Truncate;
  // From 7 bytes, in the mode that reads and writes: {R, 5, 10} gets the 2 bytes left and {R, 7,
  // 3} gets 0. {W, 12, 4} makes 16 bytes with zeros at 7 to 11, {W, 16, 0} adds nothing, and {R,
  // 15, 50} gets 1. After the cut to 14 and the growth to 20, {R, 12, 10} gets 8 bytes, the last 6
  // of them zero.
  const std::vector<IoStep> steps = {
      {R, 0, 4},  {R, 5, 10}, {R, 7, 3},  {R, 100, 1}, {R, -1, 1}, {W, 2, 3},  {W, 12, 4},
      {R, 6, 10}, {R, 0, 0},  {W, 16, 0}, {W, -5, 2},  {W, 0, 1},  {R, 15, 50},
      // Cut back inside what was written, grown again with zeros, and a length below zero.
      {T, 14, 0}, {R, 10, 8}, {T, 20, 0}, {R, 12, 10}, {T, -1, 0}, {T, 0, 0},  {R, 0, 4},
      {W, 3, 2},  {T, 4, 0},  {R, 0, 8},
  };
  // The file is not reset between modes. Read-only leaves its 7 bytes alone, read-write ends with
  // the 4 left by the last truncate, and write-only starts from those.
  for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWriteCreate, OpenMode::WriteOnlyCreate}) {
    SCOPED_TRACE(openModeName(mode));
    const int onHost = posix->open(host("db/INDIV2.DAT"), mode);
    const int inMemory = memory.open("db/INDIV2.DAT", mode);
    ASSERT_GE(onHost, 0);
    ASSERT_GE(inMemory, 0);
    std::uint8_t fill = 0x40;
    for (const IoStep& step : steps) {
      SCOPED_TRACE(std::string(step.call == R ? "read " : step.call == W ? "write " : "truncate ") +
                   std::to_string(step.offset) + " " + std::to_string(step.size));
      // Every step has its own fill value, so bytes left over from an earlier step show up. For a
      // read it also marks the part of the buffer that was not filled.
      Bytes hostData(step.size, ++fill);
      Bytes memoryData = hostData;
      switch (step.call) {
        case IoCall::Write:
          EXPECT_EQ(memory.writeAt(inMemory, memoryData.data(), step.size, step.offset),
                    posix->writeAt(onHost, hostData.data(), step.size, step.offset));
          break;
        case IoCall::Read:
          EXPECT_EQ(memory.readAt(inMemory, memoryData.data(), step.size, step.offset),
                    posix->readAt(onHost, hostData.data(), step.size, step.offset));
          // Compares the whole buffer, not just the count returned: after a read of 2 bytes out of
          // 10, the other 8 must still hold the fill value on both sides.
          EXPECT_EQ(memoryData, hostData);
          break;
        case IoCall::Truncate:
          EXPECT_EQ(memory.truncate(inMemory, step.offset), posix->truncate(onHost, step.offset));
          break;
      }
      // Asked after every step, so that a refused write or truncate that still changed the length
      // is caught where it happens.
      EXPECT_EQ(memory.size(inMemory), posix->size(onHost));
    }
    EXPECT_EQ(memory.sync(inMemory), posix->sync(onHost));
    EXPECT_EQ(memory.close(inMemory), posix->close(onHost));
    // The two modes that write change the file, so the content is compared as well as the answers.
    EXPECT_EQ(*memory.file("db/INDIV2.DAT"), testing::readFile(host("db/INDIV2.DAT")));
  }
}

TEST_F(MemoryAgainstHostTest, DirectoriesAnswerAsTheHostDoes) {
  for (const char* path : {"db", "db/", "db/sub", "db/sub/..", "empty", "nodir", "plain",
                           "db/INDIV2.DAT", "db/INDIV2.DAT/", "plain/x"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(memory.isDirectory(path), posix->isDirectory(host(path)));
    // The old entry shows what a call does with a list that is not empty: both sides must drop it
    // or keep it alike, also when the call fails.
    std::vector<std::string> hostNames{"stale"};
    std::vector<std::string> memoryNames{"stale"};
    EXPECT_EQ(memory.listDirectory(path, memoryNames), posix->listDirectory(host(path), hostNames));
    // The host lists in no fixed order. The memory names are not sorted here, so listDirectory has
    // to give them in order itself.
    std::sort(hostNames.begin(), hostNames.end());
    EXPECT_EQ(memoryNames, hostNames);  // direct entries only, files and directories alike
  }
}

// Locks: which paths can be locked, and that a second lock on one file is refused until the
// first is released, whichever handle asks.
TEST_F(MemoryAgainstHostTest, LocksAnswerAsTheHostDoes) {
  for (const char* path :
       {"db/INDIV2.DAT", "db/indiv2.dat", "db/MISSING.DAT", "nodir/X.DAT", "plain/X.DAT",
        "db/INDIV2.DAT/", "db/INDIV2.DAT/.", "db", "db/sub/", "db/sub/../INDIV2.DAT"}) {
    SCOPED_TRACE(path);
    const int onHost = posix->lock(host(path));
    const int inMemory = memory.lock(path);
    EXPECT_EQ(outcome(inMemory), outcome(onHost));
    // Released before the next path is tried: the last path is another spelling of the first, and
    // a lock still held would refuse it.
    if (onHost >= 0) {
      EXPECT_EQ(posix->unlock(onHost), 0);
    }
    if (inMemory >= 0) {
      EXPECT_EQ(memory.unlock(inMemory), 0);
    }
  }
  const int hostFirst = posix->lock(host("db/INDIV2.DAT"));
  const int memoryFirst = memory.lock("db/INDIV2.DAT");
  ASSERT_GE(hostFirst, 0);
  ASSERT_GE(memoryFirst, 0);
  // Another spelling of the same file is the same file.
  EXPECT_EQ(memory.lock("db/./INDIV2.DAT"), posix->lock(host("db/./INDIV2.DAT")));
  EXPECT_EQ(memory.lock("db/INDIV2.DAT"), -EWOULDBLOCK);
  // isLocked resolves the spelling too, here a doubled slash.
  EXPECT_TRUE(memory.isLocked("db//INDIV2.DAT"));
  EXPECT_FALSE(memory.isLocked("db/name2.dat"));
  // Another file is not held by it.
  const int hostOther = posix->lock(host("db/name2.dat"));
  const int memoryOther = memory.lock("db/name2.dat");
  EXPECT_EQ(outcome(memoryOther), outcome(hostOther));
  EXPECT_EQ(memory.unlock(memoryOther), posix->unlock(hostOther));
  // A lock hinders no read or write through an open handle.
  const int handle = memory.open("db/INDIV2.DAT", OpenMode::ReadWriteCreate);
  const std::uint8_t byte = 0x77;
  EXPECT_EQ(memory.writeAt(handle, &byte, 1, 0), 1);
  EXPECT_EQ(memory.close(handle), 0);
  EXPECT_EQ(memory.unlock(memoryFirst), posix->unlock(hostFirst));
  // A released lock handle is no longer valid; giving it back twice is an error, not a call
  // without effect.
  EXPECT_EQ(memory.unlock(memoryFirst), -EBADF);
  EXPECT_FALSE(memory.isLocked("db/INDIV2.DAT"));
  EXPECT_EQ(memory.locksHeld(), 0);
}

TEST(MemoryFileSystemTest, ALockHeldByAnotherProcessRefusesThisOnesUntilReleased) {
  MemoryFileSystem fs;
  fs.setFile("db/INDIV2.DAT", Bytes{1});
  // Marks the file as locked without giving out a handle, so it refuses lock() here while
  // locksHeld() stays 0.
  fs.lockElsewhere("db/INDIV2.DAT");
  EXPECT_TRUE(fs.isLocked("db/INDIV2.DAT"));
  EXPECT_EQ(fs.lock("db/INDIV2.DAT"), -EWOULDBLOCK);
  EXPECT_EQ(fs.locksHeld(), 0);
  // The "." shows that the release finds the file by its place in the tree, not by the text of the
  // path.
  fs.unlockElsewhere("db/./INDIV2.DAT");
  EXPECT_FALSE(fs.isLocked("db/INDIV2.DAT"));
  const int mine = fs.lock("db/INDIV2.DAT");
  ASSERT_GE(mine, 0);
  EXPECT_EQ(fs.locksHeld(), 1);
  EXPECT_EQ(fs.unlock(mine), 0);
  EXPECT_EQ(fs.locksHeld(), 0);
}

TEST(MemoryFileSystemTest, TheTopIsTheCurrentDirectory) {
  MemoryFileSystem fs;
  fs.setFile("INDIV2.DAT", Bytes{1});
  fs.setFile("db/X", Bytes{2});
  fs.setFile("/abs/Y", Bytes{3});
  std::vector<std::string> names;
  EXPECT_EQ(fs.listDirectory("", names), 0);
  // The tree under "/" is not listed with the relative one, and db appears though it was made only
  // as the parent of X.
  EXPECT_EQ(names, (std::vector<std::string>{"INDIV2.DAT", "db"}));
  EXPECT_EQ(fs.listDirectory("/", names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"abs"}));
  EXPECT_TRUE(fs.isDirectory(""));
  EXPECT_TRUE(fs.isDirectory("/abs/"));
  EXPECT_FALSE(fs.isDirectory("abs"));  // relative and absolute names are different places
  // Going above the current directory finds nothing; only the root is its own parent.
  EXPECT_EQ(fs.open("../INDIV2.DAT", OpenMode::ReadOnly), -ENOENT);
  // 0 is the handle number: the failed open before it took none, so the lowest is still free.
  EXPECT_EQ(fs.open("/../abs/Y", OpenMode::ReadOnly), 0);  // the root's parent is the root
  // An empty path names the top when it is listed or asked about, but it cannot be opened.
  EXPECT_EQ(fs.open("", OpenMode::ReadOnly), -ENOENT);
  // The length of 12 keeps the zero byte and the X in the name. Taken as a C string, it would end
  // after 10 characters and name the file that exists.
  EXPECT_EQ(fs.open(std::string("INDIV2.DAT\0X", 12), OpenMode::ReadOnly), -EINVAL);
  EXPECT_EQ(fs.open(std::string(4096, 'a'), OpenMode::ReadWriteCreate), -ENAMETOOLONG);
}

TEST(MemoryFileSystemTest, HandlesAreFreedByCloseAndTheLowestFreeIsReused) {
  MemoryFileSystem fs;
  fs.setFile("A", Bytes{1, 2});
  const int first = fs.open("A", OpenMode::ReadOnly);
  const int second = fs.open("A", OpenMode::ReadWriteCreate);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(fs.openHandles(), 2);
  EXPECT_EQ(fs.close(first), 0);
  EXPECT_EQ(fs.openHandles(), 1);
  // A closed handle answers nothing more.
  std::uint8_t byte = 7;
  // These checks have to come before the next open, which gives the same number out again and
  // makes it valid.
  EXPECT_EQ(fs.close(first), -EBADF);
  EXPECT_EQ(fs.readAt(first, &byte, 1, 0), -EBADF);
  EXPECT_EQ(fs.writeAt(first, &byte, 1, 0), -EBADF);
  EXPECT_EQ(fs.size(first), -EBADF);
  EXPECT_EQ(fs.sync(first), -EBADF);
  EXPECT_EQ(fs.size(-1), -EBADF);
  EXPECT_EQ(fs.size(99), -EBADF);
  EXPECT_EQ(fs.open("A", OpenMode::WriteOnlyCreate), first);
  // Two handles on one file see each other's writes.
  EXPECT_EQ(fs.writeAt(first, &byte, 1, 3), 1);
  EXPECT_EQ(fs.size(second), 4);
  // The file had 2 bytes, so a write at offset 3 fills offset 2 with zero. The value is still 7
  // because the refused read did not touch the variable.
  EXPECT_EQ(*fs.file("A"), (Bytes{1, 2, 0, 7}));
}

TEST(MemoryFileSystemTest, AFileThatWouldGrowBeyondItsLimitIsWrittenUpToItThenRefused) {
  MemoryFileSystem fs(10);
  const int handle = fs.open("A", OpenMode::ReadWriteCreate);
  ASSERT_GE(handle, 0);
  const Bytes data(6, 0x55);
  EXPECT_EQ(fs.writeAt(handle, data.data(), data.size(), 0), 6);
  // 6 bytes from offset 6 would end at 12, so the 4 that fit below 10 are stored and counted.
  EXPECT_EQ(fs.writeAt(handle, data.data(), data.size(), 6), 4);  // cut short at the limit
  // Where not even one byte fits, the answer is an error and not a count of 0, which a caller that
  // writes in a loop could repeat for ever.
  EXPECT_EQ(fs.writeAt(handle, data.data(), data.size(), 10), -EFBIG);
  EXPECT_EQ(fs.writeAt(handle, data.data(), 1, std::int64_t{1} << 40), -EFBIG);
  // Neither refused write changed the length, not even the one far past the end.
  EXPECT_EQ(fs.size(handle), 10);
}

TEST(MemoryFileSystemTest, MakingFilesRefusesPathsThatCannotNameOne) {
  MemoryFileSystem fs;
  fs.setFile("db/A", Bytes{1});
  // In turn: a file used as a directory, a directory with and without a slash, an empty path, the
  // root, a path with "..", and a new name that ends in a slash.
  for (const char* path : {"db/A/B", "db", "db/", "", "/", "x/../y", "db/new/"}) {
    EXPECT_THROW(fs.setFile(path, Bytes{2}), std::invalid_argument) << path;
  }
  EXPECT_THROW(fs.makeDirectory("db/A"), std::invalid_argument);
  EXPECT_THROW(fs.makeDirectory("db/A/deeper"), std::invalid_argument);
  // The refused calls, two of which would have put a directory at or below this file, left it as
  // it was.
  EXPECT_EQ(*fs.file("db/A"), Bytes{1});
  EXPECT_EQ(fs.file("db/B"), nullptr);
  // A directory gives null just as a missing name does, so null alone does not mean that the name
  // is free.
  EXPECT_EQ(fs.file("db"), nullptr);
  // Replacing a file keeps its place; "." and empty components are only spelling.
  fs.setFile("db/./A", Bytes{3, 4});
  EXPECT_EQ(*fs.file("db//A"), (Bytes{3, 4}));
}

// The record layer over the memory file system: the same paths, matching and records as on disk.
TEST(MemoryFileSystemTest, CarriesTheRecordLayer) {
  MemoryFileSystem fs;
  // Two whole records of 21 bytes each.
  fs.setFile("My PAF/name2.dat", Bytes(21 * 2, 0x11));
  Files files(fs);
  // The caller gives a backslash and upper case. Names in memory are exact, so the record layer
  // itself has to turn the separator and find name2.dat.
  openDataFile(files, Slot::NameFile, "My PAF\\", "NAME2.DAT", 21, Step{1});
  EXPECT_EQ(files.nameFile.path, "My PAF/name2.dat");
  EXPECT_EQ(recordCount(files, Slot::NameFile, Step{1}), 2);
  // One past the last record. This is no error: the buffer comes back as 21 zero bytes.
  readRecord(files, Slot::NameFile, 3, Step{1});
  EXPECT_EQ(files.nameFile.buffer, Bytes(21, 0));
  files.nameFile.buffer.assign(21, 0x22);
  // Records are numbered from 1, so record 3 starts at (3 - 1) * 21 = 42, right behind the two
  // present, and makes the file 63 bytes long.
  writeRecord(files, Slot::NameFile, 3, Step{1});
  closeDataFile(files, Slot::NameFile, Step{1});
  Bytes expected(21 * 2, 0x11);
  expected.insert(expected.end(), 21, 0x22);
  EXPECT_EQ(*fs.file("My PAF/name2.dat"), expected);
  EXPECT_EQ(fs.openHandles(), 0);

  // Caught by hand because the error code is checked as well as the type. ADD_FAILURE covers the
  // case where nothing is thrown.
  try {
    probeDataFile(files, "Missing\\", "INDIV2.DAT", Step{7}, Step{8});
    ADD_FAILURE() << "the probe of a missing directory succeeded";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code, ErrorCode::PathNotFound);
  }
  try {
    // Here the directory exists and only the file is missing, which must give a different code
    // from the probe above.
    probeDataFile(files, "My PAF\\", "INDIV2.DAT", Step{7}, Step{8});
    ADD_FAILURE() << "the probe of a missing file succeeded";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code, ErrorCode::FileNotFound);
  }
}

}  // namespace
}  // namespace toposhift::testfs
