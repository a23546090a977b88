// toposhift-check DIR: checks the PAF database in DIR, reading only, and says what it finds:
// the record counts of the data files, the health of the name tree and what the places refer
// to. Exit status 0: healthy; 1: damaged; 2: a usage error, or something could not be read.

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "pafdb/database_check.h"
#include "pafdb/file_system.h"

namespace {

constexpr int kUsageError = 2;

void printUsage(std::FILE* out) {
  std::fputs(
      "usage: toposhift-check [--] DIR\n"
      "Checks the PAF database in the directory DIR without changing anything: the files\n"
      "INDIV2.DAT, MARR2.DAT and NAME2.DAT, the name tree and the names the places refer to.\n"
      "Exit status: 0 healthy, 1 damaged, 2 usage error or something could not be read.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace toposhift::pafdb;
  int first = 1;
  if (argc == 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help")) {
    printUsage(stdout);
    return 0;
  }
  if (first < argc && std::string_view(argv[first]) == "--") ++first;
  if (argc - first != 1 || argv[first][0] == '\0' ||
      (first == 1 && argv[first][0] == '-')) {
    printUsage(stderr);
    return kUsageError;
  }
  try {
    const std::unique_ptr<FileSystem> fs = makePosixFileSystem();
    const DatabaseReport report = checkDatabase(*fs, argv[first]);
    for (const std::string& line : reportLines(report)) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
    }
    if (std::fflush(stdout) != 0) return kUsageError;
    return checkExitStatus(checkStatus(report));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "toposhift-check: %s\n", error.what());
    return kUsageError;
  }
}
