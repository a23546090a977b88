// The Windows file system: one Win32 call per operation, errors returned as -errno. Retrying an
// interrupted call and mapping errors to error numbers stays the record layer's work, the same
// on every host.

#include "pafdb/win32_file_system.h"

#include <windows.h>

#include <cerrno>
#include <utility>
#include <vector>


namespace toposhift::pafdb {
namespace {

// A NUL byte cannot be part of a host path: passed on, it would cut the name short and name
// another file.
bool holdsNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

int lastError() { return -errnoForWindowsError(::GetLastError()); }

// A disk quota exceeded; MinGW's headers do not name it.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

// The largest piece one read or write asks for; a record is far smaller.
constexpr std::size_t kMaxTransfer = 1u << 30;

OVERLAPPED at(std::int64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return position;
}

class Win32FileSystem final : public FileSystem {
 public:
  ~Win32FileSystem() override {
    for (HANDLE h : handles_) {
      if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
  }

  int open(const std::string& path, OpenMode mode) override {
    if (holdsNul(path)) return -EINVAL;
    DWORD access = GENERIC_READ;
    // A file the program writes may still be read by the user's own genealogy program, never
    // written by it meanwhile; a file it only reads may be open for writing elsewhere.
    DWORD share = FILE_SHARE_READ;
    DWORD disposition = OPEN_ALWAYS;  // never truncates; creates a missing file empty
    switch (mode) {
      case OpenMode::ReadOnly:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        disposition = OPEN_EXISTING;
        break;
      case OpenMode::ReadWriteCreate:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
      case OpenMode::WriteOnlyCreate:
        access = GENERIC_WRITE;
        break;
      case OpenMode::CreateNew:
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = CREATE_NEW;
        break;
    }
    const std::optional<std::wstring> wide = windowsPath(path);
    if (!wide) return -EILSEQ;
    HANDLE h = ::CreateFileW(wide->c_str(), access, share, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastError();
    // Only a file on a disk holds records: a device (NUL, CON, a port) is refused like access.
    if (::GetFileType(h) != FILE_TYPE_DISK) {
      ::CloseHandle(h);
      return -EACCES;
    }
    for (std::size_t i = 0; i < handles_.size(); ++i) {
      if (handles_[i] == INVALID_HANDLE_VALUE) {
        handles_[i] = h;
        return static_cast<int>(i);
      }
    }
    handles_.push_back(h);
    return static_cast<int>(handles_.size() - 1);
  }

  std::int64_t readAt(int handle, std::uint8_t* data, std::size_t size,
                      std::int64_t offset) override {
    HANDLE h = handleOf(handle);
    if (h == INVALID_HANDLE_VALUE) return -EBADF;
    if (offset < 0) return -EINVAL;
    // The offset travels with the call; the file's own position moves too, and nothing reads it.
    OVERLAPPED position = at(offset);
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
    if (::ReadFile(h, data, wanted, &got, &position) == 0) {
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
    OVERLAPPED position = at(offset);
    DWORD put = 0;
    const auto wanted = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
    if (::WriteFile(h, data, wanted, &put, &position) == 0) return lastError();
    return static_cast<std::int64_t>(put);
  }

  std::int64_t size(int handle) override {
    HANDLE h = handleOf(handle);
    if (h == INVALID_HANDLE_VALUE) return -EBADF;
    LARGE_INTEGER length{};
    if (::GetFileSizeEx(h, &length) == 0) return lastError();
    return static_cast<std::int64_t>(length.QuadPart);
  }

  int sync(int handle) override {
    HANDLE h = handleOf(handle);
    if (h == INVALID_HANDLE_VALUE) return -EBADF;
    return ::FlushFileBuffers(h) != 0 ? 0 : lastError();
  }

  int close(int handle) override {
    HANDLE h = handleOf(handle);
    if (h == INVALID_HANDLE_VALUE) return -EBADF;
    handles_[static_cast<std::size_t>(handle)] = INVALID_HANDLE_VALUE;
    return ::CloseHandle(h) != 0 ? 0 : lastError();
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
    HANDLE find = ::FindFirstFileW(pattern.c_str(), &entry);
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
    } while (::FindNextFileW(find, &entry) != 0);
    if (::GetLastError() != ERROR_NO_MORE_FILES) result = lastError();
    ::FindClose(find);
    return result;
  }

  bool isDirectory(const std::string& path) override {
    if (holdsNul(path)) return false;
    const std::optional<std::wstring> wide = windowsPath(path.empty() ? "." : path);
    if (!wide) return false;
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

 private:
  HANDLE handleOf(int handle) const {
    if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) {
      return INVALID_HANDLE_VALUE;
    }
    return handles_[static_cast<std::size_t>(handle)];
  }

  std::vector<HANDLE> handles_;  // by handle number; INVALID_HANDLE_VALUE for a free number
};

}  // namespace

std::unique_ptr<FileSystem> makeWin32FileSystem() { return std::make_unique<Win32FileSystem>(); }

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
