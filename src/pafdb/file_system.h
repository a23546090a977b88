#pragma once
// The file-system seam: every open, read, write, size, truncate, sync (and the start of one),
// close and lock of a data file goes through it, and every call a copy needs (a file's mode and
// owner, where a link leads, renames). Calls return -errno on failure. Paths crossing it are in the
// host's encoding, UTF-8 on both hosts: the typed CP437 data path is converted before
// (hostDataPath); the Win32 file system makes UTF-16 of them, lists in UTF-8.

#include <cerrno>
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
  CreateNew,        // read and write; creates the file, and fails (EEXIST) when the name is taken
};
// A creating open makes a new file only where the name is free, exclusively: a name taken by
// something it cannot open (a dangling symbolic link) fails EEXIST, so no file is ever created
// through a link, outside the directory.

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

// What a file that replaces another keeps of it: its permission bits and, where the host has
// them, its owner and group.
struct FileMode {
  std::uint32_t permissions = 0;  // the mode's permission bits (07777: set-id and sticky too)
  std::int64_t owner = -1;        // the owner's user id; -1: none (the host keeps no owner)
  std::int64_t group = -1;        // the group's id; -1 as for the owner
  bool operator==(const FileMode&) const = default;
};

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
  // Sets the file's length: the bytes from length on are cut off, or zero bytes are added up to
  // it. 0 or -errno (EINVAL for a negative length or a handle held for reading only).
  virtual int truncate(int handle, std::int64_t length) = 0;
  // Flushes the file's data to the disk: 0 or -errno.
  virtual int sync(int handle) = 0;
  // Starts writing the bytes written at [offset, offset + length) to the disk and returns without
  // waiting for them, so that a copy's flush at its end finds less to wait for: only a hint,
  // whose failure loses nothing. 0 or -errno; a file system that has no such call does nothing
  // and says 0.
  virtual int startFlush(int handle, std::int64_t offset, std::int64_t length) = 0;
  virtual int close(int handle) = 0;
  // The names in a directory, for matching a file name without regard to case: 0 or -errno.
  virtual int listDirectory(const std::string& directory, std::vector<std::string>& names) = 0;
  // Whether the path names an existing directory.
  virtual bool isDirectory(const std::string& path) = 0;
  // An exclusive advisory lock on an existing file, taken without waiting, on a handle of its
  // own (never one of open's): a lock handle of 0 or more, or -errno; -EWOULDBLOCK when another
  // holder has it, which includes another lock handle of this process on the same file. The
  // lock must not hinder reads and writes through any handle (a byte-range lock lies beyond
  // every record). A file system without locks refuses (-ENOSYS): no run believes it holds one.
  virtual int lock(const std::string& path) = 0;
  // Releases a lock and its handle whatever it returns: 0 or -errno.
  virtual int unlock(int lockHandle) = 0;

  // For making a copy of a database and putting one back (database_copy.h); a file system that
  // cannot do them says so with -ENOSYS. Each returns 0 or -errno.
  // Makes one directory, whose parent must exist (EEXIST when the name is taken).
  virtual int createDirectory(const std::string& path) = 0;
  // Gives a file a new name in one step, replacing the file that held the name.
  virtual int rename(const std::string& from, const std::string& to) = 0;
  // Removes a file, or a directory that is empty.
  virtual int remove(const std::string& path) = 0;
  // Flushes a directory's entries (the names made, renamed and removed in it) to the disk.
  virtual int syncDirectory(const std::string& directory) = 0;
  // What the path names, symbolic links followed; Unknown where the file system cannot tell.
  virtual FileKind kindOf(const std::string& path) = 0;

  // For a file that replaces another keeping its mode (a restore, a report written again).
  // The mode of the file the path names, symbolic links followed: 0 or -errno.
  virtual int modeOf(const std::string& path, FileMode& mode) = 0;
  // Gives the open file the permissions and, where they are not -1, the owner and group: 0 or
  // -errno (EPERM where only root may give a file to another owner or group). The owner and
  // group are set first, as a change of them clears the set-id bits.
  virtual int setMode(int handle, const FileMode& mode) = 0;
  // Where a name leads: the path as given when its last component is no symbolic link (or names
  // nothing), else the file its links lead to in the end, as a whole path. 0 or -errno (ENOENT
  // for a link that leads to no file, ELOOP for links that go round).
  virtual int linkTarget(const std::string& path, std::string& target) = 0;
};

// The file system of the host the program is built for: the POSIX one, or the Win32 one.
std::unique_ptr<FileSystem> makeHostFileSystem();

}  // namespace toposhift::pafdb
