// The Windows file system against a real disk: its open modes and sharing, positioned reads and
// writes, listing, UTF-8 paths, and every Windows error it meets mapped to the error number the
// user is shown. Run under wine here.

#include "pafdb/win32_file_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "text/cp437.h"
#include "flow/program_flow.h"
#include "pafdb/data_files.h"
#include "pafdb/database_lock.h"
#include "pafdb/run_error.h"
#include "support/paf_fixture.h"
#include "support/run_error_text.h"
#include "support/temp_dir.h"
#include "support/test_console.h"
#include "testfs/faulty_file_system.h"

namespace toposhift::pafdb {
namespace {

using testing::Bytes;
using testing::TempDir;

// The record layer's calls take the step they work for. These tests judge calls by the error
// number raised, so one step serves the opening, reading, writing and path calls. A second one
// serves the closes, because probeDataFile asks for both.
constexpr Step kStep = Step::OpenDatabase;
constexpr Step kCloseStep = Step::MenuClosePass;
// What codeOf gives for a call that raises nothing.
constexpr ErrorCode kNoError = ErrorCode{0};

// Widens char by char without decoding, so it is right for ASCII alone: the byte 0x81 would not
// become the letter it stands for in a code page. Tests that need an umlaut or a Greek letter
// therefore append a wide literal to wide(dir.path()).
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The error number the call raises, or kNoError when it raises none.
ErrorCode codeOf(const std::function<void()>& call) {
  // A RunError is the one exception turned into a value. Anything else leaves through here and
  // GoogleTest reports it as a failed test, so an unexpected exception cannot be mistaken for
  // kNoError.
  try {
    call();
  } catch (const RunError& error) {
    return error.code;
  }
  return kNoError;
}

// Another program's handle on a file, as the user's genealogy program would hold it.
struct OtherProgram {
  // OPEN_EXISTING keeps this handle from creating the file it is meant to contend for. A refused
  // open leaves INVALID_HANDLE_VALUE in handle, and the constructor does not complain. Tests must
  // check it themselves, and some of them expect the refusal. A share of 0 shuts out other
  // openings for reading, writing or deleting.
  OtherProgram(const std::string& path, DWORD access, DWORD share)
      : handle(::CreateFileW(wide(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  // The hold lasts as long as the object, so its scope decides how long the file counts as in use.
  // The check skips an open that was refused, which has nothing to close.
  ~OtherProgram() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  // A copy would close the same handle twice, and by the second close Windows may have given that
  // value to something else.
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  HANDLE handle;
};

// The order of the members matters. files is built over *fs, so fs must come before it, and
// destruction in reverse order takes away files, then fs, then dir.
class Win32FileSystemTest : public ::testing::Test {
 protected:
  // A test that stops at a failed ASSERT, or simply ends, may leave a slot open, so both are
  // closed here. The try stands inside the loop so that a failure on the first slot does not skip
  // the second. The error is swallowed because an exception leaving a destructor ends the process.
  ~Win32FileSystemTest() override {
    for (Slot slot : {Slot::PassFile, Slot::NameFile}) {
      try {
        closeDataFile(files, slot, kCloseStep);
      } catch (const RunError&) {
      }
    }
  }
  // The record layer is given directory and file name as two arguments, and the directory carries
  // its trailing separator.
  std::string dataPath() const { return dir.path() + "\\"; }
  // The default of 184 bytes makes two whole records of 92, enough for the tests that read or
  // write record 2.
  void writeIndiv(const Bytes& bytes = Bytes(184, 7)) {
    testing::writeFile(dir.file("INDIV2.DAT"), bytes);
  }

  TempDir dir;
  std::unique_ptr<FileSystem> fs = makeWin32FileSystem();
  Files files{*fs};
};

// ---- Windows errors, as the user sees them ----

struct WindowsErrorCase {
  const char* name;
  // The number Windows would leave in GetLastError. It goes through two mappings in the test,
  // first to an errno and then to the number shown, so a wrong result can come from either of
  // them.
  DWORD windowsError;
  ErrorCode atOpen;            // the number a read-only open shows
  ErrorCode atIo;              // the number a read, write or size shows
  // With false the test asks about gone/INDIV2.DAT, whose parent was not made. The same
  // ERROR_FILE_NOT_FOUND then has to show PathNotFound instead of FileNotFound. The default lets
  // the other rows leave the field out.
  bool directoryThere = true;  // whether the directory of the file opened exists
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const WindowsErrorCase& c, std::ostream* os) { *os << c.name; }

class WindowsErrorTest : public ::testing::TestWithParam<WindowsErrorCase> {};

TEST_P(WindowsErrorTest, ShowsTheErrorNumberOfItsKind) {
  const WindowsErrorCase& c = GetParam();
  TempDir dir;
  std::unique_ptr<FileSystem> fs = makeWin32FileSystem();
  const int err = errnoForWindowsError(c.windowsError);
  // No file is written for either path, since the error comes from the table and not from the
  // disk. What errorCodeForOpen can find out by looking is whether the parent directory exists.
  const std::string path = dir.file(c.directoryThere ? "INDIV2.DAT" : "gone/INDIV2.DAT");
  // The same errno may show different numbers for an open and for input or output. The error for
  // too many open files, for example, shows TooManyFiles at an open and DeviceIoError at a read.
  EXPECT_EQ(errorCodeForOpen(*fs, path, err, OpenMode::ReadOnly), c.atOpen);
  EXPECT_EQ(errorCodeForIo(err), c.atIo);
}

// A missing path is reported as missing, as POSIX does; the record layer tells a missing file
// (53) from a missing directory (76) by looking.
const WindowsErrorCase kWindowsErrors[] = {
    {"FileNotFound", ERROR_FILE_NOT_FOUND, ErrorCode::FileNotFound, ErrorCode::DeviceIoError},
    {"FileNotFoundNorItsDirectory", ERROR_FILE_NOT_FOUND, ErrorCode::PathNotFound,
     ErrorCode::DeviceIoError, false},
    {"PathNotFound", ERROR_PATH_NOT_FOUND, ErrorCode::PathNotFound, ErrorCode::DeviceIoError,
     false},
    {"NoSuchDrive", ERROR_INVALID_DRIVE, ErrorCode::PathNotFound, ErrorCode::DeviceIoError, false},
    {"NoSuchServer", ERROR_BAD_NETPATH, ErrorCode::PathNotFound, ErrorCode::DeviceIoError, false},
    {"NoSuchShare", ERROR_BAD_NET_NAME, ErrorCode::PathNotFound, ErrorCode::DeviceIoError, false},
    {"NotADirectory", ERROR_DIRECTORY, ErrorCode::PathNotFound, ErrorCode::DeviceIoError},
    {"LinkLoop", ERROR_CANT_RESOLVE_FILENAME, ErrorCode::PathNotFound, ErrorCode::DeviceIoError},
    {"AccessDenied", ERROR_ACCESS_DENIED, ErrorCode::PathFileAccessError,
     ErrorCode::PathFileAccessError},
    {"NetworkAccessDenied", ERROR_NETWORK_ACCESS_DENIED, ErrorCode::PathFileAccessError,
     ErrorCode::PathFileAccessError},
    {"DeletePending", ERROR_DELETE_PENDING, ErrorCode::PathFileAccessError,
     ErrorCode::PathFileAccessError},
    {"PrivilegeNotHeld", ERROR_PRIVILEGE_NOT_HELD, ErrorCode::PathFileAccessError,
     ErrorCode::PathFileAccessError},
    {"HandleWithoutTheAccess", ERROR_INVALID_HANDLE, ErrorCode::DeviceIoError,
     ErrorCode::PathFileAccessError},
    {"SharingViolation", ERROR_SHARING_VIOLATION, ErrorCode::PermissionDenied,
     ErrorCode::PermissionDenied},
    {"LockViolation", ERROR_LOCK_VIOLATION, ErrorCode::PermissionDenied,
     ErrorCode::PermissionDenied},
    {"WriteProtected", ERROR_WRITE_PROTECT, ErrorCode::PermissionDenied,
     ErrorCode::PermissionDenied},
    {"DiskFull", ERROR_DISK_FULL, ErrorCode::DiskFull, ErrorCode::DiskFull},
    {"HandleDiskFull", ERROR_HANDLE_DISK_FULL, ErrorCode::DiskFull, ErrorCode::DiskFull},
    {"QuotaExceeded", 1295 /* ERROR_DISK_QUOTA_EXCEEDED */, ErrorCode::DiskFull,
     ErrorCode::DiskFull},
    {"TooManyOpenFiles", ERROR_TOO_MANY_OPEN_FILES, ErrorCode::TooManyFiles,
     ErrorCode::DeviceIoError},
    {"InvalidName", ERROR_INVALID_NAME, ErrorCode::BadFileName, ErrorCode::DeviceIoError},
    {"BadPathName", ERROR_BAD_PATHNAME, ErrorCode::BadFileName, ErrorCode::DeviceIoError},
    {"NameTooLong", ERROR_FILENAME_EXCED_RANGE, ErrorCode::BadFileName, ErrorCode::DeviceIoError},
    {"NoUnicodeTranslation", ERROR_NO_UNICODE_TRANSLATION, ErrorCode::BadFileName,
     ErrorCode::DeviceIoError},
    {"NotReady", ERROR_NOT_READY, ErrorCode::DeviceIoError, ErrorCode::DeviceIoError},
    {"Crc", ERROR_CRC, ErrorCode::DeviceIoError, ErrorCode::DeviceIoError},
    {"SectorNotFound", ERROR_SECTOR_NOT_FOUND, ErrorCode::DeviceIoError, ErrorCode::DeviceIoError},
    {"ReadFault", ERROR_READ_FAULT, ErrorCode::DeviceIoError, ErrorCode::DeviceIoError},
    {"WriteFault", ERROR_WRITE_FAULT, ErrorCode::DeviceIoError, ErrorCode::DeviceIoError},
    {"NetworkNameDeleted", ERROR_NETNAME_DELETED, ErrorCode::DeviceIoError,
     ErrorCode::DeviceIoError},
    // Met by the copy calls: a name taken (a dangling link at a creating open: 75), a directory
    // that still holds files, another drive.
    {"FileExists", ERROR_FILE_EXISTS, ErrorCode::PathFileAccessError, ErrorCode::DeviceIoError},
    {"AlreadyExists", ERROR_ALREADY_EXISTS, ErrorCode::PathFileAccessError,
     ErrorCode::DeviceIoError},
    {"DirectoryNotEmpty", ERROR_DIR_NOT_EMPTY, ErrorCode::DeviceIoError, ErrorCode::DeviceIoError},
    {"NotSameDevice", ERROR_NOT_SAME_DEVICE, ErrorCode::DeviceIoError, ErrorCode::DeviceIoError},
    {"Unknown", 0xDEADu, ErrorCode::DeviceIoError, ErrorCode::DeviceIoError},
};
// The generator uses the row's name as the last part of the test name. GoogleTest accepts letters,
// digits and underscores there and needs the names to differ within the suite, which is why the
// rows are named in one word.
INSTANTIATE_TEST_SUITE_P(Errors, WindowsErrorTest, ::testing::ValuesIn(kWindowsErrors),
                         [](const auto& param) { return std::string(param.param.name); });

// The errno itself where a caller looks at it: the copy of a database tells a taken name, a
// missing one, a full directory and a lock held elsewhere apart.
TEST(WindowsErrnoTest, TheCopyCallsErrorsKeepTheirMeaning) {
  // The errno is coarser than the Windows error: two errors for a taken name become EEXIST, and
  // two for a missing one become ENOENT. A caller that needs to know whether the file or its
  // directory is missing has to look for itself.
  EXPECT_EQ(errnoForWindowsError(ERROR_FILE_EXISTS), EEXIST);
  EXPECT_EQ(errnoForWindowsError(ERROR_ALREADY_EXISTS), EEXIST);
  EXPECT_EQ(errnoForWindowsError(ERROR_FILE_NOT_FOUND), ENOENT);
  EXPECT_EQ(errnoForWindowsError(ERROR_PATH_NOT_FOUND), ENOENT);
  EXPECT_EQ(errnoForWindowsError(ERROR_DIR_NOT_EMPTY), ENOTEMPTY);
  EXPECT_EQ(errnoForWindowsError(ERROR_NOT_SAME_DEVICE), EXDEV);
  EXPECT_EQ(errnoForWindowsError(ERROR_DIRECTORY), ENOTDIR);
}

// ---- the same errors met on the disk ----

struct DiskCase {
  const char* name;
  // A function and not a ready path, because the temporary directory comes into being when the
  // test runs, long after the table was built. It prepares the disk and returns the directory with
  // its trailing separator; the test adds the file name.
  std::function<std::string(const TempDir&)> setUp;  // gives the data path to probe
  ErrorCode code;
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

class DiskErrorTest : public ::testing::TestWithParam<DiskCase> {};

// Here the errors come from Windows itself, so the whole way is tested: the real call, its last
// error, the errno and the number raised by the probe.
TEST_P(DiskErrorTest, TheProbeShowsIt) {
  TempDir dir;
  std::unique_ptr<FileSystem> fs = makeWin32FileSystem();
  Files files{*fs};
  // This must run before the probe, since it puts the directory into the state that the probe is
  // to meet.
  const std::string dataPath = GetParam().setUp(dir);
  EXPECT_EQ(codeOf([&] { probeDataFile(files, dataPath, "INDIV2.DAT", kStep, kCloseStep); }),
            GetParam().code);
}

const DiskCase kDiskCases[] = {
    {"NoDataFile", [](const TempDir& d) { return d.path() + "\\"; }, ErrorCode::FileNotFound},
    {"NoDirectory", [](const TempDir& d) { return d.path() + "\\gone\\"; },
     ErrorCode::PathNotFound},
    {"NoSuchDrive", [](const TempDir&) { return std::string("Q:\\PAF\\"); },
     ErrorCode::PathNotFound},
    {"ADirectoryWhereTheFileShouldBe",
     [](const TempDir& d) {
       ::CreateDirectoryW(wide(d.file("INDIV2.DAT")).c_str(), nullptr);
       return d.path() + "\\";
     },
     ErrorCode::PathFileAccessError},
    {"AFileWhereADirectoryShouldBe",
     [](const TempDir& d) {
       // The path goes on below an ordinary file as though it were a directory. INDIV2.DAT cannot
       // exist there, and the answer is PathNotFound, not FileNotFound.
       testing::writeFile(d.file("PAF"), Bytes(3, 1));
       return d.path() + "\\PAF\\";
     },
     ErrorCode::PathNotFound},
    {"AWildcardInTheName", [](const TempDir& d) { return d.path() + "\\P*F\\"; },
     ErrorCode::BadFileName},
    {"AControlByteInTheName", [](const TempDir& d) { return d.path() + "\\P\x01" "F\\"; },
     ErrorCode::BadFileName},
    {"HeldByAProgramThatSharesNothing",
     [](const TempDir& d) {
       testing::writeFile(d.file("INDIV2.DAT"), Bytes(92, 1));
       // Held for the length of the process: this case's directory goes with it.
       static OtherProgram* holder = nullptr;
       // The holder has to outlive this function, because the probe runs after it returns; a local
       // object would have closed its handle by then. Deleting the previous holder first lets the
       // case run again in one process, and on the first run the pointer is null, which delete
       // accepts.
       delete holder;
       holder = new OtherProgram(d.file("INDIV2.DAT"), GENERIC_READ, 0);
       return d.path() + "\\";
     },
     ErrorCode::PermissionDenied},
};
INSTANTIATE_TEST_SUITE_P(Disk, DiskErrorTest, ::testing::ValuesIn(kDiskCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Win32FileSystemTest, ADeviceIsRefusedLikeAccess) {
  // NUL is a device in every directory; it reads as empty and takes every write.
  EXPECT_EQ(codeOf([&] { probeDataFile(files, dataPath(), "NUL", kStep, kCloseStep); }),
            ErrorCode::PathFileAccessError);
  // The file system itself refuses the device, even in a creating mode. Were it opened, records
  // written to it would vanish while each write reported success.
  EXPECT_EQ(fs->open("NUL", OpenMode::ReadWriteCreate), -EACCES);
}

TEST_F(Win32FileSystemTest, ANulByteNeverReachesWindows) {
  // The explicit length keeps the NUL inside the string: ten characters of name, the NUL and an x
  // make 12. Windows takes paths that end at the first NUL, so an unchecked path would have opened
  // INDIV2.DAT, a file other than the one named.
  EXPECT_EQ(fs->open(dataPath() + std::string("INDIV2.DAT\0x", 12), OpenMode::ReadWriteCreate),
            -EINVAL);
  std::vector<std::string> names;
  // Cut at the NUL this would be the root of drive C, which exists and could be listed. The length
  // of 4 counts the drive letter, the colon, one backslash and the NUL.
  EXPECT_EQ(fs->listDirectory(std::string("C:\\\0", 4), names), -EINVAL);
  EXPECT_FALSE(fs->isDirectory(std::string("C:\\\0", 4)));
}

// ---- open modes and sharing ----

TEST_F(Win32FileSystemTest, AReadOnlyOpenNeverCreates) {
  EXPECT_EQ(fs->open(dir.file("INDIV2.DAT"), OpenMode::ReadOnly), -ENOENT);
  EXPECT_FALSE(testing::fileExists(dir.file("INDIV2.DAT")));
}

TEST_F(Win32FileSystemTest, TheRandomAccessOpenCreatesAMissingFileEmptyAndKeepsAnExistingOne) {
  // MARR2.DAT does not exist yet. The open must create it with no bytes, so that the count is 0
  // records and not an error.
  openDataFile(files, Slot::PassFile, dataPath(), "MARR2.DAT", 28, kStep);
  EXPECT_EQ(recordCount(files, Slot::PassFile, kStep), 0);
  closeDataFile(files, Slot::PassFile, kCloseStep);
  EXPECT_EQ(testing::readFile(dir.file("MARR2.DAT")), Bytes());

  const Bytes original = testing::randomBytes(184, 5);
  writeIndiv(original);
  // The lower-case name must lead to the existing INDIV2.DAT. Its 184 bytes make 184 / 92 = 2
  // records, and comparing the bytes after the close shows that opening for writing neither cut
  // nor changed the file.
  openDataFile(files, Slot::PassFile, dataPath(), "indiv2.dat", 92, kStep);
  EXPECT_EQ(files.passFile.access, Access::ReadWrite);
  EXPECT_EQ(recordCount(files, Slot::PassFile, kStep), 2);
  closeDataFile(files, Slot::PassFile, kCloseStep);
  EXPECT_EQ(testing::readFile(dir.file("INDIV2.DAT")), original);
}

TEST_F(Win32FileSystemTest, TheUsersProgramMayReadWhileAJobHoldsTheFileButNotWrite) {
  writeIndiv(testing::randomBytes(184, 9));
  openDataFile(files, Slot::PassFile, dataPath(), "INDIV2.DAT", 92, kStep);
  // writeRecord sends the slot's buffer, so the buffer is filled first. Records count from 1:
  // record 2 begins at byte (2 - 1) * 92 = 92, the offset from which the other program reads
  // below.
  files.passFile.buffer.assign(92, 0x5A);
  writeRecord(files, Slot::PassFile, 2, kStep);

  // The reader must share writing, because the job already holds the file with write access.
  // Windows refuses an open whose share mode does not allow the access that existing handles have.
  OtherProgram reader(dir.file("INDIV2.DAT"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(reader.handle, INVALID_HANDLE_VALUE) << ::GetLastError();
  std::vector<std::uint8_t> seen(92);
  DWORD got = 0;
  // On a handle opened without FILE_FLAG_OVERLAPPED this structure makes no asynchronous read; it
  // gives the offset at which ReadFile starts.
  OVERLAPPED at{};
  at.Offset = 92;
  ASSERT_NE(::ReadFile(reader.handle, seen.data(), 92, &got, &at), 0);
  EXPECT_EQ(seen, std::vector<std::uint8_t>(92, 0x5A));

  // This open shares everything the job needs and still fails, so the refusal comes from the job's
  // own share mode, which does not allow other programs to write.
  OtherProgram writer(dir.file("INDIV2.DAT"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_EQ(writer.handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

TEST_F(Win32FileSystemTest, AFileTheUsersProgramHoldsOpenForWritingCanStillBeRead) {
  writeIndiv();
  // The writer has write access but shares both ways. The probe can succeed if its own handle
  // shares writing as well; otherwise Windows would answer with a sharing violation.
  OtherProgram writer(dir.file("INDIV2.DAT"), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(writer.handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(codeOf([&] { probeDataFile(files, dataPath(), "INDIV2.DAT", kStep, kCloseStep); }),
            kNoError);
}

TEST_F(Win32FileSystemTest, AFileThatOnlyAllowsReadingIsHeldReadOnlyAndAWriteShows75) {
  writeIndiv();
  // Another program reads it and lets nobody write meanwhile.
  OtherProgram reader(dir.file("INDIV2.DAT"), GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(reader.handle, INVALID_HANDLE_VALUE);
  openDataFile(files, Slot::PassFile, dataPath(), "INDIV2.DAT", 92, kStep);
  EXPECT_EQ(files.passFile.access, Access::ReadOnly);
  // Reading still works after the fallback. The call stands outside codeOf, so a RunError here
  // would fail the test.
  readRecord(files, Slot::PassFile, 2, kStep);
  EXPECT_EQ(codeOf([&] { writeRecord(files, Slot::PassFile, 2, kStep); }),
            ErrorCode::PathFileAccessError);
}

TEST_F(Win32FileSystemTest, ASecondRunOnTheSameDatabaseCannotWriteWhileTheFirstHoldsIt) {
  writeIndiv(testing::randomBytes(184, 2));
  openDataFile(files, Slot::PassFile, dataPath(), "INDIV2.DAT", 92, kStep);
  ASSERT_EQ(files.passFile.access, Access::ReadWrite);
  // The second run needs a file system of its own. Within one file system a further open of a file
  // already held for writing succeeds, as TheProgramMayOpenAFileAgainThatItHoldsForWriting shows,
  // and the refusal would not be met.
  std::unique_ptr<FileSystem> secondHost = makeWin32FileSystem();
  Files second{*secondHost};
  openDataFile(second, Slot::PassFile, dataPath(), "INDIV2.DAT", 92, kStep);
  EXPECT_EQ(second.passFile.access, Access::ReadOnly);
  readRecord(second, Slot::PassFile, 2, kStep);
  EXPECT_EQ(codeOf([&] { writeRecord(second, Slot::PassFile, 2, kStep); }),
            ErrorCode::PathFileAccessError);
  // The fixture's destructor closes the slots of files alone, so this second set is closed by
  // hand.
  closeDataFile(second, Slot::PassFile, kCloseStep);
}

// ---- positioned reads and writes ----

TEST_F(Win32FileSystemTest, ReadsAtAnOffsetWhateverTheFilePosition) {
  const Bytes bytes = testing::randomBytes(300, 11);
  writeIndiv(bytes);
  const int h = fs->open(dir.file("INDIV2.DAT"), OpenMode::ReadWriteCreate);
  ASSERT_GE(h, 0);
  std::uint8_t piece[10] = {};
  // Out of order, so that a read that followed the file position would give the wrong bytes.
  for (std::int64_t offset : {200, 0, 290, 13, 13}) {
    // The last two offsets are both 13. A read that moved on from the position left by the one
    // before would give bytes 23 to 32 the second time.
    ASSERT_EQ(fs->readAt(h, piece, 10, offset), 10);
    EXPECT_EQ(Bytes(piece, piece + 10), Bytes(bytes.begin() + offset, bytes.begin() + offset + 10))
        << offset;
  }
  // The file has 300 bytes, so from 295 there are 5 left and the count says so. At 300 and beyond
  // the answer is 0; Windows reports a read there as an end-of-file error, which must not reach
  // the caller as a failure.
  EXPECT_EQ(fs->readAt(h, piece, 10, 295), 5);  // a short read up to the end
  EXPECT_EQ(fs->readAt(h, piece, 10, 300), 0);  // the end is no error
  EXPECT_EQ(fs->readAt(h, piece, 10, 1000), 0);
  // OVERLAPPED holds the offset as two unsigned halves, in which -1 would turn into a huge
  // position. It has to be refused before it gets that far.
  EXPECT_EQ(fs->readAt(h, piece, 10, -1), -EINVAL);
  EXPECT_EQ(fs->close(h), 0);
}

TEST_F(Win32FileSystemTest, WritesAtAnOffsetAndPastTheEnd) {
  writeIndiv(Bytes(10, 1));
  const int h = fs->open(dir.file("INDIV2.DAT"), OpenMode::ReadWriteCreate);
  ASSERT_GE(h, 0);
  const std::uint8_t two[2] = {0xAB, 0xCD};
  EXPECT_EQ(fs->writeAt(h, two, 2, 4), 2);
  // The file is 10 bytes long, so bytes 10 to 19 become the gap and the two new bytes land at 20
  // and 21, which gives the size of 22 checked next.
  EXPECT_EQ(fs->writeAt(h, two, 2, 20), 2);  // beyond the end: the gap reads as zeros
  EXPECT_EQ(fs->size(h), 22);
  EXPECT_EQ(fs->sync(h), 0);
  // A refused write must leave the file alone. The comparison of the whole file below would show a
  // change of length or content.
  EXPECT_EQ(fs->writeAt(h, two, 2, -4), -EINVAL);
  EXPECT_EQ(fs->close(h), 0);
  // What should be on the disk: ten ones with bytes 4 and 5 overwritten, ten zeros for the gap,
  // then the pair again at 20 and 21.
  Bytes expected(22, 0);
  std::fill(expected.begin(), expected.begin() + 10, std::uint8_t{1});
  expected[4] = 0xAB;
  expected[5] = 0xCD;
  expected[20] = 0xAB;
  expected[21] = 0xCD;
  EXPECT_EQ(testing::readFile(dir.file("INDIV2.DAT")), expected);
}

// A truncate cuts the file back, or grows it with zeros, whatever the file position, and is
// refused on a handle that may not write.
TEST_F(Win32FileSystemTest, ATruncateSetsTheLengthOnAWritingHandleOnly) {
  writeIndiv(Bytes{1, 2, 3, 4, 5, 6});
  const int h = fs->open(dir.file("INDIV2.DAT"), OpenMode::ReadWriteCreate);
  ASSERT_GE(h, 0);
  std::uint8_t piece[2] = {};
  ASSERT_EQ(fs->readAt(h, piece, 2, 4), 2);  // the file position now lies past the new end
  // Bytes 4, 5 and 6 are cut off here and the growth to 5 must bring zeros in their place. The
  // final 1, 2, 3, 0, 0 shows that the old 4 and 5 do not come back.
  EXPECT_EQ(fs->truncate(h, 3), 0);
  EXPECT_EQ(fs->size(h), 3);
  EXPECT_EQ(fs->truncate(h, 5), 0);
  EXPECT_EQ(fs->truncate(h, -1), -EINVAL);
  EXPECT_EQ(fs->close(h), 0);
  EXPECT_EQ(testing::readFile(dir.file("INDIV2.DAT")), (Bytes{1, 2, 3, 0, 0}));
  const int reader = fs->open(dir.file("INDIV2.DAT"), OpenMode::ReadOnly);
  ASSERT_GE(reader, 0);
  // A handle that is open but may not write gives -EINVAL, as ftruncate does on POSIX, while the
  // same number after its close gives -EBADF. The last check shows that neither call touched the 5
  // bytes.
  EXPECT_EQ(fs->truncate(reader, 1), -EINVAL);
  EXPECT_EQ(fs->close(reader), 0);
  EXPECT_EQ(fs->truncate(reader, 1), -EBADF);
  EXPECT_EQ(testing::readFile(dir.file("INDIV2.DAT")).size(), 5U);
}

TEST_F(Win32FileSystemTest, AHandleWithoutTheAccessOrOneClosedIsRefused) {
  writeIndiv();
  const int h = fs->open(dir.file("INDIV2.DAT"), OpenMode::ReadOnly);
  ASSERT_GE(h, 0);
  const std::uint8_t one[1] = {9};
  // writeAt returns a count or a negative errno in 64 bits. The sign is turned round before the
  // mapping, which takes the positive errno as an int.
  EXPECT_EQ(errorCodeForIo(static_cast<int>(-fs->writeAt(h, one, 1, 0))),
            ErrorCode::PathFileAccessError);
  EXPECT_EQ(fs->close(h), 0);
  // The second close finds no such handle because nothing was opened in between; a new open could
  // have taken the number over.
  EXPECT_EQ(fs->close(h), -EBADF);
  EXPECT_EQ(fs->size(h), -EBADF);
  // The handle is judged before the other arguments: a null buffer and a length of 0 do not turn
  // this into a successful empty read.
  EXPECT_EQ(fs->readAt(-1, nullptr, 0, 0), -EBADF);
  EXPECT_EQ(fs->sync(12345), -EBADF);
}

TEST_F(Win32FileSystemTest, HandleNumbersAreReusedAfterAClose) {
  writeIndiv();
  const int first = fs->open(dir.file("INDIV2.DAT"), OpenMode::ReadOnly);
  const int second = fs->open(dir.file("INDIV2.DAT"), OpenMode::ReadOnly);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(fs->close(first), 0);
  // The lowest number freed is handed out again while second stays open. A number kept after its
  // close may therefore come to mean another file, so callers must forget it when they close.
  EXPECT_EQ(fs->open(dir.file("INDIV2.DAT"), OpenMode::ReadOnly), first);
}

// ---- paths and listings ----

// The seam's paths are UTF-8 on Windows too; the flow makes them so from the typed CP437.
TEST(Win32PathTest, Utf8BecomesUtf16AndComesBack) {
  // Runs through the code page from the space to 0xFF. Each glyph must fit one UTF-16 unit and
  // come back as the same UTF-8 bytes, so that a typed name survives the way to Windows and back.
  for (int b = 0x20; b < 0x100; ++b) {
    std::string utf8;
    text::appendUtf8(utf8, text::cp437Glyph(static_cast<std::uint8_t>(b)));
    const std::optional<std::wstring> path = windowsPath(utf8);
    ASSERT_TRUE(path.has_value()) << b;
    ASSERT_EQ(path->size(), 1u) << b;
    // The slash is the one byte here that does not come back as it went, because windowsPath turns
    // it into a backslash. It is checked by itself and leaves the loop before the round trip.
    if (b == '/') {
      EXPECT_EQ(*path, L"\\");
      continue;
    }
    EXPECT_EQ(static_cast<char32_t>((*path)[0]), text::cp437Glyph(static_cast<std::uint8_t>(b)));
    EXPECT_EQ(utf8Name(*path), utf8) << b;
  }
  EXPECT_EQ(windowsPath("D:/Familie\\M\xC3\xBCller"), L"D:\\Familie\\M\u00FCller");
  EXPECT_EQ(windowsPath("\\\\server/share\\paf"), L"\\\\server\\share\\paf");
  EXPECT_EQ(windowsPath("\x01\x1F"), L"\x01\x1F");  // refused by Windows as a name
  // An empty path stays empty and is no error; isDirectory and kindOf take it to mean the current
  // directory.
  EXPECT_EQ(windowsPath(""), L"");
  // Beyond the first plane: two UTF-16 units, and back.
  EXPECT_EQ(windowsPath("\xF0\x9F\x98\x80"), L"\xD83D\xDE00");
  EXPECT_EQ(utf8Name(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8Name(L"\u03BB.DAT"), "\xCE\xBB.DAT");
  // Bytes that are no UTF-8 (the CP437 byte itself, a cut or overlong form) name no file.
  for (const char* bytes : {"M\x81ller", "\xC3", "\xC0\xAF", "\xED\xA0\x80"}) {
    // The decoding has to be strict. The samples are a lone continuation byte, a sequence cut
    // after its first byte, an overlong slash and an encoded half of a surrogate pair. Decoded
    // loosely, the overlong form would turn into a separator that nobody typed.
    EXPECT_EQ(windowsPath(bytes), std::nullopt) << bytes;
  }
  EXPECT_EQ(utf8Name(L"a\xD83D"), std::nullopt);  // half a pair
  // The literal is written in two pieces because b is a hexadecimal digit: in one piece the
  // compiler would read it as part of the escape.
  EXPECT_EQ(utf8Name(L"\xDE00" L"b"), std::nullopt);
}

TEST_F(Win32FileSystemTest, ADirectoryTypedWithAnUmlautOpens) {
  // D:\Familie\Müller as typed: the umlaut is byte 0x81 of the code page, UTF-8 at the seam.
  ASSERT_NE(::CreateDirectoryW((wide(dir.path()) + L"\\M\u00FCller").c_str(), nullptr), 0);
  const Bytes bytes = testing::randomBytes(92 * 3, 4);
  {
    // The file is made through Windows directly, with its name in UTF-16, so the test does not
    // lean on the conversion it checks.
    HANDLE h = ::CreateFileW((wide(dir.path()) + L"\\M\u00FCller\\INDIV2.DAT").c_str(),
                             GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    ::CloseHandle(h);
  }
  const std::string typed = dir.path() + "\\M\x81ller\\";
  // hostDataPath turns the typed code page byte 0x81 into the UTF-8 pair C3 BC. From here on the
  // record layer and the file system see UTF-8.
  const std::string host = hostDataPath(typed, kStep);
  EXPECT_EQ(host, dir.path() + "\\M\xC3\xBCller\\");
  EXPECT_EQ(codeOf([&] { probeDataFile(files, host, "INDIV2.DAT", kStep, kCloseStep); }),
            kNoError);
  openDataFile(files, Slot::PassFile, host, "indiv2.dat", 92, kStep);
  // The 276 bytes are 3 records of 92. The third one covers bytes 184 to 275, which the buffer is
  // compared with after the read.
  EXPECT_EQ(recordCount(files, Slot::PassFile, kStep), 3);
  readRecord(files, Slot::PassFile, 3, kStep);
  EXPECT_EQ(files.passFile.buffer, Bytes(bytes.begin() + 184, bytes.end()));
  EXPECT_TRUE(fs->isDirectory(host));
  EXPECT_TRUE(fs->isDirectory(dir.path() + "/M\xC3\xBCller"));
  // The umlaut must not be folded into a plain u: a directory by that other name was not made and
  // must not be found.
  EXPECT_FALSE(fs->isDirectory(dir.path() + "\\Muller\\"));
  // The typed bytes themselves are no UTF-8: a bad file name, never another directory.
  EXPECT_FALSE(fs->isDirectory(typed));
  // Bytes that are no UTF-8 give -EILSEQ, unlike the -EINVAL for a NUL byte. The probe below shows
  // the user a bad file name for them.
  EXPECT_EQ(fs->open(typed + "INDIV2.DAT", OpenMode::ReadOnly), -EILSEQ);
  EXPECT_EQ(codeOf([&] { probeDataFile(files, typed, "INDIV2.DAT", kStep, kCloseStep); }),
            ErrorCode::BadFileName);
}

TEST_F(Win32FileSystemTest, AListingGivesTheNamesInUtf8) {
  // One name has an umlaut, which CP437 also has, and one a Greek letter that it lacks. The
  // listing must give both unharmed, so it cannot go through the code page.
  for (const std::wstring& name : {std::wstring(L"INDIV2.DAT"), std::wstring(L"Z\u00FCrich.DAT"),
                                   std::wstring(L"\u03BB.DAT"), std::wstring(L"name2.dat")}) {
    HANDLE h = ::CreateFileW((wide(dir.path()) + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ::CloseHandle(h);
  }
  ::CreateDirectoryW((wide(dir.path()) + L"\\sub").c_str(), nullptr);
  std::vector<std::string> names;
  ASSERT_EQ(fs->listDirectory(dir.path(), names), 0);
  // The order of a listing is not part of the promise, so the names are sorted before the
  // comparison. std::string compares its bytes as unsigned values, which puts the name beginning
  // with 0xCE last, after sub. The entries for the directory itself and its parent must not
  // appear.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"INDIV2.DAT", "Z\xC3\xBCrich.DAT", "name2.dat", "sub",
                                             "\xCE\xBB.DAT"}));
  // With a separator at the end, of either kind, the same.
  std::vector<std::string> again;
  ASSERT_EQ(fs->listDirectory(dir.path() + "/", again), 0);
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, names);
  // The record layer finds the lower-case spelling, its separators all slashes.
  std::string expected = dir.path() + "/name2.dat";
  // dir.path() may hold backslashes, while hostPath gives slashes throughout, so the expected path
  // is brought to the same form first.
  std::replace(expected.begin(), expected.end(), '\\', '/');
  EXPECT_EQ(hostPath(*fs, dataPath(), "NAME2.DAT"), expected);
  EXPECT_EQ(fs->listDirectory(dir.path() + "\\\xFF", names), -EILSEQ);
}

TEST_F(Win32FileSystemTest, ListingAMissingDirectoryIsAMissingPath) {
  // The vector starts with an entry so that the clearing can be seen: a failed listing must leave
  // it empty, not holding names from an earlier call.
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(fs->listDirectory(dir.path() + "\\gone\\", names), -ENOENT);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(fs->isDirectory(dir.path() + "\\gone"));
  EXPECT_TRUE(fs->isDirectory(dir.path()));
  EXPECT_TRUE(fs->isDirectory(""));  // the current directory
}

// ---- the database's lock ----

// Another run of the program holds a Win32 file system of its own; a lock of this test's one is
// what the other run's would meet.
class Win32LockTest : public Win32FileSystemTest {
 protected:
  // The base class is ready before this body runs, so dir exists and writeIndiv can be called. The
  // file has 276 bytes, three records, which the offsets in the tests below count on.
  Win32LockTest() { writeIndiv(testing::randomBytes(92 * 3, 8)); }
  std::string path = dir.file("INDIV2.DAT");
  std::unique_ptr<FileSystem> otherRun = makeWin32FileSystem();
};

TEST_F(Win32LockTest, ALockRefusesEveryOtherHandleUntilReleased) {
  const int held = fs->lock(path);
  ASSERT_GE(held, 0);
  EXPECT_EQ(otherRun->lock(path), -EWOULDBLOCK);
  EXPECT_EQ(fs->lock(path), -EWOULDBLOCK);  // another lock handle of the same file system too
  EXPECT_EQ(fs->unlock(held), 0);
  const int taken = otherRun->lock(path);
  EXPECT_GE(taken, 0);
  // The refusal works in the other direction too: now that the other run holds the lock, the first
  // file system is turned away.
  EXPECT_EQ(fs->lock(path), -EWOULDBLOCK);
  EXPECT_EQ(otherRun->unlock(taken), 0);
  // Lock handles are numbered by each file system for itself. The lock that fs had was released
  // above, so it holds nothing under this number, whatever its value.
  EXPECT_EQ(fs->unlock(taken), -EBADF) << "a lock handle of another file system";
}

TEST_F(Win32LockTest, TheLockHindersNoReadOrWriteAndSurvivesTheDataHandlesClosing) {
  const int held = fs->lock(path);
  ASSERT_GE(held, 0);
  // The passes close and reopen the data file while the lock is held; the user's program reads.
  for (int round = 0; round < 2; ++round) {
    const int handle = fs->open(path, OpenMode::ReadWriteCreate);
    ASSERT_GE(handle, 0);
    const std::uint8_t byte = static_cast<std::uint8_t>(0x10 + round);
    // Windows enforces byte-range locks: a write through another handle into a locked range fails
    // with a lock violation. Writing the last byte and the one after it shows that the lock covers
    // neither the data nor the place where the file grows.
    EXPECT_EQ(fs->writeAt(handle, &byte, 1, 92 * 3 - 1), 1);  // the last byte of the file
    EXPECT_EQ(fs->writeAt(handle, &byte, 1, 92 * 3), 1);      // and one past it
    std::uint8_t back = 0;
    EXPECT_EQ(fs->readAt(handle, &back, 1, 92 * 3 - 1), 1);
    EXPECT_EQ(back, byte);
    EXPECT_EQ(fs->close(handle), 0);
    OtherProgram reader(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(reader.handle, INVALID_HANDLE_VALUE);
    // The file has grown from 276 to 277 bytes in the first round, and the buffer asks for all of
    // them. Reading the full count shows that the lock does not stop another program either.
    std::vector<std::uint8_t> all(92 * 3 + 1);
    DWORD got = 0;
    EXPECT_NE(::ReadFile(reader.handle, all.data(), static_cast<DWORD>(all.size()), &got, nullptr),
              0);
    EXPECT_EQ(got, all.size());
    EXPECT_EQ(otherRun->lock(path), -EWOULDBLOCK) << "still held after the data handle closed";
  }
  EXPECT_EQ(fs->unlock(held), 0);
}

TEST_F(Win32LockTest, OnlyAnExistingFileOnADiskIsLockedAndNothingIsCreated) {
  EXPECT_EQ(fs->lock(dir.file("MISSING.DAT")), -ENOENT);
  EXPECT_FALSE(testing::fileExists(dir.file("MISSING.DAT")));
  EXPECT_EQ(fs->lock(dir.path()), -EISDIR);
  // The path goes on below a regular file, and the answer here is a missing path.
  EXPECT_EQ(fs->lock(path + "/x"), -ENOENT);
  EXPECT_EQ(fs->lock("NUL"), -EACCES);
  // The length of 11 keeps the NUL behind the ten characters of the name. Even at the very end it
  // is refused and not quietly dropped.
  EXPECT_EQ(fs->lock(std::string("INDIV2.DAT\0", 11)), -EINVAL);
  EXPECT_EQ(fs->lock(dir.file("M\x81ller.DAT")), -EILSEQ);
  EXPECT_EQ(fs->unlock(-1), -EBADF);
}

TEST_F(Win32LockTest, TheCompanionsDirectoryLockIsInUseWhileARunHoldsIt) {
  DatabaseLock run;
  // takeDatabaseLock reports a refusal by raising a RunError, while lockDatabaseDirectory returns
  // a status. Standing outside codeOf, this call has to succeed for the test to go on.
  takeDatabaseLock(*otherRun, run, path, kStep);
  DatabaseLock lock;
  EXPECT_EQ(lockDatabaseDirectory(*fs, dir.path(), lock).status, DirectoryLockStatus::InUse);
  // A refused attempt leaves the DatabaseLock unheld, so the same object serves for the second
  // attempt below.
  EXPECT_FALSE(isHeld(lock));
  releaseDatabaseLock(*otherRun, run);
  // This time the directory is given with a trailing separator, and the data file must be found
  // all the same.
  const DirectoryLockResult result = lockDatabaseDirectory(*fs, dir.path() + "\\", lock);
  EXPECT_EQ(result.status, DirectoryLockStatus::Held);
  // The roles are now reversed: the companion holds the lock, and a run of the program gets
  // PermissionDenied, the 70 that the next test sees on the screen.
  EXPECT_EQ(codeOf([&] { takeDatabaseLock(*otherRun, run, path, kStep); }),
            ErrorCode::PermissionDenied);
  releaseDatabaseLock(*fs, lock);
}

// Two runs of the program on one database, each with its own Win32 file system: the second
// stops with 70 at the opening of the database and writes nothing; once the first has ended,
// the second reaches the menu.
TEST_F(Win32LockTest, ASecondRunStopsWith70AtTheOpeningOfTheDatabase) {
  // Replaces the fixture's random bytes with a database that the program can open, and keeps the
  // individuals' bytes for the comparison at the end.
  const Bytes indiv = testing::dataFile(92, 3, 41);
  testing::writeDatabase(dir, indiv, testing::dataFile(28, 2, 42),
                         testing::nameFile({"Clark", "Utah"}));
  const std::string typed = dir.path() + "\\";
  testing::TestConsole first;
  first.keys.type("k");
  first.keys.line(typed);
  // The callback runs while the first program stands at its menu, as the check of row 2 confirms.
  // The whole second run thus happens inside the first, with the database still locked, and no
  // threads are needed.
  first.keys.at([&] {
    ASSERT_EQ(first.row(2), testing::fullRow("            Would you like to:  ")) << first.rows();
    testing::TestConsole second;
    second.keys.type("k");
    second.keys.line(typed);
    // The stop is shown on the screen and not through the status, which is 0 here as well. The
    // rows are therefore what proves that the second run was refused.
    EXPECT_EQ(flow::runProgram(second.con, *otherRun).status, 0);
    EXPECT_EQ(second.row(5), testing::fullRow("UNKNOWN INTERNAL ERROR--Program Terminated"))
        << second.rows();
    EXPECT_EQ(second.row(6), testing::fullRow(" 70  16 "));
    // No typed key is left over, so the second run did take the path before it stopped.
    EXPECT_EQ(second.keys.pending(), 0U);
  });
  // The key that leaves the menu is queued behind the callback, so the first run ends after the
  // second has come and gone.
  first.keys.type("3");
  EXPECT_EQ(flow::runProgram(first.con, *fs).status, 0);
  EXPECT_EQ(first.keys.pending(), 0U);
  EXPECT_EQ(testing::readFile(dir.file("INDIV2.DAT")), indiv);

  testing::TestConsole again;
  again.keys.type("k");
  again.keys.line(typed);
  again.keys.at([&] {
    EXPECT_EQ(again.row(2), testing::fullRow("            Would you like to:  ")) << again.rows();
  });
  again.keys.type("3");
  // Runs on the file system that was refused before. Reaching the menu shows that the end of the
  // first run released its lock.
  EXPECT_EQ(flow::runProgram(again.con, *otherRun).status, 0);
  EXPECT_EQ(again.keys.pending(), 0U);
}

// ---- the calls a copy of a database needs ----

// A small tree on the disk, as "path=bytes" for a file and "path/" for a directory.
struct CopyTree {
  // The directories are made first, since the files go into them. full holds a file so that its
  // removal must fail, and empty is there for the calls that need a directory without entries.
  CopyTree() {
    for (const char* d : {"db", "full", "empty"}) {
      ::CreateDirectoryW(wide(dir.file(d)).c_str(), nullptr);
    }
    testing::writeFile(dir.file("db/INDIV2.DAT"), Bytes{1, 2, 3});
    testing::writeFile(dir.file("db/NAME2.DAT"), Bytes{4});
    testing::writeFile(dir.file("full/x"), Bytes{5});
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    const std::filesystem::path top = testing::libraryPath(dir.path());
    for (const auto& item : std::filesystem::recursive_directory_iterator(top)) {
      // The generic form uses slashes on Windows too, so the entries match the spelling in the
      // tables. The UTF-8 characters are copied byte by byte into a plain string.
      const std::u8string relative = item.path().lexically_relative(top).generic_u8string();
      const std::string name(relative.begin(), relative.end());
      if (item.is_directory()) {
        out.push_back(name + "/");
        continue;
      }
      std::string text;
      // Contents are written as decimal bytes, each followed by a dot: {1, 2, 3} becomes 1.2.3.
      // and an empty file leaves nothing after the equals sign.
      for (std::uint8_t b : testing::readFile(testing::utf8Name(item.path()))) {
        text += std::to_string(b) + ".";
      }
      out.push_back(name + "=" + text);
    }
    // The iterator promises no order, so both this list and the one from treeAfter are sorted
    // before they meet.
    std::sort(out.begin(), out.end());
    return out;
  }
  TempDir dir;
  std::unique_ptr<FileSystem> fs = makeWin32FileSystem();
};

// Must match what the constructor of CopyTree writes; a change to one needs the same change in the
// other. The order here does not matter, because treeAfter sorts.
const std::vector<std::string> kTreeBefore = {"db/",      "db/INDIV2.DAT=1.2.3.", "db/NAME2.DAT=4.",
                                              "empty/",   "full/",                "full/x=5."};

// The tree before, with entries taken out ("-path") and put in or changed ("path=..", "path/").
std::vector<std::string> treeAfter(const std::vector<std::string>& edits) {
  std::vector<std::string> tree = kTreeBefore;
  for (const std::string& edit : edits) {
    const bool removal = edit[0] == '-';
    const std::string entry = removal ? edit.substr(1) : edit;
    // The key is the part before the equals sign, or the whole entry for a directory, where find
    // gives npos. For db/INDIV2.DAT=4. the key is db/INDIV2.DAT: the old entry with 1.2.3. is
    // dropped and the new one added, so one edit serves for a change as well as an addition.
    const std::string key = entry.substr(0, entry.find('='));
    tree.erase(std::remove_if(tree.begin(), tree.end(),
                              [&](const std::string& e) {
                                // The comparison is with the whole key, so removing a directory
                                // does not take out the entries below it; a case that needed that
                                // would have to name them.
                                return e.substr(0, e.find('=')) == key;
                              }),
               tree.end());
    if (!removal) tree.push_back(entry);
  }
  std::sort(tree.begin(), tree.end());
  return tree;
}

struct CopyCallCase {
  std::string label;
  std::function<int(FileSystem& fs, const TempDir& dir)> call;
  int result;
  // Left empty for the calls that fail, which makes the test check that a refused call has changed
  // nothing.
  std::vector<std::string> edits;  // what the call changed in the tree
};

void PrintTo(const CopyCallCase& c, std::ostream* os) { *os << c.label; }

class Win32CopyCalls : public ::testing::TestWithParam<CopyCallCase> {};

TEST_P(Win32CopyCalls, AnswerAndChangeTheTreeAsTheSeamSays) {
  const CopyCallCase& c = GetParam();
  // Each case gets a tree of its own, so no case sees what another has done.
  CopyTree tree;
  EXPECT_EQ(c.call(*tree.fs, tree.dir), c.result);
  EXPECT_EQ(tree.entries(), treeAfter(c.edits));
}

// Folds an open and its close into one answer: the open's negative errno, or else the result of
// the close. A success then reads as 0, and the table need not know the handle number.
int closed(FileSystem& fs, int handle) { return handle < 0 ? handle : fs.close(handle); }

// A handle of another program's on a file while the call runs, sharing what `share` says.
int whileHeld(const TempDir& dir, const char* file, DWORD share, const std::function<int()>& call) {
  OtherProgram holder(dir.file(file), GENERIC_READ, share);
  // A value that no row expects, so a holder that could not be opened fails the case instead of
  // passing for the refusal under test.
  if (holder.handle == INVALID_HANDLE_VALUE) return -9999;
  // The result is worked out before holder is destroyed, so the other handle stays open for the
  // whole of the call.
  return call();
}

const CopyCallCase kCopyCalls[] = {
    {"NewFile", [](FileSystem& fs, const TempDir& d) {
       // The new file must exist with no bytes, shown by an entry with nothing after the equals
       // sign.
       return closed(fs, fs.open(d.file("db/NEW"), OpenMode::CreateNew));
     }, 0, {"db/NEW="}},
    {"NewFileOverAFile", [](FileSystem& fs, const TempDir& d) {
       return fs.open(d.file("db/NAME2.DAT"), OpenMode::CreateNew);
     }, -EEXIST, {}},
    {"NewFileOverADirectory", [](FileSystem& fs, const TempDir& d) {
       return fs.open(d.file("empty"), OpenMode::CreateNew);
     }, -EEXIST, {}},
    {"NewFileInNoDirectory", [](FileSystem& fs, const TempDir& d) {
       return fs.open(d.file("none/NEW"), OpenMode::CreateNew);
     }, -ENOENT, {}},
    {"OpenADirectoryAsAFile", [](FileSystem& fs, const TempDir& d) {
       return fs.open(d.file("empty"), OpenMode::ReadWriteCreate);
     }, -EISDIR, {}},
    {"MakeADirectory", [](FileSystem& fs, const TempDir& d) {
       return fs.createDirectory(d.file("made"));
     }, 0, {"made/"}},
    {"MakeADirectoryWithASlash", [](FileSystem& fs, const TempDir& d) {
       // The trailing slash is accepted, and the directory made is the same as without it.
       return fs.createDirectory(d.file("made/"));
     }, 0, {"made/"}},
    {"MakeADirectoryOverADirectory", [](FileSystem& fs, const TempDir& d) {
       return fs.createDirectory(d.file("empty"));
     }, -EEXIST, {}},
    {"MakeADirectoryOverAFile", [](FileSystem& fs, const TempDir& d) {
       return fs.createDirectory(d.file("full/x"));
     }, -EEXIST, {}},
    {"MakeADirectoryInNoDirectory", [](FileSystem& fs, const TempDir& d) {
       return fs.createDirectory(d.file("none/made"));
     }, -ENOENT, {}},
    {"MakeADirectoryNamedInUtf8", [](FileSystem& fs, const TempDir& d) {
       return fs.createDirectory(d.file("M\xC3\xBCller"));
     }, 0, {"M\xC3\xBCller/"}},
    {"RenameOverAFile", [](FileSystem& fs, const TempDir& d) {
       return fs.rename(d.file("db/NAME2.DAT"), d.file("db/INDIV2.DAT"));
     }, 0, {"-db/NAME2.DAT", "db/INDIV2.DAT=4."}},
    {"RenameToANewName", [](FileSystem& fs, const TempDir& d) {
       return fs.rename(d.file("db/NAME2.DAT"), d.file("empty/N"));
     }, 0, {"-db/NAME2.DAT", "empty/N=4."}},
    {"RenameOntoItself", [](FileSystem& fs, const TempDir& d) {
       // Renaming a file onto itself must succeed and keep it; a rename that cleared the target
       // first would lose the data.
       return fs.rename(d.file("db/NAME2.DAT"), d.file("db/NAME2.DAT"));
     }, 0, {}},
    {"RenameAMissingFile", [](FileSystem& fs, const TempDir& d) {
       return fs.rename(d.file("db/GONE"), d.file("db/X"));
     }, -ENOENT, {}},
    {"RenameOverADirectory", [](FileSystem& fs, const TempDir& d) {
       // The target is a directory, which must give -EISDIR and not the plain refusal of access,
       // and the source must stay where it was.
       return fs.rename(d.file("full/x"), d.file("empty"));
     }, -EISDIR, {}},
    {"RenameIntoNoDirectory", [](FileSystem& fs, const TempDir& d) {
       return fs.rename(d.file("full/x"), d.file("none/x"));
     }, -ENOENT, {}},
    // The restore's last rename: INDIV2.DAT held by the database's own lock is still replaced.
    {"RenameOverTheLockedFile", [](FileSystem& fs, const TempDir& d) {
       const int held = fs.lock(d.file("db/INDIV2.DAT"));
       if (held < 0) return held;
       const int renamed = fs.rename(d.file("db/NAME2.DAT"), d.file("db/INDIV2.DAT"));
       const int unlocked = fs.unlock(held);
       // A failed rename is reported before the unlock's result, but the unlock has run in either
       // case. It must succeed although the locked file has since been replaced under its name.
       return renamed != 0 ? renamed : unlocked;
     }, 0, {"-db/NAME2.DAT", "db/INDIV2.DAT=4."}},
    // Held by a program that lets nobody delete it: busy, and both files as they were.
    {"RenameOverAFileAnotherProgramHolds", [](FileSystem& fs, const TempDir& d) {
       // The holder shares reading and writing but not deletion, and replacing a file needs the
       // old one to give up its name.
       return whileHeld(d, "db/INDIV2.DAT", FILE_SHARE_READ | FILE_SHARE_WRITE, [&] {
         return fs.rename(d.file("db/NAME2.DAT"), d.file("db/INDIV2.DAT"));
       });
     }, -EBUSY, {}},
    {"RemoveAFile", [](FileSystem& fs, const TempDir& d) {
       return fs.remove(d.file("db/NAME2.DAT"));
     }, 0, {"-db/NAME2.DAT"}},
    {"RemoveAnEmptyDirectory", [](FileSystem& fs, const TempDir& d) {
       // remove takes files and directories alike; a directory has to be empty, as the next case
       // shows.
       return fs.remove(d.file("empty"));
     }, 0, {"-empty/"}},
    {"RemoveAFullDirectory", [](FileSystem& fs, const TempDir& d) {
       return fs.remove(d.file("full"));
     }, -ENOTEMPTY, {}},
    {"RemoveAMissingFile", [](FileSystem& fs, const TempDir& d) {
       return fs.remove(d.file("db/GONE"));
     }, -ENOENT, {}},
    {"RemoveAFileAnotherProgramHolds", [](FileSystem& fs, const TempDir& d) {
       return whileHeld(d, "db/NAME2.DAT", FILE_SHARE_READ,
                        [&] { return fs.remove(d.file("db/NAME2.DAT")); });
     }, -EBUSY, {}},
    {"FlushADirectory", [](FileSystem& fs, const TempDir& d) {
       return fs.syncDirectory(d.file("db"));
     }, 0, {}},
    {"FlushTheCurrentDirectory", [](FileSystem& fs, const TempDir&) {
       return fs.syncDirectory("");
     }, 0, {}},
    {"FlushAMissingDirectory", [](FileSystem& fs, const TempDir& d) {
       return fs.syncDirectory(d.file("none"));
     }, -ENOENT, {}},
    {"FlushAFileAsADirectory", [](FileSystem& fs, const TempDir& d) {
       return fs.syncDirectory(d.file("full/x"));
     }, -ENOTDIR, {}},
    {"NamesThatAreNoUtf8", [](FileSystem& fs, const TempDir& d) {
       // Five calls that take a path are made with the same bad name, and the loop returns the
       // first result that is not -EILSEQ. A failure thus shows the odd value, though not which
       // call gave it. The empty edits also demand that none of them changed the tree.
       const int results[] = {fs.createDirectory(d.file("M\x81")),
                              fs.rename(d.file("full/x"), d.file("M\x81")),
                              fs.remove(d.file("M\x81")), fs.syncDirectory(d.file("M\x81")),
                              fs.open(d.file("M\x81"), OpenMode::CreateNew)};
       for (int r : results) {
         if (r != -EILSEQ) return r;
       }
       return -EILSEQ;
     }, -EILSEQ, {}},
};
INSTANTIATE_TEST_SUITE_P(Calls, Win32CopyCalls, ::testing::ValuesIn(kCopyCalls),
                         [](const auto& param) { return param.param.label; });

TEST(Win32KindOf, TellsFilesDirectoriesDevicesAndMissingNamesApart) {
  CopyTree tree;
  FileSystem& fs = *tree.fs;
  EXPECT_EQ(fs.kindOf(tree.dir.file("db/INDIV2.DAT")), FileKind::Regular);
  EXPECT_EQ(fs.kindOf(tree.dir.file("db")), FileKind::Directory);
  EXPECT_EQ(fs.kindOf(tree.dir.file("db/")), FileKind::Directory);
  EXPECT_EQ(fs.kindOf(""), FileKind::Directory);
  EXPECT_EQ(fs.kindOf(tree.dir.file("db/GONE")), FileKind::Missing);
  EXPECT_EQ(fs.kindOf(tree.dir.file("none/GONE")), FileKind::Missing);
  // A name below a regular file counts as missing, and so does one that is no UTF-8: kindOf
  // answers with a kind and has no errno to give.
  EXPECT_EQ(fs.kindOf(tree.dir.file("full/x/below")), FileKind::Missing);
  EXPECT_EQ(fs.kindOf(tree.dir.file("M\x81")), FileKind::Missing);
  EXPECT_EQ(fs.kindOf("NUL"), FileKind::CharacterDevice);
  // Held by a program that shares nothing: still a file.
  OtherProgram holder(tree.dir.file("db/NAME2.DAT"), GENERIC_READ, 0);
  // With a share mode of 0 an ordinary open for reading would be refused, so this shows that
  // kindOf does not mistake a busy file for a missing one.
  ASSERT_NE(holder.handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fs.kindOf(tree.dir.file("db/NAME2.DAT")), FileKind::Regular);
}

// A second handle of the program on a file it holds for writing: the share mode that keeps other
// programs from writing does not keep the program from checking its own file (the job checks
// that INDIV2.DAT can be written while the pass slot holds it).
TEST_F(Win32FileSystemTest, TheProgramMayOpenAFileAgainThatItHoldsForWriting) {
  writeIndiv(Bytes(184, 7));
  const int first = fs->open(dir.file("INDIV2.DAT"), OpenMode::ReadWriteCreate);
  ASSERT_GE(first, 0);
  // The spelling differs in case from the first open, so the file system has to recognise the file
  // it already holds without relying on equal strings.
  const int second = fs->open(dir.file("indiv2.dat"), OpenMode::ReadWriteCreate);
  ASSERT_GE(second, 0);
  EXPECT_NE(second, first);
  const std::uint8_t byte = 0x33;
  EXPECT_EQ(fs->writeAt(second, &byte, 1, 100), 1);
  std::uint8_t back = 0;
  EXPECT_EQ(fs->readAt(first, &back, 1, 100), 1);
  EXPECT_EQ(back, byte);
  // Closing the second handle must leave the first one working, and with it the hold that keeps
  // other programs from writing, which is checked after this.
  EXPECT_EQ(fs->close(second), 0);
  EXPECT_EQ(fs->readAt(first, &back, 1, 100), 1) << "the first handle outlives the second";
  // Another program still may not write it.
  OtherProgram writer(dir.file("INDIV2.DAT"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_EQ(writer.handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fs->close(first), 0);
}

// ---- the failure paths that Windows takes only on a bad day ----

// Which call of the table a case fails.
enum class W32 {
  CreateFile,
  CloseHandle,
  ReadFile,
  WriteFile,
  GetFileSize,
  SetFileInformation,
  Flush,
  GetFileType,
  DuplicateHandle,
  FindFirst,
  FindNext,
  FindClose,
  LockFileEx,
  UnlockFileEx,
  CreateDirectory,
  MoveFileEx,
  ReplaceFile,
  DeleteFile,
  GetFileAttributes,
  GetFinalPathName,
};

// Windows errors that MinGW's headers do not all name: ReplaceFileW's three ways of stopping.
constexpr DWORD kUnableToRemoveReplaced = 1175;   // nothing was moved
constexpr DWORD kUnableToMoveReplacement = 1176;  // nothing was moved
constexpr DWORD kUnableToMoveReplacement2 = 1177;  // the old file is under the backup name

// The nth use of the call fails with the Windows error.
struct W32Failure {
  W32 call;
  // Counts from 1, separately for each kind of call, and takes in the uses made while the plan is
  // armed.
  int nth;
  DWORD error;
};

// What the cases plan and what the table's functions saw; they are plain functions, so what
// they share with the test lives here.
struct W32Plan {
  std::vector<W32Failure> failures;
  // While this is false the table's functions neither fail nor count, so files and handles can be
  // prepared without using up a planned failure.
  bool armed = false;
  std::map<W32, int> uses;
  // Handles enter and leave this set whether or not the plan is armed. One opened during the
  // preparation is therefore also expected to be closed by the end of the case.
  std::set<HANDLE> handles;  // opened through the table and not closed
  std::set<HANDLE> finds;    // listings begun and not closed
  // Every file that exists shows as a reparse point, as a symbolic link does.
  bool reparsePoints = false;
};
// Shared by the whole table, so a test that uses it starts by assigning a fresh plan; otherwise
// counts and handles of an earlier case would leak into it.
W32Plan w32;

// Whether this use of the call fails, and with what.
bool failsNow(W32 call, DWORD& error) {
  if (!w32.armed) return false;
  // Counted before the plan is searched, so uses that go through count as well. With CreateFile
  // planned for 1 and 2, the first use gives the first error, the second the other, and a third
  // reaches Windows. error stays untouched when nothing fails.
  const int use = ++w32.uses[call];
  for (const W32Failure& f : w32.failures) {
    if (f.call == call && f.nth == use) {
      error = f.error;
      return true;
    }
  }
  return false;
}

// Sets the last error just before returning, so that nothing in between can overwrite it. It is a
// template because the calls signal failure with different types: a HANDLE, a BOOL or a DWORD.
template <typename Result>
Result failWith(DWORD error, Result result) {
  ::SetLastError(error);
  return result;
}

Win32Calls failingWin32Calls() {
  // Starts from the real table, so an entry that is not replaced keeps working. The replacements
  // capture nothing and fetch the real table again for each call they pass on.
  Win32Calls calls = windowsCalls();
  calls.createFile = [](LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                        DWORD disposition, DWORD flags, HANDLE from) -> HANDLE {
    DWORD error = 0;
    if (failsNow(W32::CreateFile, error)) return failWith(error, INVALID_HANDLE_VALUE);
    HANDLE h = windowsCalls().createFile(path, access, share, security, disposition, flags, from);
    // A refused open adds nothing, so what remains in the set at the end is a handle that the file
    // system forgot to close.
    if (h != INVALID_HANDLE_VALUE) w32.handles.insert(h);
    return h;
  };
  // A close that fails has released its handle all the same.
  calls.closeHandle = [](HANDLE h) -> BOOL {
    w32.handles.erase(h);
    // The real close comes first and the planned error after it; the other way round, the real
    // call could change the last error that the file system is about to read.
    const BOOL closed = windowsCalls().closeHandle(h);
    DWORD error = 0;
    return failsNow(W32::CloseHandle, error) ? failWith(error, FALSE) : closed;
  };
  calls.readFile = [](HANDLE h, LPVOID data, DWORD size, LPDWORD done, LPOVERLAPPED at) -> BOOL {
    DWORD error = 0;
    if (failsNow(W32::ReadFile, error)) return failWith(error, FALSE);
    return windowsCalls().readFile(h, data, size, done, at);
  };
  calls.writeFile = [](HANDLE h, LPCVOID data, DWORD size, LPDWORD done,
                       LPOVERLAPPED at) -> BOOL {
    DWORD error = 0;
    if (failsNow(W32::WriteFile, error)) return failWith(error, FALSE);
    return windowsCalls().writeFile(h, data, size, done, at);
  };
  calls.getFileSizeEx = [](HANDLE h, PLARGE_INTEGER size) -> BOOL {
    DWORD error = 0;
    if (failsNow(W32::GetFileSize, error)) return failWith(error, FALSE);
    return windowsCalls().getFileSizeEx(h, size);
  };
  calls.setFileInformationByHandle = [](HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                                        DWORD size) -> BOOL {
    DWORD error = 0;
    if (failsNow(W32::SetFileInformation, error)) return failWith(error, FALSE);
    return windowsCalls().setFileInformationByHandle(h, kind, info, size);
  };
  calls.flushFileBuffers = [](HANDLE h) -> BOOL {
    DWORD error = 0;
    if (failsNow(W32::Flush, error)) return failWith(error, FALSE);
    return windowsCalls().flushFileBuffers(h);
  };
  calls.getFileType = [](HANDLE h) -> DWORD {
    DWORD error = 0;
    // FILE_TYPE_UNKNOWN is also a legitimate answer of Windows. What makes it a failure is the
    // last error set along with it.
    if (failsNow(W32::GetFileType, error)) return failWith(error, DWORD{FILE_TYPE_UNKNOWN});
    return windowsCalls().getFileType(h);
  };
  calls.duplicateHandle = [](HANDLE fromProcess, HANDLE h, HANDLE toProcess, LPHANDLE copy,
                             DWORD access, BOOL inherit, DWORD options) -> BOOL {
    DWORD error = 0;
    if (failsNow(W32::DuplicateHandle, error)) return failWith(error, FALSE);
    const BOOL made =
        windowsCalls().duplicateHandle(fromProcess, h, toProcess, copy, access, inherit, options);
    // The copy is a handle of its own that needs its own close, so it is tracked like one that was
    // opened.
    if (made != 0) w32.handles.insert(*copy);
    return made;
  };
  calls.findFirstFile = [](LPCWSTR pattern, LPWIN32_FIND_DATAW entry) -> HANDLE {
    DWORD error = 0;
    if (failsNow(W32::FindFirst, error)) return failWith(error, INVALID_HANDLE_VALUE);
    HANDLE find = windowsCalls().findFirstFile(pattern, entry);
    if (find != INVALID_HANDLE_VALUE) w32.finds.insert(find);
    return find;
  };
  calls.findNextFile = [](HANDLE find, LPWIN32_FIND_DATAW entry) -> BOOL {
    DWORD error = 0;
    // FALSE is also how a listing ends normally, with ERROR_NO_MORE_FILES. With another error the
    // file system must report a failure instead of passing off the names so far as the whole
    // directory.
    if (failsNow(W32::FindNext, error)) return failWith(error, FALSE);
    return windowsCalls().findNextFile(find, entry);
  };
  calls.findClose = [](HANDLE find) -> BOOL {
    w32.finds.erase(find);
    const BOOL closed = windowsCalls().findClose(find);
    DWORD error = 0;
    return failsNow(W32::FindClose, error) ? failWith(error, FALSE) : closed;
  };
  calls.lockFileEx = [](HANDLE h, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                        LPOVERLAPPED at) -> BOOL {
    DWORD error = 0;
    if (failsNow(W32::LockFileEx, error)) return failWith(error, FALSE);
    return windowsCalls().lockFileEx(h, flags, reserved, low, high, at);
  };
  calls.unlockFileEx = [](HANDLE h, DWORD reserved, DWORD low, DWORD high,
                          LPOVERLAPPED at) -> BOOL {
    DWORD error = 0;
    if (failsNow(W32::UnlockFileEx, error)) return failWith(error, FALSE);
    return windowsCalls().unlockFileEx(h, reserved, low, high, at);
  };
  calls.createDirectory = [](LPCWSTR path, LPSECURITY_ATTRIBUTES security) -> BOOL {
    DWORD error = 0;
    if (failsNow(W32::CreateDirectory, error)) return failWith(error, FALSE);
    return windowsCalls().createDirectory(path, security);
  };
  calls.moveFileEx = [](LPCWSTR from, LPCWSTR to, DWORD flags) -> BOOL {
    DWORD error = 0;
    if (failsNow(W32::MoveFileEx, error)) return failWith(error, FALSE);
    return windowsCalls().moveFileEx(from, to, flags);
  };
  // Stopping half-way leaves the old file under the backup name, as Windows does.
  calls.replaceFile = [](LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                         LPVOID exclude, LPVOID reserved) -> BOOL {
    DWORD error = 0;
    if (failsNow(W32::ReplaceFile, error)) {
      // The move goes to the real table and so does not count as a use of MoveFileEx in the plan.
      // failWith runs after it, so the last error is the planned one and not the move's.
      if (error == kUnableToMoveReplacement2) windowsCalls().moveFileEx(replaced, backup, 0);
      return failWith(error, FALSE);
    }
    return windowsCalls().replaceFile(replaced, replacement, backup, flags, exclude, reserved);
  };
  calls.getFileAttributes = [](LPCWSTR path) -> DWORD {
    DWORD error = 0;
    if (failsNow(W32::GetFileAttributes, error)) {
      return failWith(error, DWORD{INVALID_FILE_ATTRIBUTES});
    }
    const DWORD attributes = windowsCalls().getFileAttributes(path);
    // A failed lookup is passed on as it is, so a missing file does not turn into a link. This
    // switch works apart from armed.
    if (!w32.reparsePoints || attributes == INVALID_FILE_ATTRIBUTES) return attributes;
    return attributes | FILE_ATTRIBUTE_REPARSE_POINT;
  };
  calls.getFinalPathNameByHandle = [](HANDLE h, LPWSTR path, DWORD size, DWORD flags) -> DWORD {
    DWORD error = 0;
    // Zero is how GetFinalPathNameByHandleW reports failure; on success it gives a length.
    if (failsNow(W32::GetFinalPathName, error)) return failWith(error, DWORD{0});
    return windowsCalls().getFinalPathNameByHandle(h, path, size, flags);
  };
  calls.deleteFile = [](LPCWSTR path) -> BOOL {
    DWORD error = 0;
    if (failsNow(W32::DeleteFile, error)) return failWith(error, FALSE);
    return windowsCalls().deleteFile(path);
  };
  return calls;
}

// A directory holding A.DAT and B.DAT, and the Windows file system over the failing table.
struct W32Rig {
  W32Rig() {
    // The files are written by the test helpers and not through the table, so they neither count
    // as uses nor add handles. Their contents differ in length as well as in bytes, which makes it
    // plain afterwards which of the two lies under A.DAT.
    testing::writeFile(dir.file("A.DAT"), kA);
    testing::writeFile(dir.file("B.DAT"), kB);
  }
  // Opens A.DAT for reading and writing before the planned failures can fire.
  int openA() {
    // The plan is put back to its former state and not simply armed, so the helper also works in
    // tests that leave it disarmed. Without the pause this open would use up the first CreateFile
    // that a case has planned for something else.
    const bool armed = w32.armed;
    w32.armed = false;
    const int handle = fs->open(dir.file("A.DAT"), OpenMode::ReadWriteCreate);
    w32.armed = armed;
    return handle;
  }
  // Every file in the directory, by name.
  std::map<std::string, Bytes> files() const {
    // Takes in whatever the directory holds, so a file left under a backup name by a replace that
    // was stopped shows up as an extra entry.
    std::map<std::string, Bytes> out;
    for (const auto& item : std::filesystem::directory_iterator(testing::libraryPath(dir.path()))) {
      out[testing::utf8Name(item.path().filename())] =
          testing::readFile(testing::utf8Name(item.path()));
    }
    return out;
  }

  static inline const Bytes kA{1, 2, 3, 4, 5, 6, 7, 8};
  static inline const Bytes kB{9, 9};
  TempDir dir;
  std::unique_ptr<FileSystem> fs = makeWin32FileSystem(failingWin32Calls());
};

struct W32Case {
  const char* what;
  std::vector<W32Failure> failures;
  // What the file system answers (a handle, a count, 0 or -errno).
  std::function<std::int64_t(W32Rig&)> run;
  std::int64_t expected;
  // The directory after, when the call changes it.
  std::map<std::string, Bytes> after = {{"A.DAT", W32Rig::kA}, {"B.DAT", W32Rig::kB}};
  bool reparsePoints = false;  // every file shows as a symbolic link
};

TEST(Win32FailurePaths, EachFailingCallIsAnsweredWithItsErrnoAndLeavesNothingOpen) {
  // The handle is not closed here, because the cases that use this expect the open to fail. Should
  // it succeed, the check for open handles reports it too.
  const auto openA = [](W32Rig& r) {
    return std::int64_t{r.fs->open(r.dir.file("A.DAT"), OpenMode::ReadWriteCreate)};
  };
  // Wraps a call on an open handle. A.DAT is opened with the plan paused, so the planned failure
  // meets the call under test, and the handle is closed afterwards whatever the result.
  const auto onHandle = [](std::int64_t (*call)(FileSystem&, int)) {
    return [call](W32Rig& r) {
      const int handle = r.openA();
      const std::int64_t result = call(*r.fs, handle);
      r.fs->close(handle);
      return result;
    };
  };
  const auto list = [](W32Rig& r) {
    std::vector<std::string> names;
    return std::int64_t{r.fs->listDirectory(r.dir.path(), names)};
  };
  // Three kinds of refusal must stay apart: a sharing violation at the open gives -EROFS, a lock
  // held elsewhere -EWOULDBLOCK, and a fault of LockFileEx itself -EIO.
  const auto lockA = [](W32Rig& r) { return std::int64_t{r.fs->lock(r.dir.file("A.DAT"))}; };
  // When the unlock or its close fails, the error is passed on, yet the handle must be gone; the
  // check for open handles after the case depends on that.
  const auto lockAndUnlockA = [](W32Rig& r) {
    const int lock = r.fs->lock(r.dir.file("A.DAT"));
    return lock < 0 ? std::int64_t{lock} : std::int64_t{r.fs->unlock(lock)};
  };
  // A file system that offers no flush for directories answers ERROR_INVALID_FUNCTION, which
  // counts as success, while a real write fault is reported.
  const auto syncDirectory = [](W32Rig& r) {
    return std::int64_t{r.fs->syncDirectory(r.dir.path())};
  };
  const auto followA = [](W32Rig& r) {
    std::string target;
    return std::int64_t{r.fs->linkTarget(r.dir.file("A.DAT"), target)};
  };
  // When a replace follows the refused move, the two stops that moved nothing give -EACCES and
  // leave both files alone. The half-way stop gives -EIO, and the unchanged directory afterwards
  // shows that the old file was put back under its name.
  const auto renameBOverA = [](W32Rig& r) {
    return std::int64_t{r.fs->rename(r.dir.file("B.DAT"), r.dir.file("A.DAT"))};
  };
  // MoveFileExW refused as it is over a file that a handle holds: the replace is tried.
  const W32Failure heldOpen{W32::MoveFileEx, 1, ERROR_ACCESS_DENIED};
  const W32Case cases[] = {
      {"open refused", {{W32::CreateFile, 1, ERROR_TOO_MANY_OPEN_FILES}}, openA, -EMFILE},
      {"the kind of what was opened unknown", {{W32::GetFileType, 1, ERROR_INVALID_HANDLE}},
       openA, -EACCES},
      {"creating open meeting a name taken meanwhile",
       {{W32::CreateFile, 1, ERROR_FILE_NOT_FOUND}, {W32::CreateFile, 2, ERROR_FILE_EXISTS}},
       [](W32Rig& r) {
         // The first CreateFileW reports that nothing is there, and the second, which is to create
         // the file, that the name is taken. The open has to stop with -EEXIST instead of opening
         // whatever has appeared.
         return std::int64_t{r.fs->open(r.dir.file("NEW.DAT"), OpenMode::ReadWriteCreate)};
       },
       -EEXIST},
      {"a second handle on a held file whose copy cannot be made",
       {{W32::DuplicateHandle, 1, ERROR_NOT_ENOUGH_MEMORY}},
       [](W32Rig& r) {
         // The first handle is held with the plan paused. The second open then copies a handle, as
         // the planned failure of DuplicateHandle requires, and when the copy cannot be made it
         // answers -EROFS. The first handle is closed in any event.
         const int first = r.openA();
         const std::int64_t second = r.fs->open(r.dir.file("A.DAT"), OpenMode::ReadWriteCreate);
         r.fs->close(first);
         return second;
       },
       -EROFS},
      {"ReadFile failing", {{W32::ReadFile, 1, ERROR_CRC}},
       onHandle([](FileSystem& fs, int h) {
         std::uint8_t byte = 0;
         return fs.readAt(h, &byte, 1, 0);
       }),
       -EIO},
      {"WriteFile failing", {{W32::WriteFile, 1, ERROR_DISK_FULL}},
       onHandle([](FileSystem& fs, int h) {
         const std::uint8_t byte = 0;
         return fs.writeAt(h, &byte, 1, 0);
       }),
       -ENOSPC},
      {"GetFileSizeEx failing", {{W32::GetFileSize, 1, ERROR_NOT_READY}},
       onHandle([](FileSystem& fs, int h) { return fs.size(h); }), -EIO},
      {"SetFileInformationByHandle failing for a truncate",
       {{W32::SetFileInformation, 1, ERROR_DISK_FULL}},
       onHandle([](FileSystem& fs, int h) { return std::int64_t{fs.truncate(h, 3)}; }), -ENOSPC},
      {"FlushFileBuffers failing", {{W32::Flush, 1, ERROR_WRITE_FAULT}},
       onHandle([](FileSystem& fs, int h) { return std::int64_t{fs.sync(h)}; }), -EIO},
      {"CloseHandle failing", {{W32::CloseHandle, 1, ERROR_NETNAME_DELETED}},
       [](W32Rig& r) { return std::int64_t{r.fs->close(r.openA())}; }, -EIO},
      {"FindFirstFileW refused", {{W32::FindFirst, 1, ERROR_ACCESS_DENIED}}, list, -EACCES},
      {"FindNextFileW failing in the middle", {{W32::FindNext, 1, ERROR_NETNAME_DELETED}}, list,
       -EIO},
      {"lock: the open refused", {{W32::CreateFile, 1, ERROR_SHARING_VIOLATION}}, lockA, -EROFS},
      {"lock: the kind unknown", {{W32::GetFileType, 1, ERROR_INVALID_HANDLE}}, lockA, -EACCES},
      {"lock: held elsewhere", {{W32::LockFileEx, 1, ERROR_LOCK_VIOLATION}}, lockA,
       -EWOULDBLOCK},
      {"lock: LockFileEx failing", {{W32::LockFileEx, 1, ERROR_NOT_READY}}, lockA, -EIO},
      {"unlock: UnlockFileEx failing still closes", {{W32::UnlockFileEx, 1, ERROR_NOT_READY}},
       lockAndUnlockA, -EIO},
      {"unlock: the close failing", {{W32::CloseHandle, 1, ERROR_NETNAME_DELETED}},
       lockAndUnlockA, -EIO},
      {"CreateDirectoryW failing", {{W32::CreateDirectory, 1, ERROR_DISK_FULL}},
       [](W32Rig& r) { return std::int64_t{r.fs->createDirectory(r.dir.file("D"))}; }, -ENOSPC},
      {"DeleteFileW meeting another program's handle",
       {{W32::DeleteFile, 1, ERROR_SHARING_VIOLATION}},
       [](W32Rig& r) { return std::int64_t{r.fs->remove(r.dir.file("A.DAT"))}; }, -EBUSY},
      {"a directory's flush not offered", {{W32::Flush, 1, ERROR_INVALID_FUNCTION}},
       syncDirectory, 0},
      {"a directory's flush failing", {{W32::Flush, 1, ERROR_WRITE_FAULT}}, syncDirectory, -EIO},
      {"rename to another drive", {{W32::MoveFileEx, 1, ERROR_NOT_SAME_DEVICE}}, renameBOverA,
       -EXDEV},
      {"replace over a held file", {heldOpen}, renameBOverA, 0, {{"A.DAT", W32Rig::kB}}},
      {"replace unable to remove the old file",
       {heldOpen, {W32::ReplaceFile, 1, kUnableToRemoveReplaced}}, renameBOverA, -EACCES},
      {"replace unable to move the new file",
       {heldOpen, {W32::ReplaceFile, 1, kUnableToMoveReplacement}}, renameBOverA, -EACCES},
      // The old file had gone to the backup name: it is put back, so the failure changes nothing.
      {"replace stopping half-way", {heldOpen, {W32::ReplaceFile, 1, kUnableToMoveReplacement2}},
       renameBOverA, -EIO},
      {"replace meeting another program's handle",
       {heldOpen, {W32::ReplaceFile, 1, ERROR_SHARING_VIOLATION}}, renameBOverA, -EBUSY},
      {"the attributes for a mode unreadable", {{W32::GetFileAttributes, 1, ERROR_ACCESS_DENIED}},
       [](W32Rig& r) {
         FileMode mode;
         return std::int64_t{r.fs->modeOf(r.dir.file("A.DAT"), mode)};
       },
       -EACCES},
      {"the attributes for a link unreadable", {{W32::GetFileAttributes, 1, ERROR_NOT_READY}},
       followA, -EIO},
      {"a link that cannot be opened", {{W32::CreateFile, 1, ERROR_FILE_NOT_FOUND}}, followA,
       -ENOENT, {{"A.DAT", W32Rig::kA}, {"B.DAT", W32Rig::kB}}, true},
      {"a link whose end cannot be named", {{W32::GetFinalPathName, 1, ERROR_NOT_ENOUGH_MEMORY}},
       followA, -ENOMEM, {{"A.DAT", W32Rig::kA}, {"B.DAT", W32Rig::kB}}, true},
  };
  for (const W32Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fresh plan is disarmed, so building the rig cannot fail or count. The failures are
    // filled in and armed after that, which makes use number 1 the first one inside the call under
    // test.
    w32 = W32Plan{};
    W32Rig rig;
    w32.failures = c.failures;
    w32.reparsePoints = c.reparsePoints;
    w32.armed = true;
    EXPECT_EQ(c.run(rig), c.expected);
    w32.armed = false;
    // Guards against a case that passes for the wrong reason: if the file system no longer makes
    // the call, the planned error is not met and the count falls short.
    for (const W32Failure& f : c.failures) {
      EXPECT_GE(w32.uses[f.call], f.nth) << "a planned failure was not reached";
    }
    EXPECT_TRUE(w32.handles.empty()) << "a handle was left open";
    EXPECT_TRUE(w32.finds.empty()) << "a listing was left open";
    // Compares names and contents together, so a lost file, a changed one and a leftover all fail
    // the case.
    EXPECT_EQ(rig.files(), c.after);
  }
}

// ---- modes and links ----

TEST(Win32ModesAndLinks, TheReadOnlyAttributeIsTheModeAndNothingIsGiven) {
  W32Rig rig;
  w32 = W32Plan{};
  FileMode mode;
  EXPECT_EQ(rig.fs->modeOf(rig.dir.file("A.DAT"), mode), 0);
  // The read-only attribute decides between 0666 and 0444. The other two fields come back as -1
  // for both files.
  EXPECT_EQ(mode, (FileMode{0666, -1, -1}));
  ASSERT_NE(::SetFileAttributesW(wide(rig.dir.file("B.DAT")).c_str(), FILE_ATTRIBUTE_READONLY), 0);
  EXPECT_EQ(rig.fs->modeOf(rig.dir.file("B.DAT"), mode), 0);
  EXPECT_EQ(mode, (FileMode{0444, -1, -1}));
  // Windows refuses to delete a file that has the read-only attribute, so it is cleared before the
  // directory has to go.
  ASSERT_NE(::SetFileAttributesW(wide(rig.dir.file("B.DAT")).c_str(), FILE_ATTRIBUTE_NORMAL), 0);
  EXPECT_EQ(rig.fs->modeOf(rig.dir.file("none"), mode), -ENOENT);
  const int handle = rig.openA();
  ASSERT_GE(handle, 0);
  // The mode asked for differs from the present one in all its fields, yet the call answers 0 and
  // the 0666 read back below shows that nothing was applied. A closed handle is still refused.
  EXPECT_EQ(rig.fs->setMode(handle, FileMode{0600, 5, 5}), 0);
  EXPECT_EQ(rig.fs->close(handle), 0);
  EXPECT_EQ(rig.fs->setMode(handle, FileMode{0600, 5, 5}), -EBADF);
  EXPECT_EQ(rig.fs->modeOf(rig.dir.file("A.DAT"), mode), 0);
  EXPECT_EQ(mode.permissions, 0666U);
}

// A name that is no reparse point leads to itself; one that is leads to the whole path of the
// file its handle opens, without the "\\?\" of Windows' long paths. (Wine cannot make a
// link: the table shows every file as a reparse point instead.)
TEST(Win32ModesAndLinks, ALinkLeadsToTheWholePathOfItsFile) {
  W32Rig rig;
  w32 = W32Plan{};
  std::string target;
  EXPECT_EQ(rig.fs->linkTarget(rig.dir.file("A.DAT"), target), 0);
  EXPECT_EQ(target, rig.dir.file("A.DAT"));
  // A missing name has no link to follow, so it too leads to itself with 0, not with -ENOENT.
  EXPECT_EQ(rig.fs->linkTarget(rig.dir.file("none"), target), 0);
  EXPECT_EQ(target, rig.dir.file("none"));
  w32.reparsePoints = true;
  // No failures are planned, so arming the plan merely counts the uses here, and the calls reach
  // Windows.
  w32.armed = true;
  EXPECT_EQ(rig.fs->linkTarget(rig.dir.file("A.DAT"), target), 0);
  w32.armed = false;
  EXPECT_TRUE(w32.handles.empty()) << "a handle was left open";
  // Searching backwards from position 0 can match at the very start alone, so this asks whether
  // the path begins with the prefix.
  EXPECT_EQ(target.rfind("\\\\?\\", 0), std::string::npos) << target;
  // The length is checked first because the next line takes the last 6 characters, the backslash
  // and A.DAT; on a shorter string the subtraction would wrap round.
  ASSERT_GE(target.size(), 6U) << target;
  EXPECT_EQ(target.substr(target.size() - 6), "\\A.DAT") << target;
  EXPECT_EQ(target[1], ':') << target;
  // The whole path is not compared, since Windows may spell it differently from the test. The
  // contents show that it is the right file.
  EXPECT_EQ(testing::readFile(target), W32Rig::kA) << target;
}

// ---- a creating open never leaves the directory ----

#ifdef TOPOSHIFT_LINK_FIXTURE
// The build made MARR2.DAT there a dangling symbolic link into a directory beside it (wine's
// programs see the build machine's links and cannot make one themselves). A creating open
// refuses it (75) and makes nothing where it points.
TEST(Win32ExclusiveCreate, ADanglingLinkIsRefusedNeverFollowed) {
  const std::string fixture = TOPOSHIFT_LINK_FIXTURE;
  const std::string target = fixture + "/outside/MARR2.DAT";
  std::unique_ptr<FileSystem> fs = makeWin32FileSystem();
  // The directory that the link points into must exist. Otherwise a creating open that followed
  // the link would fail for want of a directory, and the refusal would prove nothing.
  ASSERT_EQ(fs->kindOf(fixture + "/outside"), FileKind::Directory) << fixture;
  ASSERT_EQ(fs->kindOf(target), FileKind::Missing) << "left by an earlier run";
  // (wine lists no dangling link; the record layer then keeps the spelling, the same name)
  for (OpenMode mode : {OpenMode::ReadWriteCreate, OpenMode::WriteOnlyCreate,
                        OpenMode::CreateNew}) {
    // The three creating modes must all see the link itself as a name already taken. The read-only
    // open below finds nothing at its end and reports a missing file.
    EXPECT_EQ(fs->open(fixture + "/db/MARR2.DAT", mode), -EEXIST) << testfs::openModeName(mode);
  }
  EXPECT_EQ(fs->open(fixture + "/db/MARR2.DAT", OpenMode::ReadOnly), -ENOENT);
  Files files{*fs};
  // The same refusal through the record layer, which shows the user PathFileAccessError.
  EXPECT_EQ(codeOf([&] {
              openDataFile(files, Slot::PassFile, fixture + "/db/", "MARR2.DAT", 28, kStep);
            }),
            ErrorCode::PathFileAccessError);
  EXPECT_EQ(fs->kindOf(target), FileKind::Missing) << "a file made through the link";
  // The fixture belongs to the build and not to a temporary directory, so a file made by a failing
  // run would stay there and stop the next run at the check near the top.
  if (fs->kindOf(target) != FileKind::Missing) fs->remove(target);
}
#endif

}  // namespace
}  // namespace toposhift::pafdb
