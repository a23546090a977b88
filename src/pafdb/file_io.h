#pragma once
// Calls of the file-system seam as every reader and writer above it makes them: an interrupted
// call is made again, a bounded number of times, and a read or a write of a whole buffer goes on
// after a short one.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pafdb/file_system.h"

namespace toposhift::pafdb {

// How often an interrupted call is made again before its -EINTR stands: a host that keeps
// interrupting the same call is failing, and no loop may spin for ever.
inline constexpr int kInterruptRetries = 1000;

// The call's result, made again while it is -EINTR (at most kInterruptRetries more times). Never
// for a close or an unlock: those have released their handle even when interrupted.
template <typename Call>
auto retryInterrupted(Call&& call) {
  auto result = call();
  for (int tries = 0; result == -EINTR && tries < kInterruptRetries; ++tries) result = call();
  return result;
}

// Fills data with size bytes from offset: the bytes read (fewer only at the end of the file), or
// -errno.
std::int64_t readFully(FileSystem& fs, int handle, std::uint8_t* data, std::size_t size,
                       std::int64_t offset);
// Writes all size bytes at offset, going on after a short write: 0, or -errno (-ENOSPC for a
// write that makes no progress: the file system takes no more).
int writeFully(FileSystem& fs, int handle, const std::uint8_t* data, std::size_t size,
               std::int64_t offset);

// Starts the flush of bytes just written, a hint whose failure loses nothing (the flush at the
// end of the file says what counts): the call made, its answer left.
void startFlush(FileSystem& fs, int handle, std::int64_t offset, std::size_t size);

// Gives a new file the mode of the file it stands in for: its permissions, and its owner and group
// where this process may give them away (as root; or the group, to a member of it). 0 with
// ownerKept telling whether the owner and group went with them, or -errno when even the
// permissions could not be set.
int keepMode(FileSystem& fs, int handle, const FileMode& mode, bool& ownerKept);

// What an errno (given as errno or -errno) means, as the host says it: "No such file or
// directory", ...
std::string errnoText(std::int64_t err);

}  // namespace toposhift::pafdb
