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

#include "../tools/paf_generator.h"
#include "console/console.h"
#include "inspect/database_diff.h"
#include "move/move_pass.h"
#include "pafdb/database_layout.h"
#include "pafdb/data_files.h"
#include "pafdb/individual_file.h"
#include "pafdb/marriage_file.h"
#include "pafdb/name_file.h"
#include "pafdb/name_resolution.h"
#include "pafdb/name_tree.h"
#include "pafdb/records.h"
#include "pafdb/run_error.h"

namespace toposhift::bench {
namespace {

using tools::PlaceLevels;
using tools::PlaceNames;
using tools::Random;

constexpr int kRuns = 3;
constexpr std::uint64_t kSeed = 20240601;
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr std::string_view kMoveFrom = "Oldbridge";
constexpr std::string_view kMoveTo = "Newbridge";  // appended by the job

struct Options {
  std::int64_t individuals = 1'000'000;
  std::int64_t marriages = 300'000;
  std::filesystem::path parent = std::filesystem::temp_directory_path();
};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- The two databases ------------------------------------------------------------------------

std::string madeUpName(Random& random, std::string_view suffix) {
  static constexpr std::string_view kOnsets = "bcdfghklmnprstvwz";
  static constexpr std::string_view kVowels = "aeiouy";
  std::string name;
  const std::uint32_t syllables = 2 + tools::randomBelow(random, 2);
  for (std::uint32_t s = 0; s < syllables; ++s) {
    name += kOnsets[tools::randomBelow(random, static_cast<std::uint32_t>(kOnsets.size()))];
    name += tools::randomChance(random, 4)
                ? '\x81'
                : kVowels[tools::randomBelow(random, static_cast<std::uint32_t>(kVowels.size()))];
  }
  name[0] = static_cast<char>(name[0] - 32);
  name += suffix;
  if (name.size() > pafdb::kNameFieldLength) name.resize(pafdb::kNameFieldLength);
  return name;
}

// A few thousand names in a few thousand places, through the system's own tree code; the places
// that hold the job's from-name are among them.
std::vector<PlaceLevels> writeNames(const std::filesystem::path& dir, tools::CreatedFiles& created,
                                    std::int64_t& names) {
  tools::NameFileBuilder builder;
  tools::startNameFile(builder, dir, created);
  Random random{kSeed};
  auto namesOf = [&](std::size_t count, std::string_view suffix) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(madeUpName(random, suffix));
    return out;
  };
  const std::vector<std::string> towns = namesOf(3000, "");
  const std::vector<std::string> counties = namesOf(400, "");
  const std::vector<std::string> states = namesOf(60, "");
  const std::vector<std::string> countries = namesOf(12, "");
  auto pick = [&](const std::vector<std::string>& from) -> std::string_view {
    return from[tools::randomBelow(random, static_cast<std::uint32_t>(from.size()))];
  };
  std::vector<PlaceLevels> places;
  for (int i = 0; i < 4000; ++i) {
    const PlaceNames place = {i % 50 == 0 ? kMoveFrom : pick(towns),
                              tools::randomChance(random, 75) ? pick(counties) : "",
                              tools::randomChance(random, 95) ? pick(states) : "",
                              tools::randomChance(random, 97) ? pick(countries) : ""};
    places.push_back(tools::placeLevels(builder, place));
  }
  names = tools::finishNameFile(builder);
  return places;
}

struct Database {
  std::filesystem::path before;
  std::filesystem::path after;
  std::int64_t records = 0;  // data records of both files
  std::int64_t names = 0;
};

Database generate(const std::filesystem::path& dir, std::int64_t individuals,
                  std::int64_t marriages) {
  Database db;
  db.before = dir / "before";
  db.after = dir / "after";
  db.records = individuals + marriages;
  std::filesystem::create_directories(db.before);
  tools::CreatedFiles created;
  const std::vector<PlaceLevels> places = writeNames(db.before, created, db.names);
  Random random{kSeed + 1};
  auto choosePlace = [&](Random& r) -> const PlaceLevels& {
    return places[tools::randomBelow(r, static_cast<std::uint32_t>(places.size()))];
  };
  const std::int64_t indivRecords = individuals + 1;
  const std::int64_t marrRecords = marriages + 1;
  tools::writeRecordFile(db.before / pafdb::kIndividualFileName, pafdb::kIndividualRecordLength,
                         indivRecords, created, [&](std::int64_t n, std::uint8_t* record) {
                           if (n == 1) {
                             tools::putHeaderRecord(record, "INDIV2", indivRecords);
                           } else {
                             tools::fillIndividual(record, n, indivRecords, marrRecords, random,
                                                   choosePlace);
                           }
                         });
  tools::writeRecordFile(db.before / pafdb::kMarriageFileName, pafdb::kMarriageRecordLength,
                         marrRecords, created, [&](std::int64_t n, std::uint8_t* record) {
                           if (n == 1) {
                             tools::putHeaderRecord(record, "MARR2", marrRecords);
                           } else {
                             tools::fillMarriage(record, indivRecords, marrRecords, random,
                                                 choosePlace);
                           }
                         });
  std::filesystem::copy(db.before, db.after);
  return db;
}

// Answers for the pass's console: nothing is shown and no key is ever asked for.
class Silent final : public console::Keyboard,
                     public console::Display,
                     public console::Speaker,
                     public console::Clock {
 public:
  console::KeyText poll() override { return {}; }
  console::KeyText wait() override { return {}; }
  void show(const console::Screen&) override {}
  void tone(int, float) override {}
  void beep() override {}
  std::int64_t nowMilliseconds() override { return now += 1; }
  std::int64_t now = 0;
};

// The job on the copy after: the from-name moves from level 1 to level 2 as the new name, which
// the tree's own code appends.
void runJob(const Database& db) {
  auto fs = pafdb::makePosixFileSystem();
  pafdb::Files files(*fs);
  Silent silent;
  console::Console con(silent, silent, silent, silent);
  const std::string dataPath = db.after.string() + "/";
  try {
    pafdb::openDataFile(files, pafdb::Slot::NameFile, dataPath, pafdb::kNameFileName,
                        pafdb::kNameRecordLength, pafdb::Step::None);
    const pafdb::WalkResult from = pafdb::findName(files, pafdb::foldName(kMoveFrom), false);
    const pafdb::WalkResult to = pafdb::findName(files, pafdb::foldName(kMoveTo), false);
    if (from.status != pafdb::WalkStatus::Found || to.status != pafdb::WalkStatus::NotFound) {
      throw std::runtime_error("the generated name file lacks the job's names");
    }
    const pafdb::InsertResult added = pafdb::insertName(files, kMoveTo, to.insertPoint);
    pafdb::PairTable pairs;
    pairs.usedSlots = 1;
    pairs.slot(1).fromName = kMoveFrom;
    pairs.slot(1).toName = kMoveTo;
    pairs.slot(1).fromRecord = from.record;
    pairs.slot(1).toRecord = added.record;
    move::MoveRequest request;
    request.fromOffset = pafdb::levelOffset(1);
    request.toOffset = pafdb::levelOffset(2);
    pafdb::openDataFile(files, pafdb::Slot::PassFile, dataPath, pafdb::kIndividualFileName,
                        pafdb::kIndividualRecordLength, pafdb::Step::None);
    move::movePass(con, files, dataPath, request, pairs, 0);
    pafdb::closeDataFile(files, pafdb::Slot::NameFile, pafdb::Step::None);
  } catch (const pafdb::RunError& error) {
    throw std::runtime_error("the job failed: " + tools::describe(error));
  }
}

// ---- The figures ------------------------------------------------------------------------------

// The floor: every byte of the three files of both sides read once, in blocks.
double readBoth(const Database& db, std::int64_t& bytes) {
  const auto start = Clock::now();
  std::vector<std::uint8_t> block(kBlockBytes);
  bytes = 0;
  for (const std::filesystem::path& dir : {db.before, db.after}) {
    for (const pafdb::DatabaseFile file : pafdb::kDatabaseFiles) {
      const std::string_view name = pafdb::fileNameOf(file);
      const std::string path = (dir / name).string();
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) tools::failWithErrno("cannot open " + path, errno);
      for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, block.data(), block.size(), offset);
        if (got < 0) tools::failWithErrno("cannot read " + path, errno);
        if (got == 0) break;
        offset += got;
        bytes += got;
      }
      ::close(fd);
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

DiffFigures runDiff(const Database& db) {
  auto fs = pafdb::makePosixFileSystem();
  DiffFigures figures;
  const auto start = Clock::now();
  const inspect::DatabaseDiff diff =
      inspect::diffDatabases(*fs, db.before.string(), db.after.string(),
                             [&](const inspect::PlaceLevelChange&) { ++figures.levels; });
  figures.seconds = secondsSince(start);
  figures.names = static_cast<std::int64_t>(diff.addedNames.size());
  figures.unexpected = diff.unexpectedCount;
  return figures;
}

struct CommandFigures {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

// The real command, its report thrown away: its time and its own peak memory.
CommandFigures runCommand(const std::string& program, const Database& db, const char* format) {
  CommandFigures figures;
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    const std::string before = db.before.string();
    const std::string after = db.after.string();
    ::execl(program.c_str(), program.c_str(), "diff", before.c_str(), after.c_str(), "--format",
            format, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int raw = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &raw, 0, &usage) != child) return figures;
  figures.seconds = secondsSince(start);
  figures.peakKiB = usage.ru_maxrss;
  figures.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return figures;
}

struct SizeFigures {
  std::int64_t records = 0;
  std::int64_t names = 0;
  CommandFigures text;
  CommandFigures csv;
};

SizeFigures measure(const std::filesystem::path& dir, std::int64_t individuals,
                    std::int64_t marriages, const std::string& program, bool timed) {
  std::printf("generating %lld individuals and %lld marriages, and a copy after a job...\n",
              static_cast<long long>(individuals), static_cast<long long>(marriages));
  std::fflush(stdout);
  const auto start = Clock::now();
  const Database db = generate(dir, individuals, marriages);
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

void printCommand(const char* format, const SizeFigures& size, const CommandFigures& run) {
  std::printf("  %-4s %9lld records, %5lld names: %6.3f s, peak %7ld KiB%s\n", format,
              static_cast<long long>(size.records), static_cast<long long>(size.names), run.seconds,
              run.peakKiB, run.status == 0 ? "" : " (exit status not 0)");
}

std::optional<std::int64_t> parseCount(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 20'000'000) return {};
  return value;
}

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return {};
    if (arg == "--individuals" || arg == "--marriages") {
      const auto value = parseCount(argv[++i]);
      if (!value) return {};
      (arg == "--individuals" ? options.individuals : options.marriages) = *value;
    } else if (arg == "--dir") {
      options.parent = argv[++i];
    } else {
      return {};
    }
  }
  return options;
}

struct WorkDir {
  std::filesystem::path path;
  ~WorkDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

int run(int argc, char** argv) {
  const std::optional<Options> options = parseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: bench_diff [--individuals N] [--marriages M] [--dir PARENT]\n"
                 "  N and M from 0 to 20000000; the databases go into a fresh directory under\n"
                 "  PARENT (the temporary directory by default) and are removed afterwards\n");
    return 2;
  }
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string program = (self.parent_path() / "toposhift-db").string();
  if (error || ::access(program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench_diff: toposhift-db is not beside bench_diff\n");
    return 1;
  }
  std::string pattern = (options->parent / "toposhift-bench-XXXXXX").string();
  WorkDir work;
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "bench_diff: cannot make a directory under %s: %s\n",
                 options->parent.c_str(), std::strerror(errno));
    return 1;
  }
  work.path = pattern;
  try {
    std::printf("bench_diff: toposhift-db diff of a database and its copy after a move job\n\n");
    const SizeFigures small = measure(work.path / "small", options->individuals / 10,
                                      options->marriages / 10, program, false);
    const SizeFigures full =
        measure(work.path / "full", options->individuals, options->marriages, program, true);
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
