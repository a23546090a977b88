// The companion's host calls on Windows: the arguments are read as the UTF-16 that was typed (the
// char arguments of main are in the ANSI code page, which cannot hold every name) and made UTF-8,
// and UTF-8 names are made UTF-16 for the calls that open a file.

#include <windows.h>
// After windows.h: it declares the command line calls with the types that header defines.
#include <shellapi.h>

#include <io.h>

#include <cstdio>
#include <ctime>

#include "tools/toposhift-db/host.h"

namespace toposhift::db {
namespace {

std::string utf8Of(const wchar_t* wide) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), size, nullptr, nullptr);
  utf8.pop_back();  // the terminating NUL
  return utf8;
}

}  // namespace

bool localTime(std::time_t when, std::tm& local) { return localtime_s(&local, &when) == 0; }

std::vector<std::string> utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(utf8Of(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

bool inputIsTerminal() { return ::_isatty(::_fileno(stdin)) != 0; }

}  // namespace toposhift::db
