#pragma once
// The file-system seam: every open, read, write, size, sync and close of a data file goes
// through it. Calls return -errno on failure.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace toposhift::pafdb {

enum class OpenMode {
  ReadOnly,         // never creates
  ReadWriteCreate,  // no truncation; creates a missing file empty
  WriteOnlyCreate,  // no truncation; creates a missing file empty
};

// A short name of an open mode ("ro", "rw", "wo"), for logs and test traces.
constexpr const char* openModeName(OpenMode mode) {
  switch (mode) {
    case OpenMode::ReadOnly:
      return "ro";
    case OpenMode::ReadWriteCreate:
      return "rw";
    case OpenMode::WriteOnlyCreate:
      return "wo";
  }
  return "?";
}

// What a path names, for saying why something that stands where a data file should be cannot be
// read as one.
enum class FileKind {
  Missing,
  Regular,
  Directory,
  Fifo,
  CharacterDevice,
  BlockDevice,
  Socket,
  Unknown,  // something else, or a file system that cannot tell
};

// How a report names a kind: "a FIFO", "a directory", ...
constexpr const char* fileKindName(FileKind kind) {
  switch (kind) {
    case FileKind::Missing:
      return "missing";
    case FileKind::Regular:
      return "a regular file";
    case FileKind::Directory:
      return "a directory";
    case FileKind::Fifo:
      return "a FIFO (named pipe)";
    case FileKind::CharacterDevice:
      return "a character device";
    case FileKind::BlockDevice:
      return "a block device";
    case FileKind::Socket:
      return "a socket";
    case FileKind::Unknown:
      break;
  }
  return "not a regular file";
}

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // A handle of 0 or more, or -errno.
  virtual int open(const std::string& path, OpenMode mode) = 0;
  // Bytes read (0 at the end of the file), or -errno. May read fewer than asked.
  virtual std::int64_t readAt(int handle, std::uint8_t* data, std::size_t size,
                              std::int64_t offset) = 0;
  // Bytes written, or -errno. May write fewer than asked.
  virtual std::int64_t writeAt(int handle, const std::uint8_t* data, std::size_t size,
                               std::int64_t offset) = 0;
  // The file's length in bytes, or -errno.
  virtual std::int64_t size(int handle) = 0;
  // Flushes the file's data to the disk: 0 or -errno.
  virtual int sync(int handle) = 0;
  virtual int close(int handle) = 0;
  // The names in a directory, for matching a file name without regard to case: 0 or -errno.
  virtual int listDirectory(const std::string& directory, std::vector<std::string>& names) = 0;
  // Whether the path names an existing directory.
  virtual bool isDirectory(const std::string& path) = 0;
  // What the path names, symbolic links followed. A file system that cannot tell more knows
  // directories only.
  virtual FileKind kindOf(const std::string& path) {
    return isDirectory(path) ? FileKind::Directory : FileKind::Unknown;
  }
};

// The host's file system.
std::unique_ptr<FileSystem> makePosixFileSystem();

}  // namespace toposhift::pafdb
