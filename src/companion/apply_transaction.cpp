#include "companion/apply_transaction.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "companion/library_path.h"
#include "companion/report_text.h"
#include "pafdb/apply_journal.h"
#include "pafdb/data_files.h"
#include "pafdb/database_layout.h"
#include "pafdb/database_lock.h"
#include "pafdb/file_io.h"

namespace toposhift::companion {
namespace {

using pafdb::FileSystem;
using pafdb::OpenMode;
using pafdb::retryInterrupted;

// Files are read from the overlay and written in pieces of this many bytes.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
// A journal names three files in a few lines: anything longer is none of this system's.
constexpr std::int64_t kJournalLimit = 4096;
constexpr std::string_view kJournalHeading = "toposhift apply journal 1";

// ---- CRC-32C, by the processor's own instruction where it has one -------------------------------

using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// Castagnoli's polynomial, reflected.
constexpr std::uint32_t kCrcPolynomial = 0x82F63B78U;

CrcTables makeCrcTables() {
  CrcTables tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? kCrcPolynomial ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t t = 1; t < tables.size(); ++t) {
    for (std::size_t n = 0; n < 256; ++n) {
      const std::uint32_t previous = tables[t - 1][n];
      tables[t][n] = (previous >> 8) ^ tables[0][previous & 0xFFU];
    }
  }
  return tables;
}

const CrcTables& crcTables() {
  static const CrcTables tables = makeCrcTables();
  return tables;
}

// Eight bytes at a time through the tables; c is the running value, not inverted.
std::uint32_t crcBySoftware(std::uint32_t c, const std::uint8_t* data, std::size_t size) {
  const CrcTables& t = crcTables();
  while (size >= 8) {
    const std::uint32_t low = c ^ (std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                                   std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24);
    c = t[7][low & 0xFFU] ^ t[6][(low >> 8) & 0xFFU] ^ t[5][(low >> 16) & 0xFFU] ^ t[4][low >> 24] ^
        t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    data += 8;
    size -= 8;
  }
  while (size-- > 0) c = t[0][(c ^ *data++) & 0xFFU] ^ (c >> 8);
  return c;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The SSE 4.2 instruction computes exactly this polynomial, eight bytes a step.
__attribute__((target("sse4.2"))) std::uint32_t crcByInstruction(std::uint32_t c,
                                                                 const std::uint8_t* data,
                                                                 std::size_t size) {
  std::uint64_t wide = c;
  while (size >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, data, sizeof word);
    wide = __builtin_ia32_crc32di(wide, word);
    data += 8;
    size -= 8;
  }
  auto narrow = static_cast<std::uint32_t>(wide);
  while (size-- > 0) narrow = __builtin_ia32_crc32qi(narrow, *data++);
  return narrow;
}

bool hasCrcInstruction() {
  static const bool has = __builtin_cpu_supports("sse4.2") != 0;
  return has;
}
#endif

// ---- paths and words ----------------------------------------------------------------------------

// The directory as a host path ending in '/': backslashes separate as slashes do.
std::string hostDirectory(const std::string& directory) {
  std::string path = directory;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty()) return "./";
  if (path.back() != '/') path.push_back('/');
  return path;
}

std::string cannot(std::string_view what, const std::string& path, std::int64_t negativeErrno) {
  return "cannot " + std::string(what) + " " + path + ": " + pafdb::errnoText(negativeErrno);
}

std::string namesText(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Which data file an entry names, by the program's matching; nothing for any other entry.
std::optional<pafdb::DatabaseFile> dataFileOf(std::string_view entry) {
  for (const pafdb::DatabaseFile file : pafdb::kDatabaseFiles) {
    if (pafdb::sameFileName(entry, pafdb::fileNameOf(file))) return file;
  }
  return std::nullopt;
}

// The renaming order: the name file first, the individuals (whose file holds the lock) last.
int renameRank(std::string_view name) {
  const std::optional<pafdb::DatabaseFile> file = dataFileOf(name);
  if (!file) return 3;
  switch (*file) {
    case pafdb::DatabaseFile::Names:
      return 0;
    case pafdb::DatabaseFile::Marriages:
      return 1;
    case pafdb::DatabaseFile::Individuals:
      break;
  }
  return 2;
}

int syncDirectory(FileSystem& fs, const std::string& directory) {
  return retryInterrupted([&] { return fs.syncDirectory(directory); });
}

// Removes a file; "" when it is gone (or was never there), else why not.
std::string removeFile(FileSystem& fs, const std::string& path) {
  const int removed = retryInterrupted([&] { return fs.remove(path); });
  if (removed < 0 && removed != -ENOENT) return cannot("remove", path, removed);
  return {};
}

// Writes bytes as a new file at path, flushed and closed: "" or what failed. `made` tells
// whether the file was created, so that a failure can remove it.
std::string writeNewFile(FileSystem& fs, const std::string& path, std::string_view bytes,
                         bool& made) {
  made = false;
  const int handle = retryInterrupted([&] { return fs.open(path, OpenMode::CreateNew); });
  if (handle < 0) return cannot("create", path, handle);
  made = true;
  std::string problem;
  const int put = pafdb::writeFully(fs, handle, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    bytes.size(), 0);
  if (put < 0) problem = cannot("write", path, put);
  if (problem.empty()) {
    const int synced = retryInterrupted([&] { return fs.sync(handle); });
    if (synced < 0) problem = cannot("flush to the disk", path, synced);
  }
  // An interrupted close has still released the handle.
  const int closed = fs.close(handle);
  if (problem.empty() && closed < 0 && closed != -EINTR) problem = cannot("close", path, closed);
  return problem;
}

// The length and checksum of a file of the disk, read whole: "" or why it could not be read.
std::string measureFile(FileSystem& fs, const std::string& path, std::int64_t& bytes,
                        std::uint32_t& checksum) {
  const int handle = retryInterrupted([&] { return fs.open(path, OpenMode::ReadOnly); });
  if (handle < 0) return cannot("open", path, handle);
  std::string problem;
  bytes = retryInterrupted([&] { return fs.size(handle); });
  checksum = 0;
  if (bytes < 0) problem = cannot("read", path, bytes);
  std::vector<std::uint8_t> block(kBlockBytes);
  for (std::int64_t offset = 0; problem.empty() && offset < bytes;) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kBlockBytes), bytes - offset));
    const std::int64_t got = pafdb::readFully(fs, handle, block.data(), want, offset);
    if (got < 0) {
      problem = cannot("read", path, got);
    } else if (static_cast<std::size_t>(got) < want) {
      problem = path + " ended early, while it was being read";
    } else {
      checksum = crc32c(checksum, block.data(), want);
    }
    offset += static_cast<std::int64_t>(want);
  }
  fs.close(handle);  // only read: a close that fails loses nothing
  return problem;
}

// ---- writing the files --------------------------------------------------------------------------

// Copies the overlay's file into the new temporary file at `temporary`, block by block,
// computing its checksum: "" or what failed. Stops between blocks when asked, with stopped set.
std::string copyFromOverlay(FileSystem& disk, ChangeOverlay& overlay, const std::string& from,
                            const std::string& temporary, ApplyFile& file, bool& made,
                            bool& stopped, const std::function<bool()>& stop) {
  made = false;
  const int in = retryInterrupted([&] { return overlay.open(from, OpenMode::ReadOnly); });
  if (in < 0) return file.name + " cannot be read: " + pafdb::errnoText(in);
  const int out = retryInterrupted([&] { return disk.open(temporary, OpenMode::CreateNew); });
  if (out < 0) {
    overlay.close(in);
    return cannot("create", temporary, out);
  }
  made = true;
  std::string problem;
  std::vector<std::uint8_t> block(kBlockBytes);
  file.checksum = 0;
  for (std::int64_t offset = 0; problem.empty() && offset < file.bytes;) {
    if (stop && stop()) {
      stopped = true;
      break;
    }
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kBlockBytes), file.bytes - offset));
    const std::int64_t got = pafdb::readFully(overlay, in, block.data(), want, offset);
    if (got < 0 || static_cast<std::size_t>(got) < want) {
      // The overlay reads through to the disk's file: its problem names the file and the reason.
      problem = !overlay.diskProblem().empty()
                    ? overlay.diskProblem()
                    : file.name + " cannot be read: " +
                          (got < 0 ? pafdb::errnoText(got) : std::string("it ended early"));
    } else if (const int put = pafdb::writeFully(disk, out, block.data(), want, offset); put < 0) {
      problem = cannot("write", temporary, put);
    } else {
      file.checksum = crc32c(file.checksum, block.data(), want);
    }
    offset += static_cast<std::int64_t>(want);
  }
  overlay.close(in);
  if (problem.empty() && !stopped) {
    const int synced = retryInterrupted([&] { return disk.sync(out); });
    if (synced < 0) problem = cannot("flush to the disk", temporary, synced);
  }
  const int closed = disk.close(out);
  if (problem.empty() && !stopped && closed < 0 && closed != -EINTR) {
    problem = cannot("close", temporary, closed);
  }
  return problem;
}

// Gives the temporary file the permissions of the data file it is to replace, as a report file
// written again keeps its mode: "" or why it cannot. A file the host's disk does not hold (on a
// file system of a test's, in memory) has no mode to keep.
std::string keepPermissions(const std::string& target, const std::string& temporary) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(libraryPath(target), error);
  if (error || !std::filesystem::exists(status)) return {};
  std::filesystem::permissions(libraryPath(temporary), status.permissions(),
                               std::filesystem::perm_options::replace, error);
  if (error) return "cannot give " + temporary + " the mode of " + target + ": " + error.message();
  return {};
}

// Removes the temporary files of the apply (and its journal first, when it was written), each
// one that cannot be removed said in the notes. True when everything went.
bool removeWritten(FileSystem& disk, PreparedApply& apply, bool journal) {
  if (journal) {
    const std::string path = apply.directory + std::string(pafdb::kApplyJournalName);
    const std::string problem = removeFile(disk, path);
    if (!problem.empty()) {
      // A journal that stays must find its files: they stay too, for the next command.
      apply.notes.push_back(problem);
      return false;
    }
    syncDirectory(disk, apply.directory);
  }
  bool all = true;
  for (const ApplyFile& file : apply.files) {
    const std::string problem =
        removeFile(disk, apply.directory + pafdb::applyTemporaryName(file.name));
    if (!problem.empty()) {
      apply.notes.push_back(problem);
      all = false;
    }
  }
  return all;
}

// After a failure with nothing renamed yet: the database is as it was once the journal and the
// temporary files are gone; should the journal stay, the next command finishes or undoes it.
void giveUp(FileSystem& disk, PreparedApply& apply, bool journal) {
  if (removeWritten(disk, apply, journal)) {
    apply.stage = ApplyStage::Failed;
    apply.failure += "; nothing in the database was changed";
    return;
  }
  apply.stage = journal ? ApplyStage::Unfinished : ApplyStage::Failed;
  apply.failure += journal ? "; the next toposhift-db command on the database finishes or undoes "
                             "the apply"
                           : "; nothing in the database was changed";
}

// ---- reading a journal --------------------------------------------------------------------------

std::optional<std::int64_t> wholeNumber(std::string_view text, int base) {
  std::int64_t value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at <= line.size()) {
    const std::size_t space = line.find(' ', at);
    const std::size_t end = space == std::string_view::npos ? line.size() : space;
    words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

std::string hex8(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

// ---- recovery -----------------------------------------------------------------------------------

struct Found {
  bool journal = false;
  std::vector<std::string> temporaries;  // entries
  int listError = 0;
};

Found lookIn(FileSystem& fs, const std::string& directory) {
  Found found;
  std::vector<std::string> entries;
  const int listed = retryInterrupted([&] { return fs.listDirectory(directory, entries); });
  if (listed < 0) {
    found.listError = listed;
    return found;
  }
  std::sort(entries.begin(), entries.end());
  for (const std::string& entry : entries) {
    if (entry == pafdb::kApplyJournalName) found.journal = true;
    if (pafdb::isApplyTemporaryName(entry)) found.temporaries.push_back(entry);
  }
  return found;
}

// The journal's files, or nothing when it is not whole.
std::optional<std::vector<ApplyFile>> readJournal(FileSystem& fs, const std::string& path,
                                                  std::string& problem) {
  const int handle = retryInterrupted([&] { return fs.open(path, OpenMode::ReadOnly); });
  if (handle < 0) {
    problem = cannot("open", path, handle);
    return std::nullopt;
  }
  std::optional<std::vector<ApplyFile>> files;
  const std::int64_t bytes = retryInterrupted([&] { return fs.size(handle); });
  if (bytes < 0) {
    problem = cannot("read", path, bytes);
  } else if (bytes <= kJournalLimit) {
    std::string text(static_cast<std::size_t>(bytes), '\0');
    const std::int64_t got =
        pafdb::readFully(fs, handle, reinterpret_cast<std::uint8_t*>(text.data()), text.size(), 0);
    if (got < 0) {
      problem = cannot("read", path, got);
    } else {
      text.resize(static_cast<std::size_t>(got));
      files = readJournalText(text);
    }
  }
  fs.close(handle);
  return files;
}

Recovery failed(const std::string& directory, const std::string& why) {
  return {RecoveryOutcome::Failed,
          {},
          quotedPath(directory) + ": an apply that had not ended cannot be finished: " + why +
              "; toposhift will not open the database until a toposhift-db command has finished "
              "it"};
}

// Removes the journal (first: temporary files without it are only ever removed) and every
// temporary file: "" or what could not be removed.
std::string undo(FileSystem& fs, const std::string& host, const Found& found) {
  if (found.journal) {
    const std::string problem = removeFile(fs, host + std::string(pafdb::kApplyJournalName));
    if (!problem.empty()) return problem;
    syncDirectory(fs, host);
  }
  for (const std::string& entry : found.temporaries) {
    const std::string problem = removeFile(fs, host + entry);
    if (!problem.empty()) return problem;
  }
  const int synced = syncDirectory(fs, host);
  if (synced < 0) return cannot("flush the directory", host, synced);
  return {};
}

// Finishes the renames of a whole journal. Each file is either still its temporary file, which
// must hold what the journal says, or already renamed, when the data file must hold it.
Recovery finish(FileSystem& fs, const std::string& directory, const std::string& host,
                const Found& found, const std::vector<ApplyFile>& files) {
  const auto temporaryStands = [&](const ApplyFile& file) {
    return std::find(found.temporaries.begin(), found.temporaries.end(),
                     pafdb::applyTemporaryName(file.name)) != found.temporaries.end();
  };
  const bool noneRenamed = std::all_of(files.begin(), files.end(), temporaryStands);
  for (const ApplyFile& file : files) {
    const bool temporary = temporaryStands(file);
    const std::string path = host + (temporary ? pafdb::applyTemporaryName(file.name) : file.name);
    std::int64_t bytes = 0;
    std::uint32_t checksum = 0;
    const std::string problem = measureFile(fs, path, bytes, checksum);
    if (!problem.empty()) return failed(directory, problem);
    if (bytes == file.bytes && checksum == file.checksum) continue;
    if (noneRenamed) {
      // Nothing of the database was changed yet: what the temporary files hold is not what was
      // written, so the apply is undone rather than finished.
      const std::string removed = undo(fs, host, found);
      if (!removed.empty()) return failed(directory, removed);
      return {RecoveryOutcome::Undone,
              {},
              quotedPath(directory) +
                  ": an apply that had not ended is undone (its files do not hold what its "
                  "journal says): the database is as it was before it"};
    }
    return failed(directory, path + " does not hold what the journal says");
  }
  std::vector<std::string> renamed;
  for (const ApplyFile& file : files) {
    renamed.push_back(file.name);
    if (!temporaryStands(file)) continue;
    const std::string from = host + pafdb::applyTemporaryName(file.name);
    const int done = retryInterrupted([&] { return fs.rename(from, host + file.name); });
    if (done < 0) return failed(directory, cannot("rename", from, done));
  }
  int synced = syncDirectory(fs, host);
  if (synced < 0) return failed(directory, cannot("flush the directory", host, synced));
  const std::string problem = removeFile(fs, host + std::string(pafdb::kApplyJournalName));
  if (!problem.empty()) return failed(directory, problem);
  // Temporary files that the journal does not name are none of its work: left over, they go.
  for (const std::string& entry : found.temporaries) {
    const bool named = std::any_of(files.begin(), files.end(), [&](const ApplyFile& file) {
      return pafdb::applyTemporaryName(file.name) == entry;
    });
    if (!named) {
      const std::string left = removeFile(fs, host + entry);
      if (!left.empty()) return failed(directory, left);
    }
  }
  synced = syncDirectory(fs, host);
  if (synced < 0) return failed(directory, cannot("flush the directory", host, synced));
  return {RecoveryOutcome::Finished, renamed,
          quotedPath(directory) + ": an apply that had not ended is finished: " +
              namesText(renamed) + " hold the plan's changes"};
}

}  // namespace

std::uint32_t crc32c(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (hasCrcInstruction()) return ~crcByInstruction(~crc, data, size);
#endif
  return ~crcBySoftware(~crc, data, size);
}

std::string journalText(const std::vector<ApplyFile>& files) {
  std::string text = std::string(kJournalHeading) + "\n";
  for (const ApplyFile& file : files) {
    text +=
        "file " + file.name + " " + std::to_string(file.bytes) + " " + hex8(file.checksum) + "\n";
  }
  // What comes before the last line, by its length and checksum: a journal cut short or torn
  // anywhere is told from a whole one.
  const std::uint32_t checksum =
      crc32c(0, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  text += "end " + std::to_string(text.size()) + " " + hex8(checksum) + "\n";
  return text;
}

std::optional<std::vector<ApplyFile>> readJournalText(std::string_view text) {
  if (text.empty() || text.back() != '\n') return std::nullopt;
  const std::size_t lastLine = text.rfind('\n', text.size() - 2);
  if (lastLine == std::string_view::npos) return std::nullopt;
  const std::string_view body = text.substr(0, lastLine + 1);
  const std::vector<std::string_view> end =
      wordsOf(text.substr(lastLine + 1, text.size() - lastLine - 2));
  if (end.size() != 3 || end[0] != "end") return std::nullopt;
  const std::optional<std::int64_t> length = wholeNumber(end[1], 10);
  const std::optional<std::int64_t> checksum = wholeNumber(end[2], 16);
  if (!length || !checksum || end[2].size() != 8 ||
      *length != static_cast<std::int64_t>(body.size()) ||
      static_cast<std::uint32_t>(*checksum) !=
          crc32c(0, reinterpret_cast<const std::uint8_t*>(body.data()), body.size())) {
    return std::nullopt;
  }
  std::vector<ApplyFile> files;
  std::size_t at = 0;
  bool heading = true;
  while (at < body.size()) {
    const std::size_t newline = body.find('\n', at);
    const std::string_view line = body.substr(at, newline - at);
    at = newline + 1;
    if (heading) {
      if (line != kJournalHeading) return std::nullopt;
      heading = false;
      continue;
    }
    const std::vector<std::string_view> words = wordsOf(line);
    if (words.size() != 4 || words[0] != "file" || !dataFileOf(words[1])) return std::nullopt;
    const std::optional<std::int64_t> bytes = wholeNumber(words[2], 10);
    const std::optional<std::int64_t> sum = wholeNumber(words[3], 16);
    if (!bytes || !sum || words[3].size() != 8) return std::nullopt;
    ApplyFile file;
    file.name = std::string(words[1]);
    file.bytes = *bytes;
    file.checksum = static_cast<std::uint32_t>(*sum);
    files.push_back(std::move(file));
  }
  if (heading) return std::nullopt;
  return files;
}

std::vector<ApplyFile> changedFiles(ChangeOverlay& overlay, const std::string& overlayDirectory) {
  std::vector<std::string> entries;
  std::vector<ApplyFile> files;
  if (overlay.listDirectory(overlayDirectory, entries) < 0) return files;
  std::sort(entries.begin(), entries.end());
  for (const std::string& entry : entries) {
    if (!dataFileOf(entry)) continue;
    const std::optional<ChangeOverlay::FileState> state =
        overlay.fileState(overlayDirectory + "/" + entry);
    if (!state) continue;  // a directory under a data file's name
    if (state->onDisk && state->size == state->diskSize && state->changed.empty()) continue;
    ApplyFile file;
    file.name = entry;
    file.bytes = state->size;
    file.created = !state->onDisk;
    if (file.created) {
      if (file.bytes > 0) file.changed.emplace_back(0, file.bytes);
    } else {
      file.changed = state->changed;
      // A length that changed: the bytes past the shorter end differ too.
      const std::int64_t shorter = std::min(state->size, state->diskSize);
      const std::int64_t longer = std::max(state->size, state->diskSize);
      if (shorter < longer) {
        if (!file.changed.empty() && file.changed.back().second >= shorter) {
          file.changed.back().second = longer;
        } else {
          file.changed.emplace_back(shorter, longer);
        }
      }
    }
    files.push_back(std::move(file));
  }
  std::stable_sort(files.begin(), files.end(), [](const ApplyFile& a, const ApplyFile& b) {
    return renameRank(a.name) < renameRank(b.name);
  });
  return files;
}

PreparedApply writeApplyFiles(FileSystem& disk, const std::string& directory,
                              ChangeOverlay& overlay, const std::string& overlayDirectory,
                              const std::function<bool()>& stop) {
  PreparedApply apply;
  apply.directory = hostDirectory(directory);
  apply.files = changedFiles(overlay, overlayDirectory);
  std::size_t made = 0;
  bool stopped = false;
  for (ApplyFile& file : apply.files) {
    bool created = false;
    apply.failure = copyFromOverlay(disk, overlay, overlayDirectory + "/" + file.name,
                                    apply.directory + pafdb::applyTemporaryName(file.name), file,
                                    created, stopped, stop);
    if (created) ++made;
    if (apply.failure.empty() && !stopped && !file.created) {
      apply.failure = keepPermissions(apply.directory + file.name,
                                      apply.directory + pafdb::applyTemporaryName(file.name));
    }
    if (!apply.failure.empty() || stopped) break;
  }
  if (apply.failure.empty() && !stopped) {
    apply.stage = ApplyStage::Written;
    return apply;
  }
  // Only the files this apply made are removed: one it could not create may be another's.
  std::vector<ApplyFile> all = std::move(apply.files);
  apply.files.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(made));
  removeWritten(disk, apply, false);
  apply.files = std::move(all);
  apply.stage = stopped ? ApplyStage::Stopped : ApplyStage::Failed;
  if (!stopped) apply.failure += "; nothing in the database was changed";
  return apply;
}

void putApplyFilesInPlace(FileSystem& disk, PreparedApply& apply, pafdb::DatabaseLock& lock) {
  if (apply.stage != ApplyStage::Written) return;
  const std::string journal = apply.directory + std::string(pafdb::kApplyJournalName);
  bool made = false;
  apply.failure = writeNewFile(disk, journal, journalText(apply.files), made);
  if (apply.failure.empty()) {
    const int synced = syncDirectory(disk, apply.directory);
    if (synced < 0) apply.failure = cannot("flush the directory", apply.directory, synced);
  }
  if (!apply.failure.empty()) {
    giveUp(disk, apply, made);
    return;
  }
  // From here on the journal stands for the files: each rename brings the database nearer to the
  // apply's, and a failure leaves the rest to the next command.
  for (std::size_t i = 0; i < apply.files.size(); ++i) {
    const ApplyFile& file = apply.files[i];
    const std::string from = apply.directory + pafdb::applyTemporaryName(file.name);
    const bool individuals =
        pafdb::sameFileName(file.name, pafdb::fileNameOf(pafdb::DatabaseFile::Individuals));
    // The new file's lock, taken before it has the name: without one the rename goes on, under
    // the old file's.
    int newLock = individuals ? retryInterrupted([&] { return disk.lock(from); }) : -1;
    const auto rename = [&] {
      return retryInterrupted([&] { return disk.rename(from, apply.directory + file.name); });
    };
    int renamed = rename();
    if (renamed < 0 && newLock >= 0) {
      // A host that will not rename a file held locked (Windows): the old file's lock holds on
      // to the end instead.
      disk.unlock(newLock);
      newLock = -1;
      renamed = rename();
    }
    if (newLock >= 0) {
      if (renamed < 0) {
        disk.unlock(newLock);
      } else {
        pafdb::releaseDatabaseLock(disk, lock);
        lock.handle = newLock;
        lock.path = apply.directory + file.name;
      }
    }
    if (renamed < 0) {
      apply.failure = cannot("rename", from, renamed);
      if (i == 0) {
        giveUp(disk, apply, true);
      } else {
        apply.stage = ApplyStage::Unfinished;
        apply.failure += "; the next toposhift-db command on the database finishes the apply";
      }
      return;
    }
  }
  int synced = syncDirectory(disk, apply.directory);
  if (synced < 0) {
    apply.stage = ApplyStage::Unfinished;
    apply.failure = cannot("flush the directory", apply.directory, synced) +
                    "; every file is in place, and the next toposhift-db command on the database "
                    "finishes the apply";
    return;
  }
  const std::string problem = removeFile(disk, journal);
  if (!problem.empty()) {
    apply.stage = ApplyStage::Unfinished;
    apply.failure = problem +
                    "; every file is in place, and the next toposhift-db command on the database "
                    "removes the journal";
    return;
  }
  apply.stage = ApplyStage::Done;
  synced = syncDirectory(disk, apply.directory);
  // The files are in place either way; a journal that came back after a crash would only be
  // found whole, its files in place, and removed.
  if (synced < 0) apply.notes.push_back(cannot("flush the directory", apply.directory, synced));
}

Recovery recoverUnfinishedApply(FileSystem& fs, const std::string& directory) {
  const std::string host = hostDirectory(directory);
  Found found = lookIn(fs, host);
  if (!found.journal && found.temporaries.empty()) return {};
  pafdb::DatabaseLock lock;
  const pafdb::DirectoryLockResult locked = pafdb::lockDatabaseDirectory(fs, directory, lock);
  if (locked.status == pafdb::DirectoryLockStatus::InUse) {
    return {
        RecoveryOutcome::InUse,
        {},
        quotedPath(directory) + ": what an apply left is left as it is: the database is in use"};
  }
  if (locked.status == pafdb::DirectoryLockStatus::Failed && locked.error != ENOENT &&
      locked.error != EISDIR) {
    return failed(directory, cannot("lock the database in", directory, -locked.error));
  }
  // Under the lock, what stands is what no running work is still writing.
  found = lookIn(fs, host);
  Recovery recovery;
  if (found.listError < 0) {
    recovery = failed(directory, cannot("list", host, found.listError));
  } else if (!found.journal && found.temporaries.empty()) {
    recovery = {};
  } else {
    std::string problem;
    const std::optional<std::vector<ApplyFile>> files =
        found.journal ? readJournal(fs, host + std::string(pafdb::kApplyJournalName), problem)
                      : std::nullopt;
    if (!problem.empty()) {
      recovery = failed(directory, problem);
    } else if (files) {
      recovery = finish(fs, directory, host, found, *files);
    } else {
      problem = undo(fs, host, found);
      recovery = problem.empty()
                     ? Recovery{RecoveryOutcome::Undone,
                                {},
                                quotedPath(directory) +
                                    ": an apply that had not ended is undone: its "
                                    "temporary files are removed and the database is as "
                                    "it was before it"}
                     : failed(directory, problem);
    }
  }
  pafdb::releaseDatabaseLock(fs, lock);
  return recovery;
}

}  // namespace toposhift::companion
