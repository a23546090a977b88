#include "pafdb/data_files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <optional>
#include <utility>

#include "text/cp437.h"
#include "pafdb/file_io.h"
#include "pafdb/host_encoding.h"
#include "pafdb/run_error.h"

namespace toposhift::pafdb {
namespace {

// The directory part of a host path, separator included ("" for a bare name).
std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

DataFile& openSlot(Files& files, Slot slot, Step step) {
  DataFile& file = slotFile(files, slot);
  if (file.handle < 0) raise(ErrorCode::BadFileNumber, step);
  return file;
}

// Record n's byte offset, or a bad record number when n is below 1 or its offset is beyond reach
// (the whole record must lie below the largest offset). No division: it runs for every record.
std::int64_t recordOffset(RecordNumber n, int recordLength, Step step) {
  std::int64_t offset = 0;
  if (n < 1 || __builtin_mul_overflow(n - 1, std::int64_t{recordLength}, &offset) ||
      offset > std::numeric_limits<std::int64_t>::max() - recordLength) {
    raise(ErrorCode::BadRecordNumber, step);
  }
  return offset;
}

bool isRefusal(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// Where DataPath + fileName lies on the host, and whether the directory's listing holds it.
struct Located {
  std::string path;
  int listError = 0;    // errno of a listing that failed other than for a missing directory
  bool listed = false;  // the name, in some case, is an entry of the directory
};

Located locate(FileSystem& fs, std::string_view dataPath, std::string_view fileName) {
  Located where;
  std::string& path = where.path;
  path.reserve(dataPath.size() + fileName.size());
  path.append(dataPath);
  path.append(fileName);
  std::replace(path.begin(), path.end(), '\\', '/');

  const std::string directory = directoryOf(path);
  const std::string name = path.substr(directory.size());
  if (name.empty()) return where;

  std::vector<std::string> entries;
  const int listed = retryInterrupted([&] { return fs.listDirectory(directory, entries); });
  if (listed != 0) {
    // A missing directory is left for the open to report.
    if (listed != -ENOENT && listed != -ENOTDIR) where.listError = -listed;
    return where;
  }
  std::string entry = matchingEntry(std::move(entries), name);
  if (entry.empty()) return where;
  path = directory + entry;
  where.listed = true;
  return where;
}

// The random-access open of a located file: read and write, else write only, else read only.
// When every access is refused, the first refusal gives the error number.
DataFile openHeld(FileSystem& fs, const Located& where, int recordLength, Step step) {
  // Without the listing, a creating open under the guessed spelling could make a second, empty
  // file beside the real one and run the job over it.
  if (where.listError != 0) {
    raise(errorCodeForOpen(fs, where.path, where.listError, OpenMode::ReadWriteCreate), step,
          where.listError);
  }
  struct Attempt {
    OpenMode mode;
    Access access;
  };
  constexpr Attempt kAttempts[] = {{OpenMode::ReadWriteCreate, Access::ReadWrite},
                                   {OpenMode::WriteOnlyCreate, Access::WriteOnly},
                                   {OpenMode::ReadOnly, Access::ReadOnly}};
  int firstError = 0;
  for (const Attempt& attempt : kAttempts) {
    const int handle = retryInterrupted([&] { return fs.open(where.path, attempt.mode); });
    if (handle >= 0) {
      DataFile file;
      file.handle = handle;
      file.access = attempt.access;
      file.recordLength = recordLength;
      file.path = where.path;
      file.refusal = firstError;
      file.buffer.assign(static_cast<std::size_t>(recordLength), 0);
      return file;
    }
    if (firstError == 0) firstError = -handle;
    // Only a refusal of the access asked for is worth asking again with less.
    if (!isRefusal(-handle)) break;
  }
  // The first refusal tells why the file could not be held for writing; a read-only retry that
  // then finds no file must not turn it into "file not found".
  raise(errorCodeForOpen(fs, where.path, firstError, OpenMode::ReadWriteCreate), step, firstError);
}

}  // namespace

bool sameFileName(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

std::string matchingEntry(std::vector<std::string> entries, std::string_view name) {
  if (std::find(entries.begin(), entries.end(), name) != entries.end()) return std::string(name);
  std::sort(entries.begin(), entries.end());  // byte order: std::string compares as unsigned char
  for (std::string& entry : entries) {
    if (sameFileName(entry, name)) return std::move(entry);
  }
  return {};
}

DataFile& slotFile(Files& files, Slot slot) {
  switch (slot) {
    case Slot::PassFile:
      return files.passFile;
    case Slot::NameFile:
      return files.nameFile;
  }
  raise(ErrorCode::BadFileNumber, Step::None);
}

bool isOpen(const Files& files, Slot slot) {
  switch (slot) {
    case Slot::PassFile:
      return files.passFile.handle >= 0;
    case Slot::NameFile:
      return files.nameFile.handle >= 0;
  }
  return false;
}

std::string hostPath(FileSystem& fs, std::string_view dataPath, std::string_view fileName) {
  return locate(fs, dataPath, fileName).path;
}

std::string hostPath(FileSystem& fs, std::string_view dataPath, std::string_view fileName,
                     int& listError) {
  const Located where = locate(fs, dataPath, fileName);
  listError = where.listError;
  return where.path;
}

std::string hostDataPath(std::string_view dataPath, Step step) {
  std::string host;
  host.reserve(dataPath.size());
  const bool utf8 = hostSpellsUtf8();
  std::mbstate_t state{};
  char spelled[MB_LEN_MAX];
  for (const char c : dataPath) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      host.push_back(c);
      continue;
    }
    const char32_t character = text::cp437Glyph(byte);
    if (utf8) {
      text::appendUtf8(host, character);
      continue;
    }
    const std::size_t length = std::wcrtomb(spelled, static_cast<wchar_t>(character), &state);
    if (length == static_cast<std::size_t>(-1)) raise(ErrorCode::BadFileName, step, EILSEQ);
    host.append(spelled, length);
  }
  return host;
}

ErrorCode errorCodeForOpen(FileSystem& fs, const std::string& path, int err, OpenMode mode) {
  err = std::abs(err);
  switch (err) {
    case ENOENT:
      // A creating open only meets ENOENT when a directory of the path is missing.
      if (mode != OpenMode::ReadOnly) return ErrorCode::PathNotFound;
      return fs.isDirectory(directoryOf(path)) ? ErrorCode::FileNotFound : ErrorCode::PathNotFound;
    case ENOTDIR:
    case ELOOP:
      return ErrorCode::PathNotFound;
    case EMFILE:
    case ENFILE:
      return ErrorCode::TooManyFiles;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return ErrorCode::BadFileName;
    case EBADF:  // no handle yet, so not a matter of access
      return ErrorCode::DeviceIoError;
    case EEXIST:  // a name taken by something that cannot be opened: a dangling symbolic link
      return ErrorCode::PathFileAccessError;
    default:
      // Access, write protection, space and device faults read the same at an open as at a
      // record read or write.
      return errorCodeForIo(err);
  }
}

ErrorCode errorCodeForIo(int err) {
  err = std::abs(err);
  switch (err) {
    case EBADF:  // the file is held without the access the call needs
    case EACCES:
    case EPERM:
    case EISDIR:
      return ErrorCode::PathFileAccessError;
    case EROFS:
      return ErrorCode::PermissionDenied;
    case ENOSPC:
    case EDQUOT:
      return ErrorCode::DiskFull;
    default:
      return ErrorCode::DeviceIoError;
  }
}

void probeDataFile(Files& files, std::string_view dataPath, std::string_view fileName, Step step,
                   Step closeStep) {
  FileSystem& fs = *files.fs;
  const std::string path = hostPath(fs, dataPath, fileName);
  const int handle = retryInterrupted([&] { return fs.open(path, OpenMode::ReadOnly); });
  if (handle < 0) raise(errorCodeForOpen(fs, path, -handle, OpenMode::ReadOnly), step, -handle);
  const int closed = fs.close(handle);
  // An interrupted close has still released the handle; it is never closed twice.
  if (closed < 0 && closed != -EINTR) raise(ErrorCode::DeviceIoError, closeStep, -closed);
}

void openDataFile(Files& files, Slot slot, std::string_view dataPath, std::string_view fileName,
                  int recordLength, Step step) {
  if (recordLength < 1) raise(ErrorCode::IllegalFunctionCall, step);
  // A slot that still holds a file is closed first, so no handle is ever lost.
  closeDataFile(files, slot, step);
  FileSystem& fs = *files.fs;
  slotFile(files, slot) = openHeld(fs, locate(fs, dataPath, fileName), recordLength, step);
}

void openExistingDataFile(Files& files, Slot slot, std::string_view dataPath,
                          std::string_view fileName, int recordLength, Step step) {
  if (recordLength < 1) raise(ErrorCode::IllegalFunctionCall, step);
  closeDataFile(files, slot, step);
  FileSystem& fs = *files.fs;
  const Located where = locate(fs, dataPath, fileName);
  if (where.listError == 0 && !where.listed) {
    raise(errorCodeForOpen(fs, where.path, ENOENT, OpenMode::ReadOnly), step, ENOENT);
  }
  slotFile(files, slot) = openHeld(fs, where, recordLength, step);
}

void checkPassFile(Files& files, std::string_view dataPath, std::string_view fileName,
                   int recordLength, Step step) {
  if (recordLength < 1) raise(ErrorCode::IllegalFunctionCall, step);
  FileSystem& fs = *files.fs;
  const Located where = locate(fs, dataPath, fileName);
  if (where.listError == 0 && !where.listed) return;  // the pass creates it, empty
  const DataFile file = openHeld(fs, where, recordLength, step);
  std::optional<ErrorCode> code;
  int err = 0;
  // A file held without both kinds of access fails the pass at its first record, read or write.
  if (file.access != Access::ReadWrite) {
    const std::int64_t length = retryInterrupted([&] { return fs.size(file.handle); });
    if (length < 0) {
      err = static_cast<int>(-length);
      code = errorCodeForIo(err);
    } else if (length / recordLength >= 2) {
      err = file.refusal;
      code = ErrorCode::PathFileAccessError;
    }
  }
  const int closed = fs.close(file.handle);
  if (closed < 0 && closed != -EINTR && !code) {
    err = -closed;
    code = ErrorCode::DeviceIoError;
  }
  if (code) raise(*code, step, err);
}

void closeDataFile(Files& files, Slot slot, Step step) {
  DataFile& file = slotFile(files, slot);
  if (file.handle < 0) return;
  FileSystem& fs = *files.fs;
  std::optional<ErrorCode> code;
  int err = 0;
  if (file.written) {
    const int synced = retryInterrupted([&] { return fs.sync(file.handle); });
    if (synced < 0) {
      err = -synced;
      code = (err == ENOSPC || err == EDQUOT) ? ErrorCode::DiskFull : ErrorCode::DeviceIoError;
    }
  }
  const int closed = fs.close(file.handle);
  if (closed < 0 && closed != -EINTR && !code) {
    err = -closed;
    code = ErrorCode::DeviceIoError;
  }
  // The slot is free whatever happened: the handle is never used or closed again.
  file = DataFile{};
  if (code) raise(*code, step, err);
}

std::int64_t fileLength(Files& files, Slot slot, Step step) {
  DataFile& file = openSlot(files, slot, step);
  const std::int64_t length = retryInterrupted([&] { return files.fs->size(file.handle); });
  if (length < 0) {
    const auto err = static_cast<int>(-length);
    raise(errorCodeForIo(err), step, err);
  }
  return length;
}

RecordCount recordCount(Files& files, Slot slot, Step step) {
  const std::int64_t length = fileLength(files, slot, step);
  return length / slotFile(files, slot).recordLength;
}

void readRecord(Files& files, Slot slot, RecordNumber n, Step step) {
  DataFile& file = openSlot(files, slot, step);
  const std::int64_t offset = recordOffset(n, file.recordLength, step);
  if (file.access == Access::WriteOnly) raise(ErrorCode::PathFileAccessError, step, file.refusal);
  const auto length = static_cast<std::size_t>(file.recordLength);
  file.buffer.resize(length);
  const std::int64_t got = readFully(*files.fs, file.handle, file.buffer.data(), length, offset);
  if (got < 0) {
    const auto err = static_cast<int>(-got);
    raise(errorCodeForIo(err), step, err);
  }
  // Bytes past the end of the file read as zero.
  std::fill(file.buffer.begin() + static_cast<std::ptrdiff_t>(got), file.buffer.end(),
            std::uint8_t{0});
}

void writeRecord(Files& files, Slot slot, RecordNumber n, Step step) {
  DataFile& file = openSlot(files, slot, step);
  const std::int64_t offset = recordOffset(n, file.recordLength, step);
  if (file.access == Access::ReadOnly) raise(ErrorCode::PathFileAccessError, step, file.refusal);
  const auto length = static_cast<std::size_t>(file.recordLength);
  // A buffer of another length would shift every record after this one.
  if (file.buffer.size() != length) raise(ErrorCode::IllegalFunctionCall, step);
  file.written = true;
  // A write that makes no progress cannot complete: ENOSPC, a full disk.
  const int put = writeFully(*files.fs, file.handle, file.buffer.data(), length, offset);
  if (put < 0) raise(errorCodeForIo(-put), step, -put);
}

void setFileLength(Files& files, Slot slot, std::int64_t length, Step step) {
  DataFile& file = openSlot(files, slot, step);
  if (file.access == Access::ReadOnly) raise(ErrorCode::PathFileAccessError, step, file.refusal);
  file.written = true;
  const int cut = retryInterrupted([&] { return files.fs->truncate(file.handle, length); });
  if (cut < 0) raise(errorCodeForIo(-cut), step, -cut);
}

}  // namespace toposhift::pafdb
