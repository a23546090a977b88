/*
 * Hands each call with its arguments unchanged to one target file system and returns whatever that
 * returns, error codes included. The reference to the target is the only state, so handles and
 * lock numbers are the target's own and mean the same on both objects. A derived class that
 * overrides a call reaches the plain behaviour through target() or through the base method.
 */
#pragma once
// A file system that passes every call on to another one, as leveldb's EnvWrapper does: a file
// system that changes some calls (injects faults, counts, watches) derives from it and overrides
// only those.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pafdb/file_system.h"

namespace toposhift::testfs {

class FileSystemWrapper : public pafdb::FileSystem {
 public:
  // Only a reference is stored: the target is not owned and must outlive the wrapper.
  explicit FileSystemWrapper(pafdb::FileSystem& target) : target_(target) {}

  // The file system every call goes to.
  pafdb::FileSystem& target() const { return target_; }

  int open(const std::string& path, pafdb::OpenMode mode) override {
    return target_.open(path, mode);
  }
  std::int64_t readAt(int handle, std::uint8_t* data, std::size_t size,
                      std::int64_t offset) override {
    return target_.readAt(handle, data, size, offset);
  }
  std::int64_t writeAt(int handle, const std::uint8_t* data, std::size_t size,
                       std::int64_t offset) override {
    return target_.writeAt(handle, data, size, offset);
  }
  std::int64_t size(int handle) override { return target_.size(handle); }
  int truncate(int handle, std::int64_t length) override {
    return target_.truncate(handle, length);
  }
  int sync(int handle) override { return target_.sync(handle); }
  int startFlush(int handle, std::int64_t offset, std::int64_t length) override {
    return target_.startFlush(handle, offset, length);
  }
  int close(int handle) override { return target_.close(handle); }
  int listDirectory(const std::string& directory, std::vector<std::string>& names) override {
    return target_.listDirectory(directory, names);
  }
  // Asks the target's own isDirectory, not this object's kindOf, so a class that overrides kindOf
  // alone leaves the answers here as they were. The same holds for the other calls: none goes
  // through another method of this class.
  bool isDirectory(const std::string& path) override { return target_.isDirectory(path); }
  int lock(const std::string& path) override { return target_.lock(path); }
  int unlock(int lockHandle) override { return target_.unlock(lockHandle); }
  int createDirectory(const std::string& path) override { return target_.createDirectory(path); }
  int rename(const std::string& from, const std::string& to) override {
    return target_.rename(from, to);
  }
  int remove(const std::string& path) override { return target_.remove(path); }
  int syncDirectory(const std::string& directory) override {
    return target_.syncDirectory(directory);
  }
  pafdb::FileKind kindOf(const std::string& path) override { return target_.kindOf(path); }
  int modeOf(const std::string& path, pafdb::FileMode& mode) override {
    return target_.modeOf(path, mode);
  }
  int setMode(int handle, const pafdb::FileMode& mode) override {
    return target_.setMode(handle, mode);
  }
  // The parameter hides the method target() in this body; the call goes through target_, and the
  // parameter only receives the result.
  int linkTarget(const std::string& path, std::string& target) override {
    return target_.linkTarget(path, target);
  }

 private:
  pafdb::FileSystem& target_;
};

}  // namespace toposhift::testfs
