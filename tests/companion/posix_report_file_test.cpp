// What a report file written on POSIX keeps of the file it replaces (its mode, a symbolic link
// to it), what it refuses to replace, and a real stop signal in the middle of the write.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>

#include "companion/places_report.h"
#include "companion/report_file.h"
#include "companion/stop_signals.h"
#include "support/paf_fixture.h"
#include "support/temp_dir.h"
#include "testfs/file_system_wrapper.h"

namespace toposhift::companion {
namespace {

using testing::Bytes;
using testing::TempDir;

const std::function<bool()> kNoStop = [] { return false; };

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// Its mode, and (as root, as the tests run) its owner and group.
TEST(PosixReportFile, AReplacedReportKeepsItsModeAndOwner) {
  TempDir dir;
  auto host = pafdb::makeHostFileSystem();
  for (const mode_t mode : {0600, 0640, 0664}) {
    const std::string report = dir.file("r" + std::to_string(mode) + ".txt");
    testing::writeFile(report, bytesOf("old"));
    ASSERT_EQ(::chown(report.c_str(), 1000 + mode, 2000 + mode), 0);
    ASSERT_EQ(::chmod(report.c_str(), mode), 0);
    EXPECT_EQ(writeReportFile(*host, report, "new", kNoStop).outcome, ReportFileOutcome::Written);
    EXPECT_EQ(testing::readFile(report), bytesOf("new"));
    EXPECT_EQ(modeOf(report) & 07777, mode);
    struct stat st {};
    ASSERT_EQ(::stat(report.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1000 + mode);
    EXPECT_EQ(st.st_gid, 2000 + mode);
  }
}

// The link stays a link, and the file it leads to, in its own directory, holds the report.
TEST(PosixReportFile, ALinkedReportIsReplacedWhereTheLinkLeads) {
  TempDir dir;
  TempDir elsewhere;
  testing::writeFile(elsewhere.file("page.html"), bytesOf("old"));
  ASSERT_EQ(::symlink(elsewhere.file("page.html").c_str(), dir.file("page.html").c_str()), 0);
  auto host = pafdb::makeHostFileSystem();
  EXPECT_EQ(writeReportFile(*host, dir.file("page.html"), "new", kNoStop).outcome,
            ReportFileOutcome::Written);
  EXPECT_TRUE(S_ISLNK(modeOf(dir.file("page.html"))));
  EXPECT_EQ(testing::readFile(elsewhere.file("page.html")), bytesOf("new"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path()),
                          std::filesystem::directory_iterator()),
            1);

  ASSERT_EQ(::symlink(dir.file("nothing").c_str(), dir.file("dangling").c_str()), 0);
  const ReportFileResult dangling = writeReportFile(*host, dir.file("dangling"), "x", kNoStop);
  EXPECT_EQ(dangling.outcome, ReportFileOutcome::Failed);
  EXPECT_EQ(dangling.problem.rfind("it is a symbolic link that leads to no file", 0), 0u)
      << dangling.problem;
  EXPECT_FALSE(testing::fileExists(dir.file("nothing")));
}

// A FIFO or a device under the name is never replaced by a regular file.
TEST(PosixReportFile, RefusesAFifoAndADevice) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
  auto host = pafdb::makeHostFileSystem();
  const ReportFileResult fifo = writeReportFile(*host, dir.file("fifo"), "x", kNoStop);
  EXPECT_EQ(fifo.problem, "it is a FIFO (named pipe), not a regular file");
  EXPECT_TRUE(S_ISFIFO(modeOf(dir.file("fifo"))));
  const ReportFileResult device = writeReportFile(*host, "/dev/null", "x", kNoStop);
  EXPECT_EQ(device.problem, "it is a character device, not a regular file");
  EXPECT_TRUE(S_ISCHR(modeOf("/dev/null")));
}

// ---- stop signals ----------------------------------------------------------------------------

std::atomic<int> handled{0};  // lock-free, so a signal handler may touch it
void countSignal(int) { ++handled; }

// Sets a counting handler for the signal for the life of the test, and puts the old one back.
struct CountingHandler {
  int signal;
  struct sigaction old {};
  explicit CountingHandler(int which) : signal(which) {
    handled = 0;
    struct sigaction action {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &old);
  }
  ~CountingHandler() { sigaction(signal, &old, nullptr); }
};

TEST(PosixStopSignals, TurnAStopIntoAFlagAndGiveTheEarlierHandlingBack) {
  for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const CountingHandler earlier(signal);
    {
      StopSignals stop;
      EXPECT_FALSE(stop.stopped());
      std::raise(signal);
      EXPECT_TRUE(stop.stopped());
      EXPECT_EQ(handled, 0);
    }
    std::raise(signal);
    EXPECT_EQ(handled, 1);  // the earlier handler is back
    {
      StopSignals stop;
      std::raise(signal);
      stop.endByTheSignal();
      EXPECT_EQ(handled, 2);  // the signal went on to the earlier handling
    }
    {
      StopSignals stop;
      stop.endByTheSignal();  // no signal came: nothing is raised
    }
    EXPECT_EQ(handled, 2);
  }
}

// A file system on which a signal arrives while the report's temporary file is written, as when
// a person presses Ctrl+C in the middle of a long write.
class SignalWhileWriting : public testfs::FileSystemWrapper {
 public:
  SignalWhileWriting(pafdb::FileSystem& inner, int signal)
      : FileSystemWrapper(inner), signal_(signal) {}
  std::int64_t writeAt(int handle, const std::uint8_t* data, std::size_t size,
                       std::int64_t offset) override {
    const std::int64_t written = FileSystemWrapper::writeAt(handle, data, size, offset);
    if (!raised_) {
      raised_ = true;
      std::raise(signal_);
    }
    return written;
  }

 private:
  int signal_;
  bool raised_ = false;
};

TEST(PosixStopSignals, AStopWhilePlacesWritesItsFileLeavesTheOldFileAndEndsByTheSignal) {
  TempDir db;
  const std::vector<std::string> names = {"Salem", "USA"};
  Bytes indiv = testing::dataFile(testing::kIndivLength, 3, 5);
  Bytes marr = testing::dataFile(testing::kMarrLength, 2, 6);
  for (std::size_t n = 2; n <= 3; ++n) {
    for (std::size_t start : {16, 28, 40, 52}) {
      testing::setPlace(indiv, testing::kIndivLength, n, start, {1, 0, 0, 2});
    }
  }
  testing::setPlace(marr, testing::kMarrLength, 2, 11, {1, 0, 0, 2});
  testing::writeDatabase(db, indiv, marr, testing::nameFile(names));
  TempDir out;
  const std::string page = out.file("places.html");
  testing::writeFile(page, bytesOf("the page of yesterday"));

  const CountingHandler earlier(SIGTERM);
  auto host = pafdb::makeHostFileSystem();
  SignalWhileWriting fs(*host, SIGTERM);
  std::ostringstream report;
  std::ostringstream errors;
  const int status = placesReport(fs, {db.path(), PlacesFormat::Html, page}, {report, errors});
  EXPECT_EQ(status, 2);
  EXPECT_EQ(report.str(), "");
  EXPECT_EQ(errors.str(), "toposhift-db: stopped: the report was not written to " + page +
                              " (a file already there is as it was)\n");
  EXPECT_EQ(handled, 1);  // ended by the signal, which the test's handler took
  EXPECT_EQ(testing::readFile(page), bytesOf("the page of yesterday"));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(out.path())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"places.html"});
}

}  // namespace
}  // namespace toposhift::companion
