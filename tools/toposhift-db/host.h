#pragma once
// What the companion asks of its host outside the file-system seam, in one form on every host.
// posix_host.cpp and win32_host.cpp hold the two sides.

#include <ctime>

namespace toposhift::db {

// The local time of `when`; false when the host cannot tell it.
bool localTime(std::time_t when, std::tm& local);

}  // namespace toposhift::db
