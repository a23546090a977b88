// toposhift-db restore BACKUP DIR [--force]: puts the database copied into BACKUP back into DIR.
// BACKUP is checked first and must be healthy (or damaged and --force given). Each file of DIR is
// then replaced through a temporary file beside it, flushed, read back and renamed over the old
// one, so that a crash or a full disk at any moment leaves every file either as it was or as in
// the backup; each keeps its mode, and a file that is a symbolic link is replaced where the link
// leads. Ctrl+C or another stop signal before the renames leaves DIR as it was and ends the
// command by the signal. Exit status 0: restored; 1: the backup is damaged (nothing restored, or
// restored with --force); 2: a failure, said on standard error with the file and the reason.

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "companion/check_report.h"
#include "companion/database_check.h"
#include "companion/report_text.h"
#include "companion/stop_signals.h"
#include "pafdb/database_copy.h"
#include "pafdb/file_system.h"
#include "tools/toposhift-db/commands.h"
#include "tools/toposhift-db/copy_report.h"

namespace toposhift::db {
namespace {

std::string stateText(const pafdb::CopiedFile& file) {
  switch (file.state) {
    case pafdb::CopyState::Replaced:
      return "  replaced";
    case pafdb::CopyState::Added:
      return "  added: the database had none";
    default:
      break;
  }
  return "  not restored";
}

int runRestore(const std::string& backup, const std::string& directory, bool force) {
  if (!clearLeftovers(backup) || !clearLeftovers(directory)) return kStatusUsage;
  const std::unique_ptr<pafdb::FileSystem> fs = pafdb::makeHostFileSystem();
  companion::DatabaseReport check;
  companion::StopSignals stop;
  const pafdb::RestoreResult result = pafdb::restoreDatabase(
      *fs, backup, directory, force,
      [&](pafdb::FileSystem& checked, const std::string& copy) {
        check = companion::checkDatabase(checked, copy);
        return companion::backupFindings(check);
      },
      [&] { return stop.stopped(); });
  printStrays(result.strays);
  if (result.outcome == pafdb::CopyOutcome::Stopped) {
    return endStopped(stop,
                      "nothing was restored; every file in " + quotedPath(directory) +
                          " is as it was",
                      result.notes);
  }
  if (result.outcome == pafdb::CopyOutcome::Refused) {
    companion::writeCheckText(std::cout, check);
    const bool damaged = result.backup == pafdb::BackupHealth::Damaged;
    std::fprintf(
        stderr, "toposhift-db: nothing was restored: the backup in %s %s\n",
        quotedPath(backup).c_str(),
        damaged ? "is damaged (--force restores it anyway)" : "could not be read as a whole");
    return damaged ? kStatusProblem : kStatusUsage;
  }
  if (result.outcome != pafdb::CopyOutcome::Done) {
    printFailure("restore failed", result.failure, result.notes);
    return kStatusUsage;
  }
  printHeading("Restore of " + quotedPath(directory), "from " + quotedPath(backup));
  printLine(result.forced ? "  the check of the backup found it DAMAGED; restored as --force asks"
                          : "  the check of the backup found it healthy");
  for (const pafdb::CopiedFile& file : result.files) {
    if (file.state == pafdb::CopyState::Missing) {
      printLine(fileColumn(file.name) + "not in the backup: the database's own is kept");
      continue;
    }
    printLine(fileColumn(storedName(file)) + sizeColumn(file.bytes) + stateText(file));
    if (!file.linkedTo.empty()) {
      printLine("      a symbolic link: the file it leads to is replaced, and the link stays:");
      printLine("      " + quotedPath(file.linkedTo));
    }
  }
  printLine("Done: the database holds the files of the backup.");
  printNotes(result.notes);
  return result.forced ? kStatusProblem : kStatusDone;
}

}  // namespace

void addRestoreCommand(CLI::App& app, Outcome& outcome) {
  CLI::App* restore = app.add_subcommand("restore", "Puts a backup back into a database");
  restore->footer(
      "Checks the database in BACKUP as the check subcommand does and, when it is\n"
      "healthy (or damaged and --force is given), puts its files back into DIR: each\n"
      "one through a temporary file beside the old one, flushed, read back and\n"
      "renamed over it, so a crash or a full disk leaves every file either as it was\n"
      "or as in the backup. A file keeps the name and the mode it has in DIR; one\n"
      "that is a symbolic link is replaced where the link leads. Ctrl+C before the\n"
      "files are renamed leaves DIR as it was. Not while toposhift has DIR open.\n"
      "Exit status: 0 restored, 1 the backup is damaged (restored only with --force),\n"
      "2 a failure.");
  auto backup = std::make_shared<std::string>();
  auto directory = std::make_shared<std::string>();
  auto force = std::make_shared<bool>(false);
  restore->add_option("BACKUP", *backup, "the directory of the backup")
      ->required()
      ->check(nonEmpty("BACKUP"));
  restore->add_option("DIR", *directory, "the directory of the database to put it back into")
      ->required()
      ->check(nonEmpty("DIR"));
  restore->add_flag("--force", *force, "restore a backup that the check finds damaged");
  restore->callback([backup, directory, force, &outcome] {
    outcome.status = runRestore(*backup, *directory, *force);
  });
}

}  // namespace toposhift::db
