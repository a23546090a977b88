#pragma once
// The Windows file system behind the file-system seam. Paths arrive as the program holds them,
// code page 437 bytes as typed, with slashes and backslashes as separators; errors return as
// -errno, each Windows error mapped onto the errno whose error number it must show.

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

// The wide-character path for the bytes: each byte as its code page 437 character, every slash
// a backslash. Control bytes stay themselves, which Windows refuses in a name.
std::wstring windowsPath(std::string_view path);
// The bytes for a name found on the disk, or nothing when a character of it has no byte of its
// own in the code page (such a name can never be one that the program asks for).
std::optional<std::string> programName(std::wstring_view name);

}  // namespace toposhift::pafdb
