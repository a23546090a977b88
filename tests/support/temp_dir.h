#pragma once
// A fresh directory for one test, removed with everything in it afterwards, and file helpers.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace toposhift::testing {

using Bytes = std::vector<std::uint8_t>;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path()/name
  std::string file(const std::string& name) const;
  // The path as a user would type it at the data-path prompt (no trailing separator).
  const std::string& typed() const { return path_; }

 private:
  std::string path_;
};

// Paths are UTF-8 on every host, as at the file-system seam: these give the standard library's
// path for one, and the UTF-8 name of a path (the same bytes on POSIX, UTF-16 between on Windows).
std::filesystem::path libraryPath(const std::string& utf8);
std::string utf8Name(const std::filesystem::path& path);

void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);
bool fileExists(const std::string& path);
// The names in a directory, sorted (none when it cannot be listed).
std::vector<std::string> namesIn(const std::string& dir);
// Deterministic pseudo-random bytes for fixture records.
Bytes randomBytes(std::size_t size, std::uint32_t seed);

}  // namespace toposhift::testing
