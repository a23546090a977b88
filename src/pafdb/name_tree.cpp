#include "pafdb/name_tree.h"

#include <stdexcept>

namespace toposhift::pafdb {
std::string storedNameText(const RecordBuffer&) { throw std::logic_error("unbuilt"); }
NameKey foldName(std::string_view) { throw std::logic_error("unbuilt"); }
KeyOrder compareKeys(std::string_view, std::string_view) { throw std::logic_error("unbuilt"); }
WalkResult findName(Files&, std::string_view, bool) { throw std::logic_error("unbuilt"); }
InsertResult insertName(Files&, std::string_view, const InsertPoint&) { throw std::logic_error("unbuilt"); }
}  // namespace toposhift::pafdb
