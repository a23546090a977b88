// bench_diff [--individuals N] [--marriages M] [--dir PARENT]
//
// Times toposhift-db diff over a generated database (the shape bench_passes generates: a few
// thousand names in a few thousand places) against a copy of it after a move job, beside the
// floor that no comparison can beat: reading every byte of both sides once, in the same blocks.
// Runs the real command at a tenth of the size and at the full size to show that its peak memory
// follows the names and places, not the records. It only prints figures and exits 0 unless it
// cannot run at all.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_database.h"
#include "bench_support.h"
#include "console/console.h"
#include "companion/database_diff.h"
#include "move/move_pass.h"
#include "move/move_screen.h"
#include "pafdb/data_files.h"
#include "pafdb/database_layout.h"
#include "pafdb/individual_file.h"
#include "pafdb/marriage_file.h"
#include "pafdb/name_file.h"
#include "pafdb/name_resolution.h"
#include "pafdb/name_tree.h"
#include "pafdb/records.h"
#include "pafdb/run_error.h"

namespace toposhift::bench {
namespace {

constexpr int kRuns = 3;
// The job moves the from-name from level 1 to level 2 as a name the file lacks, which the tree's
// own code appends.
constexpr std::string_view kJobFrom = kMoveFrom[0];
constexpr std::string_view kJobTo = "Newbury";

// ---- The two databases ------------------------------------------------------------------------

// The database before the job, as the benchmarks generate it, and its copy after the job.
struct Databases {
  std::filesystem::path before;
  std::filesystem::path after;
  std::int64_t records = 0;  // data records of both files
  std::int64_t names = 0;
};

Databases generateBoth(const std::filesystem::path& dir, std::int64_t individuals,
                       std::int64_t marriages) {
  const Database db = generateWhole(dir / "before", individuals, marriages);
  Databases both{db.dir, dir / "after", individuals + marriages, db.names};
  std::filesystem::copy(both.before, both.after);
  return both;
}

// The job on the copy after: the from-name moves from level 1 to level 2 as the new name, which
// the tree's own code appends.
void runJob(const Databases& db) {
  auto fs = pafdb::makeHostFileSystem();
  pafdb::Files files(*fs);
  Silent silent;
  console::Console con(silent, silent, silent, silent);
  const std::string dataPath = db.after.string() + "/";
  try {
    pafdb::openDataFile(files, pafdb::Slot::NameFile, dataPath, pafdb::kNameFileName,
                        pafdb::kNameRecordLength, pafdb::Step::None);
    const pafdb::WalkResult from = pafdb::findName(files, pafdb::foldName(kJobFrom), false);
    const pafdb::WalkResult to = pafdb::findName(files, pafdb::foldName(kJobTo), false);
    if (from.status != pafdb::WalkStatus::Found || to.status != pafdb::WalkStatus::NotFound) {
      throw std::runtime_error("the generated name file lacks the job's names");
    }
    const pafdb::InsertResult added = pafdb::insertName(files, kJobTo, to.insertPoint);
    pafdb::PairTable pairs;
    pairs.usedSlots = 1;
    pairs.slot(1).fromName = kJobFrom;
    pairs.slot(1).toName = kJobTo;
    pairs.slot(1).fromRecord = from.record;
    pairs.slot(1).toRecord = added.record;
    move::MoveRequest request;
    request.fromOffset = pafdb::levelOffset(1);
    request.toOffset = pafdb::levelOffset(2);
    pafdb::openDataFile(files, pafdb::Slot::PassFile, dataPath, pafdb::kIndividualFileName,
                        pafdb::kIndividualRecordLength, pafdb::Step::None);
    move::MovePassScreen screen(con);
    move::movePass(screen, files, dataPath, request, pairs, 0);
    pafdb::closeDataFile(files, pafdb::Slot::NameFile, pafdb::Step::None);
  } catch (const pafdb::RunError& error) {
    throw std::runtime_error("the job failed: " + tools::describe(error));
  }
}

// ---- The figures ------------------------------------------------------------------------------

// The floor: every byte of the three files of both sides read once, in blocks.
double readBoth(const Databases& db, std::int64_t& bytes) {
  const auto start = Clock::now();
  std::vector<char> block(std::size_t{1} << 20);
  bytes = 0;
  for (const std::filesystem::path& dir : {db.before, db.after}) {
    for (const pafdb::DatabaseFile file : pafdb::kDatabaseFiles) {
      bytes += readOnce(dir / pafdb::fileNameOf(file), block);
    }
  }
  return secondsSince(start);
}

struct DiffFigures {
  double seconds = 0;
  std::int64_t levels = 0;
  std::int64_t names = 0;
  std::int64_t unexpected = 0;
};

DiffFigures runDiff(const Databases& db) {
  auto fs = pafdb::makeHostFileSystem();
  DiffFigures figures;
  const auto start = Clock::now();
  const companion::DatabaseDiff diff =
      companion::diffDatabases(*fs, db.before.string(), db.after.string(),
                             [&](const companion::PlaceLevelChange&) { ++figures.levels; });
  figures.seconds = secondsSince(start);
  figures.names = static_cast<std::int64_t>(diff.addedNames.size());
  figures.unexpected = diff.unexpectedCount;
  return figures;
}

// The real command, its report thrown away: its time and its own peak memory.
ChildRun runCommand(const std::string& program, const Databases& db, const char* format) {
  return runChild(program, {"diff", db.before.string(), db.after.string(), "--format", format});
}

struct SizeFigures {
  std::int64_t records = 0;
  std::int64_t names = 0;
  ChildRun text;
  ChildRun csv;
};

SizeFigures measure(const std::filesystem::path& dir, std::int64_t individuals,
                    std::int64_t marriages, const std::string& program, bool timed) {
  std::printf("generating %lld individuals and %lld marriages, and a copy after a job...\n",
              static_cast<long long>(individuals), static_cast<long long>(marriages));
  std::fflush(stdout);
  const auto start = Clock::now();
  const Databases db = generateBoth(dir, individuals, marriages);
  runJob(db);
  std::printf("  done in %.1f s; the name file holds %lld names\n", secondsSince(start),
              static_cast<long long>(db.names));
  SizeFigures figures;
  figures.records = db.records;
  figures.names = db.names;
  if (timed) {
    double floor = std::numeric_limits<double>::infinity();
    DiffFigures best;
    best.seconds = std::numeric_limits<double>::infinity();
    std::int64_t bytes = 0;
    for (int round = 0; round < kRuns; ++round) {
      floor = std::min(floor, readBoth(db, bytes));
      const DiffFigures run = runDiff(db);
      if (run.seconds < best.seconds) best = run;
    }
    std::printf("\nbest of %d runs over %lld records on each side (%.1f MB read in all):\n", kRuns,
                static_cast<long long>(db.records), static_cast<double>(bytes) / 1e6);
    std::printf("  floor (read both sides' three files once)   %7.3f s\n", floor);
    std::printf("  diff (%lld levels changed, %lld name added)  %7.3f s  diff/floor %.2f\n",
                static_cast<long long>(best.levels), static_cast<long long>(best.names),
                best.seconds, best.seconds / floor);
    if (best.unexpected != 0) {
      std::printf("  UNEXPECTED: the diff found %lld changes no job makes\n",
                  static_cast<long long>(best.unexpected));
    }
  }
  figures.text = runCommand(program, db, "text");
  figures.csv = runCommand(program, db, "csv");
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return figures;
}

void printCommand(const char* format, const SizeFigures& size, const ChildRun& run) {
  std::printf("  %-4s %9lld records, %5lld names: %6.3f s, peak %7ld KiB%s\n", format,
              static_cast<long long>(size.records), static_cast<long long>(size.names), run.seconds,
              run.peakKiB, run.status == 0 ? "" : " (exit status not 0)");
}

int run(int argc, char** argv) {
  SizeOptions options;
  if (!parseSizeOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: bench_diff [--individuals N] [--marriages M] [--dir PARENT]\n"
                 "  N and M from 0 to 20000000; the databases go into a fresh directory under\n"
                 "  PARENT (the temporary directory by default) and are removed afterwards\n");
    return 2;
  }
  const std::string program = programBeside("toposhift-db", argv[0]);
  if (::access(program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench_diff: toposhift-db is not beside bench_diff\n");
    return 1;
  }
  WorkDir work;
  if (!makeWorkDir(options.parent, work)) {
    std::fprintf(stderr, "bench_diff: cannot make a directory under %s: %s\n",
                 options.parent.c_str(), std::strerror(errno));
    return 1;
  }
  try {
    std::printf("bench_diff: toposhift-db diff of a database and its copy after a move job\n\n");
    const SizeFigures small = measure(work.path / "small", options.individuals / 10,
                                      options.marriages / 10, program, false);
    const SizeFigures full =
        measure(work.path / "full", options.individuals, options.marriages, program, true);
    std::printf(
        "\nthe command, its report to /dev/null (its memory follows the names, not the "
        "records):\n");
    printCommand("text", small, small.text);
    printCommand("text", full, full.text);
    printCommand("csv", small, small.csv);
    printCommand("csv", full, full.csv);
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "bench_diff: %s\n", failure.what());
    return 1;
  }
}

}  // namespace
}  // namespace toposhift::bench

int main(int argc, char** argv) { return toposhift::bench::run(argc, argv); }
