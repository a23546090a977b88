#pragma once
// The subcommands of toposhift-db. Each adds itself to the command line; its callback runs the
// work and sets the exit status: 0 done (healthy), 1 done and a problem was found, 2 a usage
// error or an input that could not be read.

#include <CLI/CLI.hpp>

#include <string>

#include "companion/report_text.h"

namespace toposhift::db {

inline constexpr int kStatusDone = 0;
inline constexpr int kStatusProblem = 1;
inline constexpr int kStatusUsage = 2;

// Where every subcommand leaves its exit status.
struct Outcome {
  int status = kStatusDone;
};

// A path in a report, in quotes, shown as check shows it: as typed, in the locale's encoding, with
// control bytes escaped (a Windows path keeps its backslashes, a name its letters).
inline std::string quotedPath(const std::string& path) {
  return "\"" + companion::shownPath(path) + "\"";
}

void addCheckCommand(CLI::App& app, Outcome& outcome);
void addDiffCommand(CLI::App& app, Outcome& outcome);
void addBackupCommand(CLI::App& app, Outcome& outcome);
void addRestoreCommand(CLI::App& app, Outcome& outcome);
void addPlacesCommand(CLI::App& app, Outcome& outcome);
void addPreviewCommand(CLI::App& app, Outcome& outcome);

}  // namespace toposhift::db
