#pragma once
// A file's permission bits and owner as the host keeps them, for the tests that require a copy,
// a restore or an apply to keep them (POSIX hosts only).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>

namespace toposhift::testing {

struct Mode {
  unsigned permissions = 0;
  unsigned owner = 0;
  unsigned group = 0;
  bool operator==(const Mode&) const = default;
};

inline void PrintTo(const Mode& mode, std::ostream* out) {
  *out << std::oct << mode.permissions << std::dec << " " << mode.owner << ":" << mode.group;
}

inline Mode modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {static_cast<unsigned>(info.st_mode & 07777), info.st_uid, info.st_gid};
}

inline void giveMode(const std::string& path, const Mode& mode) {
  ASSERT_EQ(::chown(path.c_str(), mode.owner, mode.group), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode.permissions), 0) << path;
}

}  // namespace toposhift::testing
