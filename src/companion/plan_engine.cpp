#include "companion/plan_engine.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <variant>

#include "companion/database_files.h"
#include "county/county_lines.h"
#include "county/county_pass.h"
#include "county/county_request.h"
#include "move/move_lines.h"
#include "move/move_pass.h"
#include "move/move_request.h"
#include "pafdb/data_files.h"
#include "pafdb/database_layout.h"
#include "pafdb/file_io.h"
#include "pafdb/name_resolution.h"
#include "pafdb/name_tree.h"
#include "pafdb/records.h"
#include "pafdb/run_error.h"

namespace toposhift::companion {
namespace {

using pafdb::RecordNumber;

// The data files are read, and written back, in pieces of about this many bytes: on an overlay a
// piece then lies within the read windows it keeps of a file, so that writing a changed record
// back, which compares it with the disk's bytes, reads nothing from the disk again.
constexpr std::size_t kBlockBytes = 2 * ChangeOverlay::kWindowBytes;
static_assert(kBlockBytes + ChangeOverlay::kWindowBytes <=
              ChangeOverlay::kWindowBytes * ChangeOverlay::kWindowsPerFile);
constexpr std::size_t kLevelValues = 65536;
constexpr std::size_t kNoRow = std::numeric_limits<std::size_t>::max();

// Resolution tells its view of every name that does nothing; the plan reads them from the result.
class UnwatchedResolution final : public pafdb::ResolutionView {
 public:
  void nameReported(const pafdb::NameReport&) override {}
};

std::string dataPathOf(const std::string& directory) {
  std::string dataPath = directory;
  if (dataPath.empty() || (dataPath.back() != '/' && dataPath.back() != '\\')) dataPath += '/';
  return dataPath;
}

// ---- the rows, resolved -------------------------------------------------------------------------

// A row whose names were all found (or added): what the pass does with each place.
struct ActiveRow {
  bool county = false;  // else a move
  std::size_t outcome = 0;  // the row's place in PlanRun::rows
  // A move: the pair as resolution left it, the levels' offsets, the events it treats.
  int fromOffset = 0;
  int toOffset = 0;
  RecordNumber fromRecord = 0;
  RecordNumber toRecord = 0;
  bool bypass = false;
  std::array<bool, kPlaceEventCount> treats{true, true, true, true, true};
  // A county row: the three names' indices, the county level and the policy.
  county::CountyIndices indices;
  int countyLevel = 2;
  county::ConflictPolicy policy = county::ConflictPolicy::Bypass;
  // The where conditions: the offset of a level in the place, and the name index it must hold.
  std::vector<std::pair<int, std::uint16_t>> where;
  // What a place must hold for the row to look at it: a level (0 to 3) and a name index.
  int triggerLevel = 0;
  std::uint16_t triggerValue = 0;
};

// What the pass counts for one active row.
struct RowCounts {
  std::int64_t changed = 0;
  std::int64_t bypassed = 0;
  std::map<std::uint16_t, std::int64_t> overwritten;  // by the name index lost
};

// How the job words a name it cannot use, as one line.
std::string joined(const std::vector<std::string>& pieces) {
  std::string line;
  for (const std::string& piece : pieces) line += piece;
  return line;
}

void noteUnusable(RowOutcome& out, const std::string& line) {
  if (out.unusable.empty()) out.unusable = line;
}

std::string whereWhat(int level) {
  return "name of level " + std::to_string(level) + " in the where column";
}

// What a failure of the record layer means, for the one line of a failed run.
std::string runErrorText(const pafdb::RunError& error) {
  std::string what;
  switch (error.code) {
    case pafdb::ErrorCode::FileNotFound:
      what = "a data file is missing, or NAME2.DAT lacks its header record";
      break;
    case pafdb::ErrorCode::PathNotFound:
      what = "the directory was not found";
      break;
    case pafdb::ErrorCode::DiskFull:
      what = "the disk is full";
      break;
    case pafdb::ErrorCode::DeviceIoError:
      what = "a file could not be read or written (an input/output error)";
      break;
    case pafdb::ErrorCode::PermissionDenied:
    case pafdb::ErrorCode::PathFileAccessError:
      what = "a data file cannot be opened for what the job does with it";
      break;
    case pafdb::ErrorCode::IllegalFunctionCall:
      what = "the job was given what its pass cannot carry out";
      break;
    default:
      what = "a data file could not be used";
      break;
  }
  return what + " (error " + std::to_string(pafdb::number(error.code)) + " at step " +
         std::to_string(pafdb::number(error.step)) + ")";
}

// Resolves the rows one after another on the files, as each row's job would.
class Resolver {
 public:
  Resolver(pafdb::FileSystem& fs, const std::string& directory)
      : files_(fs), dataPath_(dataPathOf(directory)) {}
  ~Resolver() { closeAll(); }
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  const std::string& dataPath() const { return dataPath_; }
  pafdb::Files& files() { return files_; }
  // The name record the latest respell wrote.
  RecordNumber respelledRecord() const { return respelledRecord_; }

  // As the program opens a database before its menu: INDIV2.DAT must be there to be read.
  void openDatabase() {
    pafdb::probeDataFile(files_, dataPath_, pafdb::kIndividualFileName, pafdb::Step::ProbeOpen,
                         pafdb::Step::ProbeClose);
  }

  // Resolves one row: its outcome's names, and the row for the pass when it acts on places.
  void resolve(const PlanRow& row, std::size_t index, RowOutcome& out,
               std::vector<ActiveRow>& active) {
    if (const auto* m = std::get_if<MoveChange>(&row.change)) {
      resolveMove(*m, index, out, active);
    } else if (const auto* c = std::get_if<CountyChange>(&row.change)) {
      resolveCounty(*c, index, out, active);
    } else {
      respell(std::get<RespellChange>(row.change), out);
    }
  }

  // Both slots closed, written files flushed: raises when a flush or a close fails.
  void close() {
    pafdb::closeDataFile(files_, pafdb::Slot::PassFile, pafdb::Step::EndOfJobClosePass);
    pafdb::closeDataFile(files_, pafdb::Slot::NameFile, pafdb::Step::EndOfJobCloseName);
  }

 private:
  void closeAll() noexcept {
    for (const pafdb::Slot slot : {pafdb::Slot::PassFile, pafdb::Slot::NameFile}) {
      try {
        pafdb::closeDataFile(files_, slot, pafdb::Step::None);
      } catch (const pafdb::RunError&) {
        // Only after a failure, which the run reports already.
      }
    }
  }

  // What the where names found: the offset and index each level must hold, and the names that
  // are missing ({what, name}) or cannot be used (the job's line for each).
  struct WhereFound {
    std::vector<std::pair<int, std::uint16_t>> conditions;
    std::vector<std::pair<std::string, std::string>> missing;
    std::vector<std::string> unusable;
    bool all() const { return missing.empty() && unusable.empty(); }
    // After the job's own names: what the row reports of its where.
    void report(RowOutcome& out) const {
      out.missing.insert(out.missing.end(), missing.begin(), missing.end());
      for (const std::string& line : unusable) noteUnusable(out, line);
    }
  };

  // The where names, looked up like any name: a missing one is reported like an old name not
  // found, and then the row treats no place.
  WhereFound lookUpWhere(const std::vector<LevelCondition>& where) {
    WhereFound found;
    for (const LevelCondition& condition : where) {
      const pafdb::WalkResult walk =
          pafdb::findName(files_, pafdb::foldName(condition.name), false);
      if (walk.status == pafdb::WalkStatus::Found) {
        found.conditions.emplace_back(pafdb::levelOffset(condition.level),
                                      static_cast<std::uint16_t>(walk.record - 1));
      } else if (walk.status == pafdb::WalkStatus::NotFound) {
        found.missing.emplace_back(whereWhat(condition.level), condition.name);
      } else {
        found.unusable.push_back(condition.name + std::string(pafdb::kNameFileDamaged));
      }
    }
    return found;
  }

  // The first row that reaches its pass opens MARR2.DAT as its job's pass would, creating a
  // missing one empty under the job's spelling.
  void reachPass(std::string_view marriageSpelling, pafdb::Step openStep) {
    if (passReached_) return;
    pafdb::openDataFile(files_, pafdb::Slot::PassFile, dataPath_, marriageSpelling,
                        pafdb::kMarriageRecordLength, openStep);
    pafdb::closeDataFile(files_, pafdb::Slot::PassFile, pafdb::Step::EndOfJobClosePass);
    passReached_ = true;
  }

  void resolveMove(const MoveChange& change, std::size_t index, RowOutcome& out,
                   std::vector<ActiveRow>& active) {
    move::checkMovePassFiles(files_, dataPath_);
    pafdb::PairTable pairs;
    move::putPairs(pairs, {move::PairLine{move::PairLineKind::Pair, change.oldName,
                                          change.newName}});
    pafdb::Resolution resolution = pafdb::resolveFromNames(files_, dataPath_, pairs, view_);
    const WhereFound where = lookUpWhere(change.where);
    const bool whereFound = where.all();
    // A where name that is not there is as an old name not found: the new name is not looked
    // up nor added.
    if (whereFound) {
      resolution = pafdb::resolveToNames(files_, pairs, view_, std::move(resolution));
    }
    for (const pafdb::NameReport& report : resolution.reports) {
      if (!report.toName && report.problem == pafdb::NameProblem::NotFound) {
        out.missing.emplace_back("old name", report.name);
      } else {
        noteUnusable(out, joined(move::reportLine(report)));
      }
    }
    where.report(out);
    out.added = resolution.added;
    // The move job's pass runs whether or not its pair was found.
    reachPass(pafdb::kMarriageFileName, pafdb::Step::MoveOpenMarr);
    const pafdb::NamePair& pair = pairs.slot(1);
    if (!whereFound || pair.fromRecord == 0) return;
    ActiveRow row;
    row.where = where.conditions;
    row.outcome = index;
    row.fromOffset = pafdb::levelOffset(change.fromLevel);
    row.toOffset = pafdb::levelOffset(change.toLevel);
    row.fromRecord = pair.fromRecord;
    row.toRecord = pair.toRecord;
    row.bypass = change.policy == PlanPolicy::Bypass;
    row.treats = {!change.excludeBirth, !change.excludeChristening, !change.excludeDeath,
                  !change.excludeBurial, true};
    row.triggerLevel = change.fromLevel - 1;
    row.triggerValue = static_cast<std::uint16_t>(pair.fromRecord - 1);
    active.push_back(std::move(row));
  }

  void resolveCounty(const CountyChange& change, std::size_t index, RowOutcome& out,
                     std::vector<ActiveRow>& active) {
    county::checkCountyPassFiles(files_, dataPath_);
    pafdb::openExistingDataFile(files_, pafdb::Slot::NameFile, dataPath_,
                                pafdb::kNameFileNameLower, pafdb::kNameRecordLength,
                                pafdb::Step::CountyOpenNameFile);
    county::CountyRequest request;
    request.countyLevel = change.countyLevel;
    request.policy = change.policy == PlanPolicy::Overwrite ? county::ConflictPolicy::Overwrite
                                                            : county::ConflictPolicy::Bypass;
    request.city = change.city;
    request.county = change.county;
    request.state = change.state;
    pafdb::PairTable pairs;
    county::putCountyNames(pairs, request);
    pafdb::requireNameHeader(files_);
    const WhereFound where = lookUpWhere(change.where);
    const bool whereFound = where.all();
    // A where name that is not there: the City and the State are still looked for, as the job
    // would, but the County is neither looked up nor added.
    if (!whereFound) pairs.slot(pafdb::kCountySlot).fromRecord = 0;
    const pafdb::Resolution resolution = pafdb::resolveCountyNames(files_, pairs, view_);
    for (const pafdb::NameReport& report : resolution.reports) {
      if (report.problem == pafdb::NameProblem::NotFound && report.slot != pafdb::kCountySlot) {
        out.missing.emplace_back(report.slot == pafdb::kCitySlot ? "City" : "State",
                                 report.name);
      } else {
        noteUnusable(out, joined(county::reportLines(report).back()));
      }
    }
    where.report(out);
    out.added = resolution.added;
    if (!whereFound || resolution.gaveUp != pafdb::CountyGiveUp::None) return;
    reachPass(pafdb::kMarriageFileNameLower, pafdb::Step::CountyOpenMarr);
    const auto indexOf = [](const pafdb::NamePair& pair) {
      if (pair.toRecord < 2 || pair.toRecord > pafdb::kLastReachableNameRecord) {
        pafdb::raise(pafdb::ErrorCode::IllegalFunctionCall, pafdb::Step::CountyCheckRequest);
      }
      return static_cast<std::uint16_t>(pair.toRecord - 1);
    };
    ActiveRow row;
    row.where = where.conditions;
    row.county = true;
    row.outcome = index;
    row.indices.city = indexOf(pairs.slot(pafdb::kCitySlot));
    row.indices.state = indexOf(pairs.slot(pafdb::kStateSlot));
    row.indices.county = indexOf(pairs.slot(pafdb::kCountySlot));
    row.countyLevel = change.countyLevel;
    row.policy = request.policy;
    row.triggerLevel = change.countyLevel - 2;
    row.triggerValue = row.indices.city;
    active.push_back(std::move(row));
  }

  // Writes the new text over exactly the stored bytes of the name: the same length, as only
  // the case of letters differs, and every other byte of the record kept.
  void respell(const RespellChange& change, RowOutcome& out) {
    pafdb::openExistingDataFile(files_, pafdb::Slot::NameFile, dataPath_, pafdb::kNameFileName,
                                pafdb::kNameRecordLength, pafdb::Step::ResolveOpenNameFile);
    pafdb::requireNameHeader(files_);
    const pafdb::WalkResult walk = pafdb::findName(files_, pafdb::foldName(change.oldName), false);
    if (walk.status == pafdb::WalkStatus::NotFound) {
      out.missing.emplace_back("respelled name", change.oldName);
      return;
    }
    if (walk.status == pafdb::WalkStatus::BrokenLink) {
      noteUnusable(out, change.oldName + std::string(pafdb::kNameFileDamaged));
      return;
    }
    pafdb::readRecord(files_, pafdb::Slot::NameFile, walk.record, pafdb::Step::TreeWalkRead);
    pafdb::RecordBuffer& buffer = pafdb::slotFile(files_, pafdb::Slot::NameFile).buffer;
    const std::string_view stored = pafdb::storedName(buffer);
    // The walk found the name by its key, which the new text shares: the lengths agree.
    if (stored.size() != change.newName.size() || stored == change.newName) return;
    std::copy(change.newName.begin(), change.newName.end(),
              buffer.begin() + static_cast<std::ptrdiff_t>(pafdb::kNameField - 1));
    pafdb::writeRecord(files_, pafdb::Slot::NameFile, walk.record, pafdb::Step::None);
    out.respelled = true;
    respelledRecord_ = walk.record;
  }

  pafdb::Files files_;
  std::string dataPath_;
  UnwatchedResolution view_;
  bool passReached_ = false;
  RecordNumber respelledRecord_ = 0;
};

// ---- the pass -----------------------------------------------------------------------------------

// For each level and name index, the active rows (by their place in the list) that look at a
// place whose level holds it, in plan order: the rows are found for a place by its own four
// values, so a place that no row names costs four lookups however many rows there are.
struct TriggerIndex {
  std::array<std::vector<std::uint32_t>, pafdb::kPlaceLevelCount> start;  // empty: no row
  std::array<std::vector<std::uint32_t>, pafdb::kPlaceLevelCount> rows;
  // One bit a value: some row looks at it. Small enough to stay in the processor's nearest
  // cache, so that the places no row names (nearly all of them) cost a bit test a level.
  std::array<std::vector<std::uint64_t>, pafdb::kPlaceLevelCount> named;

  // The levels some row looks at, and how many: a place is looked at at these only.
  std::array<std::size_t, pafdb::kPlaceLevelCount> used{};
  std::size_t usedCount = 0;

  bool names(std::size_t level, std::uint16_t value) const {
    return (named[level][value >> 6] >> (value & 63u) & 1u) != 0;
  }

  explicit TriggerIndex(const std::vector<ActiveRow>& active) {
    for (std::size_t level = 0; level < start.size(); ++level) {
      std::vector<std::uint32_t> counts;
      for (std::size_t r = 0; r < active.size(); ++r) {
        if (static_cast<std::size_t>(active[r].triggerLevel) != level) continue;
        if (counts.empty()) counts.assign(kLevelValues + 1, 0);
        ++counts[active[r].triggerValue + 1];
      }
      if (counts.empty()) continue;
      for (std::size_t v = 1; v < counts.size(); ++v) counts[v] += counts[v - 1];
      named[level].assign(kLevelValues / 64, 0);
      for (std::size_t v = 0; v < kLevelValues; ++v) {
        if (counts[v + 1] != counts[v]) named[level][v >> 6] |= std::uint64_t{1} << (v & 63u);
      }
      used[usedCount++] = level;
      start[level] = counts;
      rows[level].resize(counts.back());
      for (std::size_t r = 0; r < active.size(); ++r) {
        if (static_cast<std::size_t>(active[r].triggerLevel) != level) continue;
        rows[level][counts[active[r].triggerValue]++] = static_cast<std::uint32_t>(r);
      }
    }
  }
};

struct PlaceAt {
  PlaceEvent event;
  int start;  // 1-based position of level 1
};

// One data file as the pass visits it.
struct PassFile {
  DatabaseFile file;
  std::vector<PlaceAt> places;
  pafdb::Step applyStep;
  pafdb::Step wordsStep;
};

class Pass {
 public:
  Pass(const std::vector<ActiveRow>& active, std::vector<RowCounts>& counts)
      : active_(active), counts_(counts), index_(active) {}

  // The rows in order on one place of a record: true when its levels changed.
  bool applyInOrder(std::span<std::uint8_t> record, const PlaceAt& place, const PassFile& file) {
    bool changed = false;
    std::size_t next = 0;
    for (;;) {
      std::size_t first = kNoRow;
      for (std::size_t u = 0; u < index_.usedCount; ++u) {
        const std::size_t level = index_.used[u];
        const std::vector<std::uint32_t>& start = index_.start[level];
        const std::uint16_t value = pafdb::getIndex(
            record, place.start + pafdb::levelOffset(static_cast<int>(level) + 1), file.wordsStep);
        if (!index_.names(level, value)) continue;
        const auto begin = index_.rows[level].begin() + start[value];
        const auto end = index_.rows[level].begin() + start[value + 1u];
        const auto found = std::lower_bound(begin, end, static_cast<std::uint32_t>(next));
        if (found != end) first = std::min<std::size_t>(first, *found);
      }
      if (first == kNoRow) return changed;
      changed = act(active_[first], counts_[first], record, place, file) || changed;
      next = first + 1;
    }
  }

  // Each row on the place as the record holds it, none seeing another's work.
  void applyEachAlone(std::span<const std::uint8_t> record, const PlaceAt& place,
                      const PassFile& file) {
    for (std::size_t u = 0; u < index_.usedCount; ++u) {
      const std::size_t level = index_.used[u];
      const std::vector<std::uint32_t>& start = index_.start[level];
      const std::uint16_t value = pafdb::getIndex(
          record, place.start + pafdb::levelOffset(static_cast<int>(level) + 1), file.wordsStep);
      if (!index_.names(level, value)) continue;
      for (std::uint32_t at = start[value]; at < start[value + 1u]; ++at) {
        const std::uint32_t r = index_.rows[level][at];
        scratch_.assign(record.begin(), record.end());
        act(active_[r], counts_[r], scratch_, place, file);
      }
    }
  }

 private:
  // One row on one place, by the job's own rule: true when the place's levels changed.
  static bool act(const ActiveRow& row, RowCounts& counts, std::span<std::uint8_t> record,
                  const PlaceAt& place, const PassFile& file) {
    if (!row.treats[static_cast<std::size_t>(place.event)]) return false;
    for (const auto& [offset, name] : row.where) {
      if (pafdb::getIndex(record, place.start + offset, file.wordsStep) != name) return false;
    }
    const pafdb::PlaceLevels before = pafdb::placeLevels(record, place.start, file.wordsStep);
    if (row.county) {
      const int p = place.start + 2 * (row.countyLevel - 2);
      const std::uint16_t existing = pafdb::getIndex(record, p + 2, file.wordsStep);
      const county::CountyAction action =
          county::settleCountyPlace(record, p, row.indices, row.policy, file.wordsStep);
      if (action == county::CountyAction::Keep && existing != row.indices.county) {
        ++counts.bypassed;
      } else if (action == county::CountyAction::Replace) {
        ++counts.overwritten[existing];
      }
    } else {
      const int p = place.start;
      const std::uint16_t source = pafdb::getIndex(record, p + row.fromOffset, file.wordsStep);
      if (RecordNumber{source} != row.fromRecord - 1) return false;
      if (row.fromOffset != row.toOffset) {
        // A rename in place has nothing at its target to leave alone or to lose.
        const std::uint16_t target = pafdb::getIndex(record, p + row.toOffset, file.wordsStep);
        if (target != 0 && RecordNumber{target} != row.toRecord - 1) {
          if (row.bypass) {
            ++counts.bypassed;
            return false;
          }
          ++counts.overwritten[target];
        }
      }
      move::applyPair(record, p, row.fromOffset, row.toOffset, row.fromRecord, row.toRecord,
                      file.applyStep);
    }
    if (pafdb::placeLevels(record, place.start, file.wordsStep) == before) return false;
    ++counts.changed;
    return true;
  }

  const std::vector<ActiveRow>& active_;
  std::vector<RowCounts>& counts_;
  TriggerIndex index_;
  pafdb::RecordBuffer scratch_;
};

PassFile individualsPass() {
  return {DatabaseFile::Individuals,
          {{PlaceEvent::Birth, pafdb::kBirthPlace},
           {PlaceEvent::Christening, pafdb::kChristeningPlace},
           {PlaceEvent::Death, pafdb::kDeathPlace},
           {PlaceEvent::Burial, pafdb::kBurialPlace}},
          pafdb::Step::MoveApplyIndiv,
          pafdb::Step::CountyWordsIndiv};
}

PassFile marriagesPass() {
  return {DatabaseFile::Marriages,
          {{PlaceEvent::Marriage, pafdb::kMarriagePlace}},
          pafdb::Step::MoveApplyMarr,
          pafdb::Step::CountyWordsMarr};
}

// Visits data records 2 to the last whole one of the file, in blocks; in order, each changed
// record is written back (a run of them at once). Returns "" or the line of a failure.
std::string visitFile(pafdb::FileSystem& fs, const std::string& dataPath, const PassFile& pass,
                      Pass& rows, bool alone) {
  const std::string name(pafdb::fileNameOf(pass.file));
  const std::string path = pafdb::hostPath(fs, dataPath, name);
  // A file no job created (no row reached its pass) has no records to visit.
  if (fs.kindOf(path) == pafdb::FileKind::Missing) return {};
  const int handle = pafdb::retryInterrupted([&] {
    return fs.open(path, alone ? pafdb::OpenMode::ReadOnly : pafdb::OpenMode::ReadWriteCreate);
  });
  if (handle < 0) return name + " cannot be opened: " + pafdb::errnoText(handle);
  std::string problem;
  bool written = false;
  const std::int64_t size = pafdb::retryInterrupted([&] { return fs.size(handle); });
  const auto length = static_cast<std::size_t>(pafdb::recordLengthOf(pass.file));
  if (size < 0) {
    problem = name + " cannot be read: " + pafdb::errnoText(size);
  } else {
    const auto records = static_cast<RecordNumber>(size) / static_cast<RecordNumber>(length);
    const auto perBlock = static_cast<RecordNumber>(std::max<std::size_t>(1, kBlockBytes / length));
    std::vector<std::uint8_t> block;
    for (RecordNumber first = 2; first <= records && problem.empty(); first += perBlock) {
      const RecordNumber count = std::min(perBlock, records - first + 1);
      block.resize(static_cast<std::size_t>(count) * length);
      const std::int64_t offset = (first - 1) * static_cast<std::int64_t>(length);
      const std::int64_t got = pafdb::readFully(fs, handle, block.data(), block.size(), offset);
      if (got < 0 || static_cast<std::size_t>(got) < block.size()) {
        problem = name + " cannot be read: " +
                  (got < 0 ? pafdb::errnoText(got) : std::string("it ended early"));
        break;
      }
      // The first and one past the last record of a run of changed records, within the block.
      std::size_t runStart = 0;
      std::size_t runEnd = 0;
      const auto flush = [&]() {
        if (runEnd == runStart) return;
        const int wrote = pafdb::writeFully(fs, handle, block.data() + runStart * length,
                                            (runEnd - runStart) * length,
                                            offset + static_cast<std::int64_t>(runStart * length));
        if (wrote < 0) problem = name + " cannot be written: " + pafdb::errnoText(wrote);
        written = true;
        runStart = runEnd;
      };
      for (std::size_t k = 0; k < static_cast<std::size_t>(count) && problem.empty(); ++k) {
        const std::span<std::uint8_t> record(block.data() + k * length, length);
        bool changed = false;
        for (const PlaceAt& place : pass.places) {
          if (alone) {
            rows.applyEachAlone(record, place, pass);
          } else {
            changed = rows.applyInOrder(record, place, pass) || changed;
          }
        }
        if (!changed) continue;
        if (runEnd != k) {
          flush();
          runStart = k;
        }
        runEnd = k + 1;
      }
      if (problem.empty()) flush();
    }
  }
  if (written && problem.empty()) {
    const int synced = pafdb::retryInterrupted([&] { return fs.sync(handle); });
    if (synced < 0) problem = name + " cannot be flushed: " + pafdb::errnoText(synced);
  }
  const int closed = fs.close(handle);
  if (closed < 0 && written && problem.empty()) {
    problem = name + " cannot be closed: " + pafdb::errnoText(closed);
  }
  return problem;
}

// The text a level value names, as the name texts hold them.
std::string nameText(const std::vector<std::string>& texts, std::uint16_t index) {
  if (index >= 1 && index < texts.size()) return texts[index];
  return "(missing name " + std::to_string(index) + ")";
}

// What a row did to the name file, on the texts by index: the names it added, and the text it
// wrote over a name's (at respelled, a name record, when it did).
void followNames(std::vector<std::string>& texts, const RowOutcome& out, const PlanRow& row,
                 RecordNumber respelled) {
  for (const pafdb::AddedName& added : out.added) {
    const auto index = static_cast<std::size_t>(added.record - 1);
    if (texts.size() <= index) texts.resize(index + 1);
    texts[index] = added.text;
  }
  if (!out.respelled) return;
  const auto index = static_cast<std::size_t>(respelled - 1);
  if (index < texts.size()) texts[index] = std::get<RespellChange>(row.change).newName;
}

std::vector<std::string> namesOf(pafdb::FileSystem& fs, const std::string& dataPath) {
  std::vector<std::uint8_t> bytes;
  const std::string path = pafdb::hostPath(fs, dataPath, pafdb::kNameFileName);
  if (!readWholeFile(fs, path, bytes).empty()) return {};
  return nameTexts(bytes);
}

// The counts of the pass into the rows' outcomes, the names lost by their texts at each row's
// time: the texts before the plan, then each row's added and respelled names in turn (or, when
// the rows were tried alone, each row's own only).
void fillOutcomes(PlanRun& run, const std::vector<PlanRow>& rows,
                  const std::vector<RecordNumber>& respelled, const std::vector<ActiveRow>& active,
                  const std::vector<RowCounts>& counts,
                  const std::vector<std::string>& namesBefore, bool alone) {
  std::vector<std::size_t> activeOf(run.rows.size(), kNoRow);
  for (std::size_t r = 0; r < active.size(); ++r) activeOf[active[r].outcome] = r;
  std::vector<std::string> texts = namesBefore;
  for (std::size_t i = 0; i < run.rows.size(); ++i) {
    RowOutcome& out = run.rows[i];
    if (alone) texts = namesBefore;
    followNames(texts, out, rows[i], respelled[i]);
    if (activeOf[i] == kNoRow) continue;
    const RowCounts& count = counts[activeOf[i]];
    out.placesChanged = count.changed;
    out.placesBypassed = count.bypassed;
    for (const auto& [index, places] : count.overwritten) {
      out.overwritten[nameText(texts, index)] += places;
    }
  }
}

// Puts the name file back as `before` holds it, through the name slot: each record that differs
// is written again and the file cut back to its old length. Returns "" or why it could not be read.
std::string restoreNames(pafdb::FileSystem& fs, pafdb::Files& files, const std::string& dataPath,
                         const std::vector<std::uint8_t>& before) {
  std::vector<std::uint8_t> now;
  const std::string why =
      readWholeFile(fs, pafdb::hostPath(fs, dataPath, pafdb::kNameFileName), now);
  if (!why.empty()) return std::string(pafdb::kNameFileName) + " cannot be read: " + why;
  pafdb::RecordBuffer& buffer = pafdb::slotFile(files, pafdb::Slot::NameFile).buffer;
  constexpr auto kLength = static_cast<std::size_t>(pafdb::kNameRecordLength);
  for (std::size_t at = 0; at + kLength <= before.size(); at += kLength) {
    if (at + kLength <= now.size() &&
        std::memcmp(now.data() + at, before.data() + at, kLength) == 0) {
      continue;
    }
    buffer.assign(before.begin() + static_cast<std::ptrdiff_t>(at),
                  before.begin() + static_cast<std::ptrdiff_t>(at + kLength));
    pafdb::writeRecord(files, pafdb::Slot::NameFile, static_cast<RecordNumber>(at / kLength) + 1,
                       pafdb::Step::None);
  }
  pafdb::setFileLength(files, pafdb::Slot::NameFile, static_cast<std::int64_t>(before.size()),
                       pafdb::Step::None);
  return {};
}

PlanRun run(pafdb::FileSystem& fs, const std::string& directory, const std::vector<PlanRow>& rows,
            bool alone) {
  PlanRun result;
  result.rows.resize(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) result.rows[i].line = rows[i].line;
  Resolver resolver(fs, directory);
  std::vector<ActiveRow> active;
  std::vector<std::string> namesBefore;
  std::vector<RecordNumber> respelled(rows.size(), 0);
  std::size_t current = 0;
  bool inRow = false;  // a failure is the row's, not the opening's
  try {
    resolver.openDatabase();
    namesBefore = namesOf(fs, resolver.dataPath());
    // Trying the rows alone: each row's resolution is undone before the next one's.
    std::vector<std::uint8_t> nameBytes;
    if (alone) {
      readWholeFile(fs, pafdb::hostPath(fs, resolver.dataPath(), pafdb::kNameFileName),
                    nameBytes);
    }
    for (; current < rows.size(); ++current) {
      RowOutcome& out = result.rows[current];
      inRow = true;
      resolver.resolve(rows[current], current, out, active);
      inRow = false;
      if (out.respelled) respelled[current] = resolver.respelledRecord();
      if (!alone || (out.added.empty() && !out.respelled)) continue;
      const std::string why = restoreNames(fs, resolver.files(), resolver.dataPath(), nameBytes);
      if (!why.empty()) {
        result.failed = true;
        result.failure = why;
        result.rows.resize(current + 1);
        return result;
      }
    }
    resolver.close();
  } catch (const pafdb::RunError& error) {
    result.failed = true;
    result.failure =
        (inRow ? "the row on line " + std::to_string(rows[current].line) + ": " : std::string()) +
        runErrorText(error);
    result.rows.resize(inRow ? current + 1 : current);
    return result;
  }

  std::vector<RowCounts> counts(active.size());
  if (!active.empty()) {
    Pass pass(active, counts);
    for (const PassFile& file : {individualsPass(), marriagesPass()}) {
      std::string problem;
      try {
        problem = visitFile(fs, resolver.dataPath(), file, pass, alone);
      } catch (const pafdb::RunError& error) {
        problem = std::string(pafdb::fileNameOf(file.file)) + ": " + runErrorText(error);
      }
      if (!problem.empty()) {
        result.failed = true;
        result.failure = problem;
        return result;
      }
    }
  }
  fillOutcomes(result, rows, respelled, active, counts, namesBefore, alone);
  return result;
}

}  // namespace

PlanRun runPlan(pafdb::FileSystem& fs, const std::string& directory,
                const std::vector<PlanRow>& rows) {
  return run(fs, directory, rows, false);
}

PlanRun previewPlanRows(pafdb::FileSystem& fs, const std::string& directory,
                        const std::vector<PlanRow>& rows) {
  return run(fs, directory, rows, true);
}

PlanOverlay overlayOfDatabase(pafdb::FileSystem& disk, const std::string& directory) {
  PlanOverlay made;
  std::string host = directory;
  std::replace(host.begin(), host.end(), '\\', '/');
  if (host.empty() || host.back() != '/') host += '/';
  std::vector<std::string> names;
  const int listed = pafdb::retryInterrupted([&] { return disk.listDirectory(host, names); });
  if (listed < 0) {
    made.problem = pafdb::errnoText(listed);
    return made;
  }
  if (!disk.isDirectory(host)) {
    made.problem = "not a directory";
    return made;
  }
  std::sort(names.begin(), names.end());
  auto overlay = std::make_unique<ChangeOverlay>(disk, host, kPlanOverlayDirectory);
  std::array<FileFound, pafdb::kDatabaseFileCount> found{};
  for (const std::string& name : names) {
    const auto file = std::find_if(
        pafdb::kDatabaseFiles.begin(), pafdb::kDatabaseFiles.end(),
        [&](DatabaseFile f) { return pafdb::sameFileName(name, pafdb::fileNameOf(f)); });
    if (file == pafdb::kDatabaseFiles.end()) continue;
    const pafdb::FileKind kind = disk.kindOf(host + name);
    // A dangling link is no file; the program's open would not find one there either.
    if (kind == pafdb::FileKind::Missing) continue;
    FileFound& entry = found[pafdb::indexOf(*file)];
    std::string problem;
    if (kind == pafdb::FileKind::Directory) {
      problem = "it is a directory";
    } else if (kind != pafdb::FileKind::Regular && kind != pafdb::FileKind::Unknown) {
      problem = "it is " + std::string(pafdb::fileKindName(kind)) + ", not a regular file";
    } else {
      problem = overlay->addDiskEntry(name, false);
    }
    if (!entry.present || (entry.problem.empty() && !problem.empty())) {
      entry.present = true;
      entry.name = name;
      entry.problem = problem;
    }
  }
  made.problem = openingProblemText(openingProblem(found));
  if (made.problem.empty()) made.overlay = std::move(overlay);
  return made;
}

}  // namespace toposhift::companion
