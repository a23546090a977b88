// A report written to a file: whole or not at all, whatever fails or stops it, and nothing left
// beside it but the report.

#include "companion/report_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "testfs/faulty_file_system.h"
#include "testfs/memory_file_system.h"

namespace toposhift::companion {
namespace {

using testfs::Fault;
using testfs::FaultyFileSystem;
using testfs::FileOp;
using testing::Bytes;
using testing::TempDir;

const std::function<bool()> kNoStop = [] { return false; };

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

using testing::namesIn;

TEST(ReportFile, WritesANewFileAndLeavesNothingBesideIt) {
  TempDir dir;
  auto host = pafdb::makeHostFileSystem();
  const ReportFileResult result =
      writeReportFile(*host, dir.file("report.html"), "<p>page</p>\n", kNoStop);
  EXPECT_EQ(result.outcome, ReportFileOutcome::Written) << result.problem;
  EXPECT_EQ(testing::readFile(dir.file("report.html")), bytesOf("<p>page</p>\n"));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"report.html"});
}

TEST(ReportFile, ReplacesAFileWholeInOneRename) {
  TempDir dir;
  testing::writeFile(dir.file("report.txt"), bytesOf("an older and longer report\n"));
  auto host = pafdb::makeHostFileSystem();
  FaultyFileSystem fs(*host);
  fs.keepLog(true);
  const ReportFileResult result = writeReportFile(fs, dir.file("report.txt"), "new\n", kNoStop);
  EXPECT_EQ(result.outcome, ReportFileOutcome::Written) << result.problem;
  EXPECT_EQ(testing::readFile(dir.file("report.txt")), bytesOf("new\n"));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"report.txt"});
  // Written into the temporary file only, flushed, and then renamed over the report.
  const std::string temporary = reportTemporaryName(dir.file("report.txt"), 1);
  std::vector<std::string> steps;
  for (const std::string& entry : fs.log()) {
    if (entry.rfind("write ", 0) == 0 || entry.rfind("sync ", 0) == 0 ||
        entry.rfind("rename ", 0) == 0) {
      steps.push_back(entry);
    }
  }
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "write report.txt.toposhift-write 0 4", "sync report.txt.toposhift-write",
                       "rename " + temporary + " " + dir.file("report.txt")}));
}

// A name left by a run that was killed is not touched: the next free one is taken.
TEST(ReportFile, TakesTheNextTemporaryNameWhenOneIsLeftOver) {
  TempDir dir;
  const std::string report = dir.file("r.csv");
  testing::writeFile(reportTemporaryName(report, 1), bytesOf("left over"));
  auto host = pafdb::makeHostFileSystem();
  EXPECT_EQ(writeReportFile(*host, report, "a,b\r\n", kNoStop).outcome, ReportFileOutcome::Written);
  EXPECT_EQ(testing::readFile(report), bytesOf("a,b\r\n"));
  EXPECT_EQ(testing::readFile(reportTemporaryName(report, 1)), bytesOf("left over"));
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"r.csv", "r.csv.toposhift-write"}));
}

struct FaultCase {
  std::string label;
  Fault fault;
  std::string problem;
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.label; }

class ReportFileFault : public ::testing::TestWithParam<FaultCase> {};

// Whatever fails, the report that was there is as it was, and the temporary file is gone.
TEST_P(ReportFileFault, LeavesTheOldReportAndNoTemporaryFile) {
  const FaultCase& c = GetParam();
  TempDir dir;
  const std::string report = dir.file("places.html");
  testing::writeFile(report, bytesOf("the old page"));
  auto host = pafdb::makeHostFileSystem();
  FaultyFileSystem fs(*host);
  fs.setFault(c.fault);
  // More than one piece, so that a full disk meets the file half written.
  const std::string page(3 * 1024 * 1024 + 17, 'x');
  const ReportFileResult result = writeReportFile(fs, report, page, kNoStop);
  EXPECT_TRUE(fs.faultFired());
  EXPECT_EQ(result.outcome, ReportFileOutcome::Failed);
  EXPECT_EQ(result.problem, c.problem);
  EXPECT_EQ(testing::readFile(report), bytesOf("the old page"));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"places.html"});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReportFileFault,
    ::testing::Values(
        FaultCase{"DiskFullInTheSecondPiece", Fault{FileOp::Write, 2, ENOSPC, true, false, ""},
                  "No space left on device"},
        FaultCase{"WriteFails", Fault{FileOp::Write, 1, EIO, false, false, "", false},
                  "Input/output error"},
        FaultCase{"FlushFails", Fault{FileOp::Sync, 1, EIO, false, false, "", false},
                  "Input/output error"},
        FaultCase{"CloseFails", Fault{FileOp::Close, 2, ENOSPC, false, false, "", false},
                  "No space left on device"},
        FaultCase{"RenameFails", Fault{FileOp::Rename, 1, EXDEV, false, false, "", false},
                  "Invalid cross-device link"},
        FaultCase{"ModeNotKept", Fault{FileOp::SetMode, 1, EROFS, false, false, "", false},
                  "its mode cannot be kept: Read-only file system"},
        FaultCase{"ModeUnreadable", Fault{FileOp::ModeOf, 1, EIO, false, false, "", false},
                  "its mode cannot be read: Input/output error"},
        FaultCase{"NoTemporaryFile",
                  Fault{FileOp::Open, 1, EACCES, false, false, ".toposhift-write", false},
                  "Permission denied"},
        // A report the user may not write is not replaced behind its back.
        FaultCase{"ReportNotWritable",
                  Fault{FileOp::Open, 1, EACCES, false, false, "places.html", false},
                  "Permission denied"}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return param.param.label; });

TEST(ReportFile, AStopLeavesTheOldReportAndNoTemporaryFile) {
  // Asked before the temporary file is made, after each piece, and before the rename.
  for (int stopAt = 1; stopAt <= 5; ++stopAt) {
    TempDir dir;
    const std::string report = dir.file("places.txt");
    testing::writeFile(report, bytesOf("old"));
    auto host = pafdb::makeHostFileSystem();
    int asked = 0;
    const std::string page(3 * 1024 * 1024, 'y');  // three pieces
    const ReportFileResult result =
        writeReportFile(*host, report, page, [&] { return ++asked == stopAt; });
    SCOPED_TRACE(stopAt);
    EXPECT_EQ(result.outcome, ReportFileOutcome::Stopped);
    EXPECT_EQ(result.problem, "");
    EXPECT_EQ(testing::readFile(report), bytesOf("old"));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"places.txt"});
  }
}

// The mode, owner and group of the file replaced go to the new one, through the file system.
TEST(ReportFile, AReplacedFileKeepsItsModeAndOwner) {
  testfs::MemoryFileSystem memory;
  memory.setFile("out/places.csv", bytesOf("old"));
  const pafdb::FileMode kept{0640, 1001, 1002};
  memory.setFileMode("out/places.csv", kept);
  EXPECT_EQ(writeReportFile(memory, "out/places.csv", "a,b\r\n", kNoStop).outcome,
            ReportFileOutcome::Written);
  ASSERT_NE(memory.file("out/places.csv"), nullptr);
  EXPECT_EQ(*memory.file("out/places.csv"), bytesOf("a,b\r\n"));
  pafdb::FileMode mode;
  EXPECT_EQ(memory.modeOf("out/places.csv", mode), 0);
  EXPECT_EQ(mode, kept);
  // A new report has the mode a new file gets.
  EXPECT_EQ(writeReportFile(memory, "out/new.csv", "x", kNoStop).outcome,
            ReportFileOutcome::Written);
  EXPECT_EQ(memory.modeOf("out/new.csv", mode), 0);
  EXPECT_EQ(mode, testfs::MemoryFileSystem::kDefaultMode);
}

TEST(ReportFile, RefusesWhatIsNoRegularFile) {
  TempDir dir;
  std::filesystem::create_directory(testing::libraryPath(dir.file("out")));
  auto host = pafdb::makeHostFileSystem();
  const ReportFileResult result = writeReportFile(*host, dir.file("out"), "x", kNoStop);
  EXPECT_EQ(result.outcome, ReportFileOutcome::Failed);
  EXPECT_EQ(result.problem, "it is a directory");
  const ReportFileResult nowhere =
      writeReportFile(*host, dir.file("missing/out.txt"), "x", kNoStop);
  EXPECT_EQ(nowhere.outcome, ReportFileOutcome::Failed);
  EXPECT_EQ(nowhere.problem, "No such file or directory");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out"});
}

}  // namespace
}  // namespace toposhift::companion
