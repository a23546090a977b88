#pragma once
// A fresh directory for one test, removed with everything in it afterwards, and file helpers.

#include <cstdint>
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

void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);
bool fileExists(const std::string& path);
// Deterministic pseudo-random bytes for fixture records.
Bytes randomBytes(std::size_t size, std::uint32_t seed);

}  // namespace toposhift::testing
