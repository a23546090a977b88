/*
 * These tests drive the layer that keeps fixed-length records in data files, from opening to
 * closing, and check both the bytes on disk and the host calls made. A test usually writes a file
 * image, opens it into one of the two slots of a Files object, reads or writes records through
 * that slot's buffer, closes it and compares the file. Between the layer and the real disk sits a
 * FaultyFileSystem, which logs and counts calls and can make a chosen one fail. Failures surface
 * as a RunError with a code and the step passed in by the caller. A fault meant for a later call
 * is set after the open, and cleared before a close that has to succeed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "pafdb/data_files.h"
#include "pafdb/individual_file.h"
#include "pafdb/marriage_file.h"
#include "pafdb/name_file.h"
#include "pafdb/records.h"
#include "pafdb/run_error.h"
#include "support/open_handles.h"
#include "support/paf_fixture.h"
#include "support/run_error_text.h"
#include "support/temp_dir.h"
#include "testfs/faulty_file_system.h"

namespace toposhift::pafdb {
namespace {

using testfs::Fault;
using testfs::FaultyFileSystem;
using testfs::FileOp;
using testing::Bytes;
using testing::TempDir;

// Opening and closing get different steps, so a test can tell which of the two an error is charged
// to.
constexpr Step kStep = Step::MoveOpenIndiv;
constexpr Step kCloseStep = Step::MoveCountIndiv;

// The RunError that the call raises; a call that raises none fails the test.
RunError raised(const std::function<void()>& call) {
  // Only a RunError is caught; another exception passes through and fails the test in gtest. When
  // nothing is raised, the value returned at the end carries Step::None, which matches none of the
  // steps expected here.
  try {
    call();
  } catch (const RunError& error) {
    return error;
  }
  ADD_FAILURE() << "no RunError was raised";
  return RunError{ErrorCode::IllegalFunctionCall, Step::None};
}

// The host's errno is left out of the comparison, so the tables need to name only code and step. A
// test further down checks the errno by itself.
bool sameError(const RunError& a, const RunError& b) { return a.code == b.code && a.step == b.step; }

std::string describe(const RunError& e) { return ::testing::PrintToString(e); }

// EXPECT_RUN_ERROR(code, step, call): the call raises exactly this RunError.
#define EXPECT_RUN_ERROR(code, step, ...)                                 \
  do {                                                                    \
    const RunError got_ = raised([&] { __VA_ARGS__; });                   \
    EXPECT_TRUE(sameError(got_, RunError{code, step})) << describe(got_); \
  } while (false)

// Comparing this count before and after an operation shows a leaked handle even when the slot
// already reports itself free.
std::size_t openDescriptors() { return testing::openHandleCount(); }

// A database directory, the host file system behind the fault layer, and the two slots.
class DataFilesTest : public ::testing::Test {
 protected:
  // Logging starts before the first open, so checks on the order of calls see the whole run.
  DataFilesTest() { faulty.keepLog(true); }
  ~DataFilesTest() override {
    // Whatever a test left open is closed, so no test leaves a descriptor behind.
    faulty.clearFault();
    // The fault is cleared first, or a sticky one would strike these closes too. Each slot has its
    // own try block, so a failure on the first still lets the second be closed, and no RunError
    // leaves the destructor, which would end the program.
    for (Slot slot : {Slot::PassFile, Slot::NameFile}) {
      try {
        closeDataFile(files, slot, kCloseStep);
      } catch (const RunError&) {
      }
    }
  }
  // This is the directory as a user types it, with a trailing backslash. The layer turns it into a
  // host path; path() below gives the host form directly, for checking the result.
  std::string dataPath() const { return dir.path() + "\\"; }
  std::string path(const std::string& name) const { return dir.file(name); }
  void openName(const std::string& name = "NAME2.DAT") {
    openDataFile(files, Slot::NameFile, dataPath(), name, kNameRecordLength, kStep);
  }
  // An entry has to match in full, including the access mode and any errno at its end.
  bool logHas(const std::string& entry) const {
    return std::find(faulty.log().begin(), faulty.log().end(), entry) != faulty.log().end();
  }
  std::string logText() const {
    std::string text;
    for (const auto& line : faulty.log()) text += line + "\n";
    return text;
  }

  // The order of these members matters: faulty refers to *posix and files refers to faulty, so
  // each must be built after the one it uses. Destruction runs backwards, which leaves the
  // directory until last.
  TempDir dir;
  std::unique_ptr<FileSystem> posix = makeHostFileSystem();
  FaultyFileSystem faulty{*posix};
  Files files{faulty};
};

// ---- error numbers from the host ----

struct OpenCodeCase {
  int err;
  OpenMode mode;
  // False places the file under a directory that does not exist. In the table this changes the
  // outcome for a read-only ENOENT, where a missing file and a missing directory are told apart.
  bool directoryExists;
  ErrorCode code;
};

TEST_F(DataFilesTest, ErrorCodeForOpenFollowsTheTable) {
  // ENOENT on a creating open is PathNotFound even when the directory exists, because such an open
  // would have made a file that was merely absent. EBUSY and ETXTBSY have no code of their own and
  // come out as DeviceIoError.
  const OpenCodeCase cases[] = {
      {ENOENT, OpenMode::ReadOnly, true, ErrorCode::FileNotFound},
      {ENOENT, OpenMode::ReadOnly, false, ErrorCode::PathNotFound},
      {ENOENT, OpenMode::ReadWriteCreate, true, ErrorCode::PathNotFound},
      {ENOENT, OpenMode::ReadWriteCreate, false, ErrorCode::PathNotFound},
      {ENOENT, OpenMode::WriteOnlyCreate, false, ErrorCode::PathNotFound},
      {ENOTDIR, OpenMode::ReadOnly, true, ErrorCode::PathNotFound},
      {ELOOP, OpenMode::ReadWriteCreate, true, ErrorCode::PathNotFound},
      {EACCES, OpenMode::ReadWriteCreate, true, ErrorCode::PathFileAccessError},
      {EPERM, OpenMode::ReadOnly, true, ErrorCode::PathFileAccessError},
      {EISDIR, OpenMode::ReadWriteCreate, true, ErrorCode::PathFileAccessError},
      {EEXIST, OpenMode::ReadWriteCreate, true, ErrorCode::PathFileAccessError},  // a dangling link
      {EROFS, OpenMode::ReadWriteCreate, true, ErrorCode::PermissionDenied},
      {ENOSPC, OpenMode::ReadWriteCreate, true, ErrorCode::DiskFull},
      {EDQUOT, OpenMode::ReadWriteCreate, true, ErrorCode::DiskFull},
      {EIO, OpenMode::ReadOnly, true, ErrorCode::DeviceIoError},
      {EMFILE, OpenMode::ReadOnly, true, ErrorCode::TooManyFiles},
      {ENFILE, OpenMode::ReadWriteCreate, true, ErrorCode::TooManyFiles},
      {ENAMETOOLONG, OpenMode::ReadOnly, true, ErrorCode::BadFileName},
      {EINVAL, OpenMode::ReadWriteCreate, true, ErrorCode::BadFileName},
      {EILSEQ, OpenMode::ReadOnly, true, ErrorCode::BadFileName},
      {EBUSY, OpenMode::ReadWriteCreate, true, ErrorCode::DeviceIoError},
      {ETXTBSY, OpenMode::ReadWriteCreate, true, ErrorCode::DeviceIoError},
  };
  for (const OpenCodeCase& c : cases) {
    const std::string file = c.directoryExists ? path("INDIV2.DAT") : path("gone/INDIV2.DAT");
    // No open takes place: the errno is handed in as if one had just failed, and the path serves
    // to find out whether the directory is there.
    EXPECT_EQ(errorCodeForOpen(faulty, file, c.err, c.mode), c.code)
        << "errno " << c.err << " on " << file;
  }
}

TEST(DataFilesCodes, ErrorCodeForIoFollowsTheTable) {
  // EBADF counts as an access error because that is what a host returns for reading a handle
  // opened only for writing, or the reverse. EINVAL differs from the open table: there it blames
  // the file name, here the device.
  const std::pair<int, ErrorCode> cases[] = {
      {EBADF, ErrorCode::PathFileAccessError}, {EACCES, ErrorCode::PathFileAccessError},
      {EPERM, ErrorCode::PathFileAccessError}, {EROFS, ErrorCode::PermissionDenied},
      {ENOSPC, ErrorCode::DiskFull},           {EDQUOT, ErrorCode::DiskFull},
      {EIO, ErrorCode::DeviceIoError},         {EFBIG, ErrorCode::DeviceIoError},
      {EINVAL, ErrorCode::DeviceIoError},      {EINTR, ErrorCode::DeviceIoError},
  };
  for (const auto& [err, code] : cases) EXPECT_EQ(errorCodeForIo(err), code) << "errno " << err;
}

// ---- opening and probing ----

TEST_F(DataFilesTest, OpenMatchesTheStoredSpellingAndCreatesNothingNew) {
  // The image has one record ahead of the names, so two names make three records. Both files are
  // stored in the opposite case from the one asked for below.
  const Bytes names = testing::nameFile({"Ohio", "Utah"});
  const Bytes indiv = testing::dataFile(kIndividualRecordLength, 3, 7);
  testing::writeFile(path("name2.dat"), names);
  testing::writeFile(path("INDIV2.DAT"), indiv);

  openName("NAME2.DAT");
  openDataFile(files, Slot::PassFile, dataPath(), "indiv2.dat", kIndividualRecordLength, kStep);
  // The slot keeps the spelling found on disk, not the one it was asked for.
  EXPECT_EQ(files.nameFile.path, path("name2.dat"));
  EXPECT_EQ(files.passFile.path, path("INDIV2.DAT"));
  EXPECT_EQ(recordCount(files, Slot::NameFile, kStep), 3);
  EXPECT_EQ(recordCount(files, Slot::PassFile, kStep), 3);
  readRecord(files, Slot::NameFile, 2, kStep);
  // Record n covers the bytes from (n - 1) * length up to n * length. With 21-byte records, record
  // 2 is bytes 21 to 41; with 92-byte records, record 3 starts at 184.
  EXPECT_EQ(files.nameFile.buffer, Bytes(names.begin() + 21, names.begin() + 42));
  readRecord(files, Slot::PassFile, 3, kStep);
  EXPECT_EQ(files.passFile.buffer, Bytes(indiv.begin() + 184, indiv.end()));
  closeDataFile(files, Slot::NameFile, kCloseStep);
  closeDataFile(files, Slot::PassFile, kCloseStep);

  // Had the open created a file in the requested spelling, it would show up here beside the stored
  // one.
  EXPECT_FALSE(testing::fileExists(path("NAME2.DAT")));
  EXPECT_FALSE(testing::fileExists(path("indiv2.dat")));
  EXPECT_EQ(testing::readFile(path("name2.dat")), names);
  EXPECT_EQ(testing::readFile(path("INDIV2.DAT")), indiv);
}

TEST_F(DataFilesTest, RandomAccessOpenCreatesAMissingFileEmptyInTheStepsSpelling) {
  openDataFile(files, Slot::PassFile, dataPath(), "MARR2.DAT", kMarriageRecordLength, kStep);
  EXPECT_TRUE(isOpen(files, Slot::PassFile));
  EXPECT_EQ(files.passFile.access, Access::ReadWrite);
  // Opening already sizes the buffer to one record, so a new file can be written to without a read
  // first.
  EXPECT_EQ(files.passFile.buffer.size(), std::size_t{kMarriageRecordLength});
  EXPECT_EQ(recordCount(files, Slot::PassFile, kStep), 0);
  closeDataFile(files, Slot::PassFile, kCloseStep);
  EXPECT_FALSE(isOpen(files, Slot::PassFile));
  EXPECT_EQ(testing::readFile(path("MARR2.DAT")), Bytes{});
}

TEST_F(DataFilesTest, ProbeOpensForReadingOnlyAndClosesAtOnce) {
  const Bytes indiv = testing::dataFile(kIndividualRecordLength, 2, 3);
  testing::writeFile(path("INDIV2.DAT"), indiv);
  probeDataFile(files, dataPath(), "INDIV2.DAT", kStep, kCloseStep);
  // The log is compared as a whole, which also rules out a size query, a read or a write. The
  // listing finds the stored spelling, and the typed backslash has become a slash.
  EXPECT_EQ(logText(), "list " + dir.path() + "/\nopen " + path("INDIV2.DAT") + " ro\nclose INDIV2.DAT\n");
  EXPECT_FALSE(isOpen(files, Slot::PassFile));
  EXPECT_EQ(testing::readFile(path("INDIV2.DAT")), indiv);
}

// One row of the failed opens. The step is part of the expectation because a probe takes two: a
// failing close is charged to the second, the other failures to the first.
struct OpenFailureCase {
  const char* what;
  bool probe;          // probeDataFile, else openDataFile into the name slot
  const char* subDir;  // typed between the directory and the file name
  Fault fault;
  ErrorCode code;
  Step step;
};

// nth counts matching calls from the moment the fault is set, starting at 1. A sticky fault goes
// on failing the calls after that one; otherwise only the nth call fails.
Fault fault(FileOp op, int nth, int error, bool sticky = false) {
  Fault f;
  f.op = op;
  f.nth = nth;
  f.error = error;
  f.sticky = sticky;
  return f;
}

TEST_F(DataFilesTest, FailedOpensRaiseTheirErrorNumbers) {
  testing::writeFile(path("NAME2.DAT"), testing::nameFile({"Kent"}));
  // A read-write open refused with EROFS or EACCES is tried again with less access, so those two
  // rows need a sticky fault to fail to the end. EIO and EMFILE end the attempt at once, and a
  // probe opens only once, so a single failure is enough there.
  const OpenFailureCase cases[] = {
      {"probe of a missing file", true, "", {}, ErrorCode::FileNotFound, kStep},
      {"probe in a missing directory", true, "gone\\", {}, ErrorCode::PathNotFound, kStep},
      {"probe through a file as directory", true, "NAME2.DAT\\", {}, ErrorCode::PathNotFound,
       kStep},
      {"open in a missing directory", false, "gone\\", {}, ErrorCode::PathNotFound, kStep},
      {"open failing EIO", false, "", fault(FileOp::Open, 1, EIO), ErrorCode::DeviceIoError, kStep},
      {"open failing EMFILE", false, "", fault(FileOp::Open, 1, EMFILE), ErrorCode::TooManyFiles,
       kStep},
      {"open on a read-only disk", false, "", fault(FileOp::Open, 1, EROFS, true),
       ErrorCode::PermissionDenied, kStep},
      {"open refused every access", false, "", fault(FileOp::Open, 1, EACCES, true),
       ErrorCode::PathFileAccessError, kStep},
      {"probe refused", true, "", fault(FileOp::Open, 1, EACCES), ErrorCode::PathFileAccessError,
       kStep},
      {"probe whose close fails", true, "", fault(FileOp::Close, 1, EIO), ErrorCode::DeviceIoError,
       kCloseStep},
  };
  for (const OpenFailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // This replaces the fault of the previous row; rows with empty braces run without one.
    faulty.setFault(c.fault);
    const std::string typed = dataPath() + c.subDir;
    // Only the missing-file row asks for INDIV2.DAT, which is not created in this test. The other
    // rows use the existing NAME2.DAT, so their failure comes from the path or the fault.
    const std::string fileName =
        c.probe && c.code == ErrorCode::FileNotFound ? "INDIV2.DAT" : "NAME2.DAT";
    if (c.probe) {
      EXPECT_RUN_ERROR(c.code, c.step, probeDataFile(files, typed, fileName, kStep, kCloseStep));
    } else {
      EXPECT_RUN_ERROR(c.code, c.step, openDataFile(files, Slot::NameFile, typed, fileName, kNameRecordLength, kStep));
    }
    EXPECT_FALSE(isOpen(files, Slot::NameFile));
  }
  // None of the failures, with a missing directory or a missing file, left a new entry behind.
  EXPECT_FALSE(testing::fileExists(path("INDIV2.DAT")));
  EXPECT_FALSE(testing::fileExists(path("gone")));
}

TEST_F(DataFilesTest, OpenOfADirectoryIsAnAccessError) {
  // This uses a real directory and no fault. A host may well let a directory be opened for
  // reading, so the fallback to less access must not end with the directory held in the slot.
  std::filesystem::create_directory(path("NAME2.DAT"));
  EXPECT_RUN_ERROR(ErrorCode::PathFileAccessError, kStep, openName());
  EXPECT_FALSE(isOpen(files, Slot::NameFile));
}

TEST_F(DataFilesTest, OpenFailingForAnotherReasonIsNotRetriedWithLessAccess) {
  faulty.setFault(fault(FileOp::Open, 1, EIO));
  EXPECT_RUN_ERROR(ErrorCode::DeviceIoError, kStep, openName());
  // A count of 1 shows that only refusals of access lead to a second try; an I/O error is reported
  // as it stands.
  EXPECT_EQ(faulty.callCount(FileOp::Open), 1);
}

// ---- read-only and write-only holds ----

TEST_F(DataFilesTest, ReadOnlyDatabaseIsHeldForReadingAndRefusesTheFirstWrite) {
  const Bytes names = testing::nameFile({"Ohio", "Utah"});
  testing::writeFile(path("NAME2.DAT"), names);
  faulty.refuseWrites("NAME2.DAT");

  openName();
  // Access is tried in the order read-write, write-only, read-only. The log marks a refused call
  // with an exclamation mark and the errno.
  EXPECT_TRUE(logHas("open " + path("NAME2.DAT") + " rw !" + std::to_string(EACCES)));
  EXPECT_TRUE(logHas("open " + path("NAME2.DAT") + " wo !" + std::to_string(EACCES)));
  EXPECT_TRUE(logHas("open " + path("NAME2.DAT") + " ro"));
  EXPECT_EQ(files.nameFile.access, Access::ReadOnly);

  EXPECT_EQ(recordCount(files, Slot::NameFile, kStep), 3);
  readRecord(files, Slot::NameFile, 3, kStep);
  EXPECT_EQ(files.nameFile.buffer, Bytes(names.begin() + 42, names.end()));
  // Record 3 exists and record 4 would be an append; both are refused by the slot's access before
  // the host is called, as the write count of 0 confirms.
  for (const RecordNumber n : {3, 4}) {
    EXPECT_RUN_ERROR(ErrorCode::PathFileAccessError, kStep,
                     writeRecord(files, Slot::NameFile, n, kStep));
  }
  EXPECT_EQ(faulty.callCount(FileOp::Write), 0);

  closeDataFile(files, Slot::NameFile, kCloseStep);
  // Nothing was written, so closing has nothing to flush.
  EXPECT_EQ(faulty.callCount(FileOp::Sync), 0);
  EXPECT_EQ(testing::readFile(path("NAME2.DAT")), names);
}

TEST_F(DataFilesTest, ReadOnlyHoldOfAMissingFileReportsTheRefusalNotAMissingFile) {
  faulty.refuseWrites("NAME2.DAT");
  EXPECT_RUN_ERROR(ErrorCode::PathFileAccessError, kStep, openName());
  // All three kinds of access are tried. The last finds no file, yet the error raised is the
  // earlier refusal, since the file could not have been created.
  EXPECT_EQ(faulty.callCount(FileOp::Open), 3);
  EXPECT_FALSE(testing::fileExists(path("NAME2.DAT")));
}

TEST_F(DataFilesTest, WriteOnlyHoldWritesButRefusesReads) {
  const Bytes names = testing::nameFile({"Ohio"});
  testing::writeFile(path("NAME2.DAT"), names);
  // The fault hits one open only: the read-write attempt fails and the write-only one after it
  // succeeds.
  faulty.setFault(fault(FileOp::Open, 1, EACCES));  // reading and writing together refused
  openName();
  EXPECT_EQ(files.nameFile.access, Access::WriteOnly);
  EXPECT_RUN_ERROR(ErrorCode::PathFileAccessError, kStep,
                   readRecord(files, Slot::NameFile, 1, kStep));
  // The buffer is filled by hand, since this hold cannot read. One name makes two records, so
  // record 3 is an append and the file grows by exactly 21 bytes.
  files.nameFile.buffer.assign(kNameRecordLength, 0x41);
  writeRecord(files, Slot::NameFile, 3, kStep);
  closeDataFile(files, Slot::NameFile, kCloseStep);
  Bytes expected = names;
  expected.insert(expected.end(), kNameRecordLength, 0x41);
  EXPECT_EQ(testing::readFile(path("NAME2.DAT")), expected);
}

// ---- opens that create nothing ----

TEST_F(DataFilesTest, OpenOfAFileThatMustExistCreatesNothing) {
  EXPECT_RUN_ERROR(ErrorCode::FileNotFound, kStep,
                   openExistingDataFile(files, Slot::NameFile, dataPath(), "NAME2.DAT",
                                        kNameRecordLength, kStep));
  EXPECT_RUN_ERROR(ErrorCode::PathNotFound, kStep,
                   openExistingDataFile(files, Slot::NameFile, dataPath() + "gone\\",
                                        "NAME2.DAT", kNameRecordLength, kStep));
  // Whether the file exists is settled without an open, so there is no moment at which a missing
  // file could be created.
  EXPECT_EQ(faulty.callCount(FileOp::Open), 0);
  EXPECT_FALSE(testing::fileExists(path("NAME2.DAT")));
  EXPECT_FALSE(isOpen(files, Slot::NameFile));

  // Once it is there, in any spelling, it opens for random access like any data file.
  const Bytes names = testing::nameFile({"Kent"});
  testing::writeFile(path("name2.dat"), names);
  openExistingDataFile(files, Slot::NameFile, dataPath(), "NAME2.DAT", kNameRecordLength, kStep);
  EXPECT_EQ(files.nameFile.path, path("name2.dat"));
  EXPECT_EQ(files.nameFile.access, Access::ReadWrite);
  closeDataFile(files, Slot::NameFile, kCloseStep);
  EXPECT_EQ(testing::readFile(path("name2.dat")), names);
}

// One row of the pass file check. A row without a code expects the check to return normally.
struct PassCheckCase {
  const char* what;
  std::size_t records;  // of MARR2.DAT; 0: no file at all
  bool readOnly;        // the file can be opened for reading only
  Fault fault;
  std::optional<ErrorCode> code;  // none: the pass could rewrite it
};

TEST_F(DataFilesTest, PassFileCheckRaisesWhatThePassWouldMeetAndWritesNothing) {
  // A file held for reading only is refused only if it has data records to rewrite: three records
  // raise, while one record, with no data after it, passes. That is why the row with the failing
  // size uses such a file. A write-only hold is refused as well, because a pass also has to read.
  const PassCheckCase cases[] = {
      {"writable", 3, false, {},{}},
      {"held for reading only", 3, true, {}, ErrorCode::PathFileAccessError},
      {"held for reading only, no data records", 1, true, {},{}},
      {"held for writing only", 2, false, fault(FileOp::Open, 1, EACCES),
       ErrorCode::PathFileAccessError},
      {"missing: the pass creates it", 0, false, {},{}},
      {"open failing EMFILE", 3, false, fault(FileOp::Open, 1, EMFILE), ErrorCode::TooManyFiles},
      {"listing failing EIO", 3, false, fault(FileOp::List, 1, EIO), ErrorCode::DeviceIoError},
      {"size failing EIO", 3, true, fault(FileOp::Size, 1, EIO), ErrorCode::DeviceIoError},
      {"close failing EIO", 3, false, fault(FileOp::Close, 1, EIO), ErrorCode::DeviceIoError},
  };
  for (const PassCheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets its own directory, file system and slots, so call counts start at zero and no
    // file of an earlier row is found.
    TempDir caseDir;
    FaultyFileSystem caseFs(*posix);
    caseFs.keepLog(true);
    Files caseFiles(caseFs);
    const Bytes marr = testing::dataFile(kMarriageRecordLength, c.records, 9);
    // The file is stored in small letters and asked for in capitals, so the check has to match the
    // spelling as an open does.
    if (c.records > 0) testing::writeFile(caseDir.file("marr2.dat"), marr);
    if (c.readOnly) caseFs.refuseWrites("marr2.dat");
    caseFs.setFault(c.fault);
    const std::size_t descriptors = openDescriptors();
    const auto check = [&] {
      checkPassFile(caseFiles, caseDir.path() + "\\", "MARR2.DAT", kMarriageRecordLength, kStep);
    };
    if (!c.code) {
      check();
    } else {
      EXPECT_RUN_ERROR(*c.code, kStep, check());
    }
    EXPECT_EQ(caseFs.callCount(FileOp::Write) + caseFs.callCount(FileOp::Sync), 0);
    // A file is opened exactly when there is one and the listing succeeded. For a missing file the
    // count must be 0, because a random access open would create it.
    EXPECT_EQ(caseFs.callCount(FileOp::Open) > 0, c.records > 0 && c.fault.op != FileOp::List);
    EXPECT_EQ(openDescriptors(), descriptors) << "the check keeps no file open";
    EXPECT_FALSE(isOpen(caseFiles, Slot::PassFile) || isOpen(caseFiles, Slot::NameFile));
    if (c.records > 0) {
      EXPECT_EQ(testing::readFile(caseDir.file("marr2.dat")), marr);
    }
    // The requested spelling must not appear, neither for the missing file nor beside the stored
    // one.
    EXPECT_FALSE(testing::fileExists(caseDir.file("MARR2.DAT")));
  }
}

// ---- slots ----

TEST_F(DataFilesTest, UsingASlotThatIsNotOpenIsABadFileNumber) {
  // The calls are kept as functions of the slot, so the same three run on slots never opened and
  // on one closed again.
  const std::function<void(Slot)> uses[] = {
      [&](Slot s) { readRecord(files, s, 1, kStep); },
      [&](Slot s) { writeRecord(files, s, 1, kStep); },
      [&](Slot s) { (void)recordCount(files, s, kStep); },
  };
  for (Slot slot : {Slot::PassFile, Slot::NameFile}) {
    for (const auto& use : uses) EXPECT_RUN_ERROR(ErrorCode::BadFileNumber, kStep, use(slot));
  }
  // Once opened and closed again, the slot is as free as before.
  openName();
  closeDataFile(files, Slot::NameFile, kCloseStep);
  for (const auto& use : uses) {
    EXPECT_RUN_ERROR(ErrorCode::BadFileNumber, kStep, use(Slot::NameFile));
  }
  // The uses are turned away before they reach the host. The open and close in between add nothing
  // to this sum either.
  EXPECT_EQ(faulty.callCount(FileOp::Read) + faulty.callCount(FileOp::Write) +
                faulty.callCount(FileOp::Size),
            0);
}

TEST_F(DataFilesTest, ClosingAFreeSlotDoesNothing) {
  closeDataFile(files, Slot::PassFile, kCloseStep);
  closeDataFile(files, Slot::NameFile, kCloseStep);
  // Any counts calls of all kinds, so a free slot costs not even a listing.
  EXPECT_EQ(faulty.callCount(FileOp::Any), 0);
}

TEST_F(DataFilesTest, ReopeningAnOpenSlotClosesItsFileFirst) {
  testing::writeFile(path("INDIV2.DAT"), testing::dataFile(kIndividualRecordLength, 2, 1));
  testing::writeFile(path("MARR2.DAT"), testing::dataFile(kMarriageRecordLength, 2, 2));
  const std::size_t before = openDescriptors();
  openDataFile(files, Slot::PassFile, dataPath(), "INDIV2.DAT", kIndividualRecordLength, kStep);
  // The read fills the buffer, and writing it back leaves the contents alone but marks the file as
  // written. Without that write, the reopen would have nothing to flush and no sync would be
  // logged.
  readRecord(files, Slot::PassFile, 2, kStep);
  writeRecord(files, Slot::PassFile, 2, kStep);
  openDataFile(files, Slot::PassFile, dataPath(), "MARR2.DAT", kMarriageRecordLength, kStep);
  const auto& log = faulty.log();
  const auto syncAt = std::find(log.begin(), log.end(), "sync INDIV2.DAT");
  const auto closeAt = std::find(log.begin(), log.end(), "close INDIV2.DAT");
  const auto openAt = std::find(log.begin(), log.end(), "open " + path("MARR2.DAT") + " rw");
  // The old file must be flushed and closed before the new one is opened, or its handle and
  // unflushed data would be lost with the slot.
  EXPECT_TRUE(syncAt < closeAt && closeAt < openAt) << logText();
  EXPECT_EQ(files.passFile.recordLength, kMarriageRecordLength);
  EXPECT_EQ(files.passFile.buffer.size(), std::size_t{kMarriageRecordLength});
  // The mark belongs to the previous file and must not carry over to the new one.
  EXPECT_FALSE(files.passFile.written);
  closeDataFile(files, Slot::PassFile, kCloseStep);
  EXPECT_EQ(faulty.callCount(FileOp::Open), faulty.callCount(FileOp::Close));
  EXPECT_EQ(openDescriptors(), before);
}

// ---- counting ----

TEST_F(DataFilesTest, CountsWholeRecordsOnly) {
  // The count is the length divided by 21, rounded down: 20 bytes hold no record, 50 bytes hold
  // two with 8 left over, and 2120 bytes hold 100 with 20 left over.
  const std::pair<std::size_t, RecordCount> cases[] = {
      {0, 0}, {20, 0}, {21, 1}, {22, 1}, {42, 2}, {50, 2}, {21 * 100 + 20, 100},
  };
  for (const auto& [length, count] : cases) {
    testing::writeFile(path("NAME2.DAT"), testing::randomBytes(length, 5));
    openName();
    EXPECT_EQ(recordCount(files, Slot::NameFile, kStep), count) << length << " bytes";
    closeDataFile(files, Slot::NameFile, kCloseStep);
  }
}

TEST_F(DataFilesTest, CountFollowsTheFileAsItGrows) {
  openName();
  for (RecordNumber n = 1; n <= 3; ++n) {
    // Record n is one past the current count, so each write appends. The count follows at once,
    // without a close in between, so it cannot be a number remembered from the open.
    writeRecord(files, Slot::NameFile, n, kStep);
    EXPECT_EQ(recordCount(files, Slot::NameFile, kStep), n);
  }
}

// ---- reading ----

TEST_F(DataFilesTest, ReadPastTheEndGivesZeros) {
  testing::writeFile(path("NAME2.DAT"), testing::nameFile({"Ohio", "Utah"}));
  openName();
  const RecordCount count = recordCount(files, Slot::NameFile, kStep);
  // Two names make three records, so these are records 4, 5 and 40000, the last one beyond a
  // signed 16-bit number.
  for (RecordNumber n : {count + 1, count + 2, RecordNumber{40000}}) {
    // The buffer is filled with a nonzero byte first, so zeros afterwards must come from the read
    // and not from an untouched buffer.
    files.nameFile.buffer.assign(kNameRecordLength, 0xEE);
    readRecord(files, Slot::NameFile, n, kStep);
    EXPECT_EQ(files.nameFile.buffer, Bytes(kNameRecordLength, 0)) << "record " << n;
  }
}

TEST_F(DataFilesTest, PartialTrailingRecordReadsAsItsBytesThenZerosAndStaysUncounted) {
  // The image has 52 bytes, which is two whole records and 10 bytes. Record 3 therefore reads as
  // bytes 42 to 51 followed by 11 zeros.
  const Bytes image = testing::randomBytes(2 * kNameRecordLength + 10, 9);
  testing::writeFile(path("NAME2.DAT"), image);
  openName();
  EXPECT_EQ(recordCount(files, Slot::NameFile, kStep), 2);
  files.nameFile.buffer.assign(kNameRecordLength, 0xEE);
  readRecord(files, Slot::NameFile, 3, kStep);
  Bytes expected(image.begin() + 42, image.end());
  expected.resize(kNameRecordLength, 0);
  EXPECT_EQ(files.nameFile.buffer, expected);
  closeDataFile(files, Slot::NameFile, kCloseStep);
  // Reading the partial record does not pad it on disk.
  EXPECT_EQ(testing::readFile(path("NAME2.DAT")), image);
}

// A layer that hands out at most a few bytes per call, as a pipe or a network share may.
class TrickleFileSystem : public FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  // The size is cut before the call goes to the base class, so each piece counts as one host call
  // there.
  std::int64_t readAt(int handle, std::uint8_t* data, std::size_t size,
                      std::int64_t offset) override {
    return FaultyFileSystem::readAt(handle, data, std::min<std::size_t>(size, 5), offset);
  }
  // Writes are cut to five bytes in the same way, and the caller has to continue from the offset
  // it reached.
  std::int64_t writeAt(int handle, const std::uint8_t* data, std::size_t size,
                       std::int64_t offset) override {
    return FaultyFileSystem::writeAt(handle, data, std::min<std::size_t>(size, 5), offset);
  }
};

TEST_F(DataFilesTest, ShortReadsAndWritesAreContinued) {
  const Bytes image = testing::dataFile(kIndividualRecordLength, 3, 4);
  testing::writeFile(path("INDIV2.DAT"), image);
  TrickleFileSystem trickle{*posix};
  Files slow{trickle};
  openDataFile(slow, Slot::PassFile, dataPath(), "INDIV2.DAT", kIndividualRecordLength, kStep);
  readRecord(slow, Slot::PassFile, 2, kStep);
  EXPECT_EQ(slow.passFile.buffer, Bytes(image.begin() + 92, image.begin() + 184));
  // The buffer still holds record 2, so this appends a copy of it as record 4. A wrong offset in
  // either loop would show in the bytes compared below.
  writeRecord(slow, Slot::PassFile, 4, kStep);
  closeDataFile(slow, Slot::PassFile, kCloseStep);
  Bytes expected = image;
  expected.insert(expected.end(), image.begin() + 92, image.begin() + 184);
  EXPECT_EQ(testing::readFile(path("INDIV2.DAT")), expected);
  // 92 is 18 * 5 + 2, hence eighteen full pieces and one of two bytes.
  EXPECT_EQ(trickle.callCount(FileOp::Read), 19);   // 92 bytes in fives
  EXPECT_EQ(trickle.callCount(FileOp::Write), 19);
}

// ---- writing ----

TEST_F(DataFilesTest, WriteOfCountPlusOneAppendsExactlyOneRecord) {
  const Bytes image = testing::dataFile(kMarriageRecordLength, 2, 11);
  testing::writeFile(path("MARR2.DAT"), image);
  openDataFile(files, Slot::PassFile, dataPath(), "MARR2.DAT", kMarriageRecordLength, kStep);
  const Bytes record = testing::randomBytes(kMarriageRecordLength, 12);
  files.passFile.buffer = record;
  // The count is taken before the write starts: two records give record 3, which begins where the
  // file ends.
  writeRecord(files, Slot::PassFile, recordCount(files, Slot::PassFile, kStep) + 1, kStep);
  EXPECT_EQ(recordCount(files, Slot::PassFile, kStep), 3);
  closeDataFile(files, Slot::PassFile, kCloseStep);
  Bytes expected = image;
  expected.insert(expected.end(), record.begin(), record.end());
  EXPECT_EQ(testing::readFile(path("MARR2.DAT")), expected);
}

TEST_F(DataFilesTest, AppendAfterAPartialRecordStartsAtTheRecordBoundary) {
  const Bytes image = testing::randomBytes(2 * kNameRecordLength + 10, 13);
  testing::writeFile(path("NAME2.DAT"), image);
  openName();
  files.nameFile.buffer.assign(kNameRecordLength, 0x5A);
  // 52 bytes count as two records, so the new record is number 3 and starts at byte 42. It
  // overwrites the 10 leftover bytes, and the file ends at 63 bytes, not 73.
  writeRecord(files, Slot::NameFile, recordCount(files, Slot::NameFile, kStep) + 1, kStep);
  closeDataFile(files, Slot::NameFile, kCloseStep);
  Bytes expected(image.begin(), image.begin() + 42);
  expected.insert(expected.end(), kNameRecordLength, 0x5A);
  EXPECT_EQ(testing::readFile(path("NAME2.DAT")), expected);
}

TEST_F(DataFilesTest, ReadModifyWriteChangesOnlyThePutBytes) {
  const Bytes image = testing::dataFile(kIndividualRecordLength, 4, 21);
  testing::writeFile(path("INDIV2.DAT"), image);
  openDataFile(files, Slot::PassFile, dataPath(), "INDIV2.DAT", kIndividualRecordLength, kStep);
  readRecord(files, Slot::PassFile, 3, kStep);
  // Positions count from 1 within the record. Record 3 starts at byte 184, so position 42 covers
  // bytes 225 and 226 of the file, and 0xBEEF goes in with its low byte 0xEF first.
  putIndex(files.passFile.buffer, 42, 0xBEEF, kStep);
  writeRecord(files, Slot::PassFile, 3, kStep);
  closeDataFile(files, Slot::PassFile, kCloseStep);
  Bytes expected = image;
  expected[2 * 92 + 41] = 0xEF;
  expected[2 * 92 + 42] = 0xBE;
  EXPECT_EQ(testing::readFile(path("INDIV2.DAT")), expected);
}

TEST_F(DataFilesTest, RecordNumberBelowOneOrOutOfReachIsABadRecordNumber) {
  const Bytes image = testing::nameFile({"Ohio"});
  testing::writeFile(path("NAME2.DAT"), image);
  openName();
  // The largest value is positive but still refused. It stands for numbers whose byte offset would
  // be beyond reach.
  for (RecordNumber n : {RecordNumber{0}, RecordNumber{-1}, std::numeric_limits<RecordNumber>::min(),
                         std::numeric_limits<RecordNumber>::max()}) {
    EXPECT_RUN_ERROR(ErrorCode::BadRecordNumber, kStep,
                     readRecord(files, Slot::NameFile, n, kStep));
    EXPECT_RUN_ERROR(ErrorCode::BadRecordNumber, kStep,
                     writeRecord(files, Slot::NameFile, n, kStep));
  }
  // The number is checked before a host call is made, so a bad one can neither read nor damage
  // anything.
  EXPECT_EQ(faulty.callCount(FileOp::Read) + faulty.callCount(FileOp::Write), 0);
  closeDataFile(files, Slot::NameFile, kCloseStep);
  EXPECT_EQ(testing::readFile(path("NAME2.DAT")), image);
}

TEST_F(DataFilesTest, BufferOfTheWrongLengthIsNeverWritten) {
  openName();
  // One byte short of a record. The length is checked before the write, since a short record would
  // leave the file out of step with its record boundaries.
  files.nameFile.buffer.assign(kNameRecordLength - 1, 1);
  EXPECT_RUN_ERROR(ErrorCode::IllegalFunctionCall, kStep,
                   writeRecord(files, Slot::NameFile, 1, kStep));
  EXPECT_EQ(faulty.callCount(FileOp::Write), 0);
}

// One row of the failed reads and writes; the flag picks the call that the fault is aimed at.
struct IoFailureCase {
  const char* what;
  Fault fault;
  bool write;  // a record write, else a record read
  ErrorCode code;
};

// No errno is set here. The first write stores only part of the data, and its continuation then
// fails with ENOSPC, as on a disk that fills up halfway.
Fault shortWrite() {
  Fault f;
  f.op = FileOp::Write;
  f.nth = 1;
  f.shortWrite = true;
  return f;
}

TEST_F(DataFilesTest, FailedReadsAndWritesRaiseTheirErrorNumbers) {
  const Bytes image = testing::nameFile({"Ohio", "Utah"});
  // The two endless interruptions use sticky faults. They end in DeviceIoError, so the retries
  // after EINTR must have a limit.
  const IoFailureCase cases[] = {
      {"short write", shortWrite(), true, ErrorCode::DiskFull},
      {"write ENOSPC", fault(FileOp::Write, 1, ENOSPC), true, ErrorCode::DiskFull},
      {"write EDQUOT", fault(FileOp::Write, 1, EDQUOT), true, ErrorCode::DiskFull},
      {"write EIO", fault(FileOp::Write, 1, EIO), true, ErrorCode::DeviceIoError},
      {"write EROFS", fault(FileOp::Write, 1, EROFS), true, ErrorCode::PermissionDenied},
      {"write EBADF", fault(FileOp::Write, 1, EBADF), true, ErrorCode::PathFileAccessError},
      {"read EIO", fault(FileOp::Read, 1, EIO), false, ErrorCode::DeviceIoError},
      {"read EBADF", fault(FileOp::Read, 1, EBADF), false, ErrorCode::PathFileAccessError},
      {"read interrupted for ever", fault(FileOp::Read, 1, EINTR, true), false,
       ErrorCode::DeviceIoError},
      {"write interrupted for ever", fault(FileOp::Write, 1, EINTR, true), true,
       ErrorCode::DeviceIoError},
  };
  for (const IoFailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing::writeFile(path("NAME2.DAT"), image);
    openName();
    files.nameFile.buffer.assign(kNameRecordLength, 0x33);
    // Set after the open, so that the fault meets the record call and not the opening.
    faulty.setFault(c.fault);
    if (c.write) {
      // The image has three records, so this is an append, and a failure can leave bytes only
      // after the existing ones.
      EXPECT_RUN_ERROR(c.code, kStep, writeRecord(files, Slot::NameFile, 4, kStep));
    } else {
      EXPECT_RUN_ERROR(c.code, kStep, readRecord(files, Slot::NameFile, 2, kStep));
    }
    // A fault that never fired would mean that the error came from somewhere else.
    EXPECT_TRUE(faulty.faultFired());
    // Cleared before the close, which must succeed so that the file can be looked at and the next
    // row can open it again.
    faulty.clearFault();
    closeDataFile(files, Slot::NameFile, kCloseStep);
    // The records before the failing one are untouched; a short write may leave part of the
    // record it could not finish, never anything beyond it.
    const Bytes after = testing::readFile(path("NAME2.DAT"));
    EXPECT_EQ(Bytes(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(image.size())), image);
    EXPECT_LE(after.size(), image.size() + kNameRecordLength);
  }
}

TEST_F(DataFilesTest, ShortWriteKeepsTheBytesItStoredAndStopsThere) {
  const Bytes image = testing::nameFile({"Ohio", "Utah"});
  testing::writeFile(path("NAME2.DAT"), image);
  openName();
  files.nameFile.buffer.assign(kNameRecordLength, 0x33);
  faulty.setFault(shortWrite());
  EXPECT_RUN_ERROR(ErrorCode::DiskFull, kStep, writeRecord(files, Slot::NameFile, 4, kStep));
  EXPECT_EQ(faulty.callCount(FileOp::Write), 2);  // the short one and its continuation
  // The file now has 63 + 10 bytes. The 10 do not make a whole record, so the count stays at
  // three.
  EXPECT_EQ(recordCount(files, Slot::NameFile, kStep), 3);
  closeDataFile(files, Slot::NameFile, kCloseStep);
  Bytes expected = image;
  // Half of 21, rounded down, is the 10 bytes that the short write stored. They are not taken back
  // after the failure.
  expected.insert(expected.end(), kNameRecordLength / 2, 0x33);
  EXPECT_EQ(testing::readFile(path("NAME2.DAT")), expected);
}

TEST_F(DataFilesTest, SizeFailureIsADeviceError) {
  // The file is created empty by this open, before the fault is set; only the size query for the
  // count can fail.
  openName();
  faulty.setFault(fault(FileOp::Size, 1, EIO));
  EXPECT_RUN_ERROR(ErrorCode::DeviceIoError, kStep,
                   (void)recordCount(files, Slot::NameFile, kStep));
}

// ---- interrupted calls ----

// Opens, counts, reads, changes and writes back a record, and closes: the file's bytes after.
Bytes editOnce(Files& files, const std::string& dataPath, const std::string& filePath) {
  // With the three-record image used below, the count is 3: record 3 is read, changed and written
  // back, and then the same buffer is appended as record 4. Each kind of host call that can be
  // interrupted thus occurs, and writing occurs twice.
  openDataFile(files, Slot::PassFile, dataPath, "INDIV2.DAT", kIndividualRecordLength, kStep);
  const RecordCount count = recordCount(files, Slot::PassFile, kStep);
  readRecord(files, Slot::PassFile, count, kStep);
  putIndex(files.passFile.buffer, kBirthPlace, 0x0102, kStep);
  writeRecord(files, Slot::PassFile, count, kStep);
  writeRecord(files, Slot::PassFile, count + 1, kStep);
  closeDataFile(files, Slot::PassFile, kCloseStep);
  // The file is read only after the close, when the flush and the close have gone through.
  return testing::readFile(filePath);
}

TEST_F(DataFilesTest, InterruptedCallsAreRetriedWithNothingChanged) {
  const Bytes image = testing::dataFile(kIndividualRecordLength, 3, 17);
  testing::writeFile(path("INDIV2.DAT"), image);
  // A run without faults gives the bytes that each interrupted run has to reproduce.
  const Bytes clean = editOnce(files, dataPath(), path("INDIV2.DAT"));
  // If the edit changed nothing, the comparisons below would pass even when a write was lost.
  ASSERT_NE(clean, image);
  for (FileOp op : {FileOp::Open, FileOp::Size, FileOp::Read, FileOp::Write, FileOp::Sync,
                    FileOp::Close}) {
    for (int nth : {1, 2}) {
      if (nth == 2 && (op != FileOp::Write)) continue;  // only writes happen twice
      SCOPED_TRACE(static_cast<int>(op) * 10 + nth);
      // Each run starts from the same image, because the edit before it has added a record.
      testing::writeFile(path("INDIV2.DAT"), image);
      const std::size_t before = openDescriptors();
      faulty.setFault(fault(op, nth, EINTR));
      EXPECT_EQ(editOnce(files, dataPath(), path("INDIV2.DAT")), clean);
      // Without this, a call that was never made would pass as one that was retried.
      EXPECT_TRUE(faulty.faultFired());
      EXPECT_FALSE(isOpen(files, Slot::PassFile));
      // This matters for an interrupted close above all: the handle must be gone although the call
      // reported EINTR.
      EXPECT_EQ(openDescriptors(), before);
    }
  }
}

// ---- closing ----

TEST_F(DataFilesTest, ClosingAWrittenFileFlushesItFirst) {
  testing::writeFile(path("NAME2.DAT"), testing::nameFile({"Ohio"}));
  openName();
  readRecord(files, Slot::NameFile, 2, kStep);
  writeRecord(files, Slot::NameFile, 2, kStep);
  closeDataFile(files, Slot::NameFile, kCloseStep);
  const auto& log = faulty.log();
  ASSERT_GE(log.size(), 3U);
  // The two numbers are the offset and the size. They are equal here because record 2 starts at (2
  // - 1) * 21.
  EXPECT_EQ(log[log.size() - 3], "write NAME2.DAT 21 21");
  // The flush comes between the last write and the close, while the handle is still valid and an
  // error can still be reported.
  EXPECT_EQ(log[log.size() - 2], "sync NAME2.DAT");
  EXPECT_EQ(log[log.size() - 1], "close NAME2.DAT");
}

TEST_F(DataFilesTest, ClosingAFileOnlyReadNeedsNoFlush) {
  testing::writeFile(path("NAME2.DAT"), testing::nameFile({"Ohio"}));
  openName();
  readRecord(files, Slot::NameFile, 2, kStep);
  closeDataFile(files, Slot::NameFile, kCloseStep);
  // Only a write makes a flush due; a slot that was only read from goes straight to its close.
  EXPECT_EQ(faulty.callCount(FileOp::Sync), 0);
  EXPECT_EQ(faulty.log().back(), "close NAME2.DAT");
}

// One row of the failed closes. The flag says whether a record is written first, which decides if
// the close includes a flush.
struct CloseFailureCase {
  const char* what;
  Fault fault;
  bool written;
  ErrorCode code;
};

// The errno behind an error number goes with it, so that what the screens show alike (75 for a
// read-only disk and a refused file; 61 for a full disk and a used-up quota) can be told apart.
TEST_F(DataFilesTest, TheHostsErrnoGoesWithTheErrorNumber) {
  const Bytes image = testing::nameFile({"Ohio", "Utah"});
  struct Case {
    const char* what;
    Fault fault;
    std::function<void()> call;
    ErrorCode code;
    int hostError;
  };
  const auto write = [&] { writeRecord(files, Slot::NameFile, 2, kStep); };
  const auto read = [&] { readRecord(files, Slot::NameFile, 2, kStep); };
  // A record is written first, because a close without one would skip the flush that the fault is
  // set for.
  const auto close = [&] {
    writeRecord(files, Slot::NameFile, 2, kStep);
    closeDataFile(files, Slot::NameFile, kCloseStep);
  };
  // The short write has no errno of its own, yet it reports ENOSPC, taken from the continuation
  // that stored nothing more.
  const Case cases[] = {
      {"write ENOSPC", fault(FileOp::Write, 1, ENOSPC), write, ErrorCode::DiskFull, ENOSPC},
      {"short write", shortWrite(), write, ErrorCode::DiskFull, ENOSPC},
      {"read EIO", fault(FileOp::Read, 1, EIO), read, ErrorCode::DeviceIoError, EIO},
      {"flush EDQUOT", fault(FileOp::Sync, 1, EDQUOT), close, ErrorCode::DiskFull, EDQUOT},
      {"size EIO", fault(FileOp::Size, 1, EIO),
       [&] { recordCount(files, Slot::NameFile, kStep); }, ErrorCode::DeviceIoError, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::writeFile(path("NAME2.DAT"), image);
    openName();
    faulty.setFault(c.fault);
    const RunError got = raised(c.call);
    // The step is taken from the result itself, because the flush row fails in the closing step
    // and the others in kStep. Only the code is compared here.
    EXPECT_TRUE(sameError(got, RunError{c.code, got.step})) << describe(got);
    EXPECT_EQ(got.hostError, c.hostError);
    faulty.clearFault();
    // After the flush row the slot is already free, and this close does nothing; after the others
    // it releases the file for the next row.
    closeDataFile(files, Slot::NameFile, kCloseStep);
  }

  // A file held with less access than asked keeps the errno that refused the rest: a write to
  // it, and the pass file's check, raise 75 with it.
  testing::writeFile(path("NAME2.DAT"), image);
  faulty.setFault(fault(FileOp::Open, 1, EROFS));  // the read-write open only: held write-only
  openName();
  EXPECT_EQ(files.nameFile.access, Access::WriteOnly);
  // The read fails on the slot's access, not in the host. The errno it carries is the one from the
  // refused open, kept with the slot since then.
  EXPECT_EQ(raised(read).hostError, EROFS);
  closeDataFile(files, Slot::NameFile, kCloseStep);
  faulty.clearFault();
  faulty.refuseWrites("NAME2.DAT");
  openName();  // every write access refused EACCES: held read-only
  EXPECT_EQ(files.nameFile.access, Access::ReadOnly);
  const RunError refused = raised(write);
  EXPECT_TRUE(sameError(refused, RunError{ErrorCode::PathFileAccessError, kStep}));
  EXPECT_EQ(refused.hostError, EACCES);
  closeDataFile(files, Slot::NameFile, kCloseStep);
  const RunError checked =
      raised([&] { checkPassFile(files, dataPath(), "NAME2.DAT", kNameRecordLength, kStep); });
  EXPECT_TRUE(sameError(checked, RunError{ErrorCode::PathFileAccessError, kStep}));
  EXPECT_EQ(checked.hostError, EACCES);
}

TEST_F(DataFilesTest, FailedFlushOrCloseIsARunErrorAndFreesTheSlot) {
  // The last row fails both the flush and the close, since its sticky fault matches calls of any
  // kind. One RunError results, and the slot must still be released.
  const CloseFailureCase cases[] = {
      {"flush EIO", fault(FileOp::Sync, 1, EIO), true, ErrorCode::DeviceIoError},
      {"flush ENOSPC", fault(FileOp::Sync, 1, ENOSPC), true, ErrorCode::DiskFull},
      {"flush EDQUOT", fault(FileOp::Sync, 1, EDQUOT), true, ErrorCode::DiskFull},
      {"flush interrupted for ever", fault(FileOp::Sync, 1, EINTR, true), true,
       ErrorCode::DeviceIoError},
      {"close EIO after writing", fault(FileOp::Close, 1, EIO), true, ErrorCode::DeviceIoError},
      {"close EIO after reading", fault(FileOp::Close, 1, EIO), false, ErrorCode::DeviceIoError},
      {"flush and close both fail", fault(FileOp::Any, 1, ENOSPC, true), true, ErrorCode::DiskFull},
  };
  testing::writeFile(path("NAME2.DAT"), testing::nameFile({"Ohio"}));
  for (const CloseFailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = openDescriptors();
    openName();
    readRecord(files, Slot::NameFile, 2, kStep);
    if (c.written) writeRecord(files, Slot::NameFile, 2, kStep);
    // Set after the record calls, so the first flush or close it meets belongs to the
    // closeDataFile below.
    faulty.setFault(c.fault);
    EXPECT_RUN_ERROR(c.code, kCloseStep, closeDataFile(files, Slot::NameFile, kCloseStep));
    faulty.clearFault();
    EXPECT_FALSE(isOpen(files, Slot::NameFile));
    // The handle is released even if the host reported an error, so a failed close cannot use up
    // the supply of handles.
    EXPECT_EQ(openDescriptors(), before);
    // The count is remembered to show that a second close makes no host call. Closing the same
    // handle twice could hit another file that has been given its number.
    const int closes = faulty.callCount(FileOp::Close);
    closeDataFile(files, Slot::NameFile, kCloseStep);  // nothing left to close
    EXPECT_EQ(faulty.callCount(FileOp::Close), closes);
  }
}

// ---- 16-bit values in a record ----

TEST(DataFilesIndex, ValuesAreStoredLowByteFirst) {
  // The positions overlap on purpose: position 1 takes 0x34 and 0x12 as 0x1234, and position 2
  // takes 0x12 and 0xFF as 0xFF12. Values with the top bit set come back as positive numbers.
  RecordBuffer buffer{0x34, 0x12, 0xFF, 0x80, 0x00};
  EXPECT_EQ(getIndex(buffer, 1, kStep), 0x1234);
  EXPECT_EQ(getIndex(buffer, 2, kStep), 0xFF12);
  EXPECT_EQ(getIndex(buffer, 3, kStep), 0x80FF);
  EXPECT_EQ(getIndex(buffer, 4, kStep), 0x0080);
}

TEST(DataFilesIndex, PutTouchesExactlyTwoBytes) {
  const RecordBuffer original = testing::randomBytes(kNameRecordLength, 3);
  // A value takes up its position and the next one, so the last valid position in 21 bytes is 20.
  // Comparing the whole buffer catches a stray write on either side.
  for (int position = 1; position <= kNameRecordLength - 1; ++position) {
    RecordBuffer buffer = original;
    putIndex(buffer, position, 0xA55A, kStep);
    RecordBuffer expected = original;
    expected[position - 1] = 0x5A;
    expected[position] = 0xA5;
    EXPECT_EQ(buffer, expected) << "position " << position;
    EXPECT_EQ(getIndex(buffer, position, kStep), 0xA55A);
  }
}

TEST(DataFilesIndex, PositionOutsideTheBufferIsAnIllegalFunctionCall) {
  const RecordBuffer original = testing::randomBytes(kNameRecordLength, 4);
  // Position 21 is inside the buffer, but its second byte would not be. For the largest int,
  // adding 1 to find that second byte would overflow, so the bound must hold without that sum.
  for (int position : {0, -1, kNameRecordLength, kNameRecordLength + 1,
                       std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
    SCOPED_TRACE(position);
    RecordBuffer buffer = original;
    EXPECT_RUN_ERROR(ErrorCode::IllegalFunctionCall, kStep,
                     (void)getIndex(buffer, position, kStep));
    EXPECT_RUN_ERROR(ErrorCode::IllegalFunctionCall, kStep,
                     putIndex(buffer, position, 0xFFFF, kStep));
    // A refused put changes nothing, not even the one byte that would have fitted at position 21.
    EXPECT_EQ(buffer, original);
  }
  // A single byte cannot hold a value, so even position 1 is refused.
  EXPECT_RUN_ERROR(ErrorCode::IllegalFunctionCall, kStep,
                   (void)getIndex(RecordBuffer{7}, 1, kStep));
}

}  // namespace
}  // namespace toposhift::pafdb
