// The host's file system: one system call per operation, errors returned as -errno. Retrying an
// interrupted call and mapping errors to error numbers is the record layer's work.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pafdb/file_system.h"

namespace toposhift::pafdb {
namespace {

int openFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::ReadOnly:
      return O_RDONLY | O_CLOEXEC;
    case OpenMode::ReadWriteCreate:
      return O_RDWR | O_CREAT | O_CLOEXEC;
    case OpenMode::WriteOnlyCreate:
      return O_WRONLY | O_CREAT | O_CLOEXEC;
  }
  return O_RDONLY | O_CLOEXEC;
}

// A NUL byte cannot be part of a host path: passed on, it would cut the name short and name
// another file.
bool holdsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// The current directory stands for an empty directory part.
const char* directoryOrCurrent(const std::string& directory) {
  return directory.empty() ? "." : directory.c_str();
}

class PosixFileSystem final : public FileSystem {
 public:
  int open(const std::string& path, OpenMode mode) override {
    if (holdsNul(path)) return -EINVAL;
    // Never O_TRUNC: an existing data file is opened exactly as it stands. O_NONBLOCK keeps a
    // pipe or device that stands where a data file should be from blocking the open for ever.
    const int fd = ::open(path.c_str(), openFlags(mode) | O_NONBLOCK, 0666);
    if (fd < 0) return -errno;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      const int err = errno;
      ::close(fd);
      return -err;
    }
    // Only a regular file holds records; anything else is refused as an access error.
    if (!S_ISREG(info.st_mode)) {
      ::close(fd);
      return S_ISDIR(info.st_mode) ? -EISDIR : -EACCES;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      const int err = errno;
      ::close(fd);
      return -err;
    }
    return fd;
  }

  std::int64_t readAt(int handle, std::uint8_t* data, std::size_t size,
                      std::int64_t offset) override {
    if (offset < 0) return -EINVAL;
    const ssize_t done = ::pread(handle, data, size, static_cast<off_t>(offset));
    return done >= 0 ? static_cast<std::int64_t>(done) : -errno;
  }

  std::int64_t writeAt(int handle, const std::uint8_t* data, std::size_t size,
                       std::int64_t offset) override {
    if (offset < 0) return -EINVAL;
    const ssize_t done = ::pwrite(handle, data, size, static_cast<off_t>(offset));
    return done >= 0 ? static_cast<std::int64_t>(done) : -errno;
  }

  std::int64_t size(int handle) override {
    struct stat info {};
    if (::fstat(handle, &info) != 0) return -errno;
    return static_cast<std::int64_t>(info.st_size);
  }

  int sync(int handle) override { return ::fsync(handle) == 0 ? 0 : -errno; }

  int close(int handle) override { return ::close(handle) == 0 ? 0 : -errno; }

  int listDirectory(const std::string& directory, std::vector<std::string>& names) override {
    names.clear();
    if (holdsNul(directory)) return -EINVAL;
    DIR* dir = ::opendir(directoryOrCurrent(directory));
    if (dir == nullptr) return -errno;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.emplace_back(entry->d_name);
      }
      errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    return readError == 0 ? 0 : -readError;
  }

  bool isDirectory(const std::string& path) override {
    if (holdsNul(path)) return false;
    struct stat info {};
    return ::stat(directoryOrCurrent(path), &info) == 0 && S_ISDIR(info.st_mode);
  }

  FileKind kindOf(const std::string& path) override {
    if (holdsNul(path)) return FileKind::Missing;
    struct stat info {};
    if (::stat(directoryOrCurrent(path), &info) != 0) {
      return errno == ENOENT || errno == ENOTDIR ? FileKind::Missing : FileKind::Unknown;
    }
    if (S_ISREG(info.st_mode)) return FileKind::Regular;
    if (S_ISDIR(info.st_mode)) return FileKind::Directory;
    if (S_ISFIFO(info.st_mode)) return FileKind::Fifo;
    if (S_ISCHR(info.st_mode)) return FileKind::CharacterDevice;
    if (S_ISBLK(info.st_mode)) return FileKind::BlockDevice;
    if (S_ISSOCK(info.st_mode)) return FileKind::Socket;
    return FileKind::Unknown;
  }
};

}  // namespace

std::unique_ptr<FileSystem> makePosixFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace toposhift::pafdb
