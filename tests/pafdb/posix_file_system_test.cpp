// The host's file system: each call on real files, and, through a table of calls of the test's
// own, the failure paths that real files never take on demand.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "pafdb/data_files.h"
#include "pafdb/file_system.h"
#include "pafdb/posix_file_system.h"
#include "pafdb/run_error.h"
#include "support/run_error_text.h"
#include "support/temp_dir.h"
#include "testfs/faulty_file_system.h"

namespace toposhift::pafdb {
namespace {

using testing::Bytes;
using testing::TempDir;

// The host file system's calls, on real files.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  // The fixture is built afresh for each test, so no test sees another's files. Members are
  // destroyed in reverse order: the file system goes first, the directory after it.
  TempDir dir;
  std::unique_ptr<FileSystem> fs = makePosixFileSystem();
};

TEST_F(PosixFileSystemTest, ReadOnlyOpenNeverCreates) {
  // A failed call answers with the negated errno, so a handle is zero or more and anything below
  // zero is an error.
  EXPECT_EQ(fs->open(dir.file("none.dat"), OpenMode::ReadOnly), -ENOENT);
  EXPECT_FALSE(testing::fileExists(dir.file("none.dat")));
}

TEST_F(PosixFileSystemTest, PathWithANulByteNamesNoFile) {
  testing::writeFile(dir.file("A"), Bytes{1});
  std::string path = dir.file("A");
  // The length 2 keeps the NUL in the string. Read as a C string, this path would end after "A"
  // and name the file that was just written, so an open that passed it on unchecked would succeed.
  path += std::string("\0B", 2);
  for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWriteCreate}) {
    EXPECT_EQ(fs->open(path, mode), -EINVAL);
  }
  std::vector<std::string> names;
  EXPECT_EQ(fs->listDirectory(dir.path() + std::string("\0", 1), names), -EINVAL);
  EXPECT_FALSE(fs->isDirectory(dir.path() + std::string("\0", 1)));
  // The creating open was refused before it could reach A, whose single byte is still there.
  EXPECT_EQ(testing::readFile(dir.file("A")), Bytes{1});
}

TEST_F(PosixFileSystemTest, OnlyRegularFilesOpenAndAPipeNeverBlocks) {
  // A pipe and a directory stand under the names of data files, so that the open must judge what
  // it finds by its kind and not by its name.
  ASSERT_EQ(::mkfifo(dir.file("INDIV2.DAT").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("NAME2.DAT"));
  for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWriteCreate}) {
    EXPECT_EQ(fs->open(dir.file("INDIV2.DAT"), mode), -EACCES);  // returns at once: no writer
    EXPECT_EQ(fs->open(dir.file("NAME2.DAT"), mode), -EISDIR);
  }
  // Here a negative answer of whatever errno is enough, while the two modes above must give an
  // exact one.
  EXPECT_LT(fs->open(dir.file("INDIV2.DAT"), OpenMode::WriteOnlyCreate), 0);  // no reader
  EXPECT_LT(fs->open(dir.file("NAME2.DAT"), OpenMode::WriteOnlyCreate), 0);
  // Through the record layer both are access errors, which lead to the not-found screen.
  Files files(*fs);
  for (const char* name : {"INDIV2.DAT", "NAME2.DAT"}) {
    try {
      // The two kinds fail with different errnos below, EACCES and EISDIR, but must come out of
      // the record layer as the same error code.
      probeDataFile(files, dir.path() + "/", name, Step{1}, Step{2});
      ADD_FAILURE() << name << " opened";
    } catch (const RunError& e) {
      EXPECT_EQ(e.code, ErrorCode{75}) << name;
    }
  }
}

TEST_F(PosixFileSystemTest, WritingOpensCreateEmptyAndNeverTruncate) {
  for (OpenMode mode : {OpenMode::ReadWriteCreate, OpenMode::WriteOnlyCreate}) {
    // Each mode has a path of its own, so the first open in each round meets a free name and has
    // to create the file.
    const std::string path = dir.file(mode == OpenMode::ReadWriteCreate ? "rw.dat" : "wo.dat");
    int handle = fs->open(path, mode);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(fs->size(handle), 0);
    const std::uint8_t bytes[] = {1, 2, 3, 4};
    EXPECT_EQ(fs->writeAt(handle, bytes, 4, 0), 4);
    EXPECT_EQ(fs->close(handle), 0);

    // The second open finds four bytes already there. A size of 4 shows that it neither emptied
    // the file nor made a new one.
    handle = fs->open(path, mode);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(fs->size(handle), 4);
    EXPECT_EQ(fs->close(handle), 0);
    EXPECT_EQ(testing::readFile(path), (Bytes{1, 2, 3, 4}));
  }
}

// A creating open makes a file only where the name is free: a dangling symbolic link named like
// a data file is refused, never followed to create its target outside the directory.
TEST_F(PosixFileSystemTest, CreatingOpenNeverFollowsADanglingLink) {
  // The link's target lies in a second directory, so a file created through the link would turn up
  // outside the one under test.
  TempDir outside;
  const std::string target = outside.file("MARR2.DAT");
  std::filesystem::create_symlink(target, dir.file("MARR2.DAT"));
  for (OpenMode mode : {OpenMode::ReadWriteCreate, OpenMode::WriteOnlyCreate}) {
    // The name counts as taken although its target is missing: the link itself is the entry in the
    // way, hence EEXIST and not ENOENT.
    EXPECT_EQ(fs->open(dir.file("MARR2.DAT"), mode), -EEXIST) << testfs::openModeName(mode);
  }
  // A read-only open does follow the link, finds no target and reports that as a missing file.
  EXPECT_EQ(fs->open(dir.file("MARR2.DAT"), OpenMode::ReadOnly), -ENOENT);
  EXPECT_FALSE(testing::fileExists(target));

  // Through the record layer it is an access error (75), which leads to the not-found screen.
  Files files(*fs);
  // Three entry points of the record layer meet the same link. The first asks in lower case for a
  // name stored in upper case: it must still arrive at the link, since creating a separate
  // marr2.dat would raise nothing and fail the test.
  const std::function<void()> opens[] = {
      [&] { openDataFile(files, Slot::PassFile, dir.path() + "/", "marr2.dat", 28, Step{47}); },
      [&] {
        openExistingDataFile(files, Slot::NameFile, dir.path() + "/", "MARR2.DAT", 21, Step{20});
      },
      [&] { checkPassFile(files, dir.path() + "/", "MARR2.DAT", 28, Step{55}); },
  };
  for (const auto& open : opens) {
    try {
      open();
      ADD_FAILURE() << "the dangling link opened";
    } catch (const RunError& e) {
      EXPECT_EQ(e.code, ErrorCode::PathFileAccessError);
    }
  }
  EXPECT_FALSE(testing::fileExists(target));
  // An open that raised must leave its slot free, or the next use of the slot would find it
  // occupied.
  EXPECT_FALSE(isOpen(files, Slot::PassFile) || isOpen(files, Slot::NameFile));

  // Once the target is there, the link is a file like any other and opens.
  testing::writeFile(target, Bytes{1, 2});
  // The size of 2 is that of the target, which shows that the link was followed and no new file
  // was made.
  const int handle = fs->open(dir.file("MARR2.DAT"), OpenMode::ReadWriteCreate);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(fs->size(handle), 2);
  EXPECT_EQ(fs->close(handle), 0);
}

TEST_F(PosixFileSystemTest, PositionedCallsReadAndWriteAtTheirOffset) {
  testing::writeFile(dir.file("a.dat"), Bytes{10, 11, 12, 13, 14});
  const int handle = fs->open(dir.file("a.dat"), OpenMode::ReadWriteCreate);
  ASSERT_GE(handle, 0);
  std::uint8_t got[4] = {};
  // Four bytes are asked for at offset 3 of a five-byte file, so 5 - 3 = 2 arrive. A short count
  // is no error; it tells the caller where the file ends.
  EXPECT_EQ(fs->readAt(handle, got, 4, 3), 2);  // only what the file has
  EXPECT_EQ(got[0], 13);
  EXPECT_EQ(got[1], 14);
  EXPECT_EQ(fs->readAt(handle, got, 4, 5), 0);  // at the end
  const std::uint8_t put[] = {99};
  // The write replaces the 11 at offset 1 and leaves its neighbours alone, as the final comparison
  // of the whole file shows.
  EXPECT_EQ(fs->writeAt(handle, put, 1, 1), 1);
  EXPECT_EQ(fs->sync(handle), 0);
  EXPECT_EQ(fs->close(handle), 0);
  EXPECT_EQ(testing::readFile(dir.file("a.dat")), (Bytes{10, 99, 12, 13, 14}));
}

TEST_F(PosixFileSystemTest, ReadOnlyHandleRefusesWritesAndWriteOnlyRefusesReads) {
  testing::writeFile(dir.file("a.dat"), Bytes{1, 2});
  // The value 7 occurs nowhere in the file, so a write that slipped through the read-only handle
  // would show in the last check.
  std::uint8_t byte = 7;
  const int reader = fs->open(dir.file("a.dat"), OpenMode::ReadOnly);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(fs->writeAt(reader, &byte, 1, 0), -EBADF);
  EXPECT_EQ(fs->close(reader), 0);
  const int writer = fs->open(dir.file("a.dat"), OpenMode::WriteOnlyCreate);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(fs->readAt(writer, &byte, 1, 0), -EBADF);
  EXPECT_EQ(fs->close(writer), 0);
  EXPECT_EQ(testing::readFile(dir.file("a.dat")), (Bytes{1, 2}));
}

TEST_F(PosixFileSystemTest, DirectoriesAreListedAndRecognised) {
  testing::writeFile(dir.file("B.DAT"), Bytes{});
  testing::writeFile(dir.file("a.dat"), Bytes{});
  std::filesystem::create_directory(dir.file("sub"));
  // The entry put in beforehand must be gone afterwards: a listing replaces what the vector held
  // and does not append to it.
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(fs->listDirectory(dir.path() + "/", names), 0);
  // The host returns entries in no fixed order. Sorted by byte, "B.DAT" comes before "a.dat"
  // because capitals precede small letters; the entries "." and ".." must not be among them.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B.DAT", "a.dat", "sub"}));

  EXPECT_EQ(fs->listDirectory(dir.file("missing"), names), -ENOENT);
  EXPECT_TRUE(fs->isDirectory(dir.path()));
  // A trailing slash does not change the answer, so callers may pass a directory in either form.
  EXPECT_TRUE(fs->isDirectory(dir.file("sub") + "/"));
  EXPECT_FALSE(fs->isDirectory(dir.file("a.dat")));
  EXPECT_FALSE(fs->isDirectory(dir.file("missing")));
}

// The mode, owner and group read through a link and given to an open file; as root here, so
// that any owner can be given.
TEST_F(PosixFileSystemTest, AModeAndAnOwnerAreReadAndGiven) {
  testing::writeFile(dir.file("a.dat"), Bytes{1});
  // The owner is set before the mode because changing the owner of an executable file can clear
  // its set-user-id bit. In the other order the 04000 of 04750 could be lost before the test
  // begins.
  ASSERT_EQ(::chown(dir.file("a.dat").c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(dir.file("a.dat").c_str(), 04750), 0);
  std::filesystem::create_symlink(dir.file("a.dat"), dir.file("link"));
  FileMode mode;
  // The values must be those of the file behind the link. The link has a mode and an owner of its
  // own, which would not match.
  ASSERT_EQ(fs->modeOf(dir.file("link"), mode), 0);
  EXPECT_EQ(mode, (FileMode{04750, 1234, 5678}));
  FileMode missing;
  EXPECT_EQ(fs->modeOf(dir.file("none"), missing), -ENOENT);

  // The new file starts with the owner and permissions of the running process, so all three values
  // checked below must come from setMode.
  const int handle = fs->open(dir.file("b.dat"), OpenMode::CreateNew);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(fs->setMode(handle, mode), 0);
  EXPECT_EQ(fs->close(handle), 0);
  struct stat info {};
  ASSERT_EQ(::stat(dir.file("b.dat").c_str(), &info), 0);
  // The set-user-id bit survives: the owner was given first.
  EXPECT_EQ(info.st_mode & 07777, 04750U);
  EXPECT_EQ(info.st_uid, 1234U);
  EXPECT_EQ(info.st_gid, 5678U);
  // Without an owner and a group, only the permissions change.
  const int again = fs->open(dir.file("b.dat"), OpenMode::ReadOnly);
  // A handle opened for reading is enough here: changing the mode depends on who owns the file,
  // not on how it was opened.
  ASSERT_GE(again, 0);
  // An owner or group of -1 means leave it as it is, so the file goes from 04750 to 0600 and still
  // belongs to 1234.
  EXPECT_EQ(fs->setMode(again, FileMode{0600, -1, -1}), 0);
  EXPECT_EQ(fs->close(again), 0);
  ASSERT_EQ(::stat(dir.file("b.dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600U);
  EXPECT_EQ(info.st_uid, 1234U);
}

TEST_F(PosixFileSystemTest, ALinkLeadsToItsFileAndAnythingElseToItself) {
  TempDir elsewhere;
  testing::writeFile(elsewhere.file("real.dat"), Bytes{1});
  std::filesystem::create_symlink(elsewhere.file("real.dat"), dir.file("direct"));
  // The target is a bare name, which the host resolves against the directory that holds the link
  // and not against the working directory.
  std::filesystem::create_symlink("direct", dir.file("relative"));  // a link to a link
  std::filesystem::create_symlink(dir.file("nothing"), dir.file("dangling"));
  // These two links point at each other, so following them never reaches a file and the host gives
  // up with ELOOP.
  std::filesystem::create_symlink(dir.file("round2"), dir.file("round1"));
  std::filesystem::create_symlink(dir.file("round1"), dir.file("round2"));
  testing::writeFile(dir.file("plain"), Bytes{2});
  // The expected path is made canonical because the temporary directory may itself be reached
  // through a link. Paths that are not links are expected back exactly as given.
  const std::string real = std::filesystem::canonical(elsewhere.file("real.dat")).string();
  struct Case {
    std::string path;
    int result;
    std::string target;
  };
  // A path with nothing at it leads to itself with result 0, so it can still name a file to be
  // created. A link whose target is missing is an error instead. A path below a plain file is
  // neither and gives ENOTDIR.
  const Case cases[] = {
      {dir.file("direct"), 0, real},
      {dir.file("relative"), 0, real},
      {dir.file("plain"), 0, dir.file("plain")},
      {dir.file("missing"), 0, dir.file("missing")},
      {dir.file("dangling"), -ENOENT, ""},
      {dir.file("round1"), -ELOOP, ""},
      {dir.file("plain") + "/below", -ENOTDIR, ""},
  };
  for (const Case& c : cases) {
    // The preset value makes a success that forgets to fill in the target fail the comparison.
    // After an error the target is not looked at.
    std::string target = "unset";
    EXPECT_EQ(fs->linkTarget(c.path, target), c.result) << c.path;
    if (c.result == 0) {
      EXPECT_EQ(target, c.target) << c.path;
    }
  }
}

// ---- the failure paths, through a table of calls of the test's own ----------------------------

// Which call of the table a case fails.
enum class Call { Open, Close, Fstat, Stat, Fcntl, Pread, Pwrite, Ftruncate, Fsync, Flock,
                  Opendir, Readdir, Closedir, Mkdir, Rename, Remove, Lstat, Fchmod, Fchown,
                  Realpath, StartWriteback };

// The one failure a case plans: the nth use of the call fails with the errno. The table's
// functions are plain functions, so what they share with the test lives here.
struct Plan {
  Call call = Call::Open;
  // Uses are counted from 1, so 0 means that no call fails.
  int nth = 0;
  int error = 0;
  // Counts the uses of the planned call alone; other calls leave it unchanged.
  int uses = 0;
  std::set<int> openFds;        // descriptors opened through the table and not closed
  std::set<const DIR*> openDirs;
};
// Shared by the whole table, so each case must start from a fresh Plan, or counts and descriptors
// of the case before would carry over.
Plan plan;
// What the cases read and write, one byte at a time.
std::uint8_t scratchByte = 0;

// Counts a use of the planned call and tells whether it is the one to fail. With Fcntl planned and
// nth 2, the first fcntl makes uses 1 and goes to the host, the second makes it 2 and fails, and a
// third would go to the host again.
bool failsNow(Call call) {
  if (call != plan.call) return false;
  return ++plan.uses == plan.nth;
}

// Sets errno and returns the call's own failure value. The type is deduced for a number, but has
// to be named for a null pointer, as in failWith<DIR*>(nullptr), since nullptr alone would give
// std::nullptr_t.
template <typename Result>
Result failWith(Result result) {
  errno = plan.error;
  return result;
}

// Starts from the host's table and wraps its entries, so a call that is not due to fail does its
// real work. The wrappers capture nothing, which lets them serve as plain function pointers; each
// therefore asks hostCalls() again for the real call.
PosixCalls failingCalls() {
  PosixCalls calls = hostCalls();
  calls.open = [](const char* path, int flags, mode_t mode) {
    // The failure is decided before the host is asked, so a refused open has no effect on the
    // disk, neither a descriptor nor a new file.
    if (failsNow(Call::Open)) return failWith(-1);
    const int fd = hostCalls().open(path, flags, mode);
    if (fd >= 0) plan.openFds.insert(fd);
    return fd;
  };
  // A close that fails has released its descriptor all the same, as the host's does.
  calls.close = [](int fd) {
    // The descriptor is struck off and really closed before the failure is decided. A caller that
    // took the error as a reason to close again would be closing a number that may already belong
    // to another file.
    plan.openFds.erase(fd);
    const int closed = hostCalls().close(fd);
    return failsNow(Call::Close) ? failWith(-1) : closed;
  };
  calls.fstat = [](int fd, struct stat* info) {
    return failsNow(Call::Fstat) ? failWith(-1) : hostCalls().fstat(fd, info);
  };
  calls.stat = [](const char* path, struct stat* info) {
    return failsNow(Call::Stat) ? failWith(-1) : hostCalls().stat(path, info);
  };
  calls.fcntl = [](int fd, int command, int argument) {
    return failsNow(Call::Fcntl) ? failWith(-1) : hostCalls().fcntl(fd, command, argument);
  };
  calls.pread = [](int fd, void* data, std::size_t size, off_t offset) {
    return failsNow(Call::Pread) ? failWith(ssize_t{-1})
                                 : hostCalls().pread(fd, data, size, offset);
  };
  calls.pwrite = [](int fd, const void* data, std::size_t size, off_t offset) {
    return failsNow(Call::Pwrite) ? failWith(ssize_t{-1})
                                  : hostCalls().pwrite(fd, data, size, offset);
  };
  calls.ftruncate = [](int fd, off_t length) {
    return failsNow(Call::Ftruncate) ? failWith(-1) : hostCalls().ftruncate(fd, length);
  };
  calls.fsync = [](int fd) { return failsNow(Call::Fsync) ? failWith(-1) : hostCalls().fsync(fd); };
  calls.startWriteback = [](int fd, off_t offset, off_t length) {
    return failsNow(Call::StartWriteback) ? failWith(-1)
                                          : hostCalls().startWriteback(fd, offset, length);
  };
  calls.flock = [](int fd, int operation) {
    return failsNow(Call::Flock) ? failWith(-1) : hostCalls().flock(fd, operation);
  };
  calls.opendir = [](const char* path) {
    // A refused opendir has nothing to close, so it is not entered among the open listings.
    if (failsNow(Call::Opendir)) return failWith<DIR*>(nullptr);
    DIR* dir = hostCalls().opendir(path);
    if (dir != nullptr) plan.openDirs.insert(dir);
    return dir;
  };
  // A failing readdir ends the listing with errno set, as the host's does.
  calls.readdir = [](DIR* dir) {
    // Null also marks the ordinary end of a directory, so errno is all that tells the two apart.
    return failsNow(Call::Readdir) ? failWith<dirent*>(nullptr) : hostCalls().readdir(dir);
  };
  calls.closedir = [](DIR* dir) {
    // As with close, the listing is released even when the call is then reported as failed.
    plan.openDirs.erase(dir);
    const int closed = hostCalls().closedir(dir);
    return failsNow(Call::Closedir) ? failWith(-1) : closed;
  };
  calls.mkdir = [](const char* path, mode_t mode) {
    return failsNow(Call::Mkdir) ? failWith(-1) : hostCalls().mkdir(path, mode);
  };
  calls.rename = [](const char* from, const char* to) {
    return failsNow(Call::Rename) ? failWith(-1) : hostCalls().rename(from, to);
  };
  calls.remove = [](const char* path) {
    return failsNow(Call::Remove) ? failWith(-1) : hostCalls().remove(path);
  };
  calls.lstat = [](const char* path, struct stat* info) {
    return failsNow(Call::Lstat) ? failWith(-1) : hostCalls().lstat(path, info);
  };
  calls.fchmod = [](int fd, mode_t mode) {
    return failsNow(Call::Fchmod) ? failWith(-1) : hostCalls().fchmod(fd, mode);
  };
  calls.fchown = [](int fd, uid_t owner, gid_t group) {
    return failsNow(Call::Fchown) ? failWith(-1) : hostCalls().fchown(fd, owner, group);
  };
  calls.realpath = [](const char* path, char* resolved) {
    return failsNow(Call::Realpath) ? failWith<char*>(nullptr)
                                    : hostCalls().realpath(path, resolved);
  };
  return calls;
}

// A directory holding A.DAT, and the host's file system over the failing table.
struct Rig {
  // The eight different bytes let the end of each case show whether a failed call changed,
  // shortened or moved the file.
  Rig() { testing::writeFile(dir.file("A.DAT"), Bytes{1, 2, 3, 4, 5, 6, 7, 8}); }
  // Opens A.DAT for reading and writing before the planned failure can fire.
  int openA() {
    // Putting nth to 0 holds the failure back while the file is opened, for opening makes fstat
    // and fcntl calls of its own.
    const int planned = plan.nth;
    plan.nth = 0;
    const int handle = fs->open(dir.file("A.DAT"), OpenMode::ReadWriteCreate);
    plan.nth = planned;
    // The calls made by the open are forgotten. For a planned first Fstat the open has already
    // used one, and without this the fstat made for the size would count as the second and never
    // fail.
    plan.uses = 0;
    return handle;
  }

  TempDir dir;
  std::unique_ptr<FileSystem> fs = makePosixFileSystem(failingCalls());
};

struct FailureCase {
  const char* what;
  Call call;
  int nth;
  int error;
  // What the file system answers (a handle, a count, 0 or -errno; a question as a number).
  std::function<std::int64_t(Rig&)> run;
  // Negative for an errno, otherwise the plain answer, so that handles, counts, yes-or-no
  // questions and file kinds fit into one table.
  std::int64_t expected;
};

TEST(PosixFailurePaths, EachFailingCallIsAnsweredWithItsErrnoAndLeavesNothingOpen) {
  // Unlike Rig::openA, this open runs with the failure armed, for the cases in which opening
  // itself must fail.
  const auto openA = [](Rig& r) {
    return std::int64_t{r.fs->open(r.dir.file("A.DAT"), OpenMode::ReadWriteCreate)};
  };
  // Wraps a call on an open file: A.DAT is opened with the failure held back, the call runs with
  // it armed, and the handle is closed so that the check for open descriptors sees only what the
  // call itself left behind.
  const auto onHandle = [](std::function<std::int64_t(FileSystem&, int)> call) {
    return [call](Rig& r) {
      const int handle = r.openA();
      const std::int64_t result = call(*r.fs, handle);
      r.fs->close(handle);
      return result;
    };
  };
  // A mode given to the open file: the permissions, and an owner (-1: none).
  const auto giveMode = [](std::uint32_t permissions, std::int64_t owner) {
    return [permissions, owner](FileSystem& fs, int h) {
      return std::int64_t{fs.setMode(h, FileMode{permissions, owner, -1})};
    };
  };
  // A.DAT is no link, so this path ends at the lstat. The realpath case needs a real link, which
  // followLink makes.
  const auto followA = [](Rig& r) {
    std::string target;
    return std::int64_t{r.fs->linkTarget(r.dir.file("A.DAT"), target)};
  };
  const auto followLink = [](Rig& r) {
    std::filesystem::create_symlink(r.dir.file("A.DAT"), r.dir.file("L.DAT"));
    std::string target;
    return std::int64_t{r.fs->linkTarget(r.dir.file("L.DAT"), target)};
  };
  // In most rows the errno comes back negated. The exceptions are failures that carry an answer:
  // EINVAL from a directory's fsync counts as success, ENOENT from lstat means the path leads to
  // itself, and a failing stat turns into "no directory", Unknown or, for ENOENT, Missing.
  const FailureCase cases[] = {
      {"open refused", Call::Open, 1, EMFILE, openA, -EMFILE},
      {"fstat failing after the open", Call::Fstat, 1, EIO, openA, -EIO},
      {"fcntl F_GETFL failing after the open", Call::Fcntl, 1, EBADF, openA, -EBADF},
      {"fcntl F_SETFL failing after the open", Call::Fcntl, 2, EIO, openA, -EIO},
      {"creating open meeting a name taken meanwhile", Call::Open, 2, EEXIST,
       [](Rig& r) {
         // NEW.DAT does not exist, so the first open finds nothing and a second one has to create
         // it. Failing that second call with EEXIST plays a file that appeared between the two.
         return std::int64_t{r.fs->open(r.dir.file("NEW.DAT"), OpenMode::ReadWriteCreate)};
       },
       -EEXIST},
      {"pread failing", Call::Pread, 1, EIO,
       onHandle([](FileSystem& fs, int h) { return fs.readAt(h, &scratchByte, 1, 0); }), -EIO},
      {"pwrite failing", Call::Pwrite, 1, ENOSPC,
       onHandle([](FileSystem& fs, int h) { return fs.writeAt(h, &scratchByte, 1, 0); }), -ENOSPC},
      {"fstat failing for the size", Call::Fstat, 1, EIO,
       onHandle([](FileSystem& fs, int h) { return fs.size(h); }), -EIO},
      {"ftruncate failing", Call::Ftruncate, 1, EIO,
       onHandle([](FileSystem& fs, int h) { return std::int64_t{fs.truncate(h, 3)}; }), -EIO},
      {"fsync failing", Call::Fsync, 1, EIO,
       onHandle([](FileSystem& fs, int h) { return std::int64_t{fs.sync(h)}; }), -EIO},
      {"a flush begun without waiting, failing", Call::StartWriteback, 1, EIO,
       onHandle([](FileSystem& fs, int h) { return std::int64_t{fs.startFlush(h, 0, 1)}; }),
       -EIO},
      {"close failing", Call::Close, 1, EIO,
       [](Rig& r) { return std::int64_t{r.fs->close(r.openA())}; }, -EIO},
      {"opendir refused", Call::Opendir, 1, EACCES,
       [](Rig& r) {
         std::vector<std::string> names;
         return std::int64_t{r.fs->listDirectory(r.dir.path(), names)};
       },
       -EACCES},
      {"readdir failing in the middle", Call::Readdir, 2, EIO,
       [](Rig& r) {
         // The first entry is read and the second readdir fails. The call must report the error
         // rather than pass off a partial list as complete, and must still close the listing.
         std::vector<std::string> names;
         return std::int64_t{r.fs->listDirectory(r.dir.path(), names)};
       },
       -EIO},
      {"lock: open refused", Call::Open, 1, EACCES,
       [](Rig& r) { return std::int64_t{r.fs->lock(r.dir.file("A.DAT"))}; }, -EACCES},
      {"lock: fstat failing after the open", Call::Fstat, 1, EIO,
       [](Rig& r) { return std::int64_t{r.fs->lock(r.dir.file("A.DAT"))}; }, -EIO},
      {"lock: flock refused", Call::Flock, 1, EWOULDBLOCK,
       [](Rig& r) { return std::int64_t{r.fs->lock(r.dir.file("A.DAT"))}; },
       -EWOULDBLOCK},
      {"unlock: flock failing still closes", Call::Flock, 2, EIO,
       [](Rig& r) {
         // Taking the lock is the first use of flock and passes; giving it back is the second and
         // fails. The descriptor must be closed even so.
         const int lock = r.fs->lock(r.dir.file("A.DAT"));
         // If the lock was not taken, its own errno is returned, so that the mismatch shows the
         // real cause and unlock never gets a negative handle.
         return lock < 0 ? std::int64_t{lock} : std::int64_t{r.fs->unlock(lock)};
       },
       -EIO},
      {"unlock: close failing", Call::Close, 1, EIO,
       [](Rig& r) {
         // Taking a lock closes nothing when it succeeds, so the first close of this case is the
         // one made by unlock.
         const int lock = r.fs->lock(r.dir.file("A.DAT"));
         return lock < 0 ? std::int64_t{lock} : std::int64_t{r.fs->unlock(lock)};
       },
       -EIO},
      {"fsync of a directory that keeps no data of its own", Call::Fsync, 1, EINVAL,
       [](Rig& r) { return std::int64_t{r.fs->syncDirectory(r.dir.path())}; }, 0},
      {"fsync of a directory failing", Call::Fsync, 1, EIO,
       [](Rig& r) { return std::int64_t{r.fs->syncDirectory(r.dir.path())}; }, -EIO},
      {"directory open refused for its fsync", Call::Open, 1, EACCES,
       [](Rig& r) { return std::int64_t{r.fs->syncDirectory(r.dir.path())}; },
       -EACCES},
      {"directory close failing after its fsync", Call::Close, 1, EIO,
       [](Rig& r) { return std::int64_t{r.fs->syncDirectory(r.dir.path())}; }, -EIO},
      {"stat failing: no directory", Call::Stat, 1, EIO,
       [](Rig& r) { return std::int64_t{r.fs->isDirectory(r.dir.path())}; }, 0},
      {"stat failing: the kind is unknown", Call::Stat, 1, EIO,
       [](Rig& r) {
         return static_cast<std::int64_t>(r.fs->kindOf(r.dir.file("A.DAT")));
       },
       static_cast<std::int64_t>(FileKind::Unknown)},
      {"stat finding no entry: the path is missing", Call::Stat, 1, ENOENT,
       [](Rig& r) {
         // Only the errno differs from the case before: ENOENT proves that nothing is there, while
         // EIO leaves the question open.
         return static_cast<std::int64_t>(r.fs->kindOf(r.dir.file("A.DAT")));
       },
       static_cast<std::int64_t>(FileKind::Missing)},
      {"mkdir failing", Call::Mkdir, 1, EDQUOT,
       [](Rig& r) { return std::int64_t{r.fs->createDirectory(r.dir.file("D"))}; },
       -EDQUOT},
      {"rename failing", Call::Rename, 1, EXDEV,
       [](Rig& r) {
         return std::int64_t{r.fs->rename(r.dir.file("A.DAT"), r.dir.file("B.DAT"))};
       },
       -EXDEV},
      {"remove failing", Call::Remove, 1, EBUSY,
       [](Rig& r) { return std::int64_t{r.fs->remove(r.dir.file("A.DAT"))}; }, -EBUSY},
      {"stat failing for a mode", Call::Stat, 1, EACCES,
       [](Rig& r) {
         FileMode mode;
         return std::int64_t{r.fs->modeOf(r.dir.file("A.DAT"), mode)};
       },
       -EACCES},
      {"fstat failing before a mode is given", Call::Fstat, 1, EIO, onHandle(giveMode(0600, -1)),
       -EIO},
      {"fchmod refused", Call::Fchmod, 1, EROFS, onHandle(giveMode(0600, -1)), -EROFS},
      {"fchown refused", Call::Fchown, 1, EPERM, onHandle(giveMode(0600, 4321)), -EPERM},
      {"lstat failing for a link", Call::Lstat, 1, EIO, followA, -EIO},
      {"lstat finding nothing: the path leads to itself", Call::Lstat, 1, ENOENT, followA, 0},
      {"realpath failing for a link", Call::Realpath, 1, ENOMEM, followLink, -ENOMEM},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The plan is cleared before the Rig is built and filled in after it, so nothing done while
    // setting up can be counted or made to fail.
    plan = Plan{};
    Rig rig;
    plan.call = c.call;
    plan.nth = c.nth;
    plan.error = c.error;
    EXPECT_EQ(c.run(rig), c.expected);
    // The count must match exactly. Too low means the failure never fired; too high means the file
    // system went on using the call after it had failed, such as by trying it again.
    EXPECT_EQ(plan.uses, c.nth) << "the planned call was not reached";
    EXPECT_TRUE(plan.openFds.empty()) << "a descriptor was left open";
    EXPECT_TRUE(plan.openDirs.empty()) << "a directory listing was left open";
    // Disarms the plan, so that neither the check below nor the clearing up of the Rig can meet a
    // planned failure.
    plan.nth = 0;
    // A failed write, truncation, rename or removal must leave A.DAT under its name with all eight
    // bytes.
    EXPECT_EQ(testing::readFile(rig.dir.file("A.DAT")), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  }
}

}  // namespace
}  // namespace toposhift::pafdb
