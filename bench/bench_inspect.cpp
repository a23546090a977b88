// bench_inspect [--individuals N] [--marriages M] [--dir PARENT]
//
// Times toposhift-db places and preview (and check, for comparison) over the database that
// bench_passes generates, beside the floor that no report can beat: reading the three files once
// in large blocks. Each subcommand runs as the user runs it, its report thrown away, and its peak
// memory is taken from the finished process; a database a tenth the size shows what grows with
// the records and what does not. It only prints figures and always exits 0 unless it cannot run.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_database.h"
#include "bench_support.h"
#include "pafdb/database_layout.h"
#include "pafdb/individual_file.h"
#include "pafdb/marriage_file.h"

namespace toposhift::bench {
namespace {

constexpr int kRuns = 3;

// The best of a few runs: the one least disturbed by the rest of the machine.
ChildRun bestOf(const std::string& program, const std::vector<std::string>& args) {
  ChildRun best;
  for (int i = 0; i < kRuns; ++i) {
    if (console::stopRequested()) throw console::StopRequested{};
    const ChildRun run = runChild(program, args);
    if (run.status < 0 || run.status > 1) {
      throw std::runtime_error("toposhift-db " + args.front() + " ended with status " +
                               std::to_string(run.status));
    }
    if (i == 0 || run.seconds < best.seconds) best = run;
  }
  return best;
}

struct Subcommand {
  std::string label;
  std::vector<std::string> args;  // after the program, with DIR as "{}"
};

std::vector<Subcommand> subcommands() {
  const std::string city(kCity);
  const std::string county(kCounty);
  const std::string state(kState);
  const std::vector<std::string> countyArgs = {
      "county", "--city", city, "--county", county, "--state", state, "--level", "2", "--policy"};
  std::vector<std::string> overwrite = {"preview", "{}"};
  overwrite.insert(overwrite.end(), countyArgs.begin(), countyArgs.end());
  std::vector<std::string> query = overwrite;
  overwrite.push_back("overwrite");
  query.push_back("query");
  return {
      {"start-up alone (--version)", {"--version"}},
      {"places (text)", {"places", "{}"}},
      {"places --format csv", {"places", "{}", "--format", "csv"}},
      {"places --format html", {"places", "{}", "--format", "html"}},
      {"preview move 2,3 (two pairs)",
       {"preview", "{}", "move", "2,3", std::string(kMoveFrom[0]) + "," + std::string(kMoveTo[0]),
        std::string(kMoveFrom[1]) + "," + std::string(kMoveTo[1])}},
      {"preview county overwrite", overwrite},
      {"preview county query", query},
      // A from-name no place holds at its level: every record is visited and nothing changes.
      {"preview move 4,1 (nothing changes)",
       {"preview", "{}", "move", "4,1", std::string(kCity) + "," + std::string(kState)}},
      {"check (for comparison)", {"check", "{}"}},
  };
}

std::vector<std::string> withDirectory(std::vector<std::string> args, const std::string& dir) {
  for (std::string& arg : args) {
    if (arg == "{}") arg = dir;
  }
  return args;
}

struct SizeFigures {
  std::int64_t records = 0;
  std::int64_t bytes = 0;
  double floorSeconds = 0;
  std::vector<ChildRun> runs;  // one per subcommand
};

SizeFigures measure(const std::filesystem::path& dir, std::int64_t individuals,
                    std::int64_t marriages, const std::string& tool) {
  const Database db = generateWhole(dir, individuals, marriages);
  SizeFigures figures;
  figures.records = individuals + marriages;
  figures.bytes = databaseBytes(db);
  readFloor(db);  // once to bring the files into the cache, as for every run after it
  figures.floorSeconds = readFloor(db);
  for (int i = 1; i < kRuns; ++i) {
    figures.floorSeconds = std::min(figures.floorSeconds, readFloor(db));
  }
  for (const Subcommand& subcommand : subcommands()) {
    figures.runs.push_back(bestOf(tool, withDirectory(subcommand.args, db.dir.string())));
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return figures;
}

int run(int argc, char** argv) {
  SizeOptions options;
  if (!parseSizeOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: bench_inspect [--individuals N] [--marriages M] [--dir PARENT]\n"
                 "  N and M from 0 to 20000000; the databases go into a fresh directory under\n"
                 "  PARENT (the temporary directory by default) and are removed afterwards\n");
    return 2;
  }
  const std::string tool = programBeside("toposhift-db", argv[0]);
  if (::access(tool.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench_inspect: %s is not there: build it first\n", tool.c_str());
    return 1;
  }
  WorkDir work;
  if (!makeWorkDir(options.parent, work)) {
    std::fprintf(stderr, "bench_inspect: cannot make a directory under %s: %s\n",
                 options.parent.c_str(), std::strerror(errno));
    return 1;
  }
  stopOnSignals();
  try {
    const SizeFigures small =
        measure(work.path / "small", options.individuals / 10, options.marriages / 10, tool);
    const SizeFigures full =
        measure(work.path / "full", options.individuals, options.marriages, tool);
    std::printf(
        "bench_inspect: toposhift-db over %lld individuals and %lld marriages (%.1f MB),\n"
        "each the best of %d runs with the files in the page cache, the report thrown "
        "away\n\n",
        static_cast<long long>(options.individuals), static_cast<long long>(options.marriages),
        static_cast<double>(full.bytes) / 1e6, kRuns);
    std::printf("  %-34s %9s %8s   %10s %10s %7s\n", "", "seconds", "x floor", "peak KiB",
                "tenth KiB", "growth");
    std::printf("  %-34s %9.3f %8s   %10s %10s %7s\n", "floor: read the three files once",
                full.floorSeconds, "1.0", "-", "-", "-");
    const std::vector<Subcommand> list = subcommands();
    for (std::size_t i = 0; i < list.size(); ++i) {
      const ChildRun& run = full.runs[i];
      std::printf("  %-34s %9.3f %8.1f   %10ld %10ld %6.1fx\n", list[i].label.c_str(), run.seconds,
                  run.seconds / std::max(full.floorSeconds, 1e-6), run.peakKiB,
                  small.runs[i].peakKiB,
                  static_cast<double>(run.peakKiB) /
                      static_cast<double>(std::max(small.runs[i].peakKiB, 1L)));
    }
    std::printf(
        "\n  the database is %.1f MB, a tenth of it %.1f MB: memory that follows the\n"
        "  records grows tenfold between the two memory columns (growth 10x), memory\n"
        "  that follows the distinct places and names does not. preview runs the job on\n"
        "  an overlay of the files that keeps only the blocks the job changes: its\n"
        "  memory follows the places that change (a few in a hundred records here), and\n"
        "  stays flat when none does.\n",
        static_cast<double>(full.bytes) / 1e6, static_cast<double>(small.bytes) / 1e6);
    return 0;
  } catch (const console::StopRequested&) {
    std::fprintf(stderr, "bench_inspect: stopped\n");
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "bench_inspect: %s\n", failure.what());
    return 1;
  }
}

}  // namespace
}  // namespace toposhift::bench

int main(int argc, char** argv) { return toposhift::bench::run(argc, argv); }
