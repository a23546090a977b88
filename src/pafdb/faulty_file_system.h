#pragma once
// A file system that passes every call to another one, but fails a chosen call with a chosen
// error, for tests of every failure path.

#include <cstdint>
#include <string>
#include <vector>

#include "pafdb/file_system.h"

namespace toposhift::pafdb {

enum class FileOp { Any, Open, Read, Write, Size, Sync, Close, List };

struct Fault {
  FileOp op = FileOp::Any;  // which kind of call counts towards nth
  int nth = 0;              // 1-based; 0 = never
  int error = 0;            // errno to return, e.g. EIO, ENOSPC, EACCES, EINTR
  bool shortWrite = false;  // the write stores only part of its bytes and then fails ENOSPC
  bool sticky = false;      // every matching call from the nth on fails, not only the nth
  // Only calls on paths containing this text count (empty: every path).
  std::string pathContains;
};

class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner);

  void setFault(const Fault& fault);
  void clearFault();
  // How many calls of each kind were made (Any counts every call).
  int callCount(FileOp op) const;
  bool faultFired() const { return fired_; }
  // Each call, as "open PATH", "read NAME offset size", ... for tests that need the order.
  const std::vector<std::string>& log() const { return log_; }
  void keepLog(bool keep) { keepLog_ = keep; }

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

 private:
  // Counts the call and returns the errno to fail it with, or 0.
  int shouldFail(FileOp op, const std::string& path);
  std::string pathOf(int handle) const;

  FileSystem& inner_;
  Fault fault_;
  int counts_[8] = {};
  bool fired_ = false;
  bool keepLog_ = false;
  std::vector<std::string> log_;
  std::vector<std::string> paths_;  // by handle
};

}  // namespace toposhift::pafdb
