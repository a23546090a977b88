// hostPath, which finds a data file in its directory as the program spells it, and hostDataPath,
// which spells the typed directory as the host names it.

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <utility>

#include "pafdb/data_files.h"
#include "pafdb/file_system.h"
#include "pafdb/run_error.h"
#include "support/run_error_text.h"
#include "support/temp_dir.h"
#include "testfs/file_system_wrapper.h"
#include "testfs/memory_file_system.h"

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
  std::unique_ptr<FileSystem> fs = makeHostFileSystem();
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

// An empty file system whose every directory lists the given names in the given order, to show
// that the host's listing order never decides.
class ListingFileSystem : public testfs::FileSystemWrapper {
 public:
  explicit ListingFileSystem(std::vector<std::string> names)
      : FileSystemWrapper(empty_), names_(std::move(names)) {}
  int listDirectory(const std::string& directory, std::vector<std::string>& names) override {
    listed = directory;
    names = names_;
    return 0;
  }
  std::string listed;

 private:
  testfs::MemoryFileSystem empty_;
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
  auto fs = makeHostFileSystem();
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
  auto fs = makeHostFileSystem();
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

}  // namespace
}  // namespace toposhift::pafdb
