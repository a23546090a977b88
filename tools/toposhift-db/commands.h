#pragma once
// The subcommands of toposhift-db. Each adds itself to the command line; its callback runs the
// work and sets the exit status: 0 done (healthy), 1 done and a problem was found, 2 a usage
// error or an input that could not be read.

#include <CLI/CLI.hpp>

namespace toposhift::db {

inline constexpr int kStatusDone = 0;
inline constexpr int kStatusProblem = 1;
inline constexpr int kStatusUsage = 2;

// Where every subcommand leaves its exit status.
struct Outcome {
  int status = kStatusDone;
};

void addCheckCommand(CLI::App& app, Outcome& outcome);
void addDiffCommand(CLI::App& app, Outcome& outcome);
void addBackupCommand(CLI::App& app, Outcome& outcome);
void addRestoreCommand(CLI::App& app, Outcome& outcome);
void addPlacesCommand(CLI::App& app, Outcome& outcome);
void addPreviewCommand(CLI::App& app, Outcome& outcome);

}  // namespace toposhift::db
