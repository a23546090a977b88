// The companion's host calls on POSIX, where names are bytes and the arguments come as typed.

#include <ctime>

#include "tools/toposhift-db/host.h"

namespace toposhift::db {

bool localTime(std::time_t when, std::tm& local) { return localtime_r(&when, &local) != nullptr; }

std::vector<std::string> utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace toposhift::db
