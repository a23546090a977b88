/*
 * Wraps another file system so that tests can make chosen calls fail, damage or shorten their
 * data, or find a file grown, and can read back a log of what was asked. Most methods follow one
 * path: shouldFail counts the call and decides whether the armed fault hits, record logs it, and
 * the call is then passed down or answered with a negative errno. The decision is left in
 * lastHit_, which growIfDue, record and the read and write paths consult, so shouldFail must run
 * first. Paths are remembered per handle, because faults and log entries go by path while handle
 * calls carry only a number.
 */
#include "testfs/faulty_file_system.h"

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

namespace toposhift::testfs {
namespace {

std::string lastComponent(const std::string& path) {
  // Only a forward slash separates here: "a/b.db" gives "b.db", and a path without one comes back
  // whole.
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::size_t opIndex(FileOp op) { return static_cast<std::size_t>(op); }

// The calls made on an open file's handle.
bool onHandle(FileOp op) {
  // These kinds must match the methods that call growIfDue. A kind listed here whose method does
  // not call it would use up the hit and grow nothing.
  switch (op) {
    case FileOp::Read:
    case FileOp::Write:
    case FileOp::Size:
    case FileOp::Sync:
    case FileOp::StartFlush:
    case FileOp::Close:
    case FileOp::Truncate:
    case FileOp::SetMode:
      return true;
    default:
      return false;
  }
}

// Whether a fault can act on this kind of call: one that changes what a call does counts only
// the calls it can change.
bool actsOn(const Fault& fault, FileOp op) {
  // With op Any, shortWrite and nth 2, the sequence open, write, sync, write hits the fourth call:
  // the open and the sync are not counted towards nth.
  if (fault.shortWrite || fault.corruptWrite) return op == FileOp::Write;
  if (fault.corruptRead) return op == FileOp::Read;
  if (fault.growBy > 0) return onHandle(op);
  return true;
}

// A fault that fails no call: the call itself does what the fault says.
bool failsNothing(const Fault& fault) {
  // shouldFail asks this before it falls back to EIO; otherwise such a fault would be returned as
  // an error and the call would never get to act it out.
  return fault.writeProtect || fault.shortWrite || fault.corruptWrite || fault.corruptRead ||
         fault.growBy > 0;
}

}  // namespace

FaultyFileSystem::FaultyFileSystem(pafdb::FileSystem& inner) : FileSystemWrapper(inner) {}

void FaultyFileSystem::setFault(const Fault& fault) {
  // Arming a fault restarts its count and ends a full disk left by a short write. The refused
  // paths, the per-kind counts, the log and the call budget carry over, so clearFault does not
  // lift a refusal.
  fault_ = fault;
  matching_ = 0;
  fired_ = false;
  diskFull_ = false;
}

void FaultyFileSystem::clearFault() { setFault(Fault{}); }

void FaultyFileSystem::refuseWrites(const std::string& pathContains) {
  readOnlyPaths_.push_back(pathContains);
}

bool FaultyFileSystem::writeRefused(const std::string& path) const {
  for (const std::string& part : readOnlyPaths_) {
    if (path.find(part) != std::string::npos) return true;
  }
  return false;
}

int FaultyFileSystem::callCount(FileOp op) const { return counts_[opIndex(op)]; }

void FaultyFileSystem::spend() {
  // A negative budget means no limit. With 2 left, two calls pass and the third throws, before it
  // is counted, logged or passed down.
  if (callsLeft_ < 0) return;
  if (callsLeft_ == 0) throw CallLimitReached{};
  --callsLeft_;
}

int FaultyFileSystem::shouldFail(FileOp op, const std::string& path) {
  spend();
  ++counts_[opIndex(op)];
  // Any has a slot of its own that grows with every call counted here, so callCount(Any) is the
  // total over all kinds.
  ++counts_[opIndex(FileOp::Any)];
  // Cleared before the early returns below, so that a call the fault does not match cannot inherit
  // the hit of the call before it.
  lastHit_ = false;
  if (fault_.nth <= 0) return 0;
  if (fault_.op != FileOp::Any && fault_.op != op) return 0;
  if (!actsOn(fault_, op)) return 0;
  if (!fault_.pathContains.empty() && path.find(fault_.pathContains) == std::string::npos) {
    return 0;
  }
  // Counts only calls that passed every filter above. With nth 2, the second match alone hits; if
  // the fault is sticky, the third and later ones hit too.
  ++matching_;
  const bool hit = matching_ == fault_.nth || (fault_.sticky && matching_ > fault_.nth);
  if (!hit) return 0;
  fired_ = true;
  lastHit_ = true;
  // Gives 0 because the refusal is not an injected error: methods that ask writeRefused after
  // shouldFail already see the new entry, while writeAt and truncate, working on open handles,
  // never ask.
  if (fault_.writeProtect) {
    refuseWrites("");
    return 0;
  }
  if (failsNothing(fault_)) return 0;  // the call itself does what the fault says
  return fault_.error != 0 ? fault_.error : EIO;
}

void FaultyFileSystem::growIfDue(int handle) {
  if (!lastHit_ || fault_.growBy <= 0) return;
  // Straight to the file system below: another program's write is no call of the work's own.
  pafdb::FileSystem& inner = target();
  // Opens the file a second time by its path, so the caller's handle is left alone. The bytes go
  // at the current end and before the caller's own operation runs, so a size call that hits
  // reports the grown length. If this open fails, the file simply does not grow.
  const int other = inner.open(pathOf(handle), OpenMode::ReadWriteCreate);
  if (other < 0) return;
  const std::int64_t end = inner.size(other);
  const std::vector<std::uint8_t> more(static_cast<std::size_t>(fault_.growBy), 0xA5);
  if (end >= 0) inner.writeAt(other, more.data(), more.size(), end);
  inner.close(other);
}

std::string FaultyFileSystem::logName(int handle) const {
  const std::string path = pathOf(handle);
  return wholePaths_ ? path : lastComponent(path);
}

std::string FaultyFileSystem::pathOf(int handle) const {
  // A handle that was never opened through this object, or a negative one, has no path and yields
  // an empty string instead of an out-of-range read.
  if (handle < 0 || static_cast<std::size_t>(handle) >= paths_.size()) return std::string();
  return paths_[static_cast<std::size_t>(handle)];
}

void FaultyFileSystem::record(std::string entry, int injected) {
  if (!keepLog_) return;
  // An injected error of 5 logs as " !5". Entries are written before the call goes down, so an
  // error from the file system below does not show in the log.
  if (injected != 0) {
    entry += " !" + std::to_string(injected);
  } else if (lastHit_ && fault_.growBy > 0) {
    entry += " !grown";
  }
  log_.push_back(std::move(entry));
}

int FaultyFileSystem::open(const std::string& path, OpenMode mode) {
  int error = shouldFail(FileOp::Open, path);
  // An injected error takes precedence over a refusal, and read-only opens are never refused.
  if (error == 0 && mode != OpenMode::ReadOnly && writeRefused(path)) error = EACCES;
  record("open " + path + " " + openModeName(mode), error);
  if (error != 0) return -error;
  const int handle = FileSystemWrapper::open(path, mode);
  if (handle >= 0) {
    const auto at = static_cast<std::size_t>(handle);
    // The table is indexed by handle number and grows as needed; a reused number overwrites the
    // path of the earlier file.
    if (paths_.size() <= at) paths_.resize(at + 1);
    paths_[at] = path;
  }
  return handle;
}

std::int64_t FaultyFileSystem::readAt(int handle, std::uint8_t* data, std::size_t size,
                                      std::int64_t offset) {
  const std::string path = pathOf(handle);
  const int error = shouldFail(FileOp::Read, path);
  growIfDue(handle);
  const std::string entry =
      "read " + logName(handle) + " " + std::to_string(offset) + " " + std::to_string(size);
  if (fault_.corruptRead && lastHit_) {
    if (keepLog_) log_.push_back(entry + " !corrupt");
    const std::int64_t got = FileSystemWrapper::readAt(handle, data, size, offset);
    // The damage is done in the caller's buffer after a real read, so the file itself stays
    // intact. At end of file or on an error there is no byte to flip.
    if (got > 0) data[0] = static_cast<std::uint8_t>(data[0] ^ 0xFF);
    return got;
  }
  record(entry, error);
  if (error != 0) return -error;
  return FileSystemWrapper::readAt(handle, data, size, offset);
}

std::int64_t FaultyFileSystem::writeAt(int handle, const std::uint8_t* data, std::size_t size,
                                       std::int64_t offset) {
  const std::string path = pathOf(handle);
  int error = shouldFail(FileOp::Write, path);
  growIfDue(handle);
  // A full disk reports ENOSPC unless the fault names an error, unlike the EIO that shouldFail
  // falls back to.
  const int fullError = fault_.error != 0 ? fault_.error : ENOSPC;
  const std::string entry =
      "write " + logName(handle) + " " + std::to_string(offset) + " " + std::to_string(size);
  // Once a short write has hit, every later write on any handle fails, whether or not it matches
  // the fault, until setFault runs again.
  if (diskFull_) {
    error = fullError;
  } else if (fault_.shortWrite && lastHit_) {
    diskFull_ = true;
    // A write of 7 bytes stores the first 3 and returns what the call below reports for those. A
    // write of 1 byte leaves nothing to store, so it fails outright.
    const std::size_t part = size / 2;
    if (keepLog_) log_.push_back(entry + " !short");
    if (part == 0) return -fullError;
    return FileSystemWrapper::writeAt(handle, data, part, offset);
  } else if (fault_.corruptWrite && lastHit_ && size > 0) {
    if (keepLog_) log_.push_back(entry + " !corrupt");
    // The caller's data is const, so the flipped byte goes into a copy. The full size is written
    // and the caller sees an ordinary success.
    std::vector<std::uint8_t> changed(data, data + size);
    changed[0] = static_cast<std::uint8_t>(changed[0] ^ 0xFF);
    return FileSystemWrapper::writeAt(handle, changed.data(), size, offset);
  }
  record(entry, error);
  if (error != 0) return -error;
  return FileSystemWrapper::writeAt(handle, data, size, offset);
}

std::int64_t FaultyFileSystem::size(int handle) {
  const std::string path = pathOf(handle);
  const int error = shouldFail(FileOp::Size, path);
  growIfDue(handle);
  record("size " + logName(handle), error);
  if (error != 0) return -error;
  return FileSystemWrapper::size(handle);
}

int FaultyFileSystem::truncate(int handle, std::int64_t length) {
  const std::string path = pathOf(handle);
  const int error = shouldFail(FileOp::Truncate, path);
  growIfDue(handle);
  record("truncate " + logName(handle) + " " + std::to_string(length), error);
  if (error != 0) return -error;
  return FileSystemWrapper::truncate(handle, length);
}

int FaultyFileSystem::startFlush(int handle, std::int64_t offset, std::int64_t length) {
  const std::string path = pathOf(handle);
  const int error = shouldFail(FileOp::StartFlush, path);
  growIfDue(handle);
  record("startflush " + logName(handle) + " " + std::to_string(offset) + " " +
             std::to_string(length),
         error);
  if (error != 0) return -error;
  return FileSystemWrapper::startFlush(handle, offset, length);
}

int FaultyFileSystem::sync(int handle) {
  const std::string path = pathOf(handle);
  const int error = shouldFail(FileOp::Sync, path);
  growIfDue(handle);
  record("sync " + logName(handle), error);
  // An injected failure does not reach the file system below, so the data is left unflushed by
  // this call.
  if (error != 0) return -error;
  return FileSystemWrapper::sync(handle);
}

int FaultyFileSystem::close(int handle) {
  const std::string path = pathOf(handle);
  const int error = shouldFail(FileOp::Close, path);
  growIfDue(handle);
  record("close " + logName(handle), error);
  // A failing close still releases the handle, as the host's does, so tests never leak one.
  const int closed = FileSystemWrapper::close(handle);
  // Cleared only after the log entry and any growth, which both need the path. From here on the
  // handle has no name until an open returns it again.
  if (handle >= 0 && static_cast<std::size_t>(handle) < paths_.size()) {
    paths_[static_cast<std::size_t>(handle)].clear();
  }
  return error != 0 ? -error : closed;
}

int FaultyFileSystem::listDirectory(const std::string& directory,
                                    std::vector<std::string>& names) {
  const int error = shouldFail(FileOp::List, directory);
  record("list " + directory, error);
  if (error != 0) {
    // Emptied so that a caller who reuses the vector does not take names from an earlier listing
    // for this one.
    names.clear();
    return -error;
  }
  return FileSystemWrapper::listDirectory(directory, names);
}

bool FaultyFileSystem::isDirectory(const std::string& path) {
  // Spends the call budget and is logged, but bypasses shouldFail: it is in no count and no fault
  // can hit it. kindOf works the same way.
  spend();
  record("isdir " + path, 0);
  return FileSystemWrapper::isDirectory(path);
}

int FaultyFileSystem::lock(const std::string& path) {
  const int error = shouldFail(FileOp::Lock, path);
  record("lock " + (wholePaths_ ? path : lastComponent(path)), error);
  if (error != 0) return -error;
  const int handle = FileSystemWrapper::lock(path);
  // Lock handles have their own map, apart from the paths of open files, so equal numbers in the
  // two do not clash.
  if (handle >= 0) lockPaths_[handle] = path;
  return handle;
}

int FaultyFileSystem::unlock(int lockHandle) {
  const auto held = lockPaths_.find(lockHandle);
  const std::string path = held == lockPaths_.end() ? std::string() : held->second;
  const int error = shouldFail(FileOp::Unlock, path);
  record("unlock " + (wholePaths_ ? path : lastComponent(path)), error);
  // The lock is released below even when an error is injected, and its entry is dropped either
  // way, so a failing unlock leaves nothing held by this call.
  const int released = FileSystemWrapper::unlock(lockHandle);
  if (held != lockPaths_.end()) lockPaths_.erase(held);
  return error != 0 ? -error : released;
}

int FaultyFileSystem::createDirectory(const std::string& path) {
  int error = shouldFail(FileOp::CreateDirectory, path);
  if (error == 0 && writeRefused(path)) error = EACCES;
  record("mkdir " + path, error);
  return error != 0 ? -error : FileSystemWrapper::createDirectory(path);
}

int FaultyFileSystem::rename(const std::string& from, const std::string& to) {
  // The fault and the refused paths may name either path: a rename changes both.
  const std::string both = from + "\n" + to;
  // The line break between the two names keeps a fragment from matching across the join: "ab" and
  // "cd" do not match "bc". One rename counts once, even if both names match.
  int error = shouldFail(FileOp::Rename, both);
  if (error == 0 && writeRefused(both)) error = EACCES;
  record("rename " + from + " " + to, error);
  return error != 0 ? -error : FileSystemWrapper::rename(from, to);
}

int FaultyFileSystem::remove(const std::string& path) {
  int error = shouldFail(FileOp::Remove, path);
  if (error == 0 && writeRefused(path)) error = EACCES;
  record("remove " + path, error);
  return error != 0 ? -error : FileSystemWrapper::remove(path);
}

int FaultyFileSystem::syncDirectory(const std::string& directory) {
  const int error = shouldFail(FileOp::SyncDirectory, directory);
  record("syncdir " + directory, error);
  return error != 0 ? -error : FileSystemWrapper::syncDirectory(directory);
}

FileKind FaultyFileSystem::kindOf(const std::string& path) {
  spend();
  record("kind " + path, 0);
  return FileSystemWrapper::kindOf(path);
}

int FaultyFileSystem::modeOf(const std::string& path, pafdb::FileMode& mode) {
  const int error = shouldFail(FileOp::ModeOf, path);
  record("mode " + path, error);
  return error != 0 ? -error : FileSystemWrapper::modeOf(path, mode);
}

int FaultyFileSystem::setMode(int handle, const pafdb::FileMode& mode) {
  const std::string path = pathOf(handle);
  int error = shouldFail(FileOp::SetMode, path);
  growIfDue(handle);
  // A file that may not be written may not have its mode changed either.
  if (error == 0 && writeRefused(path)) error = EACCES;
  // Permissions are logged in octal, so 420 appears as 644. A 32-bit value needs at most 11 octal
  // digits, which fits with the terminator.
  char permissions[16];
  std::snprintf(permissions, sizeof permissions, "%o", static_cast<unsigned>(mode.permissions));
  record("setmode " + logName(handle) + " " + permissions + " " + std::to_string(mode.owner) +
             " " + std::to_string(mode.group),
         error);
  return error != 0 ? -error : FileSystemWrapper::setMode(handle, mode);
}

int FaultyFileSystem::linkTarget(const std::string& path, std::string& target) {
  const int error = shouldFail(FileOp::LinkTarget, path);
  record("link " + path, error);
  return error != 0 ? -error : FileSystemWrapper::linkTarget(path, target);
}

}  // namespace toposhift::testfs
