#pragma once
// What the companion asks of its host outside the file-system seam, in one form on every host:
// the local time, (on Windows) its arguments in UTF-8, the encoding that the seam's paths are
// in, and whether a person at a terminal can be asked. posix_host.cpp and win32_host.cpp hold
// the two sides.

#include <ctime>
#include <string>
#include <vector>

#include "companion/library_path.h"

namespace toposhift::db {

using companion::libraryPath;
using companion::utf8Name;

// The local time of `when`; false when the host cannot tell it.
bool localTime(std::time_t when, std::tm& local);

// The command line's arguments, the program's name first, each in UTF-8 (on POSIX, as given).
std::vector<std::string> utf8Arguments(int argc, char** argv);

// Whether standard input is a terminal (a console on Windows), where a person can answer.
bool inputIsTerminal();

}  // namespace toposhift::db
