#pragma once
// A file system that passes every call to another one, but fails a chosen call with a chosen
// error, for tests of every failure path. It counts and logs every call, so it overrides them all.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pafdb/file_system.h"
#include "testfs/file_system_wrapper.h"

namespace toposhift::testfs {

using pafdb::FileKind;
using pafdb::OpenMode;

// A short name of an open mode ("ro", "rw", "wo", "new"), for the log.
constexpr const char* openModeName(OpenMode mode) {
  switch (mode) {
    case OpenMode::ReadOnly:
      return "ro";
    case OpenMode::ReadWriteCreate:
      return "rw";
    case OpenMode::WriteOnlyCreate:
      return "wo";
    case OpenMode::CreateNew:
      return "new";
  }
  return "?";
}

enum class FileOp {
  Any, Open, Read, Write, Size, Sync, Close, List, Lock, Unlock,
  CreateDirectory, Rename, Remove, SyncDirectory, Truncate, ModeOf, SetMode, LinkTarget,
  StartFlush,
};
inline constexpr int kFileOpCount = static_cast<int>(FileOp::StartFlush) + 1;

struct Fault {
  FileOp op = FileOp::Any;  // which kind of call counts towards nth
  int nth = 0;              // 1-based, counted from setFault; 0 = never
  int error = 0;            // errno to return, e.g. EIO, ENOSPC, EACCES, EINTR
  // The nth write stores only the first half of its bytes and returns that short count; from
  // then on every write fails with `error` (ENOSPC when none is given), as on a full disk.
  bool shortWrite = false;
  bool sticky = false;      // every matching call from the nth on fails, not only the nth
  // Only calls on paths containing this text count (empty: every path).
  std::string pathContains;
  // The nth call is not failed: from it on the disk is write-protected, as after
  // refuseWrites(""), so that every open asking for write access is refused.
  bool writeProtect = false;
  // Faults that fail nothing and say nothing, as a bad disk or another program does. Each
  // counts only the calls it can act on.
  // The nth write stores its first byte changed and reports every byte written.
  bool corruptWrite = false;
  // The nth read gives its first byte changed: the disk reads back other bytes than it holds.
  bool corruptRead = false;
  // Just before the nth call is made, this many bytes are added at the end of the file it is on,
  // as by another program writing to it meanwhile (calls on an open file only).
  int growBy = 0;
};

// Thrown by a call past the limit that limitCalls set.
struct CallLimitReached {};

class FaultyFileSystem : public FileSystemWrapper {
 public:
  explicit FaultyFileSystem(pafdb::FileSystem& inner);

  void setFault(const Fault& fault);
  void clearFault();
  // Files whose path contains this text can be opened for reading only: every open asking for
  // write access fails EACCES (without creating anything), as on a read-only share, while the
  // file itself stays writable for the test; making, renaming and removing a name there fails
  // EACCES too. Used because the tests run as root.
  void refuseWrites(const std::string& pathContains);
  // How many calls of each kind were made (Any counts every call). isDirectory and kindOf are
  // questions, not operations on a file: they are logged but neither counted nor failed.
  int callCount(FileOp op) const;
  bool faultFired() const { return fired_; }
  // Each call, for tests that need the order: "open PATH ro|rw|wo|new", "read NAME OFFSET
  // SIZE", "write NAME OFFSET SIZE", "size NAME", "sync NAME", "close NAME", "list DIRECTORY",
  // "isdir PATH", "kind PATH", "lock NAME", "unlock NAME", "mkdir PATH", "rename FROM TO",
  // "remove PATH", "syncdir DIRECTORY", "truncate NAME LENGTH", "mode PATH", "setmode NAME
  // PERMISSIONS OWNER GROUP" (the permissions in octal), "link PATH", "startflush NAME OFFSET
  // LENGTH"; NAME is the last component of the opened path (the whole path after
  // logWholePaths(true)). A call that the fault failed ends
  // in " !ERRNO" (" !short" for a short write); one it changed without failing, in " !corrupt"
  // or " !grown". Kept only after keepLog(true).
  const std::vector<std::string>& log() const { return log_; }
  void keepLog(bool keep) { keepLog_ = keep; }
  void logWholePaths(bool whole) { wholePaths_ = whole; }
  // Locks taken through this file system and not yet released.
  int locksHeld() const { return static_cast<int>(lockPaths_.size()); }
  // After this many more calls (questions included), every call throws CallLimitReached: a run
  // that never stops calling the file system fails its test instead of hanging it. A negative
  // limit is none.
  void limitCalls(int calls) { callsLeft_ = calls; }

  int open(const std::string& path, OpenMode mode) override;
  std::int64_t readAt(int handle, std::uint8_t* data, std::size_t size,
                      std::int64_t offset) override;
  std::int64_t writeAt(int handle, const std::uint8_t* data, std::size_t size,
                       std::int64_t offset) override;
  std::int64_t size(int handle) override;
  int truncate(int handle, std::int64_t length) override;
  int sync(int handle) override;
  int startFlush(int handle, std::int64_t offset, std::int64_t length) override;
  int close(int handle) override;
  int listDirectory(const std::string& directory, std::vector<std::string>& names) override;
  bool isDirectory(const std::string& path) override;
  // A failed lock takes nothing; a failing unlock still releases the lock, as the host's does.
  int lock(const std::string& path) override;
  int unlock(int lockHandle) override;
  int createDirectory(const std::string& path) override;
  int rename(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;
  int syncDirectory(const std::string& directory) override;
  FileKind kindOf(const std::string& path) override;
  int modeOf(const std::string& path, pafdb::FileMode& mode) override;
  int setMode(int handle, const pafdb::FileMode& mode) override;
  int linkTarget(const std::string& path, std::string& target) override;

 private:
  // Counts the call and returns the errno to fail it with, or 0.
  int shouldFail(FileOp op, const std::string& path);
  // Counts a call against the limit.
  void spend();
  std::string pathOf(int handle) const;
  // How the log names the file a handle is on.
  std::string logName(int handle) const;
  bool writeRefused(const std::string& path) const;
  // The fault's growth of the file the handle is on, when the call just counted is its nth.
  void growIfDue(int handle);

  void record(std::string entry, int injected);

  Fault fault_;
  int counts_[kFileOpCount] = {};
  int matching_ = 0;        // calls that matched the fault since it was set
  bool diskFull_ = false;   // a short write happened: later writes fail
  bool lastHit_ = false;    // the fault matched the call just counted
  std::vector<std::string> readOnlyPaths_;
  bool fired_ = false;
  bool keepLog_ = false;
  bool wholePaths_ = false;
  std::vector<std::string> log_;
  std::vector<std::string> paths_;  // by handle
  std::map<int, std::string> lockPaths_;  // by lock handle
  int callsLeft_ = -1;
};

}  // namespace toposhift::testfs
