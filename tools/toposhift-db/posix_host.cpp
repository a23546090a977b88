// The companion's host calls on POSIX, where names are bytes and the arguments come as typed.

#include <unistd.h>

#include <ctime>

#include "tools/toposhift-db/host.h"

namespace toposhift::db {

bool localTime(std::time_t when, std::tm& local) { return localtime_r(&when, &local) != nullptr; }

std::vector<std::string> utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool inputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

}  // namespace toposhift::db
