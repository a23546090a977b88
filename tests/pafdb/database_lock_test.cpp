// The claim on a database: the error numbers of a lock that cannot be taken, the program's taking
// and giving up, and the directory lock that the companion command takes. The host's own locks
// are tested beside each file system (posix_lock_test.cpp, win32_file_system_test.cpp).

#include "pafdb/database_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "pafdb/run_error.h"
#include "support/run_error_text.h"
#include "support/temp_dir.h"
#include "testfs/faulty_file_system.h"
#include "testfs/memory_file_system.h"

namespace toposhift::pafdb {
namespace {

using testfs::Fault;
using testfs::FaultyFileSystem;
using testfs::FileOp;
using testfs::MemoryFileSystem;
using testing::Bytes;

// Checks how a database lock is taken, refused and given up, against an in-memory file system that
// can be asked afterwards what is locked. Where a host call has to fail, a wrapper around that
// file system injects the error and logs the calls. Taking a lock for a run raises a RunError with
// a number and a step, while locking a directory returns a status and an errno. In both, a
// DatabaseLock carries the path between taking and releasing, so the tests compare that record
// with the file system's own view.
constexpr Step kStep = Step::LockDatabase;

TEST(DatabaseLockErrors, EachHostErrorHasItsNumber) {
  MemoryFileSystem fs;
  // The directory exists but the file does not. ENOENT under "db" therefore means FileNotFound and
  // under "gone" PathNotFound, so the errno alone does not settle the number.
  fs.makeDirectory("db");
  struct Case {
    const char* path;
    int err;
    ErrorCode code;
  };
  const Case cases[] = {
      {"db/INDIV2.DAT", EWOULDBLOCK, ErrorCode::PermissionDenied},  // another run holds it
      {"db/INDIV2.DAT", EAGAIN, ErrorCode::PermissionDenied},
      {"db/INDIV2.DAT", ENOLCK, ErrorCode::DeviceIoError},  // the host has no lock to give
      {"db/INDIV2.DAT", ENOSYS, ErrorCode::DeviceIoError},  // a file system without locks
      {"db/INDIV2.DAT", ENOENT, ErrorCode::FileNotFound},   // the file went away after its open
      {"gone/INDIV2.DAT", ENOENT, ErrorCode::PathNotFound},
      {"db/INDIV2.DAT", EACCES, ErrorCode::PathFileAccessError},
      {"db/INDIV2.DAT", EISDIR, ErrorCode::PathFileAccessError},
      {"db/INDIV2.DAT", EMFILE, ErrorCode::TooManyFiles},
      {"db/INDIV2.DAT", ENAMETOOLONG, ErrorCode::BadFileName},
      {"db/INDIV2.DAT", EIO, ErrorCode::DeviceIoError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorCodeForLock(fs, c.path, c.err), c.code) << c.path << " errno " << c.err;
    // File system calls return errors as negative errno values, so either sign must give the same
    // number: EIO and -EIO are both DeviceIoError.
    EXPECT_EQ(errorCodeForLock(fs, c.path, -c.err), c.code) << c.path << " -errno " << c.err;
  }
}

// Calls go through the faulty wrapper, while the checks ask the memory file system beneath it. The
// wrapper is built from memory, so memory has to be declared first.
class TakeDatabaseLockTest : public ::testing::Test {
 protected:
  TakeDatabaseLockTest() {
    memory.setFile("db/INDIV2.DAT", Bytes(92, 1));
    memory.setFile("other/INDIV2.DAT", Bytes(92, 2));
    faulty.keepLog(true);
  }
  MemoryFileSystem memory;
  FaultyFileSystem faulty{memory};
  DatabaseLock lock;
};

TEST_F(TakeDatabaseLockTest, HeldUntilReleasedAndNeverTakenTwiceOnOnePath) {
  takeDatabaseLock(faulty, lock, "db/INDIV2.DAT", kStep);
  EXPECT_TRUE(isHeld(lock));
  EXPECT_EQ(lock.path, "db/INDIV2.DAT");
  EXPECT_TRUE(memory.isLocked("db/INDIV2.DAT"));
  // Taking it again in the same run does not fail against its own lock.
  takeDatabaseLock(faulty, lock, "db/INDIV2.DAT", kStep);
  // The count stays at 1 because the second take returned before it reached the file system.
  EXPECT_EQ(faulty.callCount(FileOp::Lock), 1);
  EXPECT_EQ(memory.locksHeld(), 1);
  // Another database: the first is given up, then the second is taken.
  takeDatabaseLock(faulty, lock, "other/INDIV2.DAT", kStep);
  EXPECT_FALSE(memory.isLocked("db/INDIV2.DAT"));
  EXPECT_TRUE(memory.isLocked("other/INDIV2.DAT"));
  releaseDatabaseLock(faulty, lock);
  EXPECT_FALSE(isHeld(lock));
  releaseDatabaseLock(faulty, lock);  // not held: nothing
  EXPECT_EQ(memory.locksHeld(), 0);
  // The log drops the directory, so both databases read alike here; the isLocked checks above tell
  // them apart. What the log adds is the order, unlock before the second lock, and that neither
  // the repeated take nor the second release made a call.
  const std::vector<std::string> expected{"lock INDIV2.DAT", "unlock INDIV2.DAT", "lock INDIV2.DAT",
                                          "unlock INDIV2.DAT"};
  EXPECT_EQ(faulty.log(), expected);
}

// One lock object serves all the rounds. If a failed take left it marked as held, the next take on
// the same path would return without asking the file system and no error would be raised.
TEST_F(TakeDatabaseLockTest, ALockThatCannotBeTakenRaisesItsNumberAndHoldsNothing) {
  struct Case {
    int err;
    ErrorCode code;
  };
  for (const Case& c :
       {Case{EWOULDBLOCK, ErrorCode::PermissionDenied}, Case{EIO, ErrorCode::DeviceIoError},
        Case{EMFILE, ErrorCode::TooManyFiles}, Case{EACCES, ErrorCode::PathFileAccessError}}) {
    SCOPED_TRACE(c.err);
    Fault fault;
    fault.op = FileOp::Lock;
    // Earlier rounds have already made Lock calls, so this relies on setFault counting afresh from
    // the moment it is set.
    fault.nth = 1;
    fault.error = c.err;
    faulty.setFault(fault);
    try {
      takeDatabaseLock(faulty, lock, "db/INDIV2.DAT", kStep);
      ADD_FAILURE() << "the lock was taken";
    } catch (const RunError& error) {
      EXPECT_EQ(error.code, c.code);
      EXPECT_EQ(error.step, kStep);
    }
    EXPECT_FALSE(isHeld(lock));
    EXPECT_EQ(memory.locksHeld(), 0);
  }
}

TEST_F(TakeDatabaseLockTest, AnotherProcessesLockIsError70AndAnInterruptedLockIsAskedAgain) {
  memory.lockElsewhere("db/INDIV2.DAT");
  try {
    takeDatabaseLock(faulty, lock, "db/INDIV2.DAT", kStep);
    ADD_FAILURE() << "the lock was taken";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code, ErrorCode::PermissionDenied);
  }
  EXPECT_FALSE(isHeld(lock));
  // The other holder has to go first, so that the second take meets only the interruption.
  memory.unlockElsewhere("db/INDIV2.DAT");
  Fault fault;
  fault.op = FileOp::Lock;
  fault.nth = 1;
  fault.error = EINTR;
  faulty.setFault(fault);
  takeDatabaseLock(faulty, lock, "db/INDIV2.DAT", kStep);
  // Shows that the lock was won after an EINTR and not simply on an undisturbed first call.
  EXPECT_TRUE(faulty.faultFired());
  EXPECT_TRUE(isHeld(lock));
  releaseDatabaseLock(faulty, lock);
}

// Release must not throw on EIO, and the record must be cleared even so; a lock still marked as
// held would make a later take on this path skip the file system.
TEST_F(TakeDatabaseLockTest, AFailingReleaseStillGivesTheLockUp) {
  takeDatabaseLock(faulty, lock, "db/INDIV2.DAT", kStep);
  Fault fault;
  fault.op = FileOp::Unlock;
  fault.nth = 1;
  fault.error = EIO;
  faulty.setFault(fault);
  releaseDatabaseLock(faulty, lock);
  EXPECT_TRUE(faulty.faultFired());
  EXPECT_FALSE(isHeld(lock));
  EXPECT_FALSE(memory.isLocked("db/INDIV2.DAT"));
}

struct DirectoryCase {
  std::string name;
  std::string stored;     // the INDIV2.DAT of the database as stored ("" for none)
  std::string directory;  // as the companion is given it
  bool heldElsewhere;
  DirectoryLockStatus status;
  // A positive errno when Failed; 0 when Held and also when InUse, which is told by the status
  // alone.
  int error;
  std::string lockedPath;  // when Held
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DirectoryCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const DirectoryCase& c, std::ostream* out) { *out << c.name; }

class LockDatabaseDirectory : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(LockDatabaseDirectory, FindsTheFileAsTheProgramDoesAndTellsInUseApart) {
  const DirectoryCase& c = GetParam();
  MemoryFileSystem fs;
  fs.makeDirectory("db");
  // Always present, so the listing has a name that must not match; it also serves as the path that
  // is a file and not a directory.
  fs.setFile("db/NAME2.DAT", Bytes(21, 0));
  if (!c.stored.empty()) fs.setFile(c.stored, Bytes(92, 3));
  if (c.heldElsewhere) fs.lockElsewhere(c.stored);
  DatabaseLock lock;
  const DirectoryLockResult result = lockDatabaseDirectory(fs, c.directory, lock);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.error, c.error);
  EXPECT_EQ(isHeld(lock), c.status == DirectoryLockStatus::Held);
  if (c.status == DirectoryLockStatus::Held) {
    EXPECT_EQ(result.path, c.lockedPath);
    EXPECT_EQ(lock.path, c.lockedPath);
    // The program's run is refused while the companion holds it.
    DatabaseLock run;
    // A separate DatabaseLock is needed: passing the one that already holds this path would return
    // quietly instead of being refused.
    EXPECT_THROW(takeDatabaseLock(fs, run, c.lockedPath, kStep), RunError);
    releaseDatabaseLock(fs, lock);
    EXPECT_FALSE(fs.isLocked(c.lockedPath));
  }
  // Holds for InUse too, where the other holder's lock is still in place: locksHeld leaves out
  // locks made by lockElsewhere.
  EXPECT_EQ(fs.locksHeld(), 0);
  // Nothing is made on the way.
  std::vector<std::string> names;
  fs.listDirectory("db", names);
  // rfind at position 0 is a prefix test. "db/indiv2.dat" gives 2 names, itself and NAME2.DAT; ""
  // or "INDIV2.DAT" in the current directory gives 1. A file created by the search would raise the
  // count.
  EXPECT_EQ(names.size(), c.stored.rfind("db/", 0) == 0 ? 2U : 1U);
}

// The locked path keeps the stored spelling, and "db", "db/" and "db\" all lead to the same path.
// A missing file and a missing directory both report ENOENT; only a path through a regular file
// reports ENOTDIR.
INSTANTIATE_TEST_SUITE_P(
    Cases, LockDatabaseDirectory,
    ::testing::Values(
        DirectoryCase{"Plain", "db/INDIV2.DAT", "db", false, DirectoryLockStatus::Held, 0,
                      "db/INDIV2.DAT"},
        DirectoryCase{"TrailingSlash", "db/INDIV2.DAT", "db/", false, DirectoryLockStatus::Held, 0,
                      "db/INDIV2.DAT"},
        DirectoryCase{"Backslash", "db/INDIV2.DAT", "db\\", false, DirectoryLockStatus::Held, 0,
                      "db/INDIV2.DAT"},
        DirectoryCase{"LowerCase", "db/indiv2.dat", "db", false, DirectoryLockStatus::Held, 0,
                      "db/indiv2.dat"},
        DirectoryCase{"CurrentDirectory", "INDIV2.DAT", "", false, DirectoryLockStatus::Held, 0,
                      "INDIV2.DAT"},
        DirectoryCase{"InUse", "db/Indiv2.Dat", "db", true, DirectoryLockStatus::InUse, 0, ""},
        DirectoryCase{"NoIndividualsFile", "", "db", false, DirectoryLockStatus::Failed, ENOENT,
                      ""},
        DirectoryCase{"NoDirectory", "", "nowhere", false, DirectoryLockStatus::Failed, ENOENT, ""},
        DirectoryCase{"DirectoryNamedLikeTheFile", "", "db/NAME2.DAT", false,
                      DirectoryLockStatus::Failed, ENOTDIR, ""}),
    [](const auto& param) { return param.param.name; });

// A listing that fails leaves the spelling a guess: nothing is locked under it.
TEST(LockDatabaseDirectoryListing, AFailedListingIsAFailureWithItsErrno) {
  MemoryFileSystem memory;
  memory.setFile("db/indiv2.dat", Bytes(92, 3));
  FaultyFileSystem faulty(memory);
  Fault fault;
  fault.op = FileOp::List;
  fault.nth = 1;
  fault.error = EIO;
  faulty.setFault(fault);
  DatabaseLock lock;
  const DirectoryLockResult result = lockDatabaseDirectory(faulty, "db", lock);
  EXPECT_EQ(result.status, DirectoryLockStatus::Failed);
  EXPECT_EQ(result.error, EIO);
  EXPECT_FALSE(isHeld(lock));
  // No Lock call at all shows that the search stopped at the listing, rather than trying a
  // spelling and failing there.
  EXPECT_EQ(faulty.callCount(FileOp::Lock), 0);
}

}  // namespace
}  // namespace toposhift::pafdb
