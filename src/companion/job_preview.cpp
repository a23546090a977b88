#include "companion/job_preview.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "companion/change_overlay.h"
#include "companion/place_usage.h"
#include "console/console.h"
#include "console/line_layout.h"
#include "console/number_line.h"
#include "county/county_lines.h"
#include "county/county_pass.h"
#include "flow/error_trap.h"
#include "move/move_lines.h"
#include "move/move_pass.h"
#include "move/move_request.h"
#include "pafdb/file_io.h"
#include "pafdb/individual_file.h"
#include "pafdb/name_file.h"
#include "pafdb/name_resolution.h"
#include "pafdb/name_tree.h"
#include "pafdb/records.h"

namespace toposhift::companion {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::vector<std::string>>;

// The copy appears as this directory of the overlay; the job is given it as typed.
constexpr const char* kCopyDirectory = "db";
constexpr const char* kCopyDataPath = "db\\";
// The longest line the dialog's line input takes.
constexpr std::size_t kLineLimit = console::kMaxLineLength;
// How many differences the job's rules never make are worded one by one.
constexpr std::size_t kUnexpectedShown = 10;

// ---- the request as typed ----------------------------------------------------------------------

std::string lineProblem(std::string_view what, const std::string& line) {
  if (line.size() > kLineLimit) {
    return std::string(what) + " is longer than the " + std::to_string(kLineLimit) +
           " characters the dialog takes in a line";
  }
  for (const char c : line) {
    if (static_cast<std::uint8_t>(c) < 32) {
      return std::string(what) + " holds a character the dialog cannot take (a control character)";
    }
  }
  return {};
}

// The request the move dialog would build from what was typed; the request must be one it takes.
move::MoveRequest moveRequestOf(const MovePreviewRequest& request) {
  const console::NumberLine levels = console::parseTwoNumbers(request.levels);
  const std::optional<move::MoveLevels> taken = move::moveLevels(levels.first, levels.second);
  return move::moveRequestOf(taken.value_or(move::MoveLevels{}), request.excluded);
}

std::vector<move::PairLine> pairLinesOf(const MovePreviewRequest& request) {
  std::vector<move::PairLine> lines;
  for (const std::string& pair : request.pairs) lines.push_back(move::readPairLine(pair));
  return lines;
}

// ---- what a person would see, recorded --------------------------------------------------------

// The names resolution reports, in the order it reports them.
class RecordedReports final : public pafdb::ResolutionView {
 public:
  explicit RecordedReports(std::vector<pafdb::NameReport>& reports) : reports_(reports) {}
  void nameReported(const pafdb::NameReport& report) override { reports_.push_back(report); }

 private:
  std::vector<pafdb::NameReport>& reports_;
};

// A move pass watched by nobody: it never stops and shows nothing.
class UnwatchedMovePass final : public move::MovePassView {
 public:
  void passBegun() override {}
  void marriagesBegun() override {}
  void visiting(pafdb::DatabaseFile, pafdb::RecordNumber) override {}
  void fileDone(pafdb::DatabaseFile) noexcept override {}
};

PlaceEvent eventOf(pafdb::DatabaseFile file, int place) {
  if (file == pafdb::DatabaseFile::Marriages) return PlaceEvent::Marriage;
  return static_cast<PlaceEvent>(place);
}

// A county pass whose questions are recorded, each with the place as a yes would leave it, and
// answered no: the changes the preview lists are those of answering N every time.
class RecordedCountyPass final : public county::CountyPassView {
 public:
  RecordedCountyPass(int countyLevel, std::vector<PlaceChange>& questions)
      : countyLevel_(countyLevel), questions_(questions) {}
  void passBegun(std::string_view, std::string_view, std::string_view) override {}
  void marriagesBegun() override {}
  void visiting(pafdb::DatabaseFile, pafdb::RecordNumber) override {}
  void fileDone(pafdb::DatabaseFile) noexcept override {}
  bool replaceCounty(const county::CountyQuestion& question) override {
    PlaceLevels yes = question.levels;
    yes[static_cast<std::size_t>(countyLevel_ - 1)] = question.county;
    questions_.push_back(PlaceChange{question.file, question.record,
                                     eventOf(question.file, question.place), question.levels, yes});
    return false;
  }
  void conflictSettled(pafdb::DatabaseFile) override {}

 private:
  int countyLevel_;
  std::vector<PlaceChange>& questions_;
};

// ---- the copy ----------------------------------------------------------------------------------

// Which data file an entry of the directory is, if any.
bool dataFileOf(std::string_view entry, DatabaseFile& file) {
  for (const DatabaseFile candidate : pafdb::kDatabaseFiles) {
    if (pafdb::sameFileName(entry, fileNameOf(candidate))) {
      file = candidate;
      return true;
    }
  }
  return false;
}

struct CopiedEntry {
  std::string name;  // as it stands in the directory
  DatabaseFile file = DatabaseFile::Individuals;
  bool directory = false;  // a directory stands under the data file's name
};

struct DiskDatabase {
  std::string hostDirectory;  // with a trailing slash
  std::vector<CopiedEntry> entries;
};

// Why an entry named like a data file cannot go into the copy, or "" when it can: a directory
// can (the job's open meets it as the program's would), a FIFO, a device or a dangling link not.
std::string entryProblem(pafdb::FileKind kind) {
  if (kind == pafdb::FileKind::Regular || kind == pafdb::FileKind::Unknown ||
      kind == pafdb::FileKind::Directory) {
    return {};
  }
  if (kind == pafdb::FileKind::Missing) return "it is a symbolic link to nothing";
  return "it is " + std::string(pafdb::fileKindName(kind)) + ", not a regular file";
}

// Finds every entry of the directory named like a data file in any case: the program's matching
// then picks from them in the copy exactly as it would on the disk.
std::string findEntries(pafdb::FileSystem& disk, const std::string& directory, DiskDatabase& db) {
  db.hostDirectory = directory;
  std::replace(db.hostDirectory.begin(), db.hostDirectory.end(), '\\', '/');
  if (db.hostDirectory.empty() || db.hostDirectory.back() != '/') db.hostDirectory += '/';
  std::vector<std::string> names;
  const int listed =
      pafdb::retryInterrupted([&] { return disk.listDirectory(db.hostDirectory, names); });
  if (listed < 0) return pafdb::errnoText(listed);
  if (!disk.isDirectory(db.hostDirectory)) return "not a directory";
  std::sort(names.begin(), names.end());
  std::array<FileFound, pafdb::kDatabaseFileCount> found{};
  for (const std::string& name : names) {
    CopiedEntry entry;
    entry.name = name;
    if (!dataFileOf(name, entry.file)) continue;
    const pafdb::FileKind kind = disk.kindOf(db.hostDirectory + name);
    entry.directory = kind == pafdb::FileKind::Directory;
    FileFound& file = found[pafdb::indexOf(entry.file)];
    file.present = true;
    // The first entry of a file that cannot be copied names the file's problem.
    if (file.problem.empty()) {
      file.name = name;
      file.problem = entryProblem(kind);
    }
    db.entries.push_back(entry);
  }
  return openingProblemText(openingProblem(found));
}

std::string copyPath(const std::string& name) { return std::string(kCopyDirectory) + "/" + name; }

std::string loadCopy(const DiskDatabase& db, ChangeOverlay& copy) {
  for (const CopiedEntry& entry : db.entries) {
    const std::string why = copy.addDiskEntry(entry.name, entry.directory);
    if (!why.empty()) return entry.name + " cannot be read: " + why;
  }
  return {};
}

pafdb::RecordCount recordsIn(const ChangeOverlay& copy, const DiskDatabase& db, DatabaseFile file) {
  pafdb::RecordCount most = 0;
  for (const CopiedEntry& entry : db.entries) {
    if (entry.file != file || entry.directory) continue;
    if (const auto state = copy.fileState(copyPath(entry.name))) {
      most = std::max<pafdb::RecordCount>(most, state->size / recordLengthOf(file));
    }
  }
  return most;
}

// ---- running the job ---------------------------------------------------------------------------

// How a job spells the three files: the move job as the program, the county job in lower case.
using Spelling = std::array<std::string_view, pafdb::kDatabaseFileCount>;
constexpr Spelling kMoveSpelling = {pafdb::kIndividualFileName, pafdb::kMarriageFileName,
                                    pafdb::kNameFileName};
constexpr Spelling kCountySpelling = {pafdb::kIndividualFileNameLower,
                                      pafdb::kMarriageFileNameLower, pafdb::kNameFileNameLower};

struct JobRun {
  PreviewEnd end = PreviewEnd::Done;
  pafdb::RunError error{};
  // What resolution reported before the pass (or before the job stopped), and whether the
  // county job gave up: the lines the job wrote below its dialog.
  pafdb::Resolution resolution;
  std::vector<PlaceChange> questions;
  // The request table as resolution left it, once it has: the records the pass works with.
  std::optional<pafdb::PairTable> resolved;
};

void closeSlots(pafdb::Files& files) {
  for (const pafdb::Slot slot : {pafdb::Slot::PassFile, pafdb::Slot::NameFile}) {
    try {
      pafdb::closeDataFile(files, slot, pafdb::Step::None);
    } catch (const pafdb::RunError&) {
      // The copy is thrown away; a close that fails in it changes nothing on the disk.
    }
  }
}

// As the program opens a database before its menu: the probe, then INDIV2.DAT in the pass slot.
void openDatabase(pafdb::Files& files) {
  pafdb::probeDataFile(files, kCopyDataPath, pafdb::kIndividualFileName, pafdb::Step::ProbeOpen,
                       pafdb::Step::ProbeClose);
  pafdb::openDataFile(files, pafdb::Slot::PassFile, kCopyDataPath, pafdb::kIndividualFileName,
                      pafdb::kIndividualRecordLength, pafdb::Step::OpenDatabase);
}

// Flushes and closes both slots, as the end-of-job prompt does.
void closeAtEndOfJob(pafdb::Files& files) {
  pafdb::closeDataFile(files, pafdb::Slot::PassFile, pafdb::Step::EndOfJobClosePass);
  pafdb::closeDataFile(files, pafdb::Slot::NameFile, pafdb::Step::EndOfJobCloseName);
}

// The job after the opening of the database, on the copy's files.
using JobSteps = std::function<void(pafdb::Files& files, JobRun& run)>;

// Runs a job over the copy as the program would. A RunError is the error screen it would stop
// on, with the lines it wrote before it.
JobRun runJob(pafdb::FileSystem& copy, const JobSteps& steps) {
  JobRun run;
  pafdb::Files files(copy);
  try {
    openDatabase(files);
    steps(files, run);
    closeAtEndOfJob(files);
  } catch (const pafdb::RunError& error) {
    run.end = PreviewEnd::Stopped;
    run.error = error;
    closeSlots(files);
  }
  return run;
}

JobRun runMove(pafdb::FileSystem& copy, const MovePreviewRequest& request) {
  return runJob(copy, [&](pafdb::Files& files, JobRun& run) {
    const move::MoveRequest moveRequest = moveRequestOf(request);
    pafdb::PairTable pairs;
    move::putPairs(pairs, pairLinesOf(request));
    RecordedReports reports(run.resolution.reports);
    const pafdb::Resolution resolution =
        move::resolveMoveRequest(files, kCopyDataPath, pairs, reports);
    run.resolved = pairs;
    UnwatchedMovePass pass;
    move::movePass(pass, files, kCopyDataPath, moveRequest, pairs, resolution.missingFromCount);
  });
}

JobRun runCounty(pafdb::FileSystem& copy, const CountyPreviewRequest& request) {
  return runJob(copy, [&](pafdb::Files& files, JobRun& run) {
    pafdb::PairTable pairs;
    RecordedReports reports(run.resolution.reports);
    run.resolution.gaveUp =
        county::resolveCountyRequest(files, kCopyDataPath, request, pairs, reports).gaveUp;
    run.resolved = pairs;
    if (run.resolution.gaveUp != pafdb::CountyGiveUp::None) {
      run.end = PreviewEnd::GaveUp;
      county::closeAfterGivingUp(files);
      return;
    }
    RecordedCountyPass pass(request.countyLevel, run.questions);
    county::countyPass(pass, files, kCopyDataPath, request, pairs);
  });
}

// ---- comparing the copy with the disk
// ------------------------------------------------------------

struct Differences {
  std::vector<PlaceChange> changes;
  std::vector<AddedName> added;
  std::vector<std::string> created;
  std::vector<std::string> unexpected;
  std::string problem;  // a file could not be read to compare it
};

std::string lastComponent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The byte ranges of each data file the job may have changed in the copy: the rest of the file
// holds the disk's bytes, and the diff reads only the records that meet them.
DiffSources sourcesOf(pafdb::FileSystem& disk, ChangeOverlay& copy, const Spelling& spelling) {
  DiffSources sources;
  sources.fs = {&disk, &copy};
  sources.fileNames = spelling;
  for (const DatabaseFile file : {DatabaseFile::Individuals, DatabaseFile::Marriages}) {
    const std::string path = pafdb::hostPath(copy, kCopyDataPath, spelling[pafdb::indexOf(file)]);
    const std::optional<ChangeOverlay::FileState> state = copy.fileState(path);
    if (state && state->onDisk) sources.changedRanges[pafdb::indexOf(file)] = state->changed;
  }
  return sources;
}

// What the diff says of a file it could not read; "" for a directory standing under the file's
// name on both sides, which the job met as it is.
std::string unreadProblem(const FileDiff& file) {
  if (file.compared) return {};
  const DiffSide& before = file.sides[kBefore];
  const DiffSide& after = file.sides[kAfter];
  if (before.problem == "it is a directory" && after.problem == before.problem) return {};
  const DiffSide& side = before.problem.empty() ? after : before;
  return lastComponent(side.path) + " cannot be read: " +
         (side.problem.empty() ? std::string("it could not be read again to compare it")
                               : side.problem);
}

Differences compareCopy(pafdb::FileSystem& disk, const DiskDatabase& db, ChangeOverlay& copy,
                        const Spelling& spelling) {
  Differences found;
  const PlaceChangeSink collect = [&](const PlaceLevelChange& change) {
    // One change for each place, whichever of its levels changed.
    if (!found.changes.empty()) {
      const PlaceChange& last = found.changes.back();
      if (last.file == change.file && last.record == change.record &&
          last.event == change.event) {
        return;
      }
    }
    found.changes.push_back(
        {change.file, change.record, change.event, change.placeBefore, change.placeAfter});
  };
  const DatabaseDiff diff =
      diffDatabases(sourcesOf(disk, copy, spelling), db.hostDirectory, kCopyDirectory, collect);
  if (!diff.directoryFound[kBefore] || !diff.directoryFound[kAfter]) {
    found.problem = "the directory could not be read again to compare it";
    return found;
  }
  for (const FileDiff& file : diff.files) {
    found.problem = unreadProblem(file);
    if (!found.problem.empty()) return found;
  }
  found.added = diff.addedNames;
  std::vector<std::string> unexpected;
  for (const FileDiff& file : diff.files) {
    if (file.createdEmpty) {
      found.created.push_back(lastComponent(file.sides[kAfter].path) + " (empty)");
    }
    // A job never adds a data record nor takes a record away.
    if (file.name != pafdb::kNameFileName && file.sides[kBefore].present &&
        file.sides[kAfter].present && (file.recordsAdded > 0 || file.recordsRemoved > 0)) {
      unexpected.push_back(file.name + " would change its length from " +
                           std::to_string(file.sides[kBefore].bytes) + " to " +
                           std::to_string(file.sides[kAfter].bytes) + " bytes");
    }
  }
  for (const UnexpectedChange& change : diff.unexpected) unexpected.push_back(change.text);
  const auto total = static_cast<std::int64_t>(unexpected.size()) + diff.unexpectedCount -
                     static_cast<std::int64_t>(diff.unexpected.size());
  for (std::size_t i = 0; i < unexpected.size() && i < kUnexpectedShown; ++i) {
    found.unexpected.push_back(unexpected[i]);
  }
  const auto shown = static_cast<std::int64_t>(found.unexpected.size());
  if (total > shown) {
    found.unexpected.push_back("... and " + std::to_string(total - shown) +
                               " more differences like these");
  }
  return found;
}

// The names the job's own spelling of the name file leads to in the copy, after the job.
std::vector<std::string> namesAfter(ChangeOverlay& copy, std::string_view spelling) {
  Bytes bytes;
  const std::string why =
      readWholeFile(copy, pafdb::hostPath(copy, kCopyDataPath, spelling), bytes);
  return why.empty() ? nameTexts(bytes) : std::vector<std::string>{};
}

// ---- what else a person should know -----------------------------------------------------------

bool isSpaced(std::string_view text) {
  return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

// The first name record whose name is the text without its spaces at either end (0: none).
pafdb::RecordNumber recordWithoutSpaces(const JobPreview& preview, std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  const std::size_t last = text.find_last_not_of(' ');
  const pafdb::NameKey key = pafdb::foldName(text.substr(first, last - first + 1));
  for (std::size_t index = 1; index < preview.names.size(); ++index) {
    if (pafdb::foldName(preview.names[index]) == key) {
      return static_cast<pafdb::RecordNumber>(index) + 1;
    }
  }
  return 0;
}

SpacedName spacedName(const JobPreview& preview, int pair, const std::string& text,
                      pafdb::RecordNumber record) {
  SpacedName name;
  name.pair = pair;
  name.text = text;
  name.record = record;
  name.added = std::any_of(preview.added.begin(), preview.added.end(),
                           [&](const AddedName& added) { return added.record == record; });
  name.withoutSpaces = recordWithoutSpaces(preview, text);
  return name;
}

// The pairs that would do nothing, the new names with spaces around them and, for a move to
// another level, the names that its target level would lose.
void noteMove(const JobRun& run, const move::MoveRequest& request, JobPreview& preview) {
  if (!run.resolved) return;
  const pafdb::PairTable& pairs = *run.resolved;
  for (int j = 1; j <= std::clamp(pairs.usedSlots, 0, pafdb::kMaxPairs); ++j) {
    const pafdb::NamePair& pair = pairs.slot(j);
    if (pair.fromRecord == 0) continue;  // skipped, and said so by its line
    if (request.fromOffset == request.toOffset && pair.fromRecord == pair.toRecord) {
      preview.idlePairs.push_back({j, pair.fromName, pair.toName, pair.fromRecord});
    } else if (isSpaced(pair.toName)) {
      preview.spacedNames.push_back(spacedName(preview, j, pair.toName, pair.toRecord));
    }
  }
  if (request.fromOffset == request.toOffset) return;
  const auto target = static_cast<std::size_t>(request.toOffset / 2);
  preview.targetLevel = static_cast<int>(target) + 1;
  std::map<std::uint16_t, std::int64_t> lost;
  for (const PlaceChange& change : preview.changes) {
    const std::uint16_t held = change.before[target];
    if (held != 0 && held != change.after[target]) ++lost[held];
  }
  for (const auto& [name, places] : lost) preview.overwritten.push_back({name, places});
  const LevelOrder order = levelOrder(preview.names);
  std::stable_sort(preview.overwritten.begin(), preview.overwritten.end(),
                   [&](const OverwrittenName& a, const OverwrittenName& b) {
                     if (a.places != b.places) return a.places > b.places;
                     return rankOf(order, a.name) < rankOf(order, b.name);
                   });
}

void noteCounty(const JobRun& run, const CountyPreviewRequest& request, JobPreview& preview) {
  if (!run.resolved || run.end == PreviewEnd::GaveUp || !isSpaced(request.county)) return;
  preview.spacedNames.push_back(
      spacedName(preview, 0, request.county, run.resolved->slot(pafdb::kCountySlot).toRecord));
}

using Runner = std::function<JobRun(pafdb::FileSystem&)>;
// How a job words what its resolution found, below its dialog.
using LinesOf = Lines (*)(const pafdb::Resolution&);
// What the preview notes of a job's run besides its changes.
using Notes = std::function<void(const JobRun&, JobPreview&)>;

JobPreview previewJob(pafdb::FileSystem& disk, const std::string& directory, const Runner& runner,
                      const Spelling& spelling, LinesOf linesOf, const Notes& notes) {
  JobPreview preview;
  DiskDatabase db;
  preview.problem = findEntries(disk, directory, db);
  if (!preview.problem.empty()) return preview;
  // The disk's files read through, and only what the job changes held in memory.
  ChangeOverlay copy(disk, db.hostDirectory, kCopyDirectory);
  preview.problem = loadCopy(db, copy);
  if (!preview.problem.empty()) return preview;
  preview.individuals =
      std::max<pafdb::RecordCount>(recordsIn(copy, db, DatabaseFile::Individuals) - 1, 0);
  preview.marriages =
      std::max<pafdb::RecordCount>(recordsIn(copy, db, DatabaseFile::Marriages) - 1, 0);
  JobRun run = runner(copy);
  // A file of the disk that failed under the job: the job's answer to it says nothing.
  if (!copy.diskProblem().empty()) {
    preview.problem = copy.diskProblem();
    return preview;
  }
  Differences found = compareCopy(disk, db, copy, spelling);
  if (found.problem.empty()) found.problem = copy.diskProblem();
  if (!found.problem.empty()) {
    preview.problem = found.problem;
    return preview;
  }
  preview.end = run.end;
  preview.error = run.error;
  if (preview.end == PreviewEnd::Stopped) {
    preview.notFoundScreen = flow::errorTrap(run.error) == flow::State::NotFoundScreen;
  }
  console::LaidOutLines lines = console::layOutLines(linesOf(run.resolution));
  preview.lines = std::move(lines.rows);
  preview.linesScrolled = lines.scrolled;
  preview.added = std::move(found.added);
  preview.created = std::move(found.created);
  preview.changes = std::move(found.changes);
  preview.questions = std::move(run.questions);
  preview.unexpected = std::move(found.unexpected);
  preview.names = namesAfter(copy, spelling[pafdb::indexOf(DatabaseFile::Names)]);
  if (!copy.diskProblem().empty()) preview.problem = copy.diskProblem();
  if (preview.problem.empty()) notes(run, preview);
  return preview;
}

}  // namespace

std::string moveRequestProblem(const MovePreviewRequest& request) {
  std::string problem = lineProblem("LEVELS", request.levels);
  if (!problem.empty()) return problem;
  const console::NumberLine levels = console::parseTwoNumbers(request.levels);
  if (levels.status != console::NumberLineStatus::Ok) {
    return "LEVELS must be two numbers separated by a comma, as in 2,3";
  }
  if (!move::moveLevels(levels.first, levels.second)) {
    return "LEVELS must be whole numbers from 1 to 4, as the move dialog asks";
  }
  if (request.pairs.size() > static_cast<std::size_t>(move::kMaxPairs)) {
    return "at most ten pairs: the move dialog takes no eleventh";
  }
  for (std::size_t i = 0; i < request.pairs.size(); ++i) {
    const std::string& pair = request.pairs[i];
    const std::string what = "pair " + std::to_string(i + 1);
    problem = lineProblem(what, pair);
    if (!problem.empty()) return problem;
    // An end mark holds no comma either: as an argument it would end nothing.
    if (move::readPairLine(pair).kind != move::PairLineKind::Pair) {
      return what + " has no comma: a pair is FROM,TO, as in Paris,Lyon";
    }
  }
  return {};
}

std::string countyRequestProblem(const CountyPreviewRequest& request) {
  for (const auto& [what, name] :
       {std::pair<const char*, const std::string*>{"--city", &request.city},
        {"--county", &request.county},
        {"--state", &request.state}}) {
    const std::string problem = lineProblem(what, *name);
    if (!problem.empty()) return problem;
  }
  if (!county::isCountyLevel(request.countyLevel)) return "--level must be 2 or 3";
  return {};
}

JobPreview previewMoveJob(pafdb::FileSystem& disk, const std::string& directory,
                          const MovePreviewRequest& request) {
  return previewJob(
      disk, directory, [&](pafdb::FileSystem& copy) { return runMove(copy, request); },
      kMoveSpelling, move::resolutionLines,
      [&](const JobRun& run, JobPreview& preview) {
        noteMove(run, moveRequestOf(request), preview);
      });
}

JobPreview previewCountyJob(pafdb::FileSystem& disk, const std::string& directory,
                            const CountyPreviewRequest& request) {
  return previewJob(
      disk, directory, [&](pafdb::FileSystem& copy) { return runCounty(copy, request); },
      kCountySpelling, county::resolutionLines,
      [&](const JobRun& run, JobPreview& preview) { noteCounty(run, request, preview); });
}

std::vector<ChangeGroup> groupChanges(const JobPreview& preview) {
  std::map<std::pair<std::uint64_t, std::uint64_t>, ChangeGroup> groups;
  const auto pack = [](const PlaceLevels& levels) {
    return std::uint64_t{levels[0]} | (std::uint64_t{levels[1]} << 16) |
           (std::uint64_t{levels[2]} << 32) | (std::uint64_t{levels[3]} << 48);
  };
  for (const PlaceChange& change : preview.changes) {
    ChangeGroup& group = groups[{pack(change.before), pack(change.after)}];
    group.before = change.before;
    group.after = change.after;
    ++group.count;
  }
  std::vector<ChangeGroup> sorted;
  sorted.reserve(groups.size());
  for (auto& [key, group] : groups) sorted.push_back(group);
  const LevelOrder order = levelOrder(preview.names);
  const auto placeRank = [&](const PlaceLevels& levels) {
    return std::make_tuple(rankOf(order, levels[3]), rankOf(order, levels[2]),
                           rankOf(order, levels[1]), rankOf(order, levels[0]));
  };
  std::stable_sort(sorted.begin(), sorted.end(), [&](const ChangeGroup& a, const ChangeGroup& b) {
    if (a.count != b.count) return a.count > b.count;
    if (a.before != b.before) return placeRank(a.before) < placeRank(b.before);
    return placeRank(a.after) < placeRank(b.after);
  });
  return sorted;
}

std::int64_t changedRecords(const std::vector<PlaceChange>& changes) {
  std::set<std::pair<DatabaseFile, pafdb::RecordNumber>> records;
  for (const PlaceChange& change : changes) records.insert({change.file, change.record});
  return static_cast<std::int64_t>(records.size());
}

}  // namespace toposhift::companion
