// toposhift-db: the work around a job on a PAF database: check it, look at its places, preview a
// job, propose a clean-up plan and carry it out, keep a copy and see what a job changed. Reports
// go to standard output, errors to standard error; see commands.h for the exit statuses.

#include <CLI/CLI.hpp>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tools/toposhift-db/commands.h"
#include "tools/toposhift-db/host.h"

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

// The innermost subcommand given, or the command itself, with the words typed after its name.
CLI::App& innermost(CLI::App& app, int argc, char** argv, std::vector<std::string>& after) {
  CLI::App* current = &app;
  int start = 1;
  for (std::vector<CLI::App*> given = app.get_subcommands(); !given.empty();
       given = current->get_subcommands()) {
    current = given.back();
    for (int i = start; i < argc; ++i) {
      if (current->get_name() == argv[i]) {
        start = i + 1;
        break;
      }
    }
  }
  for (int i = start; i < argc; ++i) {
    if (argv[i][0] != '-') after.emplace_back(argv[i]);
  }
  return *current;
}

// CLI11 answers a subcommand it does not know as a missing one: name the word instead. The
// usage that follows lists the subcommands.
std::string subcommandProblem(CLI::App& app, int argc, char** argv) {
  std::vector<std::string> after;
  CLI::App& current = innermost(app, argc, argv, after);
  std::size_t positionals = 0;
  for (const CLI::Option* option : current.get_options()) {
    if (option->get_positional()) ++positionals;
  }
  if (after.size() > positionals) return "\"" + after[positionals] + "\" is not a subcommand";
  return "a subcommand is needed";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace toposhift::db;
  chooseLocale();
  // The arguments in UTF-8, the encoding of the paths the file-system seam takes, on every host.
  std::vector<std::string> arguments = utf8Arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  argc = static_cast<int>(arguments.size());
  argv = pointers.data();
  CLI::App app{"Looks at, previews, copies, compares and changes PAF databases for toposhift.",
               "toposhift-db"};
  app.set_version_flag("--version", std::string("toposhift-db ") + TOPOSHIFT_VERSION);
  app.require_subcommand(1);
  app.footer("Exit status: 0 done (a healthy database), 1 done and a problem was found,\n"
             "2 a usage error or an input that could not be read.");
  Outcome outcome;
  // In the order of the work around a job.
  addCheckCommand(app, outcome);
  addPlacesCommand(app, outcome);
  addPreviewCommand(app, outcome);
  addPlanCommand(app, outcome);
  addApplyCommand(app, outcome);
  addBackupCommand(app, outcome);
  addDiffCommand(app, outcome);
  addRestoreCommand(app, outcome);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);  // --help or --version on standard output
  } catch (const CLI::ParseError& error) {
    // One line saying what was wrong, then the usage of the subcommand it was given to.
    const bool subcommandMissing =
        error.get_name() == "RequiredError" &&
        std::string(error.what()).find("subcommand") != std::string::npos;
    const std::string problem =
        subcommandMissing ? subcommandProblem(app, argc, argv) : std::string(error.what());
    std::fprintf(stderr, "toposhift-db: %s\n", problem.c_str());
    std::fputs(usageOf(app).c_str(), stderr);
    return kStatusUsage;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "toposhift-db: %s\n", error.what());
    return kStatusUsage;
  }
  if (std::fflush(stdout) != 0) return kStatusUsage;
  return outcome.status;
}
