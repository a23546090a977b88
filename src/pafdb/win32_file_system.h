#pragma once
// The Windows file system behind the file-system seam. Paths arrive in UTF-8, as the seam has
// them on every host, with slashes and backslashes as separators, and are made UTF-16 for
// Windows; listings come back in UTF-8. Errors return as -errno, each Windows error mapped onto
// the errno whose error number it must show.
// It reaches every Windows call that can fail through one table, as the POSIX file system does
// (posix_file_system.h), so that a test can fail any of them and drive the paths that Windows
// takes only on a bad day (a flush or a listing that fails, a replace that stops half-way).

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pafdb/file_system.h"

namespace toposhift::pafdb {

// A call that fails says why through SetLastError, as Windows' own do.
struct Win32Calls {
  HANDLE(WINAPI* createFile)(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                             DWORD disposition, DWORD flags, HANDLE templateFile);
  BOOL(WINAPI* closeHandle)(HANDLE h);
  BOOL(WINAPI* readFile)(HANDLE h, LPVOID data, DWORD size, LPDWORD done, LPOVERLAPPED at);
  BOOL(WINAPI* writeFile)(HANDLE h, LPCVOID data, DWORD size, LPDWORD done, LPOVERLAPPED at);
  BOOL(WINAPI* getFileSizeEx)(HANDLE h, PLARGE_INTEGER size);
  BOOL(WINAPI* setFileInformationByHandle)(HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                                           DWORD size);
  BOOL(WINAPI* flushFileBuffers)(HANDLE h);
  DWORD(WINAPI* getFileType)(HANDLE h);
  DWORD(WINAPI* getFileAttributes)(LPCWSTR path);
  BOOL(WINAPI* getFileInformationByHandle)(HANDLE h, LPBY_HANDLE_FILE_INFORMATION info);
  BOOL(WINAPI* duplicateHandle)(HANDLE fromProcess, HANDLE h, HANDLE toProcess, LPHANDLE copy,
                                DWORD access, BOOL inherit, DWORD options);
  HANDLE(WINAPI* findFirstFile)(LPCWSTR pattern, LPWIN32_FIND_DATAW entry);
  BOOL(WINAPI* findNextFile)(HANDLE find, LPWIN32_FIND_DATAW entry);
  BOOL(WINAPI* findClose)(HANDLE find);
  BOOL(WINAPI* lockFileEx)(HANDLE h, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                           LPOVERLAPPED at);
  BOOL(WINAPI* unlockFileEx)(HANDLE h, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED at);
  BOOL(WINAPI* createDirectory)(LPCWSTR path, LPSECURITY_ATTRIBUTES);
  BOOL(WINAPI* moveFileEx)(LPCWSTR from, LPCWSTR to, DWORD flags);
  BOOL(WINAPI* replaceFile)(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                            LPVOID, LPVOID);
  BOOL(WINAPI* deleteFile)(LPCWSTR path);
  BOOL(WINAPI* removeDirectory)(LPCWSTR path);
  DWORD(WINAPI* getFinalPathNameByHandle)(HANDLE h, LPWSTR path, DWORD size, DWORD flags);
};

// Windows' own calls.
const Win32Calls& windowsCalls();

// The Windows file system over Windows' own calls, and over the given ones (the table is
// copied).
std::unique_ptr<FileSystem> makeWin32FileSystem();
std::unique_ptr<FileSystem> makeWin32FileSystem(const Win32Calls& calls);

// The errno that stands for a Windows error code (GetLastError) at the seam.
int errnoForWindowsError(std::uint32_t windowsError);

// The UTF-16 path for a UTF-8 one, every slash a backslash; nothing when the bytes are no UTF-8
// (such a path names no file). Control characters stay themselves, which Windows refuses in a
// name.
std::optional<std::wstring> windowsPath(std::string_view utf8);
// The UTF-8 name for one found on the disk; nothing when it holds half a UTF-16 pair, which no
// UTF-8 name can be (and so never one that the program asks for).
std::optional<std::string> utf8Name(std::wstring_view name);

}  // namespace toposhift::pafdb
