#pragma once
// What the companion asks of its host outside the file-system seam, in one form on every host:
// the local time, and (on Windows) its arguments and the paths it hands the standard library in
// UTF-8, the encoding that the seam's paths are in. posix_host.cpp and win32_host.cpp hold the
// two sides.

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace toposhift::db {

// The local time of `when`; false when the host cannot tell it.
bool localTime(std::time_t when, std::tm& local);

// The command line's arguments, the program's name first, each in UTF-8 (on POSIX, as given).
std::vector<std::string> utf8Arguments(int argc, char** argv);

// Opens a file for writing by its UTF-8 name, as std::fopen(path, "wb") does.
std::FILE* openForWriting(const std::string& path);

// A standard-library path for a UTF-8 name, and the UTF-8 name of one: the same bytes on POSIX,
// UTF-16 in between on Windows.
inline std::filesystem::path libraryPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string utf8Name(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

}  // namespace toposhift::db
