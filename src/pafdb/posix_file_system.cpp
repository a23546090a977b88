#include <stdexcept>

#include "pafdb/file_system.h"

namespace toposhift::pafdb {
std::unique_ptr<FileSystem> makePosixFileSystem() { throw std::logic_error("unbuilt"); }
}  // namespace toposhift::pafdb
