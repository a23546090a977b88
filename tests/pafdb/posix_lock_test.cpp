// The POSIX file system's lock against other descriptors, as another run of the program would
// hold one, and the companion's directory lock against it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "pafdb/database_lock.h"
#include "pafdb/file_system.h"
#include "pafdb/posix_file_system.h"
#include "support/temp_dir.h"

namespace toposhift::pafdb {
namespace {

using testing::Bytes;
using testing::TempDir;

// A descriptor of the test's own, as another run of the program would hold one.
struct RawDescriptor {
  explicit RawDescriptor(const std::string& path) : fd(::open(path.c_str(), O_RDWR)) {}
  ~RawDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  RawDescriptor(const RawDescriptor&) = delete;
  RawDescriptor& operator=(const RawDescriptor&) = delete;
  // 0, or the errno of a lock that was not taken.
  int tryLock() const { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }
  int fd;
};

class PosixLockTest : public ::testing::Test {
 protected:
  PosixLockTest() { testing::writeFile(path, Bytes(92 * 3, 0x5a)); }
  TempDir dir;
  std::string path = dir.file("INDIV2.DAT");
  std::unique_ptr<FileSystem> fs = makePosixFileSystem();
};

TEST_F(PosixLockTest, ALockRefusesAnotherOpenFileDescriptionUntilReleased) {
  const int held = fs->lock(path);
  ASSERT_GE(held, 0);
  RawDescriptor other(path);
  ASSERT_GE(other.fd, 0);
  EXPECT_EQ(other.tryLock(), EWOULDBLOCK);
  // Another lock through the file system is another description too: refused at once.
  EXPECT_EQ(fs->lock(path), -EWOULDBLOCK);
  EXPECT_EQ(fs->unlock(held), 0);
  EXPECT_EQ(other.tryLock(), 0);
}

TEST_F(PosixLockTest, ALockHeldElsewhereIsRefusedWithoutWaiting) {
  RawDescriptor other(path);
  ASSERT_EQ(other.tryLock(), 0);
  EXPECT_EQ(fs->lock(path), -EWOULDBLOCK);
  ASSERT_EQ(::flock(other.fd, LOCK_UN), 0);
  const int held = fs->lock(path);
  EXPECT_GE(held, 0);
  EXPECT_EQ(fs->unlock(held), 0);
}

TEST_F(PosixLockTest, TheLockHindersNoReadOrWriteAndSurvivesTheDataHandlesClosing) {
  const int held = fs->lock(path);
  ASSERT_GE(held, 0);
  // The passes close and reopen the data file while the lock is held.
  for (int round = 0; round < 2; ++round) {
    const int handle = fs->open(path, OpenMode::ReadWriteCreate);
    ASSERT_GE(handle, 0);
    const std::uint8_t byte = static_cast<std::uint8_t>(0x10 + round);
    EXPECT_EQ(fs->writeAt(handle, &byte, 1, 92), 1);
    std::uint8_t back = 0;
    EXPECT_EQ(fs->readAt(handle, &back, 1, 92), 1);
    EXPECT_EQ(back, byte);
    EXPECT_EQ(fs->close(handle), 0);
    RawDescriptor other(path);
    EXPECT_EQ(other.tryLock(), EWOULDBLOCK) << "still held after the data handle closed";
  }
  EXPECT_EQ(fs->unlock(held), 0);
}

TEST_F(PosixLockTest, OnlyAnExistingRegularFileIsLockedAndNothingIsCreated) {
  EXPECT_EQ(fs->lock(dir.file("MISSING.DAT")), -ENOENT);
  EXPECT_FALSE(testing::fileExists(dir.file("MISSING.DAT")));
  EXPECT_EQ(fs->lock(dir.path()), -EISDIR);
  EXPECT_EQ(fs->lock(path + "/"), -ENOTDIR);
  EXPECT_EQ(fs->lock(std::string("INDIV2.DAT\0", 11)), -EINVAL);
}

// The companion against a run on the host: a second descriptor's lock is "in use".
TEST_F(PosixLockTest, TheDirectoryLockIsInUseWhileAnotherDescriptorHoldsIt) {
  RawDescriptor other(path);
  ASSERT_EQ(other.tryLock(), 0);
  DatabaseLock lock;
  EXPECT_EQ(lockDatabaseDirectory(*fs, dir.path(), lock).status, DirectoryLockStatus::InUse);
  EXPECT_FALSE(isHeld(lock));
  ASSERT_EQ(::flock(other.fd, LOCK_UN), 0);
  const DirectoryLockResult result = lockDatabaseDirectory(*fs, dir.path(), lock);
  EXPECT_EQ(result.status, DirectoryLockStatus::Held);
  EXPECT_EQ(result.path, path);
  EXPECT_EQ(other.tryLock(), EWOULDBLOCK);
  releaseDatabaseLock(*fs, lock);
  EXPECT_EQ(other.tryLock(), 0);
}

}  // namespace
}  // namespace toposhift::pafdb
