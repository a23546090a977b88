#pragma once
// The Windows file system behind the file-system seam. Paths arrive in UTF-8, as the seam has
// them on every host, with slashes and backslashes as separators, and are made UTF-16 for
// Windows; listings come back in UTF-8. Errors return as -errno, each Windows error mapped onto
// the errno whose error number it must show.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pafdb/file_system.h"

namespace toposhift::pafdb {

std::unique_ptr<FileSystem> makeWin32FileSystem();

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
