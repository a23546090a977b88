#pragma once
// A tmpfs of a few kilobytes mounted on a directory for a test's life (root only): a disk that
// fills up, or that is made read-only, under the real program.

#include <string>

namespace toposhift::testing {

class SmallDisk {
 public:
  SmallDisk(const std::string& path, int kilobytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Why the mount (or the remount) failed.
  const std::string& why() const { return why_; }

  // Writes a file that takes every byte still free: the disk is full afterwards.
  void fill(const std::string& name) const;
  // Mounts it again read-only, as a write-protected disk: every open for writing fails EROFS.
  bool makeReadOnly();

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace toposhift::testing
