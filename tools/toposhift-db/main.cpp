// toposhift-db: the work around a job on a PAF database: check it, look at its places, preview a
// job, keep a copy and see what a job changed. Reports go to standard output, errors to standard
// error; see commands.h for the exit statuses.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/toposhift-db/commands.h"

#ifndef TOPOSHIFT_VERSION
#define TOPOSHIFT_VERSION "0"
#endif

int main(int argc, char** argv) {
  using namespace toposhift::db;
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
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);  // --help or --version on standard output
  } catch (const CLI::ParseError& error) {
    // One line saying what was wrong, then the usage of the subcommand it was given to.
    std::fprintf(stderr, "toposhift-db: %s\n", error.what());
    const std::vector<CLI::App*> given = app.get_subcommands();
    const std::string usage = given.empty() ? app.help() : given.back()->help("toposhift-db");
    std::fputs(usage.c_str(), stderr);
    return kStatusUsage;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "toposhift-db: %s\n", error.what());
    return kStatusUsage;
  }
  if (std::fflush(stdout) != 0) return kStatusUsage;
  return outcome.status;
}
