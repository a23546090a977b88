// bench_plan_engine [--individuals N] [--marriages M] [--dir PARENT]
//
// Times the plan engine alone (runPlan on an overlay of the database, the files read through and
// nothing written to the disk) over the database bench_passes generates, for a plan of one row
// and a plan of 100 rows (moves, county insertions and respellings of names the database holds),
// beside the floor that no pass can beat: reading the three files once. A plan of any length
// makes one pass over each file, so the 100 rows cost about what one does. The overlay's
// changed blocks are what a plan holds in memory: they follow the places the rows change, not
// the records. It only prints figures and exits 0 unless it cannot run at all.

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_database.h"
#include "bench_plan.h"
#include "bench_support.h"
#include "companion/change_overlay.h"
#include "companion/place_usage.h"
#include "companion/plan_engine.h"
#include "companion/plan_proposals.h"
#include "companion/plan_rows.h"
#include "pafdb/database_layout.h"
#include "pafdb/file_system.h"

namespace toposhift::bench {
namespace {

constexpr int kRuns = 3;
constexpr std::size_t kRows = 100;

struct EngineFigures {
  double seconds = 0;
  std::int64_t changed = 0;
  std::size_t blocks = 0;
  bool failed = false;
};

EngineFigures runOnce(pafdb::FileSystem& disk, const Database& db,
                      const std::vector<companion::PlanRow>& rows) {
  EngineFigures figures;
  const auto start = Clock::now();
  companion::PlanOverlay made = companion::overlayOfDatabase(disk, db.dir.string());
  if (!made.overlay) {
    figures.failed = true;
    return figures;
  }
  const companion::PlanRun run =
      companion::runPlan(*made.overlay, companion::kPlanOverlayDirectory, rows);
  figures.seconds = secondsSince(start);
  figures.failed = run.failed;
  for (const companion::RowOutcome& row : run.rows) figures.changed += row.placesChanged;
  figures.blocks = made.overlay->blocksHeld();
  return figures;
}

EngineFigures bestOf(pafdb::FileSystem& disk, const Database& db,
                     const std::vector<companion::PlanRow>& rows) {
  EngineFigures best = runOnce(disk, db, rows);
  for (int i = 1; i < kRuns; ++i) {
    const EngineFigures next = runOnce(disk, db, rows);
    if (next.seconds < best.seconds) best = next;
  }
  return best;
}

// The pairing of like names over a name file of the largest size the tree holds, made-up names
// of the generator's kind: its seconds and the pairs found.
struct PairingFigures {
  std::size_t names = 0;
  std::size_t pairs = 0;
  double seconds = 0;
};

PairingFigures pairing() {
  Random random{kSeed + 7};
  std::vector<std::string> names;
  static constexpr std::string_view kSuffixes[] = {"", "", "ton", "ville", "burg", "field"};
  for (int i = 0; i < 32000; ++i) {
    names.push_back(madeUpName(
        random, kSuffixes[tools::randomBelow(random, static_cast<std::uint32_t>(std::size(kSuffixes)))]));
  }
  PairingFigures figures;
  figures.names = names.size();
  const auto start = Clock::now();
  figures.pairs = companion::likeNamePairs(names).size();
  figures.seconds = secondsSince(start);
  return figures;
}

int run(int argc, char** argv) {
  SizeOptions options;
  if (!parseSizeOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: bench_plan_engine [--individuals N] [--marriages M] [--dir PARENT]\n"
                 "  N and M from 0 to 20000000; the database goes into a fresh directory under\n"
                 "  PARENT (the temporary directory by default) and is removed afterwards\n");
    return 2;
  }
  WorkDir work;
  if (!makeWorkDir(options.parent, work)) {
    std::fprintf(stderr, "bench_plan_engine: cannot make a directory under %s: %s\n",
                 options.parent.c_str(), std::strerror(errno));
    return 1;
  }
  stopOnSignals();
  try {
    const Database db = generateWhole(work.path / "db", options.individuals, options.marriages);
    const std::unique_ptr<pafdb::FileSystem> disk = pafdb::makeHostFileSystem();
    const std::vector<companion::PlanRow> rows = benchPlanRows(*disk, db, kRows);
    readFloor(db);  // once to bring the files into the cache, as for every run after it
    double floor = readFloor(db);
    for (int i = 1; i < kRuns; ++i) floor = std::min(floor, readFloor(db));
    const EngineFigures one = bestOf(*disk, db, {rows.front()});
    const EngineFigures all = bestOf(*disk, db, rows);
    if (one.failed || all.failed) {
      std::fprintf(stderr, "bench_plan_engine: the plan could not be run\n");
      return 1;
    }
    const auto proposing = Clock::now();
    const companion::PlanProposals proposals = companion::proposePlan(*disk, db.dir.string());
    const double proposeSeconds = secondsSince(proposing);
    const PairingFigures paired = pairing();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "bench_plan_engine: runPlan on an overlay of %lld individuals and %lld marriages\n"
        "(%.1f MB), each the best of %d runs with the files in the page cache\n\n",
        static_cast<long long>(options.individuals), static_cast<long long>(options.marriages),
        static_cast<double>(databaseBytes(db)) / 1e6, kRuns);
    std::printf("  %-36s %9s %8s %12s %12s\n", "", "seconds", "x floor", "places", "blocks KiB");
    std::printf("  %-36s %9.3f %8s %12s %12s\n", "floor: read the three files once", floor, "1.0",
                "-", "-");
    const auto line = [&](const char* label, const EngineFigures& f) {
      std::printf("  %-36s %9.3f %8.2f %12lld %12.1f\n", label, f.seconds,
                  f.seconds / std::max(floor, 1e-6), static_cast<long long>(f.changed),
                  static_cast<double>(f.blocks * companion::ChangeOverlay::kBlockBytes) / 1024.0);
    };
    line("a plan of 1 row", one);
    const std::string label = "a plan of " + std::to_string(rows.size()) + " rows";
    line(label.c_str(), all);
    std::printf(
        "\n  %zu rows cost %.2fx what one row costs: each file is read once however many\n"
        "  rows there are (as separate passes they would cost about %zux). The plan holds\n"
        "  in memory the overlay's changed blocks (%zu bytes each), which follow the places\n"
        "  it changes; the process peaked at %ld KiB.\n",
        rows.size(), all.seconds / std::max(one.seconds, 1e-6), rows.size(),
        static_cast<std::size_t>(companion::ChangeOverlay::kBlockBytes), usage.ru_maxrss);
    std::printf(
        "\n  proposing a plan (the evidence gathered, %zu rows tried alone in one pass):\n"
        "  %.3f seconds, %.1fx the floor\n"
        "  pairing like names among %zu made-up names: %.3f seconds, %zu pairs\n",
        proposals.rows.size(), proposeSeconds, proposeSeconds / std::max(floor, 1e-6),
        paired.names, paired.seconds, paired.pairs);
    return 0;
  } catch (const console::StopRequested&) {
    std::fprintf(stderr, "bench_plan_engine: stopped\n");
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "bench_plan_engine: %s\n", failure.what());
    return 1;
  }
}

}  // namespace
}  // namespace toposhift::bench

int main(int argc, char** argv) { return toposhift::bench::run(argc, argv); }
