#include "companion/job_preview.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "console/console.h"
#include "console/number_line.h"
#include "county/county_pass.h"
#include "flow/error_trap.h"
#include "companion/change_overlay.h"
#include "companion/place_usage.h"
#include "move/move_dialog.h"
#include "move/move_pass.h"
#include "pafdb/file_io.h"
#include "pafdb/individual_file.h"
#include "pafdb/name_file.h"
#include "pafdb/name_resolution.h"
#include "pafdb/name_tree.h"
#include "pafdb/records.h"

namespace toposhift::companion {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The copy appears as this directory of the overlay; the job is given it as typed.
constexpr const char* kCopyDirectory = "db";
constexpr const char* kCopyDataPath = "db\\";
// The longest line the dialog's line input takes.
constexpr std::size_t kLineLimit = console::kMaxLineLength;
// How many differences of one kind the job's rules never make are worded one by one.
constexpr std::size_t kUnexpectedShown = 10;
constexpr std::string_view kPolicyPrompt = "          Select by number...";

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

bool isWholeLevel(float value) {
  return value == 1.0F || value == 2.0F || value == 3.0F || value == 4.0F;
}

// ---- the console the job runs on
// -----------------------------------------------------------------

// Thrown when the job waits for a key the preview has no answer for: a preview never blocks.
struct UnexpectedWait {};

// Types the request at the dialog, then answers the waits the job makes after it (a question of
// the county pass, the key after a county job gives up) with one key, a bounded number of times.
class PreviewKeyboard final : public console::Keyboard {
 public:
  void type(std::string_view text) {
    for (const char c : text) script_.emplace_back(1, c);
  }
  void line(std::string_view text) {
    type(text);
    script_.emplace_back(1, console::kEnter);
  }
  void answerWith(console::KeyText key, std::int64_t times) {
    answer_ = std::move(key);
    answersLeft_ = times;
  }
  bool scriptDone() const { return script_.empty(); }
  std::int64_t answers() const { return answers_; }

  console::KeyText poll() override { return {}; }
  console::KeyText wait() override {
    if (!script_.empty()) {
      console::KeyText key = std::move(script_.front());
      script_.pop_front();
      return key;
    }
    if (answersLeft_ <= 0) throw UnexpectedWait{};
    --answersLeft_;
    ++answers_;
    return answer_;
  }

 private:
  std::deque<console::KeyText> script_;
  console::KeyText answer_;
  std::int64_t answersLeft_ = 0;
  std::int64_t answers_ = 0;
};

class NoDisplay final : public console::Display {
 public:
  void show(const console::Screen&) override {}
};

class NoSpeaker final : public console::Speaker {
 public:
  void tone(int, float) override {}
  void beep() override {}
};

// Never moves: the screen is shown only at waits, which cost nothing here.
class StillClock final : public console::Clock {
 public:
  std::int64_t nowMilliseconds() override { return 0; }
};

struct QuietConsole {
  PreviewKeyboard keys;
  NoDisplay display;
  NoSpeaker speaker;
  StillClock clock;
  console::Console con{keys, display, speaker, clock};
};

std::string trimmedRow(const console::Screen& screen, int row) {
  std::string text = console::rowText(screen, row);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// Rows first..last of the screen, without the blank rows at the end.
std::vector<std::string> rowsOf(const console::Screen& screen, int first, int last) {
  std::vector<std::string> rows;
  for (int row = first; row <= last; ++row) rows.push_back(trimmedRow(screen, row));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// A cell no text of resolution can write (its names are typed, so their bytes are 32 and
// above): while it stays at the foot of the screen, nothing has scrolled off the top.
constexpr std::uint8_t kScrollMark = 0x01;

void markFoot(console::Screen& screen) {
  screen.cells[console::kTextAreaRows - 1][console::kColumns - 1] = kScrollMark;
}

bool footMarked(const console::Screen& screen) {
  return screen.cells[console::kTextAreaRows - 1][console::kColumns - 1] == kScrollMark;
}

void clearMarks(console::Screen& screen) {
  for (auto& row : screen.cells) {
    if (row[console::kColumns - 1] == kScrollMark) row[console::kColumns - 1] = ' ';
  }
}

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
  for (const std::string& name : names) {
    CopiedEntry entry;
    entry.name = name;
    if (!dataFileOf(name, entry.file)) continue;
    const pafdb::FileKind kind = disk.kindOf(db.hostDirectory + name);
    if (kind == pafdb::FileKind::Directory) {
      entry.directory = true;
    } else if (kind != pafdb::FileKind::Regular && kind != pafdb::FileKind::Unknown) {
      return name + " cannot be read: " +
             (kind == pafdb::FileKind::Missing
                  ? std::string("it is a symbolic link to nothing")
                  : "it is " + std::string(pafdb::fileKindName(kind)) + ", not a regular file");
    }
    db.entries.push_back(entry);
  }
  const bool individuals =
      std::any_of(db.entries.begin(), db.entries.end(),
                  [](const CopiedEntry& entry) { return entry.file == DatabaseFile::Individuals; });
  if (db.entries.empty()) return noDataFilesText();
  if (!individuals) return noIndividualsText();
  return {};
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

struct JobRun {
  PreviewEnd end = PreviewEnd::Done;
  pafdb::RunError error{};
  std::vector<std::string> lines;
  bool linesScrolled = false;
  std::int64_t questions = 0;
  std::string internal;  // the job waited for a key the preview could not give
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

// The lines below the move dialog: resolution writes them from the top of a cleared screen.
void captureFromTop(const console::Screen& screen, JobRun& run) {
  console::Screen rows = screen;
  run.linesScrolled = !footMarked(rows);
  clearMarks(rows);
  run.lines = rowsOf(rows, 1, std::min(screen.row, console::kTextAreaRows));
}

// The lines below the county dialog: those after its last line, the policy question.
void captureAfterPolicy(const console::Screen& screen, JobRun& run) {
  const int last = std::min(screen.row, console::kTextAreaRows);
  for (int row = last; row >= 1; --row) {
    if (trimmedRow(screen, row) == kPolicyPrompt) {
      run.lines = rowsOf(screen, row + 1, last);
      return;
    }
  }
  run.lines = rowsOf(screen, 1, last);
  run.linesScrolled = true;
}

// Flushes and closes both slots, as the end-of-job prompt does.
void closeAtEndOfJob(pafdb::Files& files) {
  pafdb::closeDataFile(files, pafdb::Slot::PassFile, pafdb::Step::EndOfJobClosePass);
  pafdb::closeDataFile(files, pafdb::Slot::NameFile, pafdb::Step::EndOfJobCloseName);
}

using CaptureLines = void (*)(const console::Screen& screen, JobRun& run);
// The job after the opening of the database; it sets `captured` once it has read its lines.
using JobSteps =
    std::function<void(QuietConsole& quiet, pafdb::Files& files, JobRun& run, bool& captured)>;

// Runs a job over the copy as the program would. A RunError is the error screen it would stop
// on, with the lines it wrote before, read by `capture` when the job had not read them yet; a
// wait for a key the request does not give is a fault of the preview itself.
JobRun runJob(pafdb::FileSystem& copy, std::string_view job, CaptureLines capture,
              const JobSteps& steps) {
  JobRun run;
  QuietConsole quiet;
  pafdb::Files files(copy);
  bool captured = false;
  try {
    openDatabase(files);
    steps(quiet, files, run, captured);
  } catch (const pafdb::RunError& error) {
    if (!captured) capture(quiet.con.screen, run);
    run.end = PreviewEnd::Stopped;
    run.error = error;
    closeSlots(files);
  } catch (const UnexpectedWait&) {
    run.internal =
        "the " + std::string(job) + " job waited for a key that the request does not give";
    closeSlots(files);
  }
  return run;
}

JobRun runMove(pafdb::FileSystem& copy, const MovePreviewRequest& request) {
  return runJob(copy, "move", captureFromTop,
                [&](QuietConsole& quiet, pafdb::Files& files, JobRun& run, bool& captured) {
    quiet.keys.line(request.levels);
    const bool excluding =
        std::any_of(request.excluded.begin(), request.excluded.end(), [](bool x) { return x; });
    quiet.keys.type(excluding ? "Y" : "N");
    if (excluding) {
      for (const bool excluded : request.excluded) quiet.keys.type(excluded ? "Y" : "N");
    }
    for (const std::string& pair : request.pairs) quiet.keys.line(pair);
    if (request.pairs.size() < static_cast<std::size_t>(pafdb::kMaxPairs)) quiet.keys.line("END");

    move::MoveRequest moveRequest;
    pafdb::PairTable pairs;
    move::moveDialog(quiet.con, moveRequest, pairs);
    if (!quiet.keys.scriptDone()) throw UnexpectedWait{};
    // The program goes on below the dialog; here the screen starts afresh, so that every line
    // resolution writes can be read back from it.
    console::clearScreen(quiet.con);
    markFoot(quiet.con.screen);
    int missingFromCount = pafdb::resolveFromNames(quiet.con, files, kCopyDataPath, pairs);
    pafdb::resolveToNames(quiet.con, files, pairs, pafdb::JobMode::Move, missingFromCount);
    captureFromTop(quiet.con.screen, run);
    captured = true;
    move::movePass(quiet.con, files, kCopyDataPath, moveRequest, pairs, missingFromCount);
    closeAtEndOfJob(files);
  });
}

JobRun runCounty(pafdb::FileSystem& copy, const CountyPreviewRequest& request,
                 const console::KeyText& answer, std::int64_t eventPlaces) {
  return runJob(copy, "county", captureAfterPolicy,
                [&](QuietConsole& quiet, pafdb::Files& files, JobRun& run, bool& captured) {
    quiet.keys.line(request.city);
    quiet.keys.line(request.county);
    quiet.keys.line(request.state);
    quiet.keys.type(request.countyLevel == 3 ? "3" : "2");
    switch (request.policy) {
      case county::ConflictPolicy::Bypass:
        quiet.keys.type("1");
        break;
      case county::ConflictPolicy::Overwrite:
        quiet.keys.type("2");
        break;
      case county::ConflictPolicy::Query:
        quiet.keys.type("3");
        break;
    }
    // At most one question per event place, or the one key after giving up.
    quiet.keys.answerWith(answer, eventPlaces + 1);

    county::CountyRequest countyRequest;
    pafdb::PairTable pairs;
    int missingFromCount = 0;
    const county::CountyDialogOutcome outcome = county::countyDialog(
        quiet.con, files, kCopyDataPath, countyRequest, pairs, missingFromCount);
    // The dialog takes every key of the request and nothing more; giving up takes one key.
    const std::int64_t expected = outcome == county::CountyDialogOutcome::GaveUp ? 1 : 0;
    if (!quiet.keys.scriptDone() || quiet.keys.answers() != expected) throw UnexpectedWait{};
    captureAfterPolicy(quiet.con.screen, run);
    captured = true;
    if (outcome == county::CountyDialogOutcome::GaveUp) {
      run.end = PreviewEnd::GaveUp;
      return;
    }
    county::countyPass(quiet.con, files, kCopyDataPath, countyRequest, pairs);
    run.questions = quiet.keys.answers();
    closeAtEndOfJob(files);
  });
}

// ---- comparing the copy with the disk
// ------------------------------------------------------------

struct Differences {
  std::vector<PlaceChange> changes;
  std::vector<AddedName> added;
  std::vector<std::string> created;
  std::vector<std::string> unexpected;
  std::size_t unexpectedCount = 0;
};

void unexpected(Differences& found, std::string text) {
  if (++found.unexpectedCount <= kUnexpectedShown) found.unexpected.push_back(std::move(text));
}

// Which bytes of a record the job may change: the place words of the file's events.
std::vector<bool> placeMask(DatabaseFile file) {
  std::vector<bool> mask(static_cast<std::size_t>(recordLengthOf(file)), false);
  for (const PlaceEvent event : eventsOf(file)) {
    const auto start = static_cast<std::size_t>(placeStartOf(event) - 1);
    for (std::size_t i = 0; i < 8; ++i) mask[start + i] = true;
  }
  return mask;
}

// Reads a file forward in windows, for a walk over its changed records in order: each part of
// the file is read at most once, and no more of it is held than a window.
struct ForwardReader {
  static constexpr std::size_t kWindowBytes = std::size_t{1} << 16;

  pafdb::FileSystem& fs;
  int handle = -1;
  std::int64_t size = 0;  // bytes past it are never asked for
  std::int64_t start = 0;
  Bytes window{};

  // The count bytes at offset (count no more than a window, offset + count within size), or
  // nullptr when they could not be read: why is then the disk's errno text, or "" when the file
  // ended early.
  const std::uint8_t* at(std::int64_t offset, std::size_t count, std::string& why) {
    if (offset >= start && offset + static_cast<std::int64_t>(count) <=
                               start + static_cast<std::int64_t>(window.size())) {
      return window.data() + (offset - start);
    }
    start = offset;
    window.resize(static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kWindowBytes), size - offset)));
    const std::int64_t read = pafdb::readFully(fs, handle, window.data(), window.size(), offset);
    if (read < 0 || static_cast<std::size_t>(read) < window.size()) {
      why = read < 0 ? pafdb::errnoText(read) : "";
      window.clear();
      return nullptr;
    }
    return window.data();
  }
};

// Calls visit(record, old, now, bytes) for each record of [0, common) that holds a byte the
// copy may have changed, in order: the record numbered from 1, its bytes (fewer for a partial
// last record) as on the disk and as in the copy. False when a side could not be read, with
// why as ForwardReader gives it.
template <typename Visit>
bool forEachChangedRecord(ForwardReader& before, ForwardReader& after,
                          const ChangeOverlay::FileState& state, std::size_t length,
                          std::int64_t common, std::string& why, const Visit& visit) {
  const auto recordLength = static_cast<std::int64_t>(length);
  std::int64_t next = 0;  // the first record index not yet visited
  for (const auto& [first, last] : state.changed) {
    const std::int64_t end = std::min(last, common);
    if (first >= end) continue;
    for (std::int64_t index = std::max(next, first / recordLength); index * recordLength < end;
         ++index) {
      const std::int64_t offset = index * recordLength;
      const auto bytes = static_cast<std::size_t>(std::min(recordLength, common - offset));
      const std::uint8_t* old = before.at(offset, bytes, why);
      if (old == nullptr) return false;
      const std::uint8_t* now = after.at(offset, bytes, why);
      if (now == nullptr) return false;
      visit(static_cast<pafdb::RecordNumber>(index + 1), old, now, bytes);
      next = index + 1;
    }
  }
  return true;
}

// The copy's side of a file, opened through the overlay for reading.
struct CopySide {
  ChangeOverlay& copy;
  int handle = -1;
  CopySide(ChangeOverlay& overlay, const std::string& path)
      : copy(overlay), handle(overlay.open(path, pafdb::OpenMode::ReadOnly)) {}
  ~CopySide() {
    if (handle >= 0) copy.close(handle);
  }
  CopySide(const CopySide&) = delete;
  CopySide& operator=(const CopySide&) = delete;
};

// Compares a data file of the copy with its file on disk: only the records the job changed are
// read, and the lengths.
void compareDataFile(pafdb::FileSystem& disk, const std::string& diskPath, const CopiedEntry& entry,
                     ChangeOverlay& copy, const ChangeOverlay::FileState& state,
                     Differences& found) {
  const std::string& name = entry.name;
  const int handle =
      pafdb::retryInterrupted([&] { return disk.open(diskPath, pafdb::OpenMode::ReadOnly); });
  if (handle < 0) {
    unexpected(found, name + " could not be read again to compare it: " + pafdb::errnoText(handle));
    return;
  }
  const std::int64_t size = pafdb::retryInterrupted([&] { return disk.size(handle); });
  if (size != state.size) {
    unexpected(found, name + " would change its length from " + std::to_string(size) + " to " +
                          std::to_string(state.size) + " bytes");
  }
  const auto length = static_cast<std::size_t>(recordLengthOf(entry.file));
  const std::vector<bool> mask = placeMask(entry.file);
  const std::vector<PlaceEvent> events = eventsOf(entry.file);
  const std::int64_t common = std::min(std::max<std::int64_t>(size, 0), state.size);
  const CopySide side(copy, copyPath(name));
  ForwardReader before{disk, handle, common};
  ForwardReader after{copy, side.handle, common};
  std::string why;
  const bool read = forEachChangedRecord(
      before, after, state, length, common, why,
      [&](pafdb::RecordNumber record, const std::uint8_t* old, const std::uint8_t* now,
          std::size_t bytes) {
        if (std::equal(old, old + bytes, now)) return;
        if (record == 1 || bytes < length) {
          unexpected(found, name + (record == 1 ? " record 1" : " its partial last record") +
                                " would change; no job touches it");
          return;
        }
        for (std::size_t i = 0; i < length; ++i) {
          if (!mask[i] && old[i] != now[i]) {
            unexpected(found, name + " record " + std::to_string(record) +
                                  " would change at byte " + std::to_string(i + 1) +
                                  ", outside its places");
            break;
          }
        }
        for (const PlaceEvent event : events) {
          const PlaceLevels was = placeAt({old, length}, placeStartOf(event));
          const PlaceLevels will = placeAt({now, length}, placeStartOf(event));
          if (was != will) found.changes.push_back({entry.file, record, event, was, will});
        }
      });
  if (!read) {
    unexpected(found, name + " could not be read again to compare it" +
                          (why.empty() ? std::string() : ": " + why));
  }
  disk.close(handle);
}

void compareNameFile(pafdb::FileSystem& disk, const std::string& diskPath, const CopiedEntry& entry,
                     ChangeOverlay& copy, const ChangeOverlay::FileState& state,
                     Differences& found) {
  const std::string problem = "could not be read again to compare it: ";
  const pafdb::FileKind kind = disk.kindOf(diskPath);
  if (kind == pafdb::FileKind::Directory) {
    unexpected(found, entry.name + " " + problem + "it is a directory");
    return;
  }
  if (kind != pafdb::FileKind::Regular && kind != pafdb::FileKind::Missing &&
      kind != pafdb::FileKind::Unknown) {
    unexpected(found, entry.name + " " + problem + "it is " + pafdb::fileKindName(kind) +
                          ", not a regular file");
    return;
  }
  const int handle =
      pafdb::retryInterrupted([&] { return disk.open(diskPath, pafdb::OpenMode::ReadOnly); });
  if (handle < 0) {
    unexpected(found, entry.name + " " + problem + pafdb::errnoText(handle));
    return;
  }
  const std::int64_t size = pafdb::retryInterrupted([&] { return disk.size(handle); });
  if (size < 0) {
    unexpected(found, entry.name + " " + problem + pafdb::errnoText(size));
    disk.close(handle);
    return;
  }
  const auto length = static_cast<std::int64_t>(pafdb::kNameRecordLength);
  // Only whole names are appended, and never behind a partial record.
  const bool whole = state.size >= size && size % length == 0 && (state.size - size) % length == 0;
  if (state.size != size && !whole) {
    unexpected(found, entry.name + " would change its length from " + std::to_string(size) +
                          " to " + std::to_string(state.size) +
                          " bytes, which is no whole number of added names");
  }
  const std::int64_t oldRecords = size / length;
  // The records that were there: their names must stay as they are.
  const std::int64_t common = std::min(oldRecords * length, state.size / length * length);
  const CopySide side(copy, copyPath(entry.name));
  ForwardReader before{disk, handle, common};
  ForwardReader after{copy, side.handle, state.size};
  std::string why;
  const bool read = forEachChangedRecord(
      before, after, state, static_cast<std::size_t>(length), common, why,
      [&](pafdb::RecordNumber record, const std::uint8_t* old, const std::uint8_t* now,
          std::size_t) {
        const std::size_t field = pafdb::kNameField - 1;
        if (record >= 2 &&
            !std::equal(old + field, old + field + pafdb::kNameFieldLength, now + field)) {
          unexpected(found,
                     entry.name + " record " + std::to_string(record) + " would change its name");
        }
      });
  disk.close(handle);
  if (!read) {
    unexpected(found,
               entry.name + " " + problem +
                   (why.empty() ? std::string("it ended early, while it was being read") : why));
    return;
  }
  // The names appended after them.
  pafdb::RecordBuffer buffer(static_cast<std::size_t>(length));
  for (std::int64_t n = oldRecords + 1; n * length <= state.size; ++n) {
    const std::uint8_t* bytes = after.at((n - 1) * length, buffer.size(), why);
    if (bytes == nullptr) break;  // the overlay says why: the disk failed behind it
    std::copy_n(bytes, buffer.size(), buffer.begin());
    found.added.push_back({static_cast<pafdb::RecordNumber>(n), pafdb::storedNameText(buffer)});
  }
}

Differences compareCopy(pafdb::FileSystem& disk, const DiskDatabase& db, ChangeOverlay& copy) {
  Differences found;
  std::set<std::string> known;
  for (const CopiedEntry& entry : db.entries) {
    known.insert(entry.name);
    if (entry.directory) continue;
    const std::optional<ChangeOverlay::FileState> state = copy.fileState(copyPath(entry.name));
    if (!state) continue;  // the overlay removes nothing
    const std::string diskPath = db.hostDirectory + entry.name;
    if (entry.file == DatabaseFile::Names) {
      compareNameFile(disk, diskPath, entry, copy, *state, found);
    } else {
      compareDataFile(disk, diskPath, entry, copy, *state, found);
    }
  }
  std::vector<std::string> names;
  copy.listDirectory(kCopyDirectory, names);
  for (const std::string& name : names) {
    if (known.count(name) != 0) continue;
    const std::optional<ChangeOverlay::FileState> state = copy.fileState(copyPath(name));
    const std::int64_t bytes = state ? state->size : 0;
    found.created.push_back(
        name + (state && bytes == 0 ? " (empty)" : " (" + std::to_string(bytes) + " bytes)"));
  }
  std::sort(found.changes.begin(), found.changes.end(),
            [](const PlaceChange& a, const PlaceChange& b) {
              return std::tie(a.file, a.record, a.event) < std::tie(b.file, b.record, b.event);
            });
  if (found.unexpectedCount > kUnexpectedShown) {
    found.unexpected.push_back("... and " +
                               std::to_string(found.unexpectedCount - kUnexpectedShown) +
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

using Runner = std::function<JobRun(pafdb::FileSystem&, std::int64_t eventPlaces)>;

// One run of the job on a fresh copy, compared with the disk.
struct ComparedRun {
  JobRun run;
  Differences found;
  std::vector<std::string> names;
  std::string problem;
};

ComparedRun runOnCopy(pafdb::FileSystem& disk, const DiskDatabase& db, const Runner& runner,
                      std::string_view nameSpelling, JobPreview& preview) {
  ComparedRun result;
  // The disk's files read through, and only what the job changes held in memory.
  ChangeOverlay copy(disk, db.hostDirectory, kCopyDirectory);
  result.problem = loadCopy(db, copy);
  if (!result.problem.empty()) return result;
  preview.individuals =
      std::max<pafdb::RecordCount>(recordsIn(copy, db, DatabaseFile::Individuals) - 1, 0);
  preview.marriages =
      std::max<pafdb::RecordCount>(recordsIn(copy, db, DatabaseFile::Marriages) - 1, 0);
  result.run = runner(copy, 4 * preview.individuals + preview.marriages);
  // A file of the disk that failed under the job: the job's answer to it says nothing.
  if (!copy.diskProblem().empty()) {
    result.problem = copy.diskProblem();
    return result;
  }
  if (!result.run.internal.empty()) {
    result.problem = result.run.internal;
    return result;
  }
  result.found = compareCopy(disk, db, copy);
  result.names = namesAfter(copy, nameSpelling);
  if (!copy.diskProblem().empty()) result.problem = copy.diskProblem();
  return result;
}

void fillPreview(JobPreview& preview, ComparedRun&& run) {
  preview.end = run.run.end;
  preview.error = run.run.error;
  if (preview.end == PreviewEnd::Stopped) {
    preview.notFoundScreen = flow::errorTrap(run.run.error) == flow::State::NotFoundScreen;
  }
  preview.lines = std::move(run.run.lines);
  preview.linesScrolled = run.run.linesScrolled;
  preview.added = std::move(run.found.added);
  preview.created = std::move(run.found.created);
  preview.changes = std::move(run.found.changes);
  preview.unexpected = std::move(run.found.unexpected);
  preview.names = std::move(run.names);
}

JobPreview previewJob(pafdb::FileSystem& disk, const std::string& directory, const Runner& runner,
                      std::string_view nameSpelling) {
  JobPreview preview;
  DiskDatabase db;
  preview.problem = findEntries(disk, directory, db);
  if (!preview.problem.empty()) return preview;
  ComparedRun run = runOnCopy(disk, db, runner, nameSpelling, preview);
  if (!run.problem.empty()) {
    preview.problem = run.problem;
    return preview;
  }
  fillPreview(preview, std::move(run));
  return preview;
}

using ChangeKey = std::tuple<DatabaseFile, pafdb::RecordNumber, PlaceEvent>;

ChangeKey keyOf(const PlaceChange& change) { return {change.file, change.record, change.event}; }

}  // namespace

std::string moveRequestProblem(const MovePreviewRequest& request) {
  std::string problem = lineProblem("LEVELS", request.levels);
  if (!problem.empty()) return problem;
  const console::NumberLine levels = console::parseTwoNumbers(request.levels);
  if (levels.status != console::NumberLineStatus::Ok) {
    return "LEVELS must be two numbers separated by a comma, as in 2,3";
  }
  if (!isWholeLevel(levels.first) || !isWholeLevel(levels.second)) {
    return "LEVELS must be whole numbers from 1 to 4, as the move dialog asks";
  }
  if (request.pairs.size() > static_cast<std::size_t>(pafdb::kMaxPairs)) {
    return "at most ten pairs: the move dialog takes no eleventh";
  }
  for (std::size_t i = 0; i < request.pairs.size(); ++i) {
    const std::string& pair = request.pairs[i];
    const std::string what = "pair " + std::to_string(i + 1);
    problem = lineProblem(what, pair);
    if (!problem.empty()) return problem;
    if (pair.find(',') == std::string::npos) {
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
  if (request.countyLevel != 2 && request.countyLevel != 3) return "--level must be 2 or 3";
  return {};
}

JobPreview previewMoveJob(pafdb::FileSystem& disk, const std::string& directory,
                          const MovePreviewRequest& request) {
  const Runner runner = [&](pafdb::FileSystem& copy, std::int64_t) {
    return runMove(copy, request);
  };
  return previewJob(disk, directory, runner, pafdb::kNameFileName);
}

JobPreview previewCountyJob(pafdb::FileSystem& disk, const std::string& directory,
                            const CountyPreviewRequest& request) {
  const auto runnerAnswering = [&](const char* key) -> Runner {
    return [&request, key](pafdb::FileSystem& copy, std::int64_t eventPlaces) {
      return runCounty(copy, request, key, eventPlaces);
    };
  };
  JobPreview preview;
  DiskDatabase db;
  preview.problem = findEntries(disk, directory, db);
  if (!preview.problem.empty()) return preview;
  ComparedRun no = runOnCopy(disk, db, runnerAnswering("N"), pafdb::kNameFileNameLower, preview);
  if (!no.problem.empty()) {
    preview.problem = no.problem;
    return preview;
  }
  const std::int64_t asked = no.run.questions;
  fillPreview(preview, std::move(no));
  if (asked == 0) return preview;

  // Answering Y every time changes exactly the places asked about; the job run again so tells
  // which they are and what they would become.
  ComparedRun yes = runOnCopy(disk, db, runnerAnswering("Y"), pafdb::kNameFileNameLower, preview);
  if (!yes.problem.empty()) {
    preview.problem = yes.problem;
    return preview;
  }
  std::map<ChangeKey, const PlaceChange*> answeredNo;
  for (const PlaceChange& change : preview.changes) answeredNo[keyOf(change)] = &change;
  for (const PlaceChange& change : yes.found.changes) {
    const auto it = answeredNo.find(keyOf(change));
    if (it == answeredNo.end() || it->second->after != change.after) {
      preview.questions.push_back(change);
    }
  }
  if (static_cast<std::int64_t>(preview.questions.size()) != asked) {
    preview.unexpected.push_back("the job would ask " + std::to_string(asked) +
                                 " questions, but answering Y to them changes " +
                                 std::to_string(preview.questions.size()) + " places");
  }
  return preview;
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
