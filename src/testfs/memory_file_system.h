#pragma once
// A file system held in memory: each file is a byte vector under its path, and a file's
// directories exist because it does (or because they were made). It answers every call the way
// the host's file system would, errors included, so whole jobs can run over it without a disk.
// A symbolic link may stand for a file: followed where it is the last component of a path, as
// the host follows one (opens, modes, kinds, locks), and itself renamed, replaced by a rename and
// removed, as the host treats the link.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pafdb/file_system.h"
#include "pafdb/path_tree.h"

namespace toposhift::testfs {

using pafdb::FileKind;
using pafdb::OpenMode;

class MemoryFileSystem final : public pafdb::FileSystem {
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
  // A new file's mode is kDefaultMode, as the host gives one under the usual umask to a test
  // run as root; this gives a file another (std::invalid_argument for a path that names none).
  static constexpr pafdb::FileMode kDefaultMode{0644, 0, 0};
  void setFileMode(const std::string& path, const pafdb::FileMode& mode);
  // Makes the entry at path a symbolic link to target (a path that need not name anything; a
  // relative one starts at the link's directory), and every directory above it. Throws
  // std::invalid_argument as setFile, and where a file or a directory stands at path.
  void setLink(const std::string& path, const std::string& target);
  // Whether the path's last component is a symbolic link.
  bool isLink(const std::string& path) const;
  // The bytes of a file, or nullptr when the path names no file (links followed).
  const Bytes* file(const std::string& path) const;
  // Handles opened and not yet closed.
  int openHandles() const;
  // A lock on the file held by another process: this one's lock on it is refused EWOULDBLOCK
  // until unlockElsewhere. The file need not exist.
  void lockElsewhere(const std::string& path);
  void unlockElsewhere(const std::string& path);
  // Whether anyone, this process or another, holds a lock on the file.
  bool isLocked(const std::string& path) const;
  // Locks taken with lock and not yet released.
  int locksHeld() const { return static_cast<int>(locks_.size()); }

  int open(const std::string& path, OpenMode mode) override;
  std::int64_t readAt(int handle, std::uint8_t* data, std::size_t size,
                      std::int64_t offset) override;
  std::int64_t writeAt(int handle, const std::uint8_t* data, std::size_t size,
                       std::int64_t offset) override;
  std::int64_t size(int handle) override;
  // Held to the same limit as a write: a length beyond it is refused (EFBIG).
  int truncate(int handle, std::int64_t length) override;
  int sync(int handle) override;
  // Nothing waits to reach a disk: 0 for an open handle.
  int startFlush(int handle, std::int64_t offset, std::int64_t length) override;
  int close(int handle) override;
  int listDirectory(const std::string& directory, std::vector<std::string>& names) override;
  bool isDirectory(const std::string& path) override;
  // Locks follow the file's entry: one holder at a time, whichever handle asks.
  int lock(const std::string& path) override;
  int unlock(int lockHandle) override;
  // Files only are renamed. As on the host, a handle follows its file to the new name, and a
  // handle on a file that is replaced or removed keeps that file's bytes until it is closed.
  int createDirectory(const std::string& path) override;
  int rename(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;
  int syncDirectory(const std::string& directory) override;
  FileKind kindOf(const std::string& path) override;
  // Directories have the mode 0755 and the owner 0. Modes are set as by root: any owner will do.
  int modeOf(const std::string& path, pafdb::FileMode& mode) override;
  int setMode(int handle, const pafdb::FileMode& mode) override;
  // A link leads to the file its links lead to in the end, as a path of the key's form ("/a/b"
  // or "a/b" from the current directory); any other path leads to itself.
  int linkTarget(const std::string& path, std::string& target) override;

 private:
  struct Handle {
    bool open = false;
    bool readable = false;
    bool writable = false;
    std::string key;  // the file's entry in files_, or in unnamed_ when its name has gone
    bool unnamed = false;
  };
  // A path reduced to its entry name ("" is the current directory, "/" the root), or -errno.
  using Resolved = pafdb::ResolvedPath;

  // The entry a path names, its last component's links followed (ELOOP after too many);
  // dangling, when given, tells whether a link led to nothing.
  Resolved resolve(const std::string& path, bool* dangling = nullptr) const;
  // The entry itself, a link not followed.
  Resolved resolveEntry(const std::string& path) const;
  bool isDirectoryKey(const std::string& key) const;
  // The components of a path to make, checked against the files that stand in its way.
  std::vector<std::string> plainPath(const std::string& path, bool& absolute) const;
  void addDirectories(bool absolute, const std::vector<std::string>& parts, std::size_t count);
  Handle* handleOf(int handle);
  std::string lockKey(const std::string& path) const;
  Bytes& bytesOf(const Handle& h);
  // The handles open on the file under key keep its bytes after its name has gone.
  void keepForOpenHandles(const std::string& key);
  bool hasChildren(const std::string& key) const;
  static std::string parentKey(const std::string& key);

  std::int64_t maxFileSize_;
  std::map<std::string, Bytes> files_;
  std::map<std::string, std::string> links_;  // by the link's key: the path it holds
  std::set<std::string> directories_;  // every directory but "" and "/", which always exist
  std::vector<Handle> handles_;        // by handle number; a closed one is reused
  std::map<int, std::string> locks_;   // this process's, by lock handle: the file's entry
  std::set<std::string> lockedElsewhere_;
  int nextLock_ = 0;
  std::map<std::string, Bytes> unnamed_;  // files whose name has gone, while handles hold them
  // The modes of the files of files_ and of unnamed_, by the same keys, where they are not
  // kDefaultMode.
  std::map<std::string, pafdb::FileMode> modes_;
  std::map<std::string, pafdb::FileMode> unnamedModes_;
  std::int64_t unnamedCount_ = 0;
};

}  // namespace toposhift::testfs
