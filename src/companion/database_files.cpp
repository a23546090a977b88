/*
 * Finds a database directory's data files, opens them for reading and delivers their contents as
 * records, whole images or name texts, along with the wording reports use for records and
 * problems. openDatabaseView fills one FileView per file. forEachRecord and the FileView form of
 * readWholeFile then read through the handle kept there, so they must run before
 * closeDatabaseView. Reading failures are returned as text rather than thrown, and an empty string
 * means success. openingProblem works apart from the views, on a list of what was found, and picks
 * the one problem a report should name.
 */
#include "companion/database_files.h"

#include <algorithm>
#include <cerrno>

#include "pafdb/file_io.h"
#include "pafdb/individual_file.h"
#include "pafdb/marriage_file.h"
#include "pafdb/name_file.h"
#include "pafdb/name_tree.h"
#include "pafdb/records.h"

namespace toposhift::companion {
namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// Why what stands at the path is no file to read records from, or "" when it may be one.
std::string kindProblem(pafdb::FileSystem& fs, const std::string& path, bool& present) {
  const pafdb::FileKind kind = fs.kindOf(path);
  present = kind != pafdb::FileKind::Missing;
  if (kind == pafdb::FileKind::Directory) return "it is a directory";
  // Missing and Unknown get no wording here, so the caller goes on to open the path and takes the
  // reason from that error.
  if (kind != pafdb::FileKind::Regular && kind != pafdb::FileKind::Missing &&
      kind != pafdb::FileKind::Unknown) {
    return "it is " + std::string(pafdb::fileKindName(kind)) + ", not a regular file";
  }
  return {};
}

// Leaves its result in the view, whose file member must already be set because it selects both the
// name and the record length. The kind is tested before the open, since opening a FIFO for reading
// can block until a writer comes.
void openFile(pafdb::FileSystem& fs, const std::string& dataPath, FileView& view) {
  view.path = pafdb::hostPath(fs, dataPath, fileNameOf(view.file));
  view.problem = kindProblem(fs, view.path, view.present);
  if (!view.problem.empty()) return;
  const int handle =
      pafdb::retryInterrupted([&] { return fs.open(view.path, pafdb::OpenMode::ReadOnly); });
  if (handle < 0) {
    // A negative handle is a negated errno. ENOENT makes the file count as missing, with no
    // problem text, even if the kind test had found something; any other error leaves it present
    // but unreadable.
    view.present = handle != -ENOENT;
    if (view.present) view.problem = pafdb::errnoText(handle);
    return;
  }
  view.present = true;
  const std::int64_t length = pafdb::retryInterrupted([&] { return fs.size(handle); });
  if (length < 0) {
    view.problem = pafdb::errnoText(length);
    fs.close(handle);
    return;
  }
  const int recordLength = recordLengthOf(view.file);
  // The handle is stored only once the size is known. The failure path above closes it itself and
  // leaves -1 in the view, so closeDatabaseView does not close it a second time.
  view.handle = handle;
  view.bytes = length;
  view.records = length / recordLength;
  // If records were 100 bytes long, a file of 250 bytes would give 2 whole records and 50 trailing
  // bytes.
  view.trailingBytes = length % recordLength;
}

}  // namespace

const char* eventName(PlaceEvent event) {
  switch (event) {
    case PlaceEvent::Birth:
      return "birth";
    case PlaceEvent::Christening:
      return "christening";
    case PlaceEvent::Death:
      return "death";
    case PlaceEvent::Burial:
      return "burial";
    case PlaceEvent::Marriage:
      return "marriage";
  }
  return "";
}

int placeStartOf(PlaceEvent event) {
  switch (event) {
    case PlaceEvent::Birth:
      return pafdb::kBirthPlace;
    case PlaceEvent::Christening:
      return pafdb::kChristeningPlace;
    case PlaceEvent::Death:
      return pafdb::kDeathPlace;
    case PlaceEvent::Burial:
      return pafdb::kBurialPlace;
    case PlaceEvent::Marriage:
      return pafdb::kMarriagePlace;
  }
  return pafdb::kBirthPlace;
}

std::vector<PlaceEvent> eventsOf(DatabaseFile file) {
  if (file == DatabaseFile::Marriages) return {PlaceEvent::Marriage};
  if (file == DatabaseFile::Individuals) {
    return {PlaceEvent::Birth, PlaceEvent::Christening, PlaceEvent::Death, PlaceEvent::Burial};
  }
  // The name file holds no event places, so a loop over its events does nothing.
  return {};
}

std::string recordText(DatabaseFile file, RecordNumber record) {
  if (file == DatabaseFile::Names) {
    return record == 1 ? std::string("the header") : "name " + std::to_string(record - 1);
  }
  if (record == 1) return "record 1";
  return (file == DatabaseFile::Marriages ? "MRIN " : "RIN ") + std::to_string(record - 1);
}

std::string noDataFilesText() {
  return "none of " + std::string(pafdb::kIndividualFileName) + ", " +
         std::string(pafdb::kMarriageFileName) + " and " + std::string(pafdb::kNameFileName) +
         " is in this directory";
}

std::string noIndividualsText() {
  return std::string(pafdb::kIndividualFileName) +
         " is missing: the program will not open this database";
}

OpeningProblem openingProblem(const std::array<FileFound, pafdb::kDatabaseFileCount>& files) {
  OpeningProblem problem;
  // Tested first, because a directory with no files also lacks the individuals file and would
  // otherwise be reported as that narrower problem.
  if (std::none_of(files.begin(), files.end(), [](const FileFound& f) { return f.present; })) {
    problem.kind = OpeningProblem::Kind::NoDataFiles;
    return problem;
  }
  for (const FileFound& file : files) {
    if (file.present && !file.problem.empty()) {
      problem.kind = OpeningProblem::Kind::UnreadableFile;
      problem.name = file.name;
      problem.why = file.problem;
      return problem;
    }
  }
  // Reached only when at least one file is present and no present file has a problem.
  if (!files[pafdb::indexOf(DatabaseFile::Individuals)].present) {
    problem.kind = OpeningProblem::Kind::NoIndividuals;
  }
  return problem;
}

std::string openingProblemText(const OpeningProblem& problem) {
  switch (problem.kind) {
    case OpeningProblem::Kind::None:
      break;
    case OpeningProblem::Kind::NoDataFiles:
      return noDataFilesText();
    case OpeningProblem::Kind::UnreadableFile:
      return problem.name + " cannot be read: " + problem.why;
    case OpeningProblem::Kind::NoIndividuals:
      return noIndividualsText();
  }
  return {};
}

DatabaseView openDatabaseView(pafdb::FileSystem& fs, const std::string& directory) {
  DatabaseView view;
  view.directory = directory;
  view.dataPath = directory;
  if (view.dataPath.empty() || (view.dataPath.back() != '/' && view.dataPath.back() != '\\')) {
    view.dataPath += '/';
  }
  // Done before the directory is tested, so that even a view returned early has each slot labelled
  // with the file that its index stands for.
  for (std::size_t i = 0; i < view.files.size(); ++i) {
    view.files[i].file = static_cast<DatabaseFile>(i);
  }
  std::string hostDirectory = view.dataPath;
  std::replace(hostDirectory.begin(), hostDirectory.end(), '\\', '/');
  if (!fs.isDirectory(hostDirectory)) {
    std::vector<std::string> ignored;
    // Called for its error code alone: a negative result explains why the directory cannot be
    // used, and the entries are dropped.
    const int listed = fs.listDirectory(hostDirectory, ignored);
    view.problem = listed < 0 ? pafdb::errnoText(listed) : "not a directory";
    return view;
  }
  for (FileView& file : view.files) openFile(fs, view.dataPath, file);
  return view;
}

void closeDatabaseView(pafdb::FileSystem& fs, DatabaseView& view) {
  for (FileView& file : view.files) {
    // Read-only handles: a failing close loses nothing.
    if (file.handle >= 0) fs.close(file.handle);
    // Resetting the handle makes a second close of the same view harmless.
    file.handle = -1;
  }
}

std::string forEachRecord(
    pafdb::FileSystem& fs, const FileView& file, pafdb::RecordNumber first,
    pafdb::RecordNumber last,
    const std::function<void(pafdb::RecordBytes, pafdb::RecordNumber)>& visit) {
  if (file.handle < 0) return file.problem.empty() ? "it is not open" : file.problem;
  const auto length = static_cast<std::size_t>(recordLengthOf(file.file));
  last = std::min(last, file.records);
  first = std::max<pafdb::RecordNumber>(first, 1);
  // An empty range is a success, not an error: a file without whole records ends here, with last
  // clamped to 0 and first raised to 1.
  if (last < first) return {};
  // Blocks of about a megabyte, and no larger than the records asked for.
  const std::size_t perBlock = static_cast<std::size_t>(std::min<pafdb::RecordCount>(
      static_cast<pafdb::RecordCount>(std::max<std::size_t>(1, kBlockBytes / length)),
      last - first + 1));
  std::vector<std::uint8_t> block(perBlock * length);
  for (pafdb::RecordNumber n = first; n <= last;) {
    // The last block may be shorter. With 300-byte records a block holds 1048576 / 300 = 3495, so
    // records 2 to 5000 are read as 2 to 3496 and then the remaining 1504.
    const auto want = static_cast<std::size_t>(
        std::min<pafdb::RecordCount>(static_cast<pafdb::RecordCount>(perBlock), last - n + 1));
    const std::int64_t got = pafdb::readFully(fs, file.handle, block.data(), want * length,
                                       (n - 1) * static_cast<std::int64_t>(length));
    if (got < 0) return pafdb::errnoText(got);
    const std::size_t whole = static_cast<std::size_t>(got) / length;
    // Whole records from a short read are still visited before the failure is returned, so a
    // caller may have seen part of the range. The bytes passed to visit lie in a block that the
    // next read overwrites; a visitor must copy what it wants to keep.
    for (std::size_t i = 0; i < whole; ++i, ++n) {
      visit(pafdb::RecordBytes(block).subspan(i * length, length), n);
    }
    if (whole < want) return "it ended early, while it was being read";
  }
  return {};
}

std::string readWholeFile(pafdb::FileSystem& fs, const FileView& file,
                          std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (file.handle < 0) return file.problem.empty() ? "it is not open" : file.problem;
  // The size is the one found at opening, so bytes appended since then are not read. On a failed
  // read the vector keeps this full size, so the returned text must be checked before the contents
  // are used.
  bytes.resize(static_cast<std::size_t>(file.bytes));
  const std::int64_t got = pafdb::readFully(fs, file.handle, bytes.data(), bytes.size(), 0);
  if (got < 0) return pafdb::errnoText(got);
  if (static_cast<std::size_t>(got) < bytes.size()) {
    return "it ended early, while it was being read";
  }
  return {};
}

std::string readWholeFile(pafdb::FileSystem& fs, const std::string& path,
                          std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  bool present = false;
  // A missing path gives no problem here; the open below fails and its error becomes the answer.
  std::string problem = kindProblem(fs, path, present);
  if (!problem.empty()) return problem;
  const int handle =
      pafdb::retryInterrupted([&] { return fs.open(path, pafdb::OpenMode::ReadOnly); });
  if (handle < 0) return pafdb::errnoText(handle);
  const std::int64_t length = pafdb::retryInterrupted([&] { return fs.size(handle); });
  if (length < 0) {
    fs.close(handle);
    return pafdb::errnoText(length);
  }
  bytes.resize(static_cast<std::size_t>(length));
  const std::int64_t got = pafdb::readFully(fs, handle, bytes.data(), bytes.size(), 0);
  fs.close(handle);
  if (got < 0) return pafdb::errnoText(got);
  if (static_cast<std::size_t>(got) < bytes.size()) {
    return "it ended early, while it was being read";
  }
  return {};
}

std::vector<std::string> nameTexts(const std::vector<std::uint8_t>& nameFile) {
  // The division drops a partial record at the end.
  const std::size_t records = nameFile.size() / pafdb::kNameRecordLength;
  std::vector<std::string> texts(records);
  // Starts at record 2, leaving the header's slot empty so that a name index can be used directly:
  // record 6 is stored in texts[5]. An image without whole records gives an empty vector, so an
  // index needs checking against the size.
  for (std::size_t n = 2; n <= records; ++n) {
    texts[n - 1] = pafdb::storedNameText(
        pafdb::RecordBytes(nameFile).subspan((n - 1) * pafdb::kNameRecordLength,
                                             pafdb::kNameRecordLength));
  }
  return texts;
}

}  // namespace toposhift::companion
