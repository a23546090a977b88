// toposhift-db apply DIR PLAN [--yes] [--backup DEST]: carries out the rows of a plan file marked
// yes, each as the program's job would on the database the rows above it left
// (companion/plan_apply.h): the whole plan is checked first, the database locked, every row's
// effect printed, the person asked (or --yes given), a backup made, and the changed files put in
// place all or nothing; the change log goes into the backup's directory.
// Exit status 0: applied, every row found its names; 1: applied, but a row's name is not in the
// name file, or not applied for want of a yes; 2: a refused plan, a database in use or
// unreadable, no --yes without a terminal, a file that could not be written.

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "companion/plan_apply.h"
#include "companion/plan_engine.h"
#include "companion/stop_signals.h"
#include "pafdb/file_system.h"
#include "tools/toposhift-db/commands.h"
#include "tools/toposhift-db/host.h"

namespace toposhift::db {
namespace {

std::optional<std::string> readAnswer() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  return line;
}

int runApply(const companion::ApplyRequest& request) {
  if (!clearLeftovers(request.directory)) return kStatusUsage;
  const std::unique_ptr<pafdb::FileSystem> fs = pafdb::makeHostFileSystem();
  // From here to the end a stop signal only asks: files half written are removed, and renames
  // once begun are finished.
  companion::StopSignals signals;
  companion::ApplyHost host;
  host.fs = fs.get();
  host.out = &std::cout;
  host.err = &std::cerr;
  host.runPlan = companion::runPlan;
  host.terminal = inputIsTerminal();
  host.readAnswer = readAnswer;
  host.defaultBackup = defaultDestination;
  host.stopRequested = [&signals] { return signals.stopped(); };
  const int status = companion::applyPlan(request, host);
  std::cout.flush();
  signals.endByTheSignal();
  return status;
}

}  // namespace

void addApplyCommand(CLI::App& app, Outcome& outcome) {
  CLI::App* apply = app.add_subcommand("apply", "Carries out a reviewed plan of changes");
  apply->footer(
      "Reads the plan file PLAN (CSV, as plan writes it) and checks every row first:\n"
      "any refused row, and nothing is done. Then, with the database locked, runs the\n"
      "rows marked yes on a copy in memory, each as the program's job would, prints\n"
      "what each one does and asks before it goes on (without a terminal, --yes is\n"
      "needed). It backs DIR up (into DEST, or DIR-backup-YYYYMMDD-HHMMSS beside it),\n"
      "writes every changed file whole beside its own, and renames them into place\n"
      "through a journal: a crash leaves DIR as it was or as the plan makes it, once\n"
      "any toposhift-db command has run on it. The change log, changes.txt and\n"
      "changes.csv, goes into the backup's directory.\n"
      "Exit status: 0 applied, 1 a row's name is not in the name file (the others\n"
      "applied) or no yes, 2 a refused plan, a database in use, or a failure.");
  auto request = std::make_shared<companion::ApplyRequest>();
  apply->add_option("DIR", request->directory, "the directory that holds the PAF data files")
      ->required()
      ->check(nonEmpty("DIR"));
  apply->add_option("PLAN", request->plan, "the plan file, CSV")
      ->required()
      ->check(nonEmpty("PLAN"));
  apply->add_flag("--yes", request->yes, "apply without asking");
  apply->add_option("--backup", request->backup, "the directory to back DIR up into")
      ->type_name("DEST")
      ->check(nonEmpty("--backup"));
  apply->callback([request, &outcome] { outcome.status = runApply(*request); });
}

}  // namespace toposhift::db
