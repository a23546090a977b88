#pragma once
// The subcommands of toposhift-db. Each adds itself to the command line; its callback runs the
// work and sets the exit status: 0 done (healthy), 1 done and a problem was found, 2 a usage
// error or an input that could not be read.

#include <CLI/CLI.hpp>

#include <string>

#include "companion/report_streams.h"
#include "companion/report_text.h"

namespace toposhift::db {

using companion::kStatusDone;
using companion::kStatusProblem;
using companion::kStatusUsage;

// Where every subcommand leaves its exit status.
struct Outcome {
  int status = kStatusDone;
};

// A path in a report, in quotes, shown as check shows it: as typed, in the locale's encoding, with
// control bytes escaped (a Windows path keeps its backslashes, a name its letters).
using companion::quotedPath;

// A CLI11 check refusing an empty argument: "DIR is empty".
inline auto nonEmpty(const char* name) {
  return [name](const std::string& value) {
    return value.empty() ? std::string(name) + " is empty" : std::string();
  };
}

void addCheckCommand(CLI::App& app, Outcome& outcome);
void addDiffCommand(CLI::App& app, Outcome& outcome);
void addBackupCommand(CLI::App& app, Outcome& outcome);
void addRestoreCommand(CLI::App& app, Outcome& outcome);
void addPlacesCommand(CLI::App& app, Outcome& outcome);
void addPreviewCommand(CLI::App& app, Outcome& outcome);
void addPlanCommand(CLI::App& app, Outcome& outcome);

}  // namespace toposhift::db
