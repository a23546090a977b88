/*
 * Lets a job read and write files of another file system while everything it writes stays in
 * memory. addDiskEntry opens a disk file and enters it in files_, open turns a path into a handle
 * on such an entry, and all handles on one file share its size and kept blocks. A read lays the
 * kept blocks over the base, which is the disk's bytes up to diskShown and zeros after that. A
 * write compares each block it touches with the same base and keeps it only if it differs.
 * fileState afterwards turns what was kept into byte ranges.
 */
#include "companion/change_overlay.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>

#include "pafdb/file_io.h"
#include "pafdb/path_tree.h"

namespace toposhift::companion {
namespace {

// Writes that would make a file longer than this are cut short there, then refused (EFBIG):
// far beyond any database, and no offset arithmetic below it can overflow.
constexpr std::int64_t kMaxFileSize = std::numeric_limits<std::int64_t>::max() / 4;

}  // namespace

ChangeOverlay::ChangeOverlay(pafdb::FileSystem& disk, std::string diskDirectory,
                             const std::string& directory)
    : disk_(disk), diskDirectory_(std::move(diskDirectory)) {
  // addDiskEntry appends a bare entry name to this, so the separator has to be in place.
  if (diskDirectory_.empty() || diskDirectory_.back() != '/') diskDirectory_ += '/';
  std::vector<std::string> parts;
  // Each step of the path becomes a directory of its own: "work/db" enters the key of "work", then
  // that of "work/db", and the last one is top_. Components "." and ".." are dropped, not
  // followed, so "./db" gives the same keys as "db".
  for (const std::string& part : pafdb::splitPath(directory).components) {
    if (part == "." || part == "..") continue;
    parts.push_back(part);
    directories_.insert(pafdb::joinKey(false, parts));
  }
  top_ = pafdb::joinKey(false, parts);
}

ChangeOverlay::~ChangeOverlay() {
  for (const File& file : files_) {
    // Read-only handles: a close that fails loses nothing.
    if (file.diskHandle >= 0) disk_.close(file.diskHandle);
  }
}

// Nothing is entered in names_ or files_ until both the open and the size have succeeded, so a
// file that fails leaves no entry behind and its handle is closed on the spot. Once pushed, the
// File owns the handle and the destructor closes it.
std::string ChangeOverlay::addDiskEntry(const std::string& name, bool directory) {
  const std::string key = pafdb::childPrefix(top_) + name;
  if (directory) {
    directories_.insert(key);
    return {};
  }
  const std::string path = diskDirectory_ + name;
  const int handle =
      pafdb::retryInterrupted([&] { return disk_.open(path, pafdb::OpenMode::ReadOnly); });
  if (handle < 0) return pafdb::errnoText(handle);
  const std::int64_t length = pafdb::retryInterrupted([&] { return disk_.size(handle); });
  if (length < 0) {
    disk_.close(handle);
    return pafdb::errnoText(length);
  }
  File file;
  file.name = name;
  file.diskHandle = handle;
  // The three lengths start equal and then part: diskSize stays as it is, diskShown can only
  // shrink, when a truncate cuts below it, and size follows the writes and truncates.
  file.diskSize = length;
  file.diskShown = length;
  file.size = length;
  // An index rather than a pointer, as files_ may move its elements when it grows. It is taken
  // before the push, so it is the place the new file is about to get.
  names_[key] = files_.size();
  forgetReadStops();
  files_.push_back(std::move(file));
  return {};
}

// ---- paths, as the host takes them -------------------------------------------------------------

ChangeOverlay::Resolved ChangeOverlay::resolve(const std::string& path) const {
  return pafdb::resolvePath(path, names_, directories_);
}

bool ChangeOverlay::isDirectoryKey(const std::string& key) const {
  return pafdb::isDirectoryKey(directories_, key);
}

// The pointer leads into handles_, so it holds only until open adds a slot. A negative number, one
// past the end and a closed slot all give nullptr, which the callers answer with -EBADF.
ChangeOverlay::Handle* ChangeOverlay::handleOf(int handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) return nullptr;
  Handle& h = handles_[static_cast<std::size_t>(handle)];
  return h.open ? &h : nullptr;
}

// The order of the checks decides which error comes out: CreateNew on a directory gives EEXIST,
// not EISDIR, because existence is tested first. An existing file is opened with its content as it
// stands, whatever the mode; nothing is cut back here.
int ChangeOverlay::open(const std::string& path, pafdb::OpenMode mode) {
  const Resolved where = resolve(path);
  if (where.error != 0) return -where.error;
  const auto found = names_.find(where.key);
  const bool directory = isDirectoryKey(where.key);
  if (mode == pafdb::OpenMode::CreateNew && (directory || found != names_.end())) return -EEXIST;
  if (directory) return -EISDIR;
  std::size_t file = 0;
  if (found != names_.end()) {
    if (where.trailingSlash) return -ENOTDIR;
    file = found->second;
  } else {
    if (mode == pafdb::OpenMode::ReadOnly) return -ENOENT;
    if (where.trailingSlash) return -EISDIR;
    // A file made here keeps diskHandle -1 and diskShown 0, so its base is all zeros and readBase
    // never gets as far as asking the disk with that handle.
    File made;
    made.name = pafdb::lastComponent(where.key);
    file = files_.size();
    names_[where.key] = file;
    forgetReadStops();
    files_.push_back(std::move(made));
  }
  // The lowest closed slot is taken again: with handles 0, 1 and 2 and 1 closed, the next open
  // answers 1. With no closed slot the number equals the old size, which is the slot emplace_back
  // then adds.
  const auto freeSlot =
      std::find_if(handles_.begin(), handles_.end(), [](const Handle& h) { return !h.open; });
  const auto number = static_cast<std::size_t>(freeSlot - handles_.begin());
  if (freeSlot == handles_.end()) handles_.emplace_back();
  Handle& h = handles_[number];
  h.open = true;
  h.readable = mode != pafdb::OpenMode::WriteOnlyCreate;
  h.writable = mode != pafdb::OpenMode::ReadOnly;
  h.file = file;
  return static_cast<int>(number);
}

// ---- bytes -------------------------------------------------------------------------------------

std::map<std::int64_t, ChangeOverlay::Block>::iterator ChangeOverlay::firstKeptFrom(
    File& file, std::int64_t number) {
  // Gives the same answer as lower_bound; the remembered stop is only a hint and is tested before
  // use. With blocks 3, 7 and 9 kept and the stop at 7, number 5 returns 7 at once, since 7 >= 5
  // and 3 < 5. Number 8 fails that test and finds 9 through the check of the last block.
  auto& blocks = file.blocks;
  if (file.readStopKnown) {
    const auto stop = file.readStop;
    const bool atOrAfter = stop == blocks.end()
                               ? blocks.empty() || blocks.rbegin()->first < number
                               : stop->first >= number;
    if (atOrAfter && (stop == blocks.begin() || std::prev(stop)->first < number)) return stop;
  }
  if (blocks.empty() || blocks.rbegin()->first < number) return blocks.end();
  // A pass that goes forward through the file finds it at the end, without a search.
  const auto last = std::prev(blocks.end());
  if (last == blocks.begin() || std::prev(last)->first < number) return last;
  return blocks.lower_bound(number);
}

void ChangeOverlay::forgetReadStops() {
  for (File& file : files_) file.readStopKnown = false;
}

// Hands the errno back unchanged, so that a caller can note the failure and return in one
// statement.
int ChangeOverlay::diskFailure(const File& file, int negativeErrno, const std::string& why) {
  if (diskProblem_.empty()) diskProblem_ = file.name + " cannot be read: " + why;
  return negativeErrno;
}

// The range must lie within the disk's length, which readBase ensures by stopping at diskShown.
// Each window number has one fixed slot, number % 4. In a file of 200000 bytes, offset 199000
// falls in window 3, which starts at 196608 and holds the last 3392 bytes; at is 2392, leaving
// 1000 bytes to copy.
int ChangeOverlay::readDisk(File& file, std::int64_t offset, std::size_t size, std::uint8_t* data) {
  while (size > 0) {
    const std::int64_t number = offset / static_cast<std::int64_t>(kWindowBytes);
    const std::int64_t start = number * static_cast<std::int64_t>(kWindowBytes);
    Window& window = file.windows[static_cast<std::size_t>(number) % kWindowsPerFile];
    if (window.start != start) {
      // Marked empty before the buffer is overwritten: should the read fail, a later call must not
      // take the half-filled bytes for a loaded window.
      window.start = -1;
      // Bounded by diskSize and not by diskShown, so a window holds plain disk bytes and stays
      // valid through writes and truncates of the overlay.
      const auto length = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(kWindowBytes), file.diskSize - start));
      window.bytes.resize(length);
      const std::int64_t got =
          pafdb::readFully(disk_, file.diskHandle, window.bytes.data(), length, start);
      if (got < 0) return diskFailure(file, static_cast<int>(got), pafdb::errnoText(got));
      if (static_cast<std::size_t>(got) < length) {
        return diskFailure(file, -EIO, "it ended early, while it was being read");
      }
      window.start = start;
    }
    const auto at = static_cast<std::size_t>(offset - start);
    const std::size_t count = std::min(size, window.bytes.size() - at);
    std::memcpy(data, window.bytes.data() + at, count);
    data += count;
    offset += static_cast<std::int64_t>(count);
    size -= count;
  }
  return 0;
}

// Splits the range at diskShown. With diskShown 100, a request for 64 bytes at offset 64 takes 36
// from the disk and fills the other 28 with zeros.
int ChangeOverlay::readBase(File& file, std::int64_t offset, std::size_t size, std::uint8_t* data) {
  std::size_t fromDisk = 0;
  if (offset < file.diskShown) {
    fromDisk = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(size), file.diskShown - offset));
    const int read = readDisk(file, offset, fromDisk, data);
    if (read < 0) return read;
  }
  std::fill(data + fromDisk, data + size, std::uint8_t{0});
  return 0;
}

// Splits at diskShown as readBase does, but with a single read into the caller's buffer, which has
// to have room for all of size.
int ChangeOverlay::readBaseDirectly(File& file, std::int64_t offset, std::size_t size,
                                    std::uint8_t* data) {
  std::size_t fromDisk = 0;
  if (offset < file.diskShown) {
    fromDisk = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(size), file.diskShown - offset));
    const std::int64_t got = pafdb::readFully(disk_, file.diskHandle, data, fromDisk, offset);
    if (got < 0) return diskFailure(file, static_cast<int>(got), pafdb::errnoText(got));
    if (static_cast<std::size_t>(got) < fromDisk) {
      return diskFailure(file, -EIO, "it ended early, while it was being read");
    }
  }
  std::fill(data + fromDisk, data + size, std::uint8_t{0});
  return 0;
}

std::int64_t ChangeOverlay::readAt(int handle, std::uint8_t* data, std::size_t size,
                                   std::int64_t offset) {
  if (offset < 0) return -EINVAL;
  const Handle* h = handleOf(handle);
  if (h == nullptr || !h->readable) return -EBADF;
  File& file = files_[h->file];
  if (offset >= file.size || size == 0) return 0;
  const std::int64_t available = file.size - offset;
  // The comparison is made unsigned and before the addition, so a huge size can neither turn
  // negative in the conversion nor overflow offset + size.
  const std::int64_t end =
      offset +
      (size < static_cast<std::size_t>(available) ? static_cast<std::int64_t>(size) : available);
  auto block = firstKeptFrom(file, offset / kBlockBytes);
  if (end - offset >= kDirectReadBytes) {
    // Wider than the windows together: the disk's bytes straight into the buffer, the kept
    // blocks over them.
    const int read = readBaseDirectly(file, offset, static_cast<std::size_t>(end - offset), data);
    if (read < 0) return read;
    // The first and last block may be covered only in part: for a read from offset 100, block 1
    // spans 64 to 128, so 28 bytes are copied, starting at byte 36 of the block.
    for (; block != file.blocks.end() && block->first * kBlockBytes < end; ++block) {
      const std::int64_t blockStart = block->first * kBlockBytes;
      const std::int64_t from = std::max(offset, blockStart);
      const std::int64_t upto = std::min(end, blockStart + kBlockBytes);
      std::memcpy(data + (from - offset), block->second.data() + (from - blockStart),
                  static_cast<std::size_t>(upto - from));
    }
    file.readStop = block;
    file.readStopKnown = true;
    return end - offset;
  }
  // Alternates between gaps and kept blocks. Reading 0 to 256 with only block 2 kept takes 0 to
  // 128 from the base, 128 to 192 from the block and 192 to 256 from the base. With no block left,
  // blockStart is end, so the rest is one gap.
  for (std::int64_t at = offset; at < end;) {
    std::uint8_t* out = data + (at - offset);
    const std::int64_t blockStart = block == file.blocks.end() ? end : block->first * kBlockBytes;
    if (blockStart <= at) {
      // Inside a block that is kept.
      const std::int64_t upto = std::min(end, blockStart + kBlockBytes);
      std::memcpy(out, block->second.data() + (at - blockStart),
                  static_cast<std::size_t>(upto - at));
      at = upto;
      ++block;
      continue;
    }
    const std::int64_t upto = std::min(end, blockStart);
    const int read = readBase(file, at, static_cast<std::size_t>(upto - at), out);
    if (read < 0) return read;
    at = upto;
  }
  // A read that ended inside a block has already stepped past it. If the next one begins in that
  // same block, firstKeptFrom sees that the block before the stop still counts, and searches
  // instead.
  file.readStop = block;
  file.readStopKnown = true;
  return end - offset;
}

std::int64_t ChangeOverlay::writeAt(int handle, const std::uint8_t* data, std::size_t size,
                                    std::int64_t offset) {
  if (offset < 0) return -EINVAL;
  const Handle* h = handleOf(handle);
  if (h == nullptr || !h->writable) return -EBADF;
  if (size == 0) return 0;
  if (offset >= kMaxFileSize) return -EFBIG;
  const std::int64_t room = kMaxFileSize - offset;
  const std::int64_t count =
      size < static_cast<std::size_t>(room) ? static_cast<std::int64_t>(size) : room;
  File& file = files_[h->file];
  // Dropped before anything changes, since erasing a block would leave a remembered iterator to it
  // dangling.
  file.readStopKnown = false;
  const std::int64_t end = offset + count;
  Block base{};
  Block now{};
  auto kept = firstKeptFrom(file, offset / kBlockBytes);
  // Takes the write block by block. Ten bytes at offset 120 put 8 at the end of block 1 and 2 at
  // the start of block 2.
  for (std::int64_t number = offset / kBlockBytes; number * kBlockBytes < end; ++number) {
    const std::int64_t blockStart = number * kBlockBytes;
    // The whole block is needed even for a partial write: it supplies the bytes around the new
    // ones and is what the result is compared with.
    const int read = readBase(file, blockStart, base.size(), base.data());
    if (read < 0) return read;
    const bool held = kept != file.blocks.end() && kept->first == number;
    now = held ? kept->second : base;
    const std::int64_t from = std::max(offset, blockStart);
    const std::int64_t upto = std::min(end, blockStart + kBlockBytes);
    std::memcpy(now.data() + (from - blockStart), data + (from - offset),
                static_cast<std::size_t>(upto - from));
    // A block written back as the disk holds it is kept no longer.
    if (now == base) {
      // Moves kept on to the next block; it has to stay the first kept one after number for the
      // test of held in the next round.
      if (held) kept = file.blocks.erase(kept);
    } else if (held) {
      kept->second = now;
      ++kept;
    } else {
      // kept is the first block after number, so the hint is exact, and inserting into a map
      // leaves it valid for the next round.
      file.blocks.emplace_hint(kept, number, now);
    }
  }
  // A write past the end leaves a hole that reads as zeros, as on the host.
  file.size = std::max(file.size, end);
  return count;
}

std::int64_t ChangeOverlay::size(int handle) {
  const Handle* h = handleOf(handle);
  if (h == nullptr) return -EBADF;
  return files_[h->file].size;
}

int ChangeOverlay::truncate(int handle, std::int64_t length) {
  const Handle* h = handleOf(handle);
  if (h == nullptr) return -EBADF;
  if (!h->writable || length < 0) return -EINVAL;
  if (length > kMaxFileSize) return -EFBIG;
  File& file = files_[h->file];
  file.readStopKnown = false;
  if (length < file.size) {
    // Has to come before the loop, which compares blocks with the base as it is after the cut. It
    // is not raised again when the file grows, so the cut bytes stay hidden.
    file.diskShown = std::min(file.diskShown, length);
    // Blocks past the new end go; the one it falls in keeps only the bytes before it, and goes
    // too when what is left is the disk's.
    for (auto kept = firstKeptFrom(file, length / kBlockBytes); kept != file.blocks.end();) {
      const std::int64_t start = kept->first * kBlockBytes;
      if (start >= length) {
        kept = file.blocks.erase(kept);
        continue;
      }
      // Without this the block's old tail would reappear if the file grew again. Cutting to 100
      // with block 1 kept clears its bytes 36 to 63.
      std::fill(kept->second.begin() + (length - start), kept->second.end(), std::uint8_t{0});
      Block base{};
      if (readBase(file, start, base.size(), base.data()) == 0 && base == kept->second) {
        kept = file.blocks.erase(kept);
      } else {
        ++kept;
      }
    }
  }
  // Growing needs no blocks: the new bytes have none and lie past diskShown, so they read as
  // zeros.
  file.size = length;
  return 0;
}

int ChangeOverlay::sync(int handle) { return handleOf(handle) == nullptr ? -EBADF : 0; }

int ChangeOverlay::startFlush(int handle, std::int64_t offset, std::int64_t length) {
  if (handleOf(handle) == nullptr) return -EBADF;
  return offset < 0 || length < 0 ? -EINVAL : 0;
}

// Frees the slot only. The file, its blocks and its disk handle stay, so opening the path again
// shows what was written, and locks are not released.
int ChangeOverlay::close(int handle) {
  Handle* h = handleOf(handle);
  if (h == nullptr) return -EBADF;
  *h = Handle{};
  return 0;
}

// ---- directories and locks ---------------------------------------------------------------------

int ChangeOverlay::listDirectory(const std::string& directory, std::vector<std::string>& names) {
  return pafdb::listTreeDirectory(directory, names_, directories_, names);
}

bool ChangeOverlay::isDirectory(const std::string& path) {
  return kindOf(path) == pafdb::FileKind::Directory;
}

pafdb::FileKind ChangeOverlay::kindOf(const std::string& path) {
  return pafdb::treeKindOf(path, names_, directories_);
}

int ChangeOverlay::lock(const std::string& path) {
  const Resolved where = resolve(path);
  if (where.error != 0) return -where.error;
  if (isDirectoryKey(where.key)) return -EISDIR;
  const auto found = names_.find(where.key);
  if (found == names_.end()) return -ENOENT;
  if (where.trailingSlash) return -ENOTDIR;
  // Compared by file index, so two spellings of a path that resolve to one file meet the same
  // lock.
  const bool held = std::any_of(locks_.begin(), locks_.end(),
                                [&](const auto& lock) { return lock.second == found->second; });
  if (held) return -EWOULDBLOCK;
  // Lock numbers are counted apart from file handles and are not reused after unlock.
  const int handle = nextLock_++;
  locks_[handle] = found->second;
  return handle;
}

int ChangeOverlay::unlock(int lockHandle) { return locks_.erase(lockHandle) != 0 ? 0 : -EBADF; }

int ChangeOverlay::createDirectory(const std::string& /*path*/) { return -ENOSYS; }
int ChangeOverlay::rename(const std::string& /*from*/, const std::string& /*to*/) {
  return -ENOSYS;
}
int ChangeOverlay::remove(const std::string& /*path*/) { return -ENOSYS; }
int ChangeOverlay::syncDirectory(const std::string& /*directory*/) { return -ENOSYS; }
int ChangeOverlay::modeOf(const std::string& /*path*/, pafdb::FileMode& /*mode*/) {
  return -ENOSYS;
}
int ChangeOverlay::setMode(int /*handle*/, const pafdb::FileMode& /*mode*/) { return -ENOSYS; }
int ChangeOverlay::linkTarget(const std::string& /*path*/, std::string& /*target*/) {
  return -ENOSYS;
}

// ---- what the job left -------------------------------------------------------------------------

std::optional<ChangeOverlay::FileState> ChangeOverlay::fileState(const std::string& path) const {
  const Resolved where = resolve(path);
  if (where.error != 0 || where.trailingSlash) return std::nullopt;
  const auto found = names_.find(where.key);
  if (found == names_.end()) return std::nullopt;
  const File& file = files_[found->second];
  FileState state;
  state.onDisk = file.diskHandle >= 0;
  state.diskSize = file.diskSize;
  state.size = file.size;
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  ranges.reserve(file.blocks.size() + 1);
  for (const auto& [number, block] : file.blocks) {
    const std::int64_t start = number * kBlockBytes;
    const std::int64_t end = std::min(file.size, start + kBlockBytes);
    // Blocks are clipped to the file's size, and one that lies wholly past it gives no range.
    if (start < end) ranges.emplace_back(start, end);
  }
  // What a truncate cut off the disk's bytes reads as zeros where the file grew again.
  const std::int64_t hidden = std::min(file.size, file.diskSize);
  // For a disk file of 1000 bytes cut to 100 and grown to 500, this is the range 100 to 500. It is
  // needed because no block records those zeros.
  if (file.diskShown < hidden) {
    // The blocks come in order: only this range needs its place among them.
    const std::pair<std::int64_t, std::int64_t> cut{file.diskShown, hidden};
    ranges.insert(std::upper_bound(ranges.begin(), ranges.end(), cut), cut);
  }
  for (const auto& [start, end] : ranges) {
    // Joins ranges that overlap or touch. With block 1 kept, 64 to 128 and 100 to 500 become 64 to
    // 500; the max keeps that end when a later block lies inside it.
    if (!state.changed.empty() && state.changed.back().second >= start) {
      state.changed.back().second = std::max(state.changed.back().second, end);
    } else {
      state.changed.emplace_back(start, end);
    }
  }
  return state;
}

std::size_t ChangeOverlay::blocksHeld() const {
  std::size_t held = 0;
  for (const File& file : files_) held += file.blocks.size();
  return held;
}

int ChangeOverlay::openHandles() const {
  return static_cast<int>(
      std::count_if(handles_.begin(), handles_.end(), [](const Handle& h) { return h.open; }));
}

}  // namespace toposhift::companion
