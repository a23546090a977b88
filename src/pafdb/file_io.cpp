/*
 * Carries whole-buffer transfers over a file system that may read or write less than asked, and
 * repeats interrupted calls. Both transfer loops keep a running byte count that moves the buffer
 * pointer and the file offset together. The flush hint and the mode change use the same retry.
 */
#include "pafdb/file_io.h"

#include <cstdlib>
#include <system_error>

namespace toposhift::pafdb {

std::int64_t readFully(FileSystem& fs, int handle, std::uint8_t* data, std::size_t size,
                       std::int64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t got = retryInterrupted([&] {
      return fs.readAt(handle, data + done, size - done, offset + static_cast<std::int64_t>(done));
    });
    // An error outweighs earlier progress: if 60 of 92 bytes arrived before it, the caller still
    // gets only the -errno.
    if (got < 0) return got;
    if (got == 0) break;  // the end of the file
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

int writeFully(FileSystem& fs, int handle, const std::uint8_t* data, std::size_t size,
               std::int64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t put = retryInterrupted([&] {
      return fs.writeAt(handle, data + done, size - done, offset + static_cast<std::int64_t>(done));
    });
    if (put < 0) return static_cast<int>(put);
    // With no progress the loop would repeat the same write for ever.
    if (put == 0) return -ENOSPC;
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

void startFlush(FileSystem& fs, int handle, std::int64_t offset, std::size_t size) {
  retryInterrupted([&] { return fs.startFlush(handle, offset, static_cast<std::int64_t>(size)); });
}

int keepMode(FileSystem& fs, int handle, const FileMode& mode, bool& ownerKept) {
  ownerKept = true;
  const int set = retryInterrupted([&] { return fs.setMode(handle, mode); });
  // With both ids at -1 a second call would ask for exactly the same thing.
  if (set != -EPERM || (mode.owner < 0 && mode.group < 0)) return set;
  // Not ours to give away: the permissions alone, and the file keeps the owner it was made with.
  ownerKept = false;
  const FileMode permissionsOnly{mode.permissions, -1, -1};
  return retryInterrupted([&] { return fs.setMode(handle, permissionsOnly); });
}

std::string errnoText(std::int64_t err) {
  return std::generic_category().message(static_cast<int>(std::llabs(err)));
}

}  // namespace toposhift::pafdb
