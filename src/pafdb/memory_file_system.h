#pragma once
// A file system held in memory: each file is a byte vector under its path, and a file's
// directories exist because it does (or because they were made). It answers every call the way
// the host's file system would, errors included, so whole jobs can run over it without a disk.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pafdb/file_system.h"

namespace toposhift::pafdb {

class MemoryFileSystem final : public FileSystem {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // Writes that would make a file longer than this are cut short there, then refused (EFBIG).
  static constexpr std::int64_t kDefaultMaxFileSize = std::int64_t{1} << 30;

  explicit MemoryFileSystem(std::int64_t maxFileSize = kDefaultMaxFileSize);

  // Creates or replaces a file, and every directory above it. Throws std::invalid_argument for a
  // path that names a directory, passes through a file or holds "..".
  // The calls take paths as the host does: '/' separates, empty and "." components are skipped,
  // ".." climbs one directory; a relative path starts at the current directory, the top of this
  // file system, and nothing lies above it.
  void setFile(const std::string& path, Bytes bytes);
  // Makes a directory and every directory above it (std::invalid_argument as setFile).
  void makeDirectory(const std::string& path);
  // The bytes of a file, or nullptr when the path names no file.
  const Bytes* file(const std::string& path) const;
  // Handles opened and not yet closed.
  int openHandles() const;

  int open(const std::string& path, OpenMode mode) override;
  std::int64_t readAt(int handle, std::uint8_t* data, std::size_t size,
                      std::int64_t offset) override;
  std::int64_t writeAt(int handle, const std::uint8_t* data, std::size_t size,
                       std::int64_t offset) override;
  std::int64_t size(int handle) override;
  int sync(int handle) override;
  int close(int handle) override;
  int listDirectory(const std::string& directory, std::vector<std::string>& names) override;
  bool isDirectory(const std::string& path) override;
  FileKind kindOf(const std::string& path) override;

 private:
  struct Handle {
    bool open = false;
    bool readable = false;
    bool writable = false;
    std::string key;  // the file's entry in files_
  };
  // A path reduced to its entry name ("" is the current directory, "/" the root), or -errno.
  struct Resolved {
    int error = 0;
    std::string key;
    bool trailingSlash = false;  // the path must name a directory
  };

  Resolved resolve(const std::string& path) const;
  bool isDirectoryKey(const std::string& key) const;
  // The components of a path to make, checked against the files that stand in its way.
  std::vector<std::string> plainPath(const std::string& path, bool& absolute) const;
  void addDirectories(bool absolute, const std::vector<std::string>& parts, std::size_t count);
  Handle* handleOf(int handle);

  std::int64_t maxFileSize_;
  std::map<std::string, Bytes> files_;
  std::set<std::string> directories_;  // every directory but "" and "/", which always exist
  std::vector<Handle> handles_;        // by handle number; a closed one is reused
};

}  // namespace toposhift::pafdb
