// The companion's host calls on Windows.

#include <ctime>

#include "tools/toposhift-db/host.h"

namespace toposhift::db {

bool localTime(std::time_t when, std::tm& local) { return localtime_s(&local, &when) == 0; }

}  // namespace toposhift::db
