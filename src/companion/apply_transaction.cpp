#include "companion/apply_transaction.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "companion/report_text.h"
#include "pafdb/apply_journal.h"
#include "pafdb/data_files.h"
#include "pafdb/database_layout.h"
#include "pafdb/database_lock.h"
#include "pafdb/file_io.h"
#include "pafdb/temporary_files.h"

namespace toposhift::companion {
namespace {

using pafdb::FileSystem;
using pafdb::OpenMode;
using pafdb::retryInterrupted;

// Files are read from the overlay and written in pieces of this many bytes.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
// A journal names three files in a few lines: anything longer is none of this system's.
constexpr std::int64_t kJournalLimit = 4096;
constexpr std::string_view kJournalHeading = "toposhift apply journal 2";
// The first journals named the data files only, each replaced in the directory: still read, so
// that an apply such a version left is finished.
constexpr std::string_view kFirstJournalHeading = "toposhift apply journal 1";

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

// Whether a path is a whole one (not relative to a directory of the process's).
bool isWholePath(std::string_view path) {
  return !path.empty() &&
         (path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':'));
}

// A host path as a journal names it: within the database directory `host`, from there; else a
// whole path. "" for a path relative to somewhere else, which a journal cannot name.
std::string journalPathOf(const std::string& host, const std::string& path) {
  if (path.size() > host.size() && path.compare(0, host.size(), host) == 0) {
    return path.substr(host.size());
  }
  return isWholePath(path) ? path : std::string();
}

// The host path a journal's path names, the database directory being `host`.
std::string hostPathOf(const std::string& host, const std::string& journalPath) {
  return isWholePath(journalPath) ? journalPath : host + journalPath;
}

// Where a file of the apply goes, the directory being `host`: the data file, or the file its
// link leads to, and the temporary file beside it; as host paths.
std::string targetOf(const std::string& host, const ApplyFile& file) {
  return hostPathOf(host, file.target.empty() ? file.name : file.target);
}
std::string temporaryOf(const std::string& host, const ApplyFile& file) {
  return hostPathOf(host, file.temporary.empty() ? pafdb::applyTemporaryName(file.name)
                                                 : file.temporary);
}

// Settles where each changed file goes: the data file itself, or, for one that is a symbolic
// link, the file it leads to, its temporary file beside that; and the mode each new file takes
// from the file it replaces. "" or why a file cannot be replaced; nothing is written.
std::string settleTargets(FileSystem& disk, const std::string& host, std::vector<ApplyFile>& files,
                          std::vector<pafdb::FileMode>& modes) {
  modes.assign(files.size(), pafdb::FileMode{});
  for (std::size_t i = 0; i < files.size(); ++i) {
    ApplyFile& file = files[i];
    const std::string path = host + file.name;
    std::string replaced = path;
    if (!file.created) {
      std::string problem = pafdb::fileToReplace(disk, path, "an apply", replaced);
      if (!problem.empty()) return problem;
      const int read = retryInterrupted([&] { return disk.modeOf(replaced, modes[i]); });
      if (read < 0) return cannot("read the mode of", replaced, read);
    } else if (disk.isDirectory(path)) {
      return path + " is a directory: an apply replaces only files";
    }
    file.target = journalPathOf(host, replaced);
    file.temporary = journalPathOf(host, pafdb::temporaryBeside(replaced, pafdb::kApplySuffix));
    if (file.target.empty() || file.temporary.empty()) {
      return path + " leads to " + replaced + ", a path a journal cannot name";
    }
  }
  return {};
}

// Copies the overlay's file into the new temporary file at `temporary`, block by block,
// computing its checksum, locks it from its making on (so that no sweep takes it for one left
// behind), gives it the mode of the file it replaces (none for a file the database lacked), and
// flushes and closes it: "" or what failed. Stops between blocks when asked, with stopped set.
std::string copyFromOverlay(FileSystem& disk, ChangeOverlay& overlay, const std::string& from,
                            const std::string& temporary, const std::string& replaced,
                            const pafdb::FileMode* mode, ApplyFile& file, bool& made, bool& stopped,
                            std::vector<std::string>& notes, const std::function<bool()>& stop) {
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
  file.lock = retryInterrupted([&] { return disk.lock(temporary); });
  if (file.lock < 0) problem = cannot("lock", temporary, file.lock);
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
      // On its way to the disk while the next block is made: the flush at the end waits less.
      pafdb::startFlush(disk, out, offset, want);
      file.checksum = crc32c(file.checksum, block.data(), want);
    }
    offset += static_cast<std::int64_t>(want);
  }
  overlay.close(in);
  if (problem.empty() && !stopped && mode != nullptr) {
    bool ownerKept = true;
    const int kept = pafdb::keepMode(disk, out, *mode, ownerKept);
    if (kept < 0) {
      problem = cannot("give the mode of " + file.name + " to", temporary, kept);
    } else if (!ownerKept) {
      notes.push_back(replaced +
                      " has the permissions of the file it replaced but not its owner and group: "
                      "only root may give a file away");
    }
  }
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

void releaseLock(FileSystem& disk, ApplyFile& file) {
  if (file.lock >= 0) disk.unlock(file.lock);  // released whatever it says
  file.lock = -1;
}

// Removes the temporary files of the apply (and its journal first, when it was written), each
// one that cannot be removed said in the notes, and lets their locks go. True when everything
// went.
bool removeWritten(FileSystem& disk, PreparedApply& apply, bool journal) {
  if (journal) {
    const std::string path = apply.directory + std::string(pafdb::kApplyJournalName);
    const std::string problem = removeFile(disk, path);
    if (!problem.empty()) {
      // A journal that stays must find its files: they stay too, for the next command.
      apply.notes.push_back(problem);
      for (ApplyFile& file : apply.files) releaseLock(disk, file);
      return false;
    }
    syncDirectory(disk, apply.directory);
  }
  bool all = true;
  for (ApplyFile& file : apply.files) {
    const std::string problem = removeFile(disk, temporaryOf(apply.directory, file));
    releaseLock(disk, file);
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

// A path as one word of a journal's line: '%', blanks and control bytes as %XX.
std::string journalWord(std::string_view path) {
  std::string word;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || byte == '%') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned>(byte));
      word += escaped;
    } else {
      word.push_back(c);
    }
  }
  return word;
}

// The path a journal's word holds, or nothing when it is none that journalWord writes.
std::optional<std::string> fromJournalWord(std::string_view word) {
  std::string path;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      path.push_back(word[i]);
      continue;
    }
    if (i + 2 >= word.size()) return std::nullopt;
    const std::optional<std::int64_t> byte = wholeNumber(word.substr(i + 1, 2), 16);
    if (!byte) return std::nullopt;
    path.push_back(static_cast<char>(*byte));
    i += 2;
  }
  if (journalWord(path) != word) return std::nullopt;  // only one spelling is whole
  return path;
}

// The directories whose entries the renames change: the database's, and those of the files that
// its symbolic links lead to.
std::vector<std::string> renamedIn(const PreparedApply& apply) {
  std::vector<std::string> directories = {apply.directory};
  for (const ApplyFile& file : apply.files) {
    const std::string directory = pafdb::directoryOf(targetOf(apply.directory, file));
    if (std::find(directories.begin(), directories.end(), directory) == directories.end()) {
      directories.push_back(directory);
    }
  }
  return directories;
}

// Flushes each directory: "" or what failed.
std::string syncDirectories(FileSystem& disk, const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) {
    const int synced = syncDirectory(disk, directory);
    if (synced < 0) return cannot("flush the directory", directory, synced);
  }
  return {};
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

// Where the journal's file goes, as host paths, once it is known to be where the data file
// leads now: "" or why the journal cannot be followed (a link changed since, a journal of
// another's making). A journal may only rename a file over the data file or the file it leads to.
std::string journalTargets(FileSystem& fs, const std::string& host, const ApplyFile& file,
                           std::string& target, std::string& temporary) {
  target = targetOf(host, file);
  temporary = temporaryOf(host, file);
  std::string leadsTo;
  const int followed = retryInterrupted([&] { return fs.linkTarget(host + file.name, leadsTo); });
  if (followed < 0) return cannot("follow the link", host + file.name, followed);
  if (leadsTo != target) {
    return "the journal names " + target + " for " + file.name + ", which leads to " + leadsTo;
  }
  if (temporary != pafdb::temporaryBeside(target, pafdb::kApplySuffix)) {
    return "the journal names " + temporary + ", which is not the temporary file of " + target;
  }
  return {};
}

// Finishes the renames of a whole journal. Each file is either still its temporary file, which
// must hold what the journal says, or already renamed, when the file it replaces must hold it.
Recovery finish(FileSystem& fs, const std::string& directory, const std::string& host,
                const Found& found, const std::vector<ApplyFile>& files) {
  std::vector<std::string> targets(files.size());
  std::vector<std::string> temporaries(files.size());
  std::vector<bool> standing(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string problem = journalTargets(fs, host, files[i], targets[i], temporaries[i]);
    if (!problem.empty()) return failed(directory, problem);
    standing[i] = fs.kindOf(temporaries[i]) != pafdb::FileKind::Missing;
  }
  const bool noneRenamed = std::all_of(standing.begin(), standing.end(), [](bool b) { return b; });
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = standing[i] ? temporaries[i] : targets[i];
    std::int64_t bytes = 0;
    std::uint32_t checksum = 0;
    const std::string problem = measureFile(fs, path, bytes, checksum);
    if (!problem.empty()) return failed(directory, problem);
    if (bytes == files[i].bytes && checksum == files[i].checksum) continue;
    if (noneRenamed) {
      // Nothing of the database was changed yet: what the temporary files hold is not what was
      // written, so the apply is undone rather than finished.
      // The journal goes first; then the temporary files, those beside where links lead too.
      std::string removed = undo(fs, host, found);
      for (std::size_t k = 0; k < files.size() && removed.empty(); ++k) {
        if (pafdb::directoryOf(temporaries[k]) != host) removed = removeFile(fs, temporaries[k]);
      }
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
  std::vector<std::string> directories = {host};
  for (std::size_t i = 0; i < files.size(); ++i) {
    renamed.push_back(files[i].name);
    const std::string where = pafdb::directoryOf(targets[i]);
    if (std::find(directories.begin(), directories.end(), where) == directories.end()) {
      directories.push_back(where);
    }
    if (!standing[i]) continue;
    const int done = retryInterrupted([&] { return fs.rename(temporaries[i], targets[i]); });
    if (done < 0) return failed(directory, cannot("rename", temporaries[i], done));
  }
  std::string problem = syncDirectories(fs, directories);
  if (!problem.empty()) return failed(directory, problem);
  problem = removeFile(fs, host + std::string(pafdb::kApplyJournalName));
  if (!problem.empty()) return failed(directory, problem);
  // Temporary files that the journal does not name are none of its work: left over, they go.
  for (const std::string& entry : found.temporaries) {
    if (std::find(temporaries.begin(), temporaries.end(), host + entry) == temporaries.end()) {
      const std::string left = removeFile(fs, host + entry);
      if (!left.empty()) return failed(directory, left);
    }
  }
  const int synced = syncDirectory(fs, host);
  if (synced < 0) return failed(directory, cannot("flush the directory", host, synced));
  return {RecoveryOutcome::Finished, renamed,
          quotedPath(directory) + ": an apply that had not ended is finished: " +
              namesText(renamed) + " hold the plan's changes"};
}

}  // namespace

std::string journalText(const std::vector<ApplyFile>& files) {
  std::string text = std::string(kJournalHeading) + "\n";
  for (const ApplyFile& file : files) {
    const std::string target = file.target.empty() ? file.name : file.target;
    const std::string temporary =
        file.temporary.empty() ? pafdb::applyTemporaryName(file.name) : file.temporary;
    text += "file " + file.name + " " + std::to_string(file.bytes) + " " + hex8(file.checksum) +
            " " + journalWord(target) + " " + journalWord(temporary) + "\n";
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
  bool first = false;  // a journal of the first version: the files in the directory
  while (at < body.size()) {
    const std::size_t newline = body.find('\n', at);
    const std::string_view line = body.substr(at, newline - at);
    at = newline + 1;
    if (heading) {
      first = line == kFirstJournalHeading;
      if (line != kJournalHeading && !first) return std::nullopt;
      heading = false;
      continue;
    }
    const std::vector<std::string_view> words = wordsOf(line);
    if (words.size() != (first ? 4U : 6U) || words[0] != "file" || !dataFileOf(words[1])) {
      return std::nullopt;
    }
    const std::optional<std::int64_t> bytes = wholeNumber(words[2], 10);
    const std::optional<std::int64_t> sum = wholeNumber(words[3], 16);
    if (!bytes || !sum || words[3].size() != 8) return std::nullopt;
    ApplyFile file;
    file.name = std::string(words[1]);
    file.bytes = *bytes;
    file.checksum = static_cast<std::uint32_t>(*sum);
    if (!first) {
      const std::optional<std::string> target = fromJournalWord(words[4]);
      const std::optional<std::string> temporary = fromJournalWord(words[5]);
      if (!target || !temporary || target->empty() || temporary->empty()) return std::nullopt;
      file.target = *target;
      file.temporary = *temporary;
    }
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
  return writeApplyFiles(disk, directory, overlay, overlayDirectory,
                         changedFiles(overlay, overlayDirectory), stop);
}

PreparedApply writeApplyFiles(FileSystem& disk, const std::string& directory,
                              ChangeOverlay& overlay, const std::string& overlayDirectory,
                              std::vector<ApplyFile> files, const std::function<bool()>& stop) {
  PreparedApply apply;
  apply.directory = hostDirectory(directory);
  apply.files = std::move(files);
  std::vector<pafdb::FileMode> modes;
  // Where every file goes is settled before anything is written, so that a file the apply may
  // not replace stops it with nothing made.
  apply.failure = settleTargets(disk, apply.directory, apply.files, modes);
  std::size_t made = 0;
  bool stopped = false;
  for (std::size_t i = 0; i < apply.files.size() && apply.failure.empty(); ++i) {
    ApplyFile& file = apply.files[i];
    bool created = false;
    apply.failure = copyFromOverlay(disk, overlay, overlayDirectory + "/" + file.name,
                                    temporaryOf(apply.directory, file),
                                    targetOf(apply.directory, file),
                                    file.created ? nullptr : &modes[i], file, created, stopped,
                                    apply.notes, stop);
    if (created) ++made;
    if (stopped) break;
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


void abandonApplyFiles(FileSystem& disk, PreparedApply& apply, const std::string& why) {
  if (apply.stage != ApplyStage::Written) return;
  apply.failure = why;
  giveUp(disk, apply, false);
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
    ApplyFile& file = apply.files[i];
    const std::string from = temporaryOf(apply.directory, file);
    const std::string to = targetOf(apply.directory, file);
    const bool individuals =
        pafdb::sameFileName(file.name, pafdb::fileNameOf(pafdb::DatabaseFile::Individuals));
    const auto rename = [&] { return retryInterrupted([&] { return disk.rename(from, to); }); };
    // Each file is renamed under the lock it has held since it was made; the new individuals'
    // lock becomes the database's.
    int renamed = rename();
    if (renamed < 0 && individuals && file.lock >= 0) {
      // A host that will not rename a file held locked over one the database's lock holds
      // (Windows): the old file's lock holds on to the end instead.
      releaseLock(disk, file);
      renamed = rename();
    }
    if (renamed < 0) {
      apply.failure = cannot("rename", from, renamed);
      if (i == 0) {
        giveUp(disk, apply, true);
      } else {
        for (ApplyFile& left : apply.files) releaseLock(disk, left);
        apply.stage = ApplyStage::Unfinished;
        apply.failure += "; the next toposhift-db command on the database finishes the apply";
      }
      return;
    }
    if (individuals && file.lock >= 0) {
      pafdb::releaseDatabaseLock(disk, lock);
      lock.handle = file.lock;
      lock.path = to;
      file.lock = -1;
    } else {
      releaseLock(disk, file);
    }
  }
  const std::vector<std::string> directories = renamedIn(apply);
  std::string problem = syncDirectories(disk, directories);
  if (!problem.empty()) {
    apply.stage = ApplyStage::Unfinished;
    apply.failure = problem +
                    "; every file is in place, and the next toposhift-db command on the database "
                    "finishes the apply";
    return;
  }
  problem = removeFile(disk, journal);
  if (!problem.empty()) {
    apply.stage = ApplyStage::Unfinished;
    apply.failure = problem +
                    "; every file is in place, and the next toposhift-db command on the database "
                    "removes the journal";
    return;
  }
  apply.stage = ApplyStage::Done;
  const int synced = syncDirectory(disk, apply.directory);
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
