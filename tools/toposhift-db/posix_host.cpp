// The companion's host calls on POSIX.

#include <ctime>

#include "tools/toposhift-db/host.h"

namespace toposhift::db {

bool localTime(std::time_t when, std::tm& local) { return localtime_r(&when, &local) != nullptr; }

}  // namespace toposhift::db
