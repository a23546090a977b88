// bench_apply [--individuals N] [--marriages M] [--dir PARENT]
//
// Times toposhift-db apply end to end (the real program with --yes: the plan read and run, the
// backup copied, flushed and read back, the new files written and renamed into place, the change
// log) for a plan of 100 rows (moves, county insertions and respellings of the database's names)
// over the database bench_passes generates, beside two yardsticks:
// - copying the three files and flushing them: the backup is one such copy and the new files a
//   second, so the apply should take at most about three of them;
// - running the same rows as the program's jobs, one job a row, each with its resolution and its
//   pass over the files: a few are timed and the mean scaled to the plan's rows, as the apply
//   makes one pass however many rows there are (a respelling has no job of its own; it is
//   counted as one, as if it were).
// Memory is the apply's own peak: its overlay keeps only the changed blocks, not the records.
// It only prints figures and exits 0 unless it cannot run at all.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "bench_database.h"
#include "bench_plan.h"
#include "bench_support.h"
#include "companion/plan_proposals.h"
#include "companion/plan_report.h"
#include "companion/plan_rows.h"
#include "county/county_pass.h"
#include "move/move_pass.h"
#include "move/move_request.h"
#include "pafdb/data_files.h"
#include "pafdb/database_layout.h"
#include "pafdb/file_system.h"
#include "pafdb/name_resolution.h"

namespace toposhift::bench {
namespace {

constexpr int kRuns = 3;
constexpr std::size_t kRows = 100;
// How many of the rows are timed as the program's jobs: moves and county insertions by turns.
constexpr std::size_t kJobsTimed = 4;

// Copies a file in blocks of a megabyte into a new file, flushed to the disk.
void copyFlushed(const std::filesystem::path& from, const std::filesystem::path& to,
                 std::vector<char>& block) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) tools::failWithErrno("cannot open " + from.string(), errno);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) tools::failWithErrno("cannot create " + to.string(), errno);
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(in, block.data(), block.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) tools::failWithErrno("cannot read " + from.string(), errno);
    if (got == 0) break;
    for (ssize_t put = 0; put < got;) {
      const ssize_t wrote =
          ::pwrite(out, block.data() + put, static_cast<std::size_t>(got - put), offset + put);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) tools::failWithErrno("cannot write " + to.string(), errno);
      put += wrote;
    }
    offset += got;
  }
  if (::fsync(out) != 0) tools::failWithErrno("cannot flush " + to.string(), errno);
  ::close(out);
  ::close(in);
}

// The yardstick: the three files copied into a new directory and flushed, with the directory.
double copyOfTheFiles(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::remove_all(to);
  std::vector<char> block(std::size_t{1} << 20);
  const auto start = Clock::now();
  std::filesystem::create_directory(to);
  for (const pafdb::DatabaseFile file : pafdb::kDatabaseFiles) {
    copyFlushed(from / pafdb::fileNameOf(file), to / pafdb::fileNameOf(file), block);
  }
  const int dir = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  const double seconds = secondsSince(start);
  std::filesystem::remove_all(to);
  return seconds;
}

// The database as generated, put back before each run (outside the timings).
void putBack(const std::filesystem::path& pristine, const std::filesystem::path& dir) {
  for (const pafdb::DatabaseFile file : pafdb::kDatabaseFiles) {
    std::filesystem::copy_file(pristine / pafdb::fileNameOf(file), dir / pafdb::fileNameOf(file),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

void writePlanFile(const std::filesystem::path& path, const std::vector<companion::PlanRow>& rows) {
  std::vector<companion::PlanProposal> proposals;
  for (const companion::PlanRow& row : rows) {
    companion::PlanProposal proposal;
    proposal.apply = true;
    proposal.change = row.change;
    proposals.push_back(proposal);
  }
  std::ofstream out(path, std::ios::binary);
  companion::writePlanCsv(out, proposals);
  if (!out) throw std::runtime_error("cannot write the plan " + path.string());
}

// Views of a job that nobody watches: the bench times the files' work, not a screen.
class Unwatched final : public pafdb::ResolutionView,
                        public move::MovePassView,
                        public county::CountyPassView {
 public:
  void nameReported(const pafdb::NameReport&) override {}
  void passBegun() override {}
  void passBegun(std::string_view, std::string_view, std::string_view) override {}
  void marriagesBegun() override {}
  void visiting(pafdb::DatabaseFile, pafdb::RecordNumber) override {}
  void fileDone(pafdb::DatabaseFile) noexcept override {}
  bool replaceCounty(const county::CountyQuestion&) override { return false; }
  void conflictSettled(pafdb::DatabaseFile) override {}
};

// One row as the program runs its job: the files opened as the job opens them, its resolution,
// its pass over both files, and the files flushed and closed at the end of the job.
double asProgramJob(const std::filesystem::path& dir, const companion::PlanRow& row) {
  const std::unique_ptr<pafdb::FileSystem> fs = pafdb::makeHostFileSystem();
  pafdb::Files files(*fs);
  const std::string dataPath = dir.string() + "/";
  Unwatched view;
  const auto start = Clock::now();
  try {
    pafdb::openDataFile(files, pafdb::Slot::PassFile, dataPath, pafdb::kIndividualFileName,
                        pafdb::kIndividualRecordLength, pafdb::Step::None);
    pafdb::PairTable pairs;
    if (const auto* move = std::get_if<companion::MoveChange>(&row.change)) {
      const auto levels =
          move::moveLevels(static_cast<float>(move->fromLevel), static_cast<float>(move->toLevel));
      const move::MoveRequest request = move::moveRequestOf(*levels, {});
      move::putPairs(pairs, {move::readPairLine(move->oldName + "," + move->newName)});
      const pafdb::Resolution resolution = move::resolveMoveRequest(files, dataPath, pairs, view);
      move::movePass(view, files, dataPath, request, pairs, resolution.missingFromCount);
    } else {
      const auto& change = std::get<companion::CountyChange>(row.change);
      county::CountyRequest request;
      request.city = change.city;
      request.county = change.county;
      request.state = change.state;
      request.countyLevel = change.countyLevel;
      request.policy = county::ConflictPolicy::Bypass;
      const pafdb::Resolution resolution =
          county::resolveCountyRequest(files, dataPath, request, pairs, view);
      if (resolution.gaveUp == pafdb::CountyGiveUp::None) {
        county::countyPass(view, files, dataPath, request, pairs);
      }
    }
    pafdb::closeDataFile(files, pafdb::Slot::PassFile, pafdb::Step::None);
    pafdb::closeDataFile(files, pafdb::Slot::NameFile, pafdb::Step::None);
  } catch (const pafdb::RunError& error) {
    throw std::runtime_error("a job failed: " + tools::describe(error));
  }
  return secondsSince(start);
}

int run(int argc, char** argv) {
  SizeOptions options;
  if (!parseSizeOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: bench_apply [--individuals N] [--marriages M] [--dir PARENT]\n"
                 "  N and M from 0 to 20000000; the database goes into a fresh directory under\n"
                 "  PARENT (the temporary directory by default) and is removed afterwards\n");
    return 2;
  }
  const std::string companionProgram = programBeside("toposhift-db", argv[0]);
  if (::access(companionProgram.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench_apply: %s is not built beside it\n", companionProgram.c_str());
    return 1;
  }
  WorkDir work;
  if (!makeWorkDir(options.parent, work)) {
    std::fprintf(stderr, "bench_apply: cannot make a directory under %s: %s\n",
                 options.parent.c_str(), std::strerror(errno));
    return 1;
  }
  stopOnSignals();
  try {
    const Database db = generateWhole(work.path / "db", options.individuals, options.marriages);
    const std::filesystem::path pristine = work.path / "pristine";
    std::filesystem::create_directory(pristine);
    putBack(db.dir, pristine);
    const std::unique_ptr<pafdb::FileSystem> disk = pafdb::makeHostFileSystem();
    const std::vector<companion::PlanRow> rows = benchPlanRows(*disk, db, kRows);
    const std::filesystem::path plan = work.path / "plan.csv";
    writePlanFile(plan, rows);

    double copy = copyOfTheFiles(db.dir, work.path / "copy");
    for (int i = 1; i < kRuns; ++i)
      copy = std::min(copy, copyOfTheFiles(db.dir, work.path / "copy"));

    ChildRun apply;
    for (int i = 0; i < kRuns && !console::stopRequested(); ++i) {
      putBack(pristine, db.dir);
      const std::filesystem::path backup = work.path / ("backup-" + std::to_string(i));
      const ChildRun next = runChild(companionProgram, {"apply", db.dir.string(), plan.string(),
                                                        "--yes", "--backup", backup.string()});
      if (next.status != 0 && next.status != 1) {
        std::fprintf(stderr, "bench_apply: toposhift-db apply ended with status %d\n", next.status);
        return 1;
      }
      if (i == 0 || next.seconds < apply.seconds) apply = next;
      std::filesystem::remove_all(backup);
    }

    // A few rows as the program's jobs, moves and county insertions by turns, each on the
    // database as generated.
    std::vector<const companion::PlanRow*> jobs;
    for (std::size_t i = 0; jobs.size() < kJobsTimed && i < rows.size(); ++i) {
      const bool wantMove = jobs.size() % 2 == 0;
      for (const companion::PlanRow& row : rows) {
        const bool move = std::holds_alternative<companion::MoveChange>(row.change);
        const bool county = std::holds_alternative<companion::CountyChange>(row.change);
        if ((wantMove ? move : county) && std::find(jobs.begin(), jobs.end(), &row) == jobs.end()) {
          jobs.push_back(&row);
          break;
        }
      }
    }
    double jobSeconds = 0;
    for (const companion::PlanRow* row : jobs) {
      putBack(pristine, db.dir);
      jobSeconds += asProgramJob(db.dir, *row);
    }
    const double perJob = jobSeconds / static_cast<double>(std::max<std::size_t>(jobs.size(), 1));
    const double asJobs = perJob * static_cast<double>(rows.size());

    const double bytes = static_cast<double>(databaseBytes(db));
    std::printf(
        "bench_apply: toposhift-db apply --yes of a plan of %zu rows on %lld individuals and\n"
        "%lld marriages (%.1f MB), the best of %d runs, the files in the page cache\n\n",
        rows.size(), static_cast<long long>(options.individuals),
        static_cast<long long>(options.marriages), bytes / 1e6, kRuns);
    std::printf("  %-48s %9s %10s\n", "", "seconds", "x copy");
    std::printf("  %-48s %9.3f %10s\n", "copy the three files and flush them", copy, "1.0");
    std::printf("  %-48s %9.3f %10.2f\n", "apply, end to end (target: at most 3x)", apply.seconds,
                apply.seconds / std::max(copy, 1e-6));
    std::printf("  %-48s %9.3f %10.2f\n", "one row as a program job (mean of a few)", perJob,
                perJob / std::max(copy, 1e-6));
    const std::string label = "the " + std::to_string(rows.size()) + " rows as program jobs";
    std::printf("  %-48s %9.3f %10.2f\n", label.c_str(), asJobs, asJobs / std::max(copy, 1e-6));
    std::printf(
        "\n  The apply is %.1fx faster than its rows as program jobs (target: at least 20x),\n"
        "  %zu of which were timed. Its process peaked at %ld KiB for %.1f MB of files: the\n"
        "  overlay keeps the changed blocks only, and the files are copied a block at a time.\n",
        asJobs / std::max(apply.seconds, 1e-6), jobs.size(), apply.peakKiB, bytes / 1e6);
    return 0;
  } catch (const console::StopRequested&) {
    std::fprintf(stderr, "bench_apply: stopped\n");
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "bench_apply: %s\n", failure.what());
    return 1;
  }
}

}  // namespace
}  // namespace toposhift::bench

int main(int argc, char** argv) { return toposhift::bench::run(argc, argv); }
