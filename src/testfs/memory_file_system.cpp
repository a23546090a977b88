/*
 * Keeps a whole file system in memory and answers calls with results or negative errno values,
 * while the set-up calls such as setFile throw std::invalid_argument on a bad path. A path is
 * first resolved to a key, and files_, directories_, links_ and modes_ are looked up by that key.
 * An open handle stores the key rather than the bytes, so rename and remove must update the
 * handles along with the maps. Bytes of a removed or replaced file that is still open move to
 * unnamed_ and stay there until its last handle closes.
 */
#include "testfs/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

#include "pafdb/path_tree.h"

namespace toposhift::testfs {

// A negative limit becomes 0, which leaves room for no byte: a write of one byte fails with EFBIG
// and truncate accepts only length 0. The limit is applied by writeAt and truncate; setFile does
// not look at it.
MemoryFileSystem::MemoryFileSystem(std::int64_t maxFileSize)
    : maxFileSize_(std::max<std::int64_t>(maxFileSize, 0)) {}

// Resolves to the entry itself. links_ is not passed on, so a link at the end of the path is
// returned as a link; rename, remove and createDirectory rely on this to act on the link and not
// on what it points to.
MemoryFileSystem::Resolved MemoryFileSystem::resolveEntry(const std::string& path) const {
  return pafdb::resolvePath(path, files_, directories_);
}

// Resolves like resolveEntry, then follows links for as long as the resulting key is itself a
// link. When dangling is given, it is set only if at least one link was followed and the end of
// the chain does not exist; a plain missing file leaves it false.
MemoryFileSystem::Resolved MemoryFileSystem::resolve(const std::string& path,
                                                     bool* dangling) const {
  // As many links in a row as the host follows.
  constexpr int kMaxLinks = 40;
  Resolved where = resolveEntry(path);
  bool followed = false;
  for (int hops = 0; where.error == 0; ++hops) {
    const auto link = links_.find(where.key);
    if (link == links_.end()) break;
    // The test comes before the next step, so a chain of 40 links still resolves and a 41st link
    // gives ELOOP. This also ends a link that points to itself.
    if (hops == kMaxLinks) {
      where.error = ELOOP;
      break;
    }
    followed = true;
    std::string next = link->second;
    // A relative target counts from the directory holding the link: a link "a/l" to "b" leads to
    // "a/b". A link with no parent in its key keeps its target as it is.
    if (next.empty() || next.front() != '/') {
      const std::string parent = parentKey(where.key);
      if (!parent.empty()) next = parent + "/" + next;
    }
    // A slash at the end of the asked path must survive the step: with a link "l" to a file "f",
    // "l/" has to be refused just as "f/" is.
    const bool slash = where.trailingSlash;
    where = resolveEntry(next);
    where.trailingSlash = where.trailingSlash || slash;
  }
  if (dangling != nullptr) {
    *dangling = followed && (where.error == ENOENT ||
                             (where.error == 0 && files_.count(where.key) == 0 &&
                              !isDirectoryKey(where.key)));
  }
  return where;
}

bool MemoryFileSystem::isDirectoryKey(const std::string& key) const {
  return pafdb::isDirectoryKey(directories_, key);
}

// Splits a path for the set-up calls, dropping "." components and throwing on "..", on an empty
// path and on an embedded zero byte. Only the directories above the last component are checked
// against files_; the caller checks the last one, since what may stand there differs.
std::vector<std::string> MemoryFileSystem::plainPath(const std::string& path,
                                                     bool& absolute) const {
  if (path.empty() || path.find('\0') != std::string::npos) {
    throw std::invalid_argument("not a path: " + path);
  }
  const pafdb::SplitPath split = pafdb::splitPath(path);
  absolute = split.absolute;
  std::vector<std::string> parts;
  for (const std::string& component : split.components) {
    if (component == "..") throw std::invalid_argument("'..' in a path to make: " + path);
    if (component != ".") parts.push_back(component);
  }
  // Every directory on the way must not be a file.
  for (std::size_t n = 1; n < parts.size(); ++n) {
    const std::string here = pafdb::joinKey(absolute, parts, n);
    if (files_.count(here) != 0) {
      throw std::invalid_argument("a file stands where a directory is needed: " + here);
    }
  }
  return parts;
}

// Adds the first count prefixes of the path, so for parts a, b, c and a count of 2 it adds "a" and
// "a/b". A count of 0 adds nothing.
void MemoryFileSystem::addDirectories(bool absolute, const std::vector<std::string>& parts,
                                      std::size_t count) {
  for (std::size_t n = 1; n <= count; ++n) {
    directories_.insert(pafdb::joinKey(absolute, parts, n));
  }
}

void MemoryFileSystem::setFile(const std::string& path, Bytes bytes) {
  bool absolute = false;
  const std::vector<std::string> parts = plainPath(path, absolute);
  const std::string key = pafdb::joinKey(absolute, parts);
  // These checks come before addDirectories, so a refused path leaves no directories behind. Empty
  // parts, as from ".", must be caught here because parts.size() - 1 below would wrap around.
  if (parts.empty() || pafdb::splitPath(path).namesDirectory || isDirectoryKey(key) ||
      links_.count(key) != 0) {
    throw std::invalid_argument("not a file path: " + path);
  }
  addDirectories(absolute, parts, parts.size() - 1);
  // Replaces the bytes under the same key, so handles already open on the file see the new
  // content, and a mode set earlier stays.
  files_[key] = std::move(bytes);
}

void MemoryFileSystem::makeDirectory(const std::string& path) {
  bool absolute = false;
  const std::vector<std::string> parts = plainPath(path, absolute);
  if (files_.count(pafdb::joinKey(absolute, parts)) != 0) {
    throw std::invalid_argument("a file stands where a directory is needed: " + path);
  }
  addDirectories(absolute, parts, parts.size());
}

void MemoryFileSystem::setLink(const std::string& path, const std::string& target) {
  bool absolute = false;
  const std::vector<std::string> parts = plainPath(path, absolute);
  const std::string key = pafdb::joinKey(absolute, parts);
  if (parts.empty() || pafdb::splitPath(path).namesDirectory || isDirectoryKey(key) ||
      files_.count(key) != 0) {
    throw std::invalid_argument("not a path for a link: " + path);
  }
  addDirectories(absolute, parts, parts.size() - 1);
  // The target is stored as given and not checked, so tests can build links to nothing and links
  // that form a loop.
  links_[key] = target;
}

bool MemoryFileSystem::isLink(const std::string& path) const {
  const Resolved where = resolveEntry(path);
  return where.error == 0 && links_.count(where.key) != 0;
}

// Follows links to the file and stores the mode exactly as given, without the masking and the
// keeping of negative owners that setMode does.
void MemoryFileSystem::setFileMode(const std::string& path, const pafdb::FileMode& mode) {
  const Resolved where = resolve(path);
  if (where.error != 0 || where.trailingSlash || files_.count(where.key) == 0) {
    throw std::invalid_argument("not a file: " + path);
  }
  modes_[where.key] = mode;
}

// Returns a pointer into files_, not a copy: later writes show through it, and it must not be used
// after the file is removed or renamed. A missing file, a directory or a file path with a trailing
// slash gives nullptr.
const MemoryFileSystem::Bytes* MemoryFileSystem::file(const std::string& path) const {
  const Resolved where = resolve(path);
  if (where.error != 0 || where.trailingSlash) return nullptr;
  const auto found = files_.find(where.key);
  return found == files_.end() ? nullptr : &found->second;
}

int MemoryFileSystem::openHandles() const {
  return static_cast<int>(
      std::count_if(handles_.begin(), handles_.end(), [](const Handle& h) { return h.open; }));
}

// Gives nullptr for a number out of range and for a closed slot, which callers turn into EBADF.
MemoryFileSystem::Handle* MemoryFileSystem::handleOf(int handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) return nullptr;
  Handle& h = handles_[static_cast<std::size_t>(handle)];
  return h.open ? &h : nullptr;
}

int MemoryFileSystem::open(const std::string& path, OpenMode mode) {
  bool dangling = false;
  const Resolved where = resolve(path, &dangling);
  // A name a link to nothing holds is taken: no file is created through it.
  if (dangling) return mode == OpenMode::ReadOnly ? -ENOENT : -EEXIST;
  if (where.error != 0) return -where.error;
  const bool taken = isDirectoryKey(where.key) || files_.count(where.key) != 0;
  // Tested before the directory check, so CreateNew on an existing directory gives EEXIST while
  // the other modes give EISDIR.
  if (mode == OpenMode::CreateNew && taken) return -EEXIST;
  if (isDirectoryKey(where.key)) return -EISDIR;
  if (files_.count(where.key) != 0) {
    if (where.trailingSlash) return -ENOTDIR;
  } else {
    if (mode == OpenMode::ReadOnly) return -ENOENT;
    if (where.trailingSlash) return -EISDIR;
    // Only a missing file gets empty bytes here. An existing file keeps its content in every mode
    // that opens it, WriteOnlyCreate included.
    files_[where.key] = {};
    // A file made here starts with kDefaultMode, whatever was recorded under this key before.
    modes_.erase(where.key);
  }
  // The lowest closed slot is reused: with 0, 1 and 2 open, closing 1 makes the next open return
  // 1. The unnamed flag is not set below, so this relies on close having reset the whole slot.
  const auto freeSlot =
      std::find_if(handles_.begin(), handles_.end(), [](const Handle& h) { return !h.open; });
  const auto number = static_cast<std::size_t>(freeSlot - handles_.begin());
  if (freeSlot == handles_.end()) handles_.emplace_back();
  Handle& h = handles_[number];
  h.open = true;
  h.readable = mode != OpenMode::WriteOnlyCreate;
  h.writable = mode != OpenMode::ReadOnly;
  h.key = where.key;
  return static_cast<int>(number);
}

std::int64_t MemoryFileSystem::readAt(int handle, std::uint8_t* data, std::size_t size,
                                      std::int64_t offset) {
  if (offset < 0) return -EINVAL;
  const Handle* h = handleOf(handle);
  if (h == nullptr || !h->readable) return -EBADF;
  const Bytes& bytes = bytesOf(*h);
  const auto length = static_cast<std::int64_t>(bytes.size());
  // Reading at or past the end is not an error; it returns 0, as at the end of a file.
  if (offset >= length || size == 0) return 0;
  const std::int64_t available = length - offset;
  // The comparison is made in std::size_t because a very large size would turn negative as
  // std::int64_t. With 10 bytes stored, a read of 5 at offset 8 has 2 available and returns 2.
  const std::int64_t count =
      size < static_cast<std::size_t>(available) ? static_cast<std::int64_t>(size) : available;
  std::copy_n(bytes.begin() + offset, count, data);
  return count;
}

std::int64_t MemoryFileSystem::writeAt(int handle, const std::uint8_t* data, std::size_t size,
                                       std::int64_t offset) {
  if (offset < 0) return -EINVAL;
  const Handle* h = handleOf(handle);
  if (h == nullptr || !h->writable) return -EBADF;
  if (size == 0) return 0;
  if (offset >= maxFileSize_) return -EFBIG;
  // A write that crosses the limit is cut short rather than refused. With a limit of 10, writing 5
  // bytes at offset 8 stores 2 and returns 2; the next write at offset 10 fails with EFBIG.
  const std::int64_t room = maxFileSize_ - offset;
  const std::int64_t count =
      size < static_cast<std::size_t>(room) ? static_cast<std::int64_t>(size) : room;
  Bytes& bytes = bytesOf(*h);
  const std::int64_t end = offset + count;
  // A write past the end leaves a hole that reads as zeros, as on the host.
  if (end > static_cast<std::int64_t>(bytes.size())) bytes.resize(static_cast<std::size_t>(end), 0);
  // The iterator is taken after the resize, which may have moved the storage.
  std::copy_n(data, count, bytes.begin() + offset);
  return count;
}

std::int64_t MemoryFileSystem::size(int handle) {
  const Handle* h = handleOf(handle);
  if (h == nullptr) return -EBADF;
  return static_cast<std::int64_t>(bytesOf(*h).size());
}

int MemoryFileSystem::truncate(int handle, std::int64_t length) {
  const Handle* h = handleOf(handle);
  if (h == nullptr) return -EBADF;
  // As on the host: a handle that may not write, and a length below zero, are invalid.
  if (!h->writable || length < 0) return -EINVAL;
  if (length > maxFileSize_) return -EFBIG;
  // Works in both directions: a longer length fills the new part with zeros. A length equal to the
  // limit is still accepted.
  bytesOf(*h).resize(static_cast<std::size_t>(length), 0);
  return 0;
}

// There is nothing to flush, so sync, like startFlush, only checks its arguments.
int MemoryFileSystem::sync(int handle) { return handleOf(handle) == nullptr ? -EBADF : 0; }

int MemoryFileSystem::startFlush(int handle, std::int64_t offset, std::int64_t length) {
  if (handleOf(handle) == nullptr) return -EBADF;
  return offset < 0 || length < 0 ? -EINVAL : 0;
}

int MemoryFileSystem::close(int handle) {
  Handle* h = handleOf(handle);
  if (h == nullptr) return -EBADF;
  // The copy is needed because the slot is reset before the search below. The reset also keeps
  // this handle from counting as another user of the unnamed bytes, which go once no open handle
  // shares their key.
  const Handle closed = *h;
  *h = Handle{};
  if (closed.unnamed && std::none_of(handles_.begin(), handles_.end(), [&](const Handle& other) {
        return other.open && other.unnamed && other.key == closed.key;
      })) {
    unnamed_.erase(closed.key);
    unnamedModes_.erase(closed.key);
  }
  return 0;
}

int MemoryFileSystem::listDirectory(const std::string& directory, std::vector<std::string>& names) {
  const int listed = pafdb::listTreeDirectory(directory, files_, directories_, names);
  // The tree listing knows nothing of links, so their names are added below and the whole list is
  // sorted again.
  if (listed < 0 || links_.empty()) return listed;
  const std::string prefix =
      pafdb::childPrefix(resolveEntry(directory.empty() ? "." : directory).key);
  for (auto link = links_.lower_bound(prefix);
       link != links_.end() && link->first.starts_with(prefix); ++link) {
    // Only direct children are listed: under the prefix "a/", the link "a/x" gives "x", while
    // "a/b/y" still contains a slash and is skipped.
    const std::string rest = link->first.substr(prefix.size());
    if (!rest.empty() && rest.find('/') == std::string::npos) names.push_back(rest);
  }
  std::sort(names.begin(), names.end());
  return 0;
}

bool MemoryFileSystem::isDirectory(const std::string& path) {
  return kindOf(path) == FileKind::Directory;
}

// A path that names no entry (an error, say) is kept as given: it locks nothing a real file
// could be opened as.
std::string MemoryFileSystem::lockKey(const std::string& path) const {
  const Resolved where = resolve(path);
  return where.error == 0 ? where.key : path;
}

// Marks the file as locked by someone else: lock then fails with EWOULDBLOCK until unlockElsewhere
// gets a path with the same key. No lock handle exists for it, so unlock cannot release it.
void MemoryFileSystem::lockElsewhere(const std::string& path) {
  lockedElsewhere_.insert(lockKey(path));
}

void MemoryFileSystem::unlockElsewhere(const std::string& path) {
  lockedElsewhere_.erase(lockKey(path));
}

bool MemoryFileSystem::isLocked(const std::string& path) const {
  const std::string key = lockKey(path);
  if (lockedElsewhere_.count(key) != 0) return true;
  return std::any_of(locks_.begin(), locks_.end(),
                     [&](const auto& held) { return held.second == key; });
}

int MemoryFileSystem::lock(const std::string& path) {
  const Resolved where = resolve(path);
  if (where.error != 0) return -where.error;
  if (isDirectoryKey(where.key)) return -EISDIR;
  if (files_.count(where.key) == 0) return -ENOENT;
  if (where.trailingSlash) return -ENOTDIR;
  // A lock taken through this same object also counts, so locking a file twice fails the second
  // time, even when one of the paths is a link to the file.
  if (isLocked(where.key)) return -EWOULDBLOCK;
  // Lock numbers count up and are not reused after unlock, so releasing an old handle twice gives
  // EBADF and cannot free a later lock.
  const int handle = nextLock_++;
  locks_[handle] = where.key;
  return handle;
}

int MemoryFileSystem::unlock(int lockHandle) { return locks_.erase(lockHandle) != 0 ? 0 : -EBADF; }

// at() throws if the key is gone, so each open handle must have its key in the map its unnamed
// flag selects. keepForOpenHandles and rename keep this true when a name changes or goes away.
MemoryFileSystem::Bytes& MemoryFileSystem::bytesOf(const Handle& h) {
  return h.unnamed ? unnamed_.at(h.key) : files_.at(h.key);
}

// Must run before the name is erased or overwritten. Handles open on the file are switched to a
// fresh key in unnamed_, all sharing one entry, and the bytes are moved there. That leaves the
// entry in files_ without its content, so the caller has to erase or replace it.
void MemoryFileSystem::keepForOpenHandles(const std::string& key) {
  const auto found = files_.find(key);
  if (found == files_.end()) return;
  // A plain number is enough as a key because unnamed_ is a separate map: it cannot clash with a
  // file called "1".
  const std::string kept = std::to_string(++unnamedCount_);
  bool held = false;
  for (Handle& h : handles_) {
    if (!h.open || h.unnamed || h.key != key) continue;
    h.key = kept;
    h.unnamed = true;
    held = true;
  }
  if (held) {
    unnamed_[kept] = std::move(found->second);
    const auto mode = modes_.find(key);
    if (mode != modes_.end()) unnamedModes_[kept] = mode->second;
  }
  modes_.erase(key);
}

// In each ordered container the first key not below the prefix decides: if that one does not start
// with the prefix, no key does.
bool MemoryFileSystem::hasChildren(const std::string& key) const {
  const std::string prefix = pafdb::childPrefix(key);
  const auto file = files_.lower_bound(prefix);
  if (file != files_.end() && file->first.starts_with(prefix)) return true;
  const auto link = links_.lower_bound(prefix);
  if (link != links_.end() && link->first.starts_with(prefix)) return true;
  const auto directory = directories_.lower_bound(prefix);
  return directory != directories_.end() && directory->starts_with(prefix);
}

// Gives "a" for "a/b", "/" for "/a" and an empty key for "a", the top of the relative paths.
std::string MemoryFileSystem::parentKey(const std::string& key) {
  const std::size_t slash = key.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : key.substr(0, slash);
}

int MemoryFileSystem::createDirectory(const std::string& path) {
  const Resolved where = resolveEntry(path);
  if (where.error != 0) return -where.error;
  if (isDirectoryKey(where.key) || files_.count(where.key) != 0 || links_.count(where.key) != 0) {
    return -EEXIST;
  }
  const std::string parent = parentKey(where.key);
  // A file as parent is told apart first, since the next test would report it as ENOENT too.
  if (files_.count(parent) != 0) return -ENOTDIR;
  if (!isDirectoryKey(parent)) return -ENOENT;
  directories_.insert(where.key);
  return 0;
}

int MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  // Links are renamed and replaced themselves, never followed.
  const Resolved source = resolveEntry(from);
  if (source.error != 0) return -source.error;
  if (isDirectoryKey(source.key)) return -EISDIR;  // only files are renamed here
  const bool link = links_.count(source.key) != 0;
  if (files_.count(source.key) == 0 && !link) return -ENOENT;
  if (source.trailingSlash) return -ENOTDIR;
  const Resolved target = resolveEntry(to);
  if (target.error != 0) return -target.error;
  if (isDirectoryKey(target.key)) return -EISDIR;
  if (target.trailingSlash) return -ENOTDIR;
  if (!isDirectoryKey(parentKey(target.key))) return -ENOENT;
  // Must return before anything changes: the steps below drop what stands at the target, which
  // here is the source itself. All refusals also come earlier, so a failed rename alters nothing.
  if (source.key == target.key) return 0;
  links_.erase(target.key);
  // Handles open on the replaced file go on reading and writing its old bytes. This also clears
  // that file's mode, so a source without a recorded mode does not inherit it.
  keepForOpenHandles(target.key);
  if (link) {
    // Without this the replaced file would remain in files_ under the same key as the link.
    files_.erase(target.key);
    links_[target.key] = links_.at(source.key);
    links_.erase(source.key);
    return 0;
  }
  files_[target.key] = std::move(files_.at(source.key));
  files_.erase(source.key);
  const auto mode = modes_.find(source.key);
  if (mode != modes_.end()) {
    modes_[target.key] = mode->second;
    modes_.erase(mode);
  }
  // Handles open on the renamed file follow it to the new key; left on the old one, their next
  // access would throw in bytesOf.
  for (Handle& h : handles_) {
    if (h.open && !h.unnamed && h.key == source.key) h.key = target.key;
  }
  return 0;
}

int MemoryFileSystem::remove(const std::string& path) {
  const Resolved where = resolveEntry(path);
  if (where.error != 0) return -where.error;
  // A link is removed itself and its target stays. A trailing slash asks for a directory, so it is
  // refused for links and files alike.
  if (links_.count(where.key) != 0) {
    if (where.trailingSlash) return -ENOTDIR;
    links_.erase(where.key);
    return 0;
  }
  if (files_.count(where.key) != 0) {
    if (where.trailingSlash) return -ENOTDIR;
    keepForOpenHandles(where.key);
    files_.erase(where.key);
    return 0;
  }
  // The two top directories, relative and absolute, cannot be removed.
  if (where.key.empty() || where.key == "/") return -EBUSY;
  if (!isDirectoryKey(where.key)) return -ENOENT;
  if (hasChildren(where.key)) return -ENOTEMPTY;
  directories_.erase(where.key);
  return 0;
}

int MemoryFileSystem::syncDirectory(const std::string& directory) {
  const Resolved where = resolve(directory.empty() ? "." : directory);
  if (where.error != 0) return -where.error;
  if (files_.count(where.key) != 0) return -ENOTDIR;
  return isDirectoryKey(where.key) ? 0 : -ENOENT;
}

// Follows links, so a link to a directory is a Directory, and a link to nothing or a loop is
// Missing. A file path with a trailing slash is Missing as well.
FileKind MemoryFileSystem::kindOf(const std::string& path) {
  const Resolved where = resolve(path.empty() ? "." : path);
  if (where.error != 0) return FileKind::Missing;
  if (files_.count(where.key) != 0) {
    return where.trailingSlash ? FileKind::Missing : FileKind::Regular;
  }
  return isDirectoryKey(where.key) ? FileKind::Directory : FileKind::Missing;
}

int MemoryFileSystem::modeOf(const std::string& path, pafdb::FileMode& mode) {
  const Resolved where = resolve(path.empty() ? "." : path);
  if (where.error != 0) return -where.error;
  if (isDirectoryKey(where.key)) {
    // Directories have no stored mode; each one reports 0755 with owner and group 0.
    mode = pafdb::FileMode{0755, 0, 0};
    return 0;
  }
  if (files_.count(where.key) == 0) return -ENOENT;
  if (where.trailingSlash) return -ENOTDIR;
  const auto found = modes_.find(where.key);
  mode = found == modes_.end() ? kDefaultMode : found->second;
  return 0;
}

int MemoryFileSystem::setMode(int handle, const pafdb::FileMode& mode) {
  const Handle* h = handleOf(handle);
  if (h == nullptr) return -EBADF;
  // Once the file has lost its name, the change goes to unnamedModes_, so a new file under the old
  // name is not affected.
  std::map<std::string, pafdb::FileMode>& modes = h->unnamed ? unnamedModes_ : modes_;
  pafdb::FileMode kept = mode;
  const auto found = modes.find(h->key);
  const pafdb::FileMode now = found == modes.end() ? kDefaultMode : found->second;
  // Keeps the low twelve bits and drops the file type bits: 0100644 becomes 0644.
  kept.permissions &= 07777;
  // A negative owner or group means unchanged and takes the current value, or that of kDefaultMode
  // if none was recorded.
  if (kept.owner < 0) kept.owner = now.owner;
  if (kept.group < 0) kept.group = now.group;
  modes[h->key] = kept;
  return 0;
}

int MemoryFileSystem::linkTarget(const std::string& path, std::string& target) {
  const Resolved entry = resolveEntry(path.empty() ? "." : path);
  // A missing path is no error here: like any path that is not a link, it is returned as given.
  // Only a link to nothing gives ENOENT, further down.
  if (entry.error != 0 && entry.error != ENOENT) return -entry.error;
  if (entry.error != 0 || links_.count(entry.key) == 0) {
    target = path;
    return 0;
  }
  bool dangling = false;
  const Resolved where = resolve(path, &dangling);
  if (dangling) return -ENOENT;
  if (where.error != 0) return -where.error;
  // Gives the resolved key at the end of the whole chain, not the text stored in the first link.
  target = where.key;
  return 0;
}

}  // namespace toposhift::testfs
