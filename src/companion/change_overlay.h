#pragma once
// A file system for trying a job on a database without writing it. The database directory of
// the disk appears under a relative path of its own; every read goes through to the disk's files,
// which are opened for reading only and never written, created or locked; and of what the job
// writes, only the bytes that differ from the disk are kept, in small blocks, beside the files it
// creates. Sizes, reads and listings answer as if the writes had happened, with the host's
// answers to the calls a job makes, so memory follows what the job changes, not the files' size.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pafdb/file_system.h"
#include "pafdb/path_tree.h"

namespace toposhift::companion {

class ChangeOverlay final : public pafdb::FileSystem {
 public:
  // What is written is kept in blocks of this many bytes, each only while it differs from the
  // disk's bytes (zeros past the end of the disk's file).
  static constexpr std::int64_t kBlockBytes = 64;
  // Reads of the disk go through a few windows of this size per file, so that a pass that reads
  // and writes back one record after another reads each part of a file from the disk once.
  static constexpr std::size_t kWindowBytes = std::size_t{1} << 16;
  static constexpr std::size_t kWindowsPerFile = 4;
  // A read of at least this many bytes, which the windows could not hold together, goes to the
  // disk's file directly, leaving the windows as they are.
  static constexpr std::int64_t kDirectReadBytes =
      static_cast<std::int64_t>(kWindowBytes * kWindowsPerFile);

  // The disk's directory diskDirectory (with or without its trailing '/') appears as
  // `directory`, a relative path such as "db"; above it are only the directories of that path.
  ChangeOverlay(pafdb::FileSystem& disk, std::string diskDirectory, const std::string& directory);
  ~ChangeOverlay() override;  // closes the disk's files
  ChangeOverlay(const ChangeOverlay&) = delete;
  ChangeOverlay& operator=(const ChangeOverlay&) = delete;

  // Shows an entry of the disk's directory under its name: a file is opened for reading only
  // now, its length taken, and read through from then on; a directory appears, empty. Returns ""
  // or why the file cannot be read (the disk's answer, worded).
  std::string addDiskEntry(const std::string& name, bool directory);

  // The first failure of the disk behind a read or a write of the overlay, as "NAME cannot be
  // read: why"; "" when there was none. The call that met it failed with the disk's errno.
  const std::string& diskProblem() const { return diskProblem_; }

  struct FileState {
    bool onDisk = false;        // one of the disk's files (else one the job created)
    std::int64_t diskSize = 0;  // its length on the disk when it was added
    std::int64_t size = 0;      // its length as the writes left it
    // The byte ranges [first, second) that may differ from the disk, in order, apart and within
    // size: every byte outside them reads as on the disk (as zero past the disk's end).
    std::vector<std::pair<std::int64_t, std::int64_t>> changed;
  };
  // The state of the file the path names, or nothing when it names no file.
  std::optional<FileState> fileState(const std::string& path) const;
  // Blocks kept for all files, and handles opened and not yet closed.
  std::size_t blocksHeld() const;
  int openHandles() const;

  int open(const std::string& path, pafdb::OpenMode mode) override;
  std::int64_t readAt(int handle, std::uint8_t* data, std::size_t size,
                      std::int64_t offset) override;
  std::int64_t writeAt(int handle, const std::uint8_t* data, std::size_t size,
                       std::int64_t offset) override;
  std::int64_t size(int handle) override;
  // Cut back, the bytes past the new end are gone: should the file grow again, they read as
  // zeros, as on the host, not as the disk's.
  int truncate(int handle, std::int64_t length) override;
  int sync(int handle) override;  // nothing reaches a disk: 0
  int startFlush(int handle, std::int64_t offset, std::int64_t length) override;  // 0 likewise
  int close(int handle) override;
  int listDirectory(const std::string& directory, std::vector<std::string>& names) override;
  bool isDirectory(const std::string& path) override;
  pafdb::FileKind kindOf(const std::string& path) override;
  // Locks live here only, one holder a file, whichever handle asks; the disk is never locked.
  int lock(const std::string& path) override;
  int unlock(int lockHandle) override;
  // Making directories, renaming, removing and flushing a directory, a file's mode and where a
  // link leads are no job's calls, and the overlay offers none of them: -ENOSYS, and nothing
  // reaches the disk.
  int createDirectory(const std::string& path) override;
  int rename(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;
  int syncDirectory(const std::string& directory) override;
  int modeOf(const std::string& path, pafdb::FileMode& mode) override;
  int setMode(int handle, const pafdb::FileMode& mode) override;
  int linkTarget(const std::string& path, std::string& target) override;

 private:
  using Block = std::array<std::uint8_t, static_cast<std::size_t>(kBlockBytes)>;
  struct Window {
    std::int64_t start = -1;  // -1: empty
    std::vector<std::uint8_t> bytes;
  };
  struct File {
    std::string name;     // its last path component, for a problem's wording
    int diskHandle = -1;  // the disk's read-only handle; -1 for a file created here
    std::int64_t diskSize = 0;
    // How much of the disk's file still shows through: bytes from here on read as zeros once a
    // truncate has cut the file back below the disk's end.
    std::int64_t diskShown = 0;
    std::int64_t size = 0;
    std::map<std::int64_t, Block> blocks;  // by block number: only those that differ
    // Where the last read stopped among the blocks, while no write has changed them since: a
    // read that goes on in order starts there without a search.
    std::map<std::int64_t, Block>::iterator readStop;
    bool readStopKnown = false;
    std::array<Window, kWindowsPerFile> windows;
  };
  struct Handle {
    bool open = false;
    bool readable = false;
    bool writable = false;
    std::size_t file = 0;
  };
  // A path reduced to its entry name ("" is the top of the overlay, "/" its root), or -errno.
  using Resolved = pafdb::ResolvedPath;

  Resolved resolve(const std::string& path) const;
  bool isDirectoryKey(const std::string& key) const;
  Handle* handleOf(int handle);
  // The first block kept at or after the block number.
  static std::map<std::int64_t, Block>::iterator firstKeptFrom(File& file, std::int64_t number);
  // Before files_ grows: its files move, and a moved map's end is another.
  void forgetReadStops();
  // Fills data with the bytes the disk's file holds at [offset, offset + size), zeros past its
  // end: 0 or -errno.
  int readBase(File& file, std::int64_t offset, std::size_t size, std::uint8_t* data);
  int readDisk(File& file, std::int64_t offset, std::size_t size, std::uint8_t* data);
  // The same read straight from the disk's file, the windows left as they are.
  int readBaseDirectly(File& file, std::int64_t offset, std::size_t size, std::uint8_t* data);
  int diskFailure(const File& file, int negativeErrno, const std::string& why);

  pafdb::FileSystem& disk_;
  std::string diskDirectory_;  // with a trailing '/'
  std::string top_;            // the key of the directory the disk's one appears as
  std::set<std::string> directories_;
  std::map<std::string, std::size_t> names_;  // file keys to files_
  std::vector<File> files_;
  std::vector<Handle> handles_;  // by handle number; a closed one is reused
  std::map<int, std::size_t> locks_;
  int nextLock_ = 0;
  std::string diskProblem_;
};

}  // namespace toposhift::companion
