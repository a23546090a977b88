#pragma once
// Paths cross the file-system seam in UTF-8 on every host; the standard library's paths hold
// UTF-16 on Windows. These convert between the two (the same bytes on POSIX).

#include <filesystem>
#include <string>

namespace toposhift::companion {

inline std::filesystem::path libraryPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8Name(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

}  // namespace toposhift::companion
