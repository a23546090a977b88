// toposhift-db: the work around a job on a PAF database: check it, look at its places, preview a
// job, keep a copy and see what a job changed. Reports go to standard output, errors to standard
// error; see commands.h for the exit statuses.

#include <CLI/CLI.hpp>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tools/toposhift-db/commands.h"

#ifndef TOPOSHIFT_VERSION
#define TOPOSHIFT_VERSION "0"
#endif

namespace {

// Only the character type follows the environment, as in the program: names typed on the
// command line are read in the locale's encoding, and a plain C locale is taken for UTF-8.
void chooseLocale() {
  std::setlocale(LC_CTYPE, "");
  const char* name = std::setlocale(LC_CTYPE, nullptr);
  if (name != nullptr && (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)) {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C");
  }
}

// The usage of the innermost subcommand that was given, named as it is typed.
std::string usageOf(CLI::App& app) {
  std::string prefix = "toposhift-db";
  CLI::App* current = nullptr;
  std::vector<CLI::App*> given = app.get_subcommands();
  while (!given.empty()) {
    if (current != nullptr) prefix += " " + current->get_name();
    current = given.back();
    given = current->get_subcommands();
  }
  return current == nullptr ? app.help() : current->help(prefix);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace toposhift::db;
  chooseLocale();
  CLI::App app{"Looks at, previews, copies and compares PAF databases for toposhift.",
               "toposhift-db"};
  app.set_version_flag("--version", std::string("toposhift-db ") + TOPOSHIFT_VERSION);
  app.require_subcommand(1);
  app.footer("Exit status: 0 done (a healthy database), 1 done and a problem was found,\n"
             "2 a usage error or an input that could not be read.");
  Outcome outcome;
  addCheckCommand(app, outcome);
  addDiffCommand(app, outcome);
  addBackupCommand(app, outcome);
  addRestoreCommand(app, outcome);
  addPlacesCommand(app, outcome);
  addPreviewCommand(app, outcome);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);  // --help or --version on standard output
  } catch (const CLI::ParseError& error) {
    // One line saying what was wrong, then the usage of the subcommand it was given to.
    std::fprintf(stderr, "toposhift-db: %s\n", error.what());
    std::fputs(usageOf(app).c_str(), stderr);
    return kStatusUsage;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "toposhift-db: %s\n", error.what());
    return kStatusUsage;
  }
  if (std::fflush(stdout) != 0) return kStatusUsage;
  return outcome.status;
}
