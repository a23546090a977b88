// The host's file system: one system call per operation, errors returned as -errno. Retrying an
// interrupted call and mapping errors to error numbers is the record layer's work.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pafdb/posix_file_system.h"

namespace toposhift::pafdb {
namespace {

constexpr PosixCalls kHostCalls = {
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .close = ::close,
    .fstat = ::fstat,
    .stat = ::stat,
    .lstat = ::lstat,
    .fcntl = [](int fd, int command, int argument) { return ::fcntl(fd, command, argument); },
    .pread = ::pread,
    .pwrite = ::pwrite,
    .ftruncate = ::ftruncate,
    .fsync = ::fsync,
#ifdef __linux__
    .startWriteback =
        [](int fd, off_t offset, off_t length) {
          return ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
        },
#else
    .startWriteback = [](int, off_t, off_t) { return 0; },
#endif
    .flock = ::flock,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .mkdir = ::mkdir,
    .rename = ::rename,
    .remove = ::remove,
    .fchmod = ::fchmod,
    .fchown = ::fchown,
    .realpath = ::realpath,
};

int openFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::ReadOnly:
      return O_RDONLY | O_CLOEXEC;
    case OpenMode::ReadWriteCreate:
      return O_RDWR | O_CREAT | O_CLOEXEC;
    case OpenMode::WriteOnlyCreate:
      return O_WRONLY | O_CREAT | O_CLOEXEC;
    case OpenMode::CreateNew:
      // O_EXCL also refuses a symbolic link standing under the name, never following it.
      return O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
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
  explicit PosixFileSystem(const PosixCalls& calls) : sys_(calls) {}

  int open(const std::string& path, OpenMode mode) override {
    if (holdsNul(path)) return -EINVAL;
    // Never O_TRUNC: an existing data file is opened exactly as it stands. O_NONBLOCK keeps a
    // pipe or device that stands where a data file should be from blocking the open for ever.
    const int fd = openFile(path, mode);
    if (fd < 0) return -errno;
    struct stat info {};
    if (sys_.fstat(fd, &info) != 0) {
      const int err = errno;
      sys_.close(fd);
      return -err;
    }
    // Only a regular file holds records; anything else is refused as an access error.
    if (!S_ISREG(info.st_mode)) {
      sys_.close(fd);
      return S_ISDIR(info.st_mode) ? -EISDIR : -EACCES;
    }
    const int flags = sys_.fcntl(fd, F_GETFL, 0);
    if (flags < 0 || sys_.fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      const int err = errno;
      sys_.close(fd);
      return -err;
    }
    return fd;
  }

  std::int64_t readAt(int handle, std::uint8_t* data, std::size_t size,
                      std::int64_t offset) override {
    if (offset < 0) return -EINVAL;
    const ssize_t done = sys_.pread(handle, data, size, static_cast<off_t>(offset));
    return done >= 0 ? static_cast<std::int64_t>(done) : -errno;
  }

  std::int64_t writeAt(int handle, const std::uint8_t* data, std::size_t size,
                       std::int64_t offset) override {
    if (offset < 0) return -EINVAL;
    const ssize_t done = sys_.pwrite(handle, data, size, static_cast<off_t>(offset));
    return done >= 0 ? static_cast<std::int64_t>(done) : -errno;
  }

  std::int64_t size(int handle) override {
    struct stat info {};
    if (sys_.fstat(handle, &info) != 0) return -errno;
    return static_cast<std::int64_t>(info.st_size);
  }

  int truncate(int handle, std::int64_t length) override {
    if (length < 0) return -EINVAL;
    return sys_.ftruncate(handle, static_cast<off_t>(length)) == 0 ? 0 : -errno;
  }

  int sync(int handle) override { return sys_.fsync(handle) == 0 ? 0 : -errno; }

  int startFlush(int handle, std::int64_t offset, std::int64_t length) override {
    if (offset < 0 || length < 0) return -EINVAL;
    const int started =
        sys_.startWriteback(handle, static_cast<off_t>(offset), static_cast<off_t>(length));
    return started == 0 ? 0 : -errno;
  }

  int close(int handle) override { return sys_.close(handle) == 0 ? 0 : -errno; }

  int listDirectory(const std::string& directory, std::vector<std::string>& names) override {
    names.clear();
    if (holdsNul(directory)) return -EINVAL;
    DIR* dir = sys_.opendir(directoryOrCurrent(directory));
    if (dir == nullptr) return -errno;
    errno = 0;
    while (const dirent* entry = sys_.readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.emplace_back(entry->d_name);
      }
      errno = 0;
    }
    const int readError = errno;
    sys_.closedir(dir);
    return readError == 0 ? 0 : -readError;
  }

  // flock on a descriptor of its own: the lock belongs to that open file description, so the
  // data file's own handles can be closed and reopened while it is held, and a second lock
  // attempt (another process, or this one through another descriptor) is refused at once.
  int lock(const std::string& path) override {
    if (holdsNul(path)) return -EINVAL;
    // Reading is all flock needs; never O_CREAT: only an existing file is locked.
    const int fd = sys_.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
    if (fd < 0) return -errno;
    struct stat info {};
    int err = 0;
    if (sys_.fstat(fd, &info) != 0) {
      err = errno;
    } else if (!S_ISREG(info.st_mode)) {
      err = S_ISDIR(info.st_mode) ? EISDIR : EACCES;
    } else if (sys_.flock(fd, LOCK_EX | LOCK_NB) != 0) {
      err = errno;
    }
    if (err != 0) {
      sys_.close(fd);
      return -err;
    }
    return fd;
  }

  // Released before the close, so that a copy of the descriptor left in a child process
  // between fork and exec cannot keep holding it.
  int unlock(int lockHandle) override {
    const int released = sys_.flock(lockHandle, LOCK_UN) == 0 ? 0 : -errno;
    if (sys_.close(lockHandle) != 0) return -errno;
    return released;
  }

  bool isDirectory(const std::string& path) override {
    if (holdsNul(path)) return false;
    struct stat info {};
    return sys_.stat(directoryOrCurrent(path), &info) == 0 && S_ISDIR(info.st_mode);
  }

  int createDirectory(const std::string& path) override {
    if (holdsNul(path)) return -EINVAL;
    return sys_.mkdir(path.c_str(), 0777) == 0 ? 0 : -errno;
  }

  int rename(const std::string& from, const std::string& to) override {
    if (holdsNul(from) || holdsNul(to)) return -EINVAL;
    return sys_.rename(from.c_str(), to.c_str()) == 0 ? 0 : -errno;
  }

  int remove(const std::string& path) override {
    if (holdsNul(path)) return -EINVAL;
    return sys_.remove(path.c_str()) == 0 ? 0 : -errno;
  }

  int syncDirectory(const std::string& directory) override {
    if (holdsNul(directory)) return -EINVAL;
    const int fd = sys_.open(directoryOrCurrent(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return -errno;
    int result = sys_.fsync(fd) == 0 ? 0 : -errno;
    // A file system that keeps no directory data of its own to flush says so with EINVAL.
    if (result == -EINVAL) result = 0;
    if (sys_.close(fd) != 0 && result == 0) result = -errno;
    return result;
  }

  FileKind kindOf(const std::string& path) override {
    if (holdsNul(path)) return FileKind::Missing;
    struct stat info {};
    if (sys_.stat(directoryOrCurrent(path), &info) != 0) {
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

  int modeOf(const std::string& path, FileMode& mode) override {
    if (holdsNul(path)) return -EINVAL;
    struct stat info {};
    if (sys_.stat(directoryOrCurrent(path), &info) != 0) return -errno;
    mode.permissions = static_cast<std::uint32_t>(info.st_mode & 07777);
    mode.owner = static_cast<std::int64_t>(info.st_uid);
    mode.group = static_cast<std::int64_t>(info.st_gid);
    return 0;
  }

  // The owner and group are changed only where they differ: giving a file the owner it has
  // needs no privilege, and would clear its set-id bits for nothing.
  int setMode(int handle, const FileMode& mode) override {
    struct stat info {};
    if (sys_.fstat(handle, &info) != 0) return -errno;
    const auto keep = static_cast<uid_t>(-1);
    const uid_t owner = mode.owner < 0 || static_cast<uid_t>(mode.owner) == info.st_uid
                            ? keep
                            : static_cast<uid_t>(mode.owner);
    const gid_t group = mode.group < 0 || static_cast<gid_t>(mode.group) == info.st_gid
                            ? static_cast<gid_t>(-1)
                            : static_cast<gid_t>(mode.group);
    if ((owner != keep || group != static_cast<gid_t>(-1)) &&
        sys_.fchown(handle, owner, group) != 0) {
      return -errno;
    }
    return sys_.fchmod(handle, static_cast<mode_t>(mode.permissions & 07777)) == 0 ? 0 : -errno;
  }

  int linkTarget(const std::string& path, std::string& target) override {
    if (holdsNul(path)) return -EINVAL;
    struct stat info {};
    if (sys_.lstat(directoryOrCurrent(path), &info) != 0) {
      if (errno != ENOENT) return -errno;
      target = path;  // names nothing
      return 0;
    }
    if (!S_ISLNK(info.st_mode)) {
      target = path;
      return 0;
    }
    char* resolved = sys_.realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return -errno;
    target = resolved;
    std::free(resolved);
    return 0;
  }

 private:
  // Opens an existing file as it stands; a missing one is created only where the name is free
  // (O_EXCL), so a dangling symbolic link is refused with EEXIST instead of being followed.
  int openFile(const std::string& path, OpenMode mode) {
    const int flags = openFlags(mode) | O_NONBLOCK;
    if ((flags & O_CREAT) == 0 || (flags & O_EXCL) != 0) {
      return sys_.open(path.c_str(), flags, 0666);
    }
    const int fd = sys_.open(path.c_str(), flags & ~O_CREAT, 0);
    if (fd >= 0 || errno != ENOENT) return fd;
    return sys_.open(path.c_str(), flags | O_EXCL, 0666);
  }

  const PosixCalls sys_;
};

}  // namespace

const PosixCalls& hostCalls() { return kHostCalls; }

std::unique_ptr<FileSystem> makePosixFileSystem(const PosixCalls& calls) {
  return std::make_unique<PosixFileSystem>(calls);
}

std::unique_ptr<FileSystem> makePosixFileSystem() { return makePosixFileSystem(kHostCalls); }

std::unique_ptr<FileSystem> makeHostFileSystem() { return makePosixFileSystem(); }

}  // namespace toposhift::pafdb
