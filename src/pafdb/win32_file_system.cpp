// The Windows file system: one Win32 call per operation, through the table of calls, errors
// returned as -errno. Retrying an interrupted call and mapping errors to error numbers stays the
// record layer's work, the same on every host.

#include "pafdb/win32_file_system.h"

#include <windows.h>

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "pafdb/temporary_files.h"

namespace toposhift::pafdb {
namespace {

// A NUL byte cannot be part of a host path: passed on, it would cut the name short and name
// another file.
bool holdsNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

int lastError() { return -errnoForWindowsError(::GetLastError()); }

// Windows errors that MinGW's headers do not all name.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;
constexpr DWORD kErrorUnableToRemoveReplaced = 1175;
constexpr DWORD kErrorUnableToMoveReplacement = 1176;
constexpr DWORD kErrorUnableToMoveReplacement2 = 1177;

// The largest piece one read or write asks for; a record is far smaller.
constexpr std::size_t kMaxTransfer = 1u << 30;

// Windows locks are mandatory: a locked byte can be read or written by no other handle. The
// database's lock is one byte far beyond any record (2^62: a file of 92-byte records would need
// 5 * 10^16 of them to reach it), so that it hinders no read or write of the file itself.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;

// Whatever share mode a handle was opened with, everyone may read the file; a handle that lets
// others write and delete too is one that never stands in another program's way.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

bool isDirectoryAttribute(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A call that renames or removes a name meets another program's open handle as a sharing
// violation: "busy", which says so, rather than the read-only file system it is at an open.
int nameCallError(DWORD windowsError) {
  if (windowsError == ERROR_SHARING_VIOLATION || windowsError == ERROR_LOCK_VIOLATION) {
    return -EBUSY;
  }
  return -errnoForWindowsError(windowsError);
}

class Win32FileSystem final : public FileSystem {
 public:
  explicit Win32FileSystem(const Win32Calls& calls) : sys_(calls) {}
  ~Win32FileSystem() override {
    for (const Held& held : handles_) {
      if (held.handle != INVALID_HANDLE_VALUE) sys_.closeHandle(held.handle);
    }
  }

  int open(const std::string& path, OpenMode mode) override {
    if (holdsNul(path)) return -EINVAL;
    const std::optional<std::wstring> wide = windowsPath(path);
    if (!wide) return -EILSEQ;
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    // A file the program writes may still be read by the user's own genealogy program, never
    // written by it meanwhile; a file it only reads may be open for writing elsewhere.
    DWORD share = FILE_SHARE_READ;
    bool creates = true;
    switch (mode) {
      case OpenMode::ReadOnly:
        access = GENERIC_READ;
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        creates = false;
        break;
      case OpenMode::ReadWriteCreate:
      case OpenMode::CreateNew:
        break;
      case OpenMode::WriteOnlyCreate:
        access = GENERIC_WRITE;
        break;
    }
    // Never truncated: an existing file is opened as it stands. A missing one is created only
    // where the name is free (CREATE_NEW, the name itself taken even when it is a link), so a
    // dangling link is refused with EEXIST instead of being followed to make a file elsewhere.
    HANDLE h = INVALID_HANDLE_VALUE;
    if (mode != OpenMode::CreateNew) {
      h = sys_.createFile(wide->c_str(), access, share, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE && creates &&
        (mode == OpenMode::CreateNew || ::GetLastError() == ERROR_FILE_NOT_FOUND)) {
      h = sys_.createFile(wide->c_str(), access, share, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = ::GetLastError();
      // A directory cannot be opened as a file; said as POSIX says it.
      if (err == ERROR_ACCESS_DENIED &&
          isDirectoryAttribute(sys_.getFileAttributes(wide->c_str()))) {
        return -EISDIR;
      }
      // A file this file system holds open for writing meets its own share mode, which keeps
      // other programs from writing: a second handle of the program shares the first one's.
      if (err == ERROR_SHARING_VIOLATION && mode != OpenMode::ReadOnly) {
        const int copy = copyOfWritingHandle(*wide, access);
        if (copy >= 0) return copy;
      }
      return -errnoForWindowsError(err);
    }
    // Only a file on a disk holds records: a device (NUL, CON, a port) is refused like access.
    if (sys_.getFileType(h) != FILE_TYPE_DISK) {
      sys_.closeHandle(h);
      return -EACCES;
    }
    return keep(h, (access & GENERIC_WRITE) != 0);
  }

  std::int64_t readAt(int handle, std::uint8_t* data, std::size_t size,
                      std::int64_t offset) override {
    HANDLE h = handleOf(handle);
    if (h == INVALID_HANDLE_VALUE) return -EBADF;
    if (offset < 0) return -EINVAL;
    // The offset travels with the call; the file's own position moves too, and nothing reads it.
    OVERLAPPED position = at(static_cast<std::uint64_t>(offset));
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
    if (sys_.readFile(h, data, wanted, &got, &position) == 0) {
      // At or past the end a positioned read fails with this error: it is the end, not a fault.
      if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
      return lastError();
    }
    return static_cast<std::int64_t>(got);
  }

  std::int64_t writeAt(int handle, const std::uint8_t* data, std::size_t size,
                       std::int64_t offset) override {
    HANDLE h = handleOf(handle);
    if (h == INVALID_HANDLE_VALUE) return -EBADF;
    if (offset < 0) return -EINVAL;
    OVERLAPPED position = at(static_cast<std::uint64_t>(offset));
    DWORD put = 0;
    const auto wanted = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
    if (sys_.writeFile(h, data, wanted, &put, &position) == 0) return lastError();
    return static_cast<std::int64_t>(put);
  }

  std::int64_t size(int handle) override {
    HANDLE h = handleOf(handle);
    if (h == INVALID_HANDLE_VALUE) return -EBADF;
    LARGE_INTEGER length{};
    if (sys_.getFileSizeEx(h, &length) == 0) return lastError();
    return static_cast<std::int64_t>(length.QuadPart);
  }

  // The end of the file set through the handle, the file position untouched; bytes added read as
  // zeros.
  int truncate(int handle, std::int64_t length) override {
    HANDLE h = handleOf(handle);
    if (h == INVALID_HANDLE_VALUE) return -EBADF;
    // As on POSIX: a handle that may not write, and a length below zero, are invalid.
    if (!handles_[static_cast<std::size_t>(handle)].writes || length < 0) return -EINVAL;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = length;
    if (sys_.setFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) == 0) {
      return lastError();
    }
    return 0;
  }

  int sync(int handle) override {
    HANDLE h = handleOf(handle);
    if (h == INVALID_HANDLE_VALUE) return -EBADF;
    return sys_.flushFileBuffers(h) != 0 ? 0 : lastError();
  }

  // Windows has no flush that does not wait: the one at the end does it all.
  int startFlush(int handle, std::int64_t offset, std::int64_t length) override {
    if (handleOf(handle) == INVALID_HANDLE_VALUE) return -EBADF;
    return offset < 0 || length < 0 ? -EINVAL : 0;
  }

  int close(int handle) override {
    HANDLE h = handleOf(handle);
    if (h == INVALID_HANDLE_VALUE) return -EBADF;
    handles_[static_cast<std::size_t>(handle)] = Held{};
    return sys_.closeHandle(h) != 0 ? 0 : lastError();
  }

  int listDirectory(const std::string& directory, std::vector<std::string>& names) override {
    names.clear();
    if (holdsNul(directory)) return -EINVAL;
    std::optional<std::wstring> path = windowsPath(directory.empty() ? "." : directory);
    if (!path) return -EILSEQ;
    std::wstring pattern = std::move(*path);
    if (pattern.back() != L'\\' && pattern.back() != L':') pattern.push_back(L'\\');
    pattern.push_back(L'*');
    WIN32_FIND_DATAW entry{};
    HANDLE find = sys_.findFirstFile(pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
      // Only the root of an empty drive lists nothing at all, not even "." and "..".
      if (::GetLastError() == ERROR_FILE_NOT_FOUND) return 0;
      return lastError();
    }
    int result = 0;
    do {
      const std::wstring_view name(entry.cFileName);
      if (name == L"." || name == L"..") continue;
      if (std::optional<std::string> utf8 = utf8Name(name)) names.push_back(std::move(*utf8));
    } while (sys_.findNextFile(find, &entry) != 0);
    if (::GetLastError() != ERROR_NO_MORE_FILES) result = lastError();
    sys_.findClose(find);
    return result;
  }

  bool isDirectory(const std::string& path) override {
    if (holdsNul(path)) return false;
    const std::optional<std::wstring> wide = windowsPath(path.empty() ? "." : path);
    return wide && isDirectoryAttribute(sys_.getFileAttributes(wide->c_str()));
  }

  // LockFileEx on a handle of its own, exclusive and without waiting. The handle lets others
  // read, write and delete the file: the data slots open it and close it again while the lock
  // is held, and a restore replaces the file under it (ReplaceFileW, below).
  int lock(const std::string& path) override {
    if (holdsNul(path)) return -EINVAL;
    const std::optional<std::wstring> wide = windowsPath(path);
    if (!wide) return -EILSEQ;
    // Reading is all a lock needs; never created: only an existing file is locked.
    HANDLE h = sys_.createFile(wide->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_ACCESS_DENIED &&
          isDirectoryAttribute(sys_.getFileAttributes(wide->c_str()))) {
        return -EISDIR;
      }
      return -errnoForWindowsError(err);
    }
    if (sys_.getFileType(h) != FILE_TYPE_DISK) {
      sys_.closeHandle(h);
      return -EACCES;
    }
    OVERLAPPED range = at(kLockOffset);
    if (sys_.lockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range) ==
        0) {
      const DWORD err = ::GetLastError();
      sys_.closeHandle(h);
      // Held by another handle, of this process or another: in use.
      if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return -EWOULDBLOCK;
      return -errnoForWindowsError(err);
    }
    return keep(h, false);
  }

  int unlock(int lockHandle) override {
    HANDLE h = handleOf(lockHandle);
    if (h == INVALID_HANDLE_VALUE) return -EBADF;
    OVERLAPPED range = at(kLockOffset);
    const int released = sys_.unlockFileEx(h, 0, 1, 0, &range) != 0 ? 0 : lastError();
    const int closed = close(lockHandle);
    return released != 0 ? released : closed;
  }

  int createDirectory(const std::string& path) override {
    if (holdsNul(path)) return -EINVAL;
    const std::optional<std::wstring> wide = windowsPath(path);
    if (!wide) return -EILSEQ;
    return sys_.createDirectory(wide->c_str(), nullptr) != 0 ? 0 : lastError();
  }

  // One rename, written through: MoveFileExW replaces the file that holds the name at once. It
  // cannot replace a file that a handle holds open, as the database's own lock does; ReplaceFileW
  // can, where the handles let the file be deleted, and does so through a backup name of the old
  // file, so that a failure on the way leaves the old file under its name.
  int rename(const std::string& from, const std::string& to) override {
    if (holdsNul(from) || holdsNul(to)) return -EINVAL;
    const std::optional<std::wstring> source = windowsPath(from);
    const std::optional<std::wstring> target = windowsPath(to);
    if (!source || !target) return -EILSEQ;
    if (sys_.moveFileEx(source->c_str(), target->c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      return 0;
    }
    const DWORD err = ::GetLastError();
    const DWORD targetAttributes = sys_.getFileAttributes(target->c_str());
    if (isDirectoryAttribute(targetAttributes)) return -EISDIR;
    const bool heldOpen = err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION;
    if (!heldOpen || targetAttributes == INVALID_FILE_ATTRIBUTES ||
        isDirectoryAttribute(sys_.getFileAttributes(source->c_str()))) {
      return nameCallError(err);
    }
    return replaceHeldFile(*source, *target);
  }

  int remove(const std::string& path) override {
    if (holdsNul(path)) return -EINVAL;
    const std::optional<std::wstring> wide = windowsPath(path);
    if (!wide) return -EILSEQ;
    const DWORD attributes = sys_.getFileAttributes(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return lastError();
    const BOOL removed = isDirectoryAttribute(attributes) ? sys_.removeDirectory(wide->c_str())
                                                          : sys_.deleteFile(wide->c_str());
    return removed != 0 ? 0 : nameCallError(::GetLastError());
  }

  // Windows has no call that is documented to flush a directory's entries. FlushFileBuffers on a
  // directory handle is asked where the file system takes it; where it does not (or the
  // directory cannot be opened for writing), nothing more can be done, and nothing more is
  // needed for the renames, which are written through, on a file system that journals its
  // directories (NTFS).
  int syncDirectory(const std::string& directory) override {
    if (holdsNul(directory)) return -EINVAL;
    const std::optional<std::wstring> wide = windowsPath(directory.empty() ? "." : directory);
    if (!wide) return -EILSEQ;
    const DWORD attributes = sys_.getFileAttributes(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return lastError();
    if (!isDirectoryAttribute(attributes)) return -ENOTDIR;
    HANDLE h = sys_.createFile(wide->c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int result = 0;
    if (sys_.flushFileBuffers(h) == 0) {
      const DWORD err = ::GetLastError();
      const bool unsupported = err == ERROR_ACCESS_DENIED || err == ERROR_INVALID_FUNCTION ||
                               err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_PARAMETER;
      if (!unsupported) result = -errnoForWindowsError(err);
    }
    sys_.closeHandle(h);
    return result;
  }

  // Links followed, as a data file's open follows them; no access is asked for, so a file held
  // by another program is still told apart.
  FileKind kindOf(const std::string& path) override {
    if (holdsNul(path)) return FileKind::Missing;
    const std::optional<std::wstring> wide = windowsPath(path.empty() ? "." : path);
    if (!wide) return FileKind::Missing;
    HANDLE h = sys_.createFile(wide->c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_INVALID_DRIVE:
          return FileKind::Missing;
        default:
          return FileKind::Unknown;
      }
    }
    FileKind kind = FileKind::Unknown;
    BY_HANDLE_FILE_INFORMATION info{};
    switch (sys_.getFileType(h)) {
      case FILE_TYPE_DISK:
        if (sys_.getFileInformationByHandle(h, &info) != 0) {
          kind = isDirectoryAttribute(info.dwFileAttributes) ? FileKind::Directory
                                                             : FileKind::Regular;
        }
        break;
      case FILE_TYPE_CHAR:
        kind = FileKind::CharacterDevice;
        break;
      case FILE_TYPE_PIPE:
        kind = FileKind::Fifo;
        break;
      default:
        break;
    }
    sys_.closeHandle(h);
    return kind;
  }

  // The one part of a mode that Windows keeps beside a file's security: the read-only attribute.
  // There is no owner to give.
  int modeOf(const std::string& path, FileMode& mode) override {
    if (holdsNul(path)) return -EINVAL;
    const std::optional<std::wstring> wide = windowsPath(path.empty() ? "." : path);
    if (!wide) return -EILSEQ;
    const DWORD attributes = sys_.getFileAttributes(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return lastError();
    mode.permissions = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444u : 0666u;
    mode.owner = -1;
    mode.group = -1;
    return 0;
  }

  // Nothing to set. Who may read and write a Windows file is its security descriptor: a new file
  // takes the one its directory hands down, as the file it replaces did, and ReplaceFileW (the
  // rename over a held file) keeps the old file's. A file that bears the read-only attribute
  // cannot be opened for writing, so no copy is ever made to replace one.
  int setMode(int handle, const FileMode& /*mode*/) override {
    return handleOf(handle) == INVALID_HANDLE_VALUE ? -EBADF : 0;
  }

  // A symbolic link is a reparse point: the handle opened through it names the file it leads to.
  int linkTarget(const std::string& path, std::string& target) override {
    if (holdsNul(path)) return -EINVAL;
    const std::optional<std::wstring> wide = windowsPath(path.empty() ? "." : path);
    if (!wide) return -EILSEQ;
    const DWORD attributes = sys_.getFileAttributes(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD err = ::GetLastError();
      if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) {
        return -errnoForWindowsError(err);
      }
      target = path;  // names nothing
      return 0;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      target = path;
      return 0;
    }
    HANDLE h = sys_.createFile(wide->c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastError();
    std::vector<wchar_t> name(MAX_PATH + 1);
    DWORD length = 0;
    DWORD err = 0;
    for (int tries = 0; tries < 2; ++tries) {
      length = sys_.getFinalPathNameByHandle(h, name.data(), static_cast<DWORD>(name.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      err = ::GetLastError();
      if (length < name.size()) break;
      name.resize(length);  // too small: the size it asks for, its NUL included
    }
    sys_.closeHandle(h);
    if (length == 0 || length >= name.size()) return -errnoForWindowsError(err);
    // "\\?\C:\..." or "\\?\UNC\server\share\...": the prefix of a whole path comes off.
    std::wstring whole(name.data(), length);
    if (whole.starts_with(L"\\\\?\\UNC\\")) {
      whole = L"\\\\" + whole.substr(8);
    } else if (whole.starts_with(L"\\\\?\\")) {
      whole = whole.substr(4);
    }
    std::optional<std::string> utf8 = utf8Name(whole);
    if (!utf8) return -EILSEQ;
    target = std::move(*utf8);
    return 0;
  }

 private:
  struct Held {
    HANDLE handle = INVALID_HANDLE_VALUE;  // INVALID_HANDLE_VALUE: a free number
    bool writes = false;
  };

  int keep(HANDLE h, bool writes) {
    for (std::size_t i = 0; i < handles_.size(); ++i) {
      if (handles_[i].handle == INVALID_HANDLE_VALUE) {
        handles_[i] = Held{h, writes};
        return static_cast<int>(i);
      }
    }
    handles_.push_back(Held{h, writes});
    return static_cast<int>(handles_.size() - 1);
  }

  HANDLE handleOf(int handle) const {
    if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) {
      return INVALID_HANDLE_VALUE;
    }
    return handles_[static_cast<std::size_t>(handle)].handle;
  }

  // A new handle on the file that a writing handle of this file system holds, told by its
  // volume and file number (an open that asks for no access meets no share mode); -1 when none
  // holds it.
  int copyOfWritingHandle(const std::wstring& path, DWORD access) {
    HANDLE probe = sys_.createFile(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION wanted{};
    const BOOL known = sys_.getFileInformationByHandle(probe, &wanted);
    sys_.closeHandle(probe);
    if (known == 0) return -1;
    for (const Held& held : handles_) {
      BY_HANDLE_FILE_INFORMATION info{};
      if (held.handle == INVALID_HANDLE_VALUE || !held.writes ||
          sys_.getFileInformationByHandle(held.handle, &info) == 0) {
        continue;
      }
      if (info.dwVolumeSerialNumber != wanted.dwVolumeSerialNumber ||
          info.nFileIndexHigh != wanted.nFileIndexHigh ||
          info.nFileIndexLow != wanted.nFileIndexLow) {
        continue;
      }
      HANDLE copy = INVALID_HANDLE_VALUE;
      if (sys_.duplicateHandle(::GetCurrentProcess(), held.handle, ::GetCurrentProcess(), &copy,
                               access, FALSE, 0) == 0) {
        return -1;
      }
      return keep(copy, true);
    }
    return -1;
  }

  // The old file becomes the backup, the new one takes its name, and the backup is deleted: at
  // once, or as the last handle on it (the lock's) closes.
  int replaceHeldFile(const std::wstring& source, const std::wstring& target) {
    const std::wstring backup =
        target + std::wstring(kReplacedSuffix.begin(), kReplacedSuffix.end());
    sys_.deleteFile(backup.c_str());  // one left by an earlier replace that did not end
    if (sys_.replaceFile(target.c_str(), source.c_str(), backup.c_str(),
                         REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                         nullptr) != 0) {
      sys_.deleteFile(backup.c_str());
      return 0;
    }
    const DWORD err = ::GetLastError();
    switch (err) {
      case kErrorUnableToMoveReplacement2:
        // The old file is under the backup name and the new one under its own: the old one goes
        // back, so the failure changes nothing.
        sys_.moveFileEx(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        return -EIO;
      case kErrorUnableToRemoveReplaced:
      case kErrorUnableToMoveReplacement:
        return -EACCES;  // both files keep their names
      default:
        return nameCallError(err);
    }
  }

  const Win32Calls sys_;
  std::vector<Held> handles_;  // by handle number
};

}  // namespace

const Win32Calls& windowsCalls() {
  static const Win32Calls calls = {
      .createFile = ::CreateFileW,
      .closeHandle = ::CloseHandle,
      .readFile = ::ReadFile,
      .writeFile = ::WriteFile,
      .getFileSizeEx = ::GetFileSizeEx,
      .setFileInformationByHandle = ::SetFileInformationByHandle,
      .flushFileBuffers = ::FlushFileBuffers,
      .getFileType = ::GetFileType,
      .getFileAttributes = ::GetFileAttributesW,
      .getFileInformationByHandle = ::GetFileInformationByHandle,
      .duplicateHandle = ::DuplicateHandle,
      .findFirstFile = ::FindFirstFileW,
      .findNextFile = ::FindNextFileW,
      .findClose = ::FindClose,
      .lockFileEx = ::LockFileEx,
      .unlockFileEx = ::UnlockFileEx,
      .createDirectory = ::CreateDirectoryW,
      .moveFileEx = ::MoveFileExW,
      .replaceFile = ::ReplaceFileW,
      .deleteFile = ::DeleteFileW,
      .removeDirectory = ::RemoveDirectoryW,
      .getFinalPathNameByHandle = ::GetFinalPathNameByHandleW,
  };
  return calls;
}

std::unique_ptr<FileSystem> makeWin32FileSystem(const Win32Calls& calls) {
  return std::make_unique<Win32FileSystem>(calls);
}

std::unique_ptr<FileSystem> makeWin32FileSystem() { return makeWin32FileSystem(windowsCalls()); }

std::unique_ptr<FileSystem> makeHostFileSystem() { return makeWin32FileSystem(); }

int errnoForWindowsError(std::uint32_t windowsError) {
  switch (windowsError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;  // 53 where the directory is there, 76 where it is not
    case ERROR_DIRECTORY:
      return ENOTDIR;  // 76
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;  // 76
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_DELETE_PENDING:
      return EACCES;  // 75
    case ERROR_PRIVILEGE_NOT_HELD:
      return EPERM;  // 75
    case ERROR_INVALID_HANDLE:
      return EBADF;  // 75 at a read or write
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EROFS;  // 70: locked, shared or write-protected
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;  // 61
    case kErrorDiskQuotaExceeded:
      return EDQUOT;  // 61
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;  // 67
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;  // 64 at an open
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return ENAMETOOLONG;  // 64
    case ERROR_NO_UNICODE_TRANSLATION:
      return EILSEQ;  // 64
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;  // 57: not ready, media and network faults, and anything else
  }
}

std::optional<std::wstring> windowsPath(std::string_view utf8) {
  std::wstring wide;
  if (!utf8.empty()) {
    const int size = static_cast<int>(utf8.size());
    const int wideSize =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (wideSize <= 0) return std::nullopt;
    wide.resize(static_cast<std::size_t>(wideSize));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), wideSize);
  }
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

std::optional<std::string> utf8Name(std::wstring_view name) {
  std::string utf8;
  if (name.empty()) return utf8;
  const int size = static_cast<int>(name.size());
  const int utf8Size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name.data(), size,
                                             nullptr, 0, nullptr, nullptr);
  if (utf8Size <= 0) return std::nullopt;
  utf8.resize(static_cast<std::size_t>(utf8Size));
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name.data(), size, utf8.data(), utf8Size,
                        nullptr, nullptr);
  return utf8;
}

}  // namespace toposhift::pafdb
