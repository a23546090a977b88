/*
 * Mounts a small tmpfs over a directory for as long as one object lives, so that writes meet a
 * real full or read-only disk. A failed mount or remount throws nothing and leaves its errno text
 * for the caller to read.
 */
#include "support/small_disk.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace toposhift::testing {

SmallDisk::SmallDisk(const std::string& path, int kilobytes) : path_(path) {
  std::filesystem::create_directory(path);
  const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0755";
  if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    why_ = std::strerror(errno);
  }
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH takes the mount off the tree at once, where a plain unmount would fail with EBUSY
  // while a file on it is open.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

void SmallDisk::fill(const std::string& name) const {
  const int fd = ::open((path_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::vector<char> block(4096, 'F');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  // Space too small for a 4096-byte block goes byte by byte, until a write takes nothing.
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::close(fd);
}

bool SmallDisk::makeReadOnly() {
  // A remount sets the flags anew: MS_NOSUID and MS_NODEV would be dropped if not given again.
  if (::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
              nullptr) == 0) {
    return true;
  }
  why_ = std::strerror(errno);
  return false;
}

}  // namespace toposhift::testing
