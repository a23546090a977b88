#pragma once
// How many files the process holds open: the descriptors of a POSIX host, the handles of a
// Windows one. A test compares two counts to see that a call left nothing open.

#include <cstddef>

namespace toposhift::testing {

std::size_t openHandleCount();

}  // namespace toposhift::testing
