#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <filesystem>
#include <functional>
#include <utility>

#include <sys/stat.h>

#include "pafdb/data_files.h"
#include "pafdb/file_system.h"
#include "pafdb/run_error.h"
#include "support/run_error_text.h"
#include "support/temp_dir.h"

namespace toposhift::pafdb {
namespace {

using testing::Bytes;
using testing::TempDir;

std::string withBackslashes(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// A directory holding files spelled in different cases, and a subdirectory with a space.
class HostPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"INDIV2.DAT", "name2.dat", "Marr2.Dat", "BOTH.DAT", "both.dat"}) {
      testing::writeFile(dir.file(name), Bytes{1});
    }
    std::filesystem::create_directory(dir.file("My Data"));
    testing::writeFile(dir.file("My Data/INDIV2.DAT"), Bytes{1});
  }
  TempDir dir;
  std::unique_ptr<FileSystem> fs = makePosixFileSystem();
};

struct PathCase {
  const char* subPath;   // typed after the directory, with backslashes
  const char* fileName;  // as the step spells it
  const char* expected;  // relative to the directory
};

TEST_F(HostPathTest, MatchesTheFileNameWithoutRegardToCase) {
  const PathCase cases[] = {
      {"\\", "indiv2.dat", "/INDIV2.DAT"},
      {"\\", "INDIV2.DAT", "/INDIV2.DAT"},
      {"\\", "NAME2.DAT", "/name2.dat"},
      {"\\", "MARR2.DAT", "/Marr2.Dat"},
      {"\\", "marr2.dat", "/Marr2.Dat"},
      // An exact spelling wins; otherwise the first match in byte order ('B' before 'b').
      {"\\", "both.dat", "/both.dat"},
      {"\\", "BOTH.DAT", "/BOTH.DAT"},
      {"\\", "Both.Dat", "/BOTH.DAT"},
      // A name with no match keeps the spelling the step uses.
      {"\\", "new2.dat", "/new2.dat"},
      {"\\", "INDIV2.DAT.OLD", "/INDIV2.DAT.OLD"},
      // Spaces are kept and every backslash is a separator.
      {"\\My Data\\", "indiv2.dat", "/My Data/INDIV2.DAT"},
      // Directories are taken as typed, never matched.
      {"\\my data\\", "indiv2.dat", "/my data/indiv2.dat"},
  };
  for (const PathCase& c : cases) {
    const std::string dataPath = withBackslashes(dir.path()) + c.subPath;
    EXPECT_EQ(hostPath(*fs, dataPath, c.fileName), dir.path() + c.expected)
        << dataPath << " + " << c.fileName;
  }
}

TEST_F(HostPathTest, SlashesAndBackslashesBothSeparate) {
  for (const std::string& dataPath :
       {dir.path() + "/", dir.path() + "\\", withBackslashes(dir.path()) + "/",
        withBackslashes(dir.path()) + "\\"}) {
    EXPECT_EQ(hostPath(*fs, dataPath, "name2.dat"), dir.path() + "/name2.dat") << dataPath;
  }
}

// A directory listing in a chosen order, to show that the host's listing order never decides.
class ListingFileSystem : public FileSystem {
 public:
  explicit ListingFileSystem(std::vector<std::string> names) : names_(std::move(names)) {}
  int open(const std::string&, OpenMode) override { return -ENOSYS; }
  std::int64_t readAt(int, std::uint8_t*, std::size_t, std::int64_t) override { return -ENOSYS; }
  std::int64_t writeAt(int, const std::uint8_t*, std::size_t, std::int64_t) override {
    return -ENOSYS;
  }
  std::int64_t size(int) override { return -ENOSYS; }
  int sync(int) override { return -ENOSYS; }
  int close(int) override { return -ENOSYS; }
  int listDirectory(const std::string& directory, std::vector<std::string>& names) override {
    listed = directory;
    names = names_;
    return 0;
  }
  bool isDirectory(const std::string&) override { return true; }
  std::string listed;

 private:
  std::vector<std::string> names_;
};

TEST(HostPathOrder, FirstCaseBlindMatchInByteOrderWhateverTheListingOrder) {
  std::vector<std::string> names{"name2.dat", "Name2.dat", "INDIV2.DAT", "NAME2.dat", "nAME2.DAT"};
  for (int round = 0; round < 2; ++round) {
    ListingFileSystem fs{names};
    EXPECT_EQ(hostPath(fs, "C:\\PAF\\", "NAME2.DAT"), "C:/PAF/NAME2.dat");
    EXPECT_EQ(fs.listed, "C:/PAF/");
    EXPECT_EQ(hostPath(fs, "C:\\PAF\\", "Name2.dat"), "C:/PAF/Name2.dat");  // exact
    std::reverse(names.begin(), names.end());
  }
  ListingFileSystem bare{{"indiv2.dat"}};
  EXPECT_EQ(hostPath(bare, "", "INDIV2.DAT"), "indiv2.dat");  // no directory part
  EXPECT_EQ(bare.listed, "");
}

TEST(HostPathText, DirectoryThatDoesNotExistKeepsEverySpelling) {
  auto fs = makePosixFileSystem();
  EXPECT_EQ(hostPath(*fs, "C:\\PAF\\", "INDIV2.DAT"), "C:/PAF/INDIV2.DAT");
  EXPECT_EQ(hostPath(*fs, "C:\\My PAF\\Files\\", "indiv2.dat"), "C:/My PAF/Files/indiv2.dat");
}

// The typed DataPath is CP437; the host spells its directories in the locale's encoding.
TEST(HostDataPath, SpellsEachCp437ByteAboveAsciiInUtf8) {
  struct Case {
    const char* typed;
    const char* host;
  };
  const Case cases[] = {
      {"C:\\PAF\\", "C:\\PAF\\"},  // ASCII, separators included, as it is
      {"/data/Z\x81rich\\", "/data/Z\xC3\xBCrich\\"},
      {"\x8E\x99\x9A\xE1", "\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F"},  // umlauts, sharp s
      {"a\xB3" "b\xC9", "a\xE2\x94\x82" "b\xE2\x95\x94"},    // box drawing
      {"\xFF", "\xC2\xA0"},                                      // no-break space
      {"", ""},
  };
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  // A C locale spells no character above 127 at all; the host's names are UTF-8 either way.
  for (const char* locale : {"C", "C.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, locale) == nullptr) continue;
    for (const Case& c : cases) {
      EXPECT_EQ(hostDataPath(c.typed, Step{1}), c.host) << locale << ": " << c.typed;
    }
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

// A directory whose name holds a letter outside ASCII, named on the disk in UTF-8.
TEST(HostDataPath, OpensTheDirectoryThatIsShownAsTyped) {
  TempDir dir;
  const std::string onDisk = dir.file("Z\xC3\xBCrich");
  std::filesystem::create_directory(onDisk);
  testing::writeFile(onDisk + "/INDIV2.DAT", Bytes(92, 7));
  const std::string typed = withBackslashes(dir.path()) + "\\Z\x81rich\\";
  auto fs = makePosixFileSystem();
  Files files(*fs);

  const std::string host = hostDataPath(typed, Step{1});
  probeDataFile(files, host, "indiv2.dat", Step{1}, Step{2});
  openDataFile(files, Slot::PassFile, host, "INDIV2.DAT", 92, Step{3});
  EXPECT_EQ(files.passFile.path, onDisk + "/INDIV2.DAT");
  EXPECT_EQ(recordCount(files, Slot::PassFile, Step{4}), 1);
  closeDataFile(files, Slot::PassFile, Step{5});
  // The bytes as typed name a directory that is not there.
  try {
    probeDataFile(files, typed, "INDIV2.DAT", Step{1}, Step{2});
    ADD_FAILURE() << "the CP437 bytes opened a directory";
  } catch (const RunError& e) {
    EXPECT_EQ(e.code, ErrorCode::PathNotFound);
  }
}

// The host file system's calls, on real files.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<FileSystem> fs = makePosixFileSystem();
};

TEST_F(PosixFileSystemTest, ReadOnlyOpenNeverCreates) {
  EXPECT_EQ(fs->open(dir.file("none.dat"), OpenMode::ReadOnly), -ENOENT);
  EXPECT_FALSE(testing::fileExists(dir.file("none.dat")));
}

TEST_F(PosixFileSystemTest, PathWithANulByteNamesNoFile) {
  testing::writeFile(dir.file("A"), Bytes{1});
  std::string path = dir.file("A");
  path += std::string("\0B", 2);
  for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWriteCreate}) {
    EXPECT_EQ(fs->open(path, mode), -EINVAL);
  }
  std::vector<std::string> names;
  EXPECT_EQ(fs->listDirectory(dir.path() + std::string("\0", 1), names), -EINVAL);
  EXPECT_FALSE(fs->isDirectory(dir.path() + std::string("\0", 1)));
  EXPECT_EQ(testing::readFile(dir.file("A")), Bytes{1});
}

TEST_F(PosixFileSystemTest, OnlyRegularFilesOpenAndAPipeNeverBlocks) {
  ASSERT_EQ(::mkfifo(dir.file("INDIV2.DAT").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("NAME2.DAT"));
  for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWriteCreate}) {
    EXPECT_EQ(fs->open(dir.file("INDIV2.DAT"), mode), -EACCES);  // returns at once: no writer
    EXPECT_EQ(fs->open(dir.file("NAME2.DAT"), mode), -EISDIR);
  }
  EXPECT_LT(fs->open(dir.file("INDIV2.DAT"), OpenMode::WriteOnlyCreate), 0);  // no reader
  EXPECT_LT(fs->open(dir.file("NAME2.DAT"), OpenMode::WriteOnlyCreate), 0);
  // Through the record layer both are access errors, which lead to the not-found screen.
  Files files(*fs);
  for (const char* name : {"INDIV2.DAT", "NAME2.DAT"}) {
    try {
      probeDataFile(files, dir.path() + "/", name, Step{1}, Step{2});
      ADD_FAILURE() << name << " opened";
    } catch (const RunError& e) {
      EXPECT_EQ(e.code, ErrorCode{75}) << name;
    }
  }
}

TEST_F(PosixFileSystemTest, WritingOpensCreateEmptyAndNeverTruncate) {
  for (OpenMode mode : {OpenMode::ReadWriteCreate, OpenMode::WriteOnlyCreate}) {
    const std::string path = dir.file(mode == OpenMode::ReadWriteCreate ? "rw.dat" : "wo.dat");
    int handle = fs->open(path, mode);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(fs->size(handle), 0);
    const std::uint8_t bytes[] = {1, 2, 3, 4};
    EXPECT_EQ(fs->writeAt(handle, bytes, 4, 0), 4);
    EXPECT_EQ(fs->close(handle), 0);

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
  TempDir outside;
  const std::string target = outside.file("MARR2.DAT");
  std::filesystem::create_symlink(target, dir.file("MARR2.DAT"));
  for (OpenMode mode : {OpenMode::ReadWriteCreate, OpenMode::WriteOnlyCreate}) {
    EXPECT_EQ(fs->open(dir.file("MARR2.DAT"), mode), -EEXIST) << openModeName(mode);
  }
  EXPECT_EQ(fs->open(dir.file("MARR2.DAT"), OpenMode::ReadOnly), -ENOENT);
  EXPECT_FALSE(testing::fileExists(target));

  // Through the record layer it is an access error (75), which leads to the not-found screen.
  Files files(*fs);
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
  EXPECT_FALSE(isOpen(files, Slot::PassFile) || isOpen(files, Slot::NameFile));

  // Once the target is there, the link is a file like any other and opens.
  testing::writeFile(target, Bytes{1, 2});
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
  EXPECT_EQ(fs->readAt(handle, got, 4, 3), 2);  // only what the file has
  EXPECT_EQ(got[0], 13);
  EXPECT_EQ(got[1], 14);
  EXPECT_EQ(fs->readAt(handle, got, 4, 5), 0);  // at the end
  const std::uint8_t put[] = {99};
  EXPECT_EQ(fs->writeAt(handle, put, 1, 1), 1);
  EXPECT_EQ(fs->sync(handle), 0);
  EXPECT_EQ(fs->close(handle), 0);
  EXPECT_EQ(testing::readFile(dir.file("a.dat")), (Bytes{10, 99, 12, 13, 14}));
}

TEST_F(PosixFileSystemTest, ReadOnlyHandleRefusesWritesAndWriteOnlyRefusesReads) {
  testing::writeFile(dir.file("a.dat"), Bytes{1, 2});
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
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(fs->listDirectory(dir.path() + "/", names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B.DAT", "a.dat", "sub"}));

  EXPECT_EQ(fs->listDirectory(dir.file("missing"), names), -ENOENT);
  EXPECT_TRUE(fs->isDirectory(dir.path()));
  EXPECT_TRUE(fs->isDirectory(dir.file("sub") + "/"));
  EXPECT_FALSE(fs->isDirectory(dir.file("a.dat")));
  EXPECT_FALSE(fs->isDirectory(dir.file("missing")));
}

}  // namespace
}  // namespace toposhift::pafdb
