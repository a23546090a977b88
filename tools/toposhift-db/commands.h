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

// DEST of a backup when none is given: beside DIR, named after it and the time
// (DIR-backup-YYYYMMDD-HHMMSS, then -2, -3, ... within the same second); "" when DIR has no name
// of its own.
std::string defaultDestination(const std::string& directory);

// What every subcommand does first on each database directory it is given: what work that did
// not end left there is finished, undone or removed (companion/leftover_files.h: an apply's
// journal, then temporary files of every kind), each said in one line on standard error. False
// when an apply's journal stands that could not be finished: the subcommand then leaves the
// database alone and ends with status 2.
bool clearLeftovers(const std::string& directory);

void addCheckCommand(CLI::App& app, Outcome& outcome);
void addDiffCommand(CLI::App& app, Outcome& outcome);
void addBackupCommand(CLI::App& app, Outcome& outcome);
void addRestoreCommand(CLI::App& app, Outcome& outcome);
void addPlacesCommand(CLI::App& app, Outcome& outcome);
void addPreviewCommand(CLI::App& app, Outcome& outcome);
void addPlanCommand(CLI::App& app, Outcome& outcome);
void addApplyCommand(CLI::App& app, Outcome& outcome);

}  // namespace toposhift::db
