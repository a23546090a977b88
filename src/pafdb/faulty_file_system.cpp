/*
 * Binds a wrapper to another file system at construction. The other members defined here throw
 * std::logic_error rather than return -errno, so the exception passes straight through
 * retryInterrupted, which looks only at results.
 */
#include "pafdb/faulty_file_system.h"

#include <stdexcept>

namespace toposhift::pafdb {
// Only a reference is kept, so inner must outlive this object; no call is made on it here.
FaultyFileSystem::FaultyFileSystem(FileSystem& inner) : inner_(inner) {}
void FaultyFileSystem::setFault(const Fault&) { throw std::logic_error("unbuilt"); }
void FaultyFileSystem::clearFault() { throw std::logic_error("unbuilt"); }
int FaultyFileSystem::callCount(FileOp) const { throw std::logic_error("unbuilt"); }
int FaultyFileSystem::open(const std::string&, OpenMode) { throw std::logic_error("unbuilt"); }
std::int64_t FaultyFileSystem::readAt(int, std::uint8_t*, std::size_t, std::int64_t) { throw std::logic_error("unbuilt"); }
std::int64_t FaultyFileSystem::writeAt(int, const std::uint8_t*, std::size_t, std::int64_t) { throw std::logic_error("unbuilt"); }
std::int64_t FaultyFileSystem::size(int) { throw std::logic_error("unbuilt"); }
int FaultyFileSystem::sync(int) { throw std::logic_error("unbuilt"); }
int FaultyFileSystem::close(int) { throw std::logic_error("unbuilt"); }
int FaultyFileSystem::listDirectory(const std::string&, std::vector<std::string>&) { throw std::logic_error("unbuilt"); }
bool FaultyFileSystem::isDirectory(const std::string&) { throw std::logic_error("unbuilt"); }
}  // namespace toposhift::pafdb
