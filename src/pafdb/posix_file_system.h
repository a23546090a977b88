#pragma once
// The host's file system reaches every system call through one table, as SQLite's Unix layer
// does, so that a test can put a function of its own in place of any call and drive the failure
// paths that the host takes only on a bad day (an fstat that fails after the open, a readdir
// error, a flock refused). The program uses the host's own table.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>

#include "pafdb/file_system.h"

namespace toposhift::pafdb {

struct PosixCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* info);
  int (*stat)(const char* path, struct stat* info);
  int (*lstat)(const char* path, struct stat* info);
  int (*fcntl)(int fd, int command, int argument);
  ssize_t (*pread)(int fd, void* data, std::size_t size, off_t offset);
  ssize_t (*pwrite)(int fd, const void* data, std::size_t size, off_t offset);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  // sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE) where the host has it (Linux);
  // elsewhere a call that does nothing.
  int (*startWriteback)(int fd, off_t offset, off_t length);
  int (*flock)(int fd, int operation);
  DIR* (*opendir)(const char* path);
  dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  int (*mkdir)(const char* path, mode_t mode);
  int (*rename)(const char* from, const char* to);
  int (*remove)(const char* path);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  // With no buffer given, the whole path in one the caller frees.
  char* (*realpath)(const char* path, char* resolved);
};

// The host's own calls.
const PosixCalls& hostCalls();

// The POSIX file system over the host's own calls; makeHostFileSystem() on a POSIX host.
std::unique_ptr<FileSystem> makePosixFileSystem();

// The host's file system over the given calls; makePosixFileSystem() is this over hostCalls().
// The table is copied.
std::unique_ptr<FileSystem> makePosixFileSystem(const PosixCalls& calls);

}  // namespace toposhift::pafdb
