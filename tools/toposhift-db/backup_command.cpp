// toposhift-db backup DIR [DEST]: copies the three data files of the database in DIR, under the
// names they have there, into DEST (by default a new directory beside DIR named
// DIR-backup-YYYYMMDD-HHMMSS), flushes them to the disk and reads every byte back. Nothing in
// DIR is ever changed (but what work which did not end left there, which goes, each said).
// Ctrl+C or another stop signal removes what was copied and ends the command by the signal.
// Exit status 0: copied; 1: copied, but a data file was missing; 2: a failure, said on standard
// error with the file and the reason.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "companion/database_check.h"
#include "companion/report_text.h"
#include "companion/stop_signals.h"
#include "pafdb/database_copy.h"
#include "pafdb/file_system.h"
#include "tools/toposhift-db/commands.h"
#include "tools/toposhift-db/copy_report.h"
#include "tools/toposhift-db/host.h"

namespace toposhift::db {

std::string defaultDestination(const std::string& directory) {
  std::string typed = directory;
  std::replace(typed.begin(), typed.end(), '\\', '/');
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(libraryPath(typed), error);
  if (error) return {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localTime(now, local)) return {};
  const std::string name =
      pafdb::defaultBackupDirectory(utf8Name(absolute.lexically_normal()), local);
  // A second backup within the same second takes the next free name.
  for (int n = 2; !name.empty() && n < 100; ++n) {
    const std::string candidate = n == 2 ? name : name + "-" + std::to_string(n - 1);
    if (!std::filesystem::exists(libraryPath(candidate), error)) return candidate;
  }
  return {};
}

namespace {

int runBackup(const std::string& directory, std::string destination) {
  if (!clearLeftovers(directory)) return kStatusUsage;
  if (destination.empty()) {
    destination = defaultDestination(directory);
    if (destination.empty()) {
      std::fprintf(stderr, "toposhift-db: %s has no name to form a backup's name from: give DEST\n",
                   quotedPath(directory).c_str());
      return kStatusUsage;
    }
  }
  const std::unique_ptr<pafdb::FileSystem> fs = pafdb::makeHostFileSystem();
  companion::StopSignals stop;
  const pafdb::BackupResult result =
      pafdb::backupDatabase(*fs, directory, destination, [&] { return stop.stopped(); });
  printStrays(result.strays);
  if (result.outcome == pafdb::CopyOutcome::Stopped) {
    return endStopped(stop,
                      "no backup was made in " + quotedPath(destination) +
                          "; what was copied is removed",
                      result.notes);
  }
  if (result.outcome != pafdb::CopyOutcome::Done) {
    printFailure("backup failed", result.failure, result.notes);
    std::string typed = directory;
    std::replace(typed.begin(), typed.end(), '\\', '/');
    std::error_code error;
    if (result.outcome == pafdb::CopyOutcome::Failed &&
        std::filesystem::is_directory(libraryPath(typed), error)) {
      std::fprintf(stderr, "toposhift-db: nothing in %s was changed\n",
                   quotedPath(directory).c_str());
    }
    return kStatusUsage;
  }
  printHeading("Backup of " + quotedPath(directory), "in " + quotedPath(destination));
  int status = kStatusDone;
  std::int64_t bytes = 0;
  int copied = 0;
  for (const pafdb::CopiedFile& file : result.files) {
    if (file.state == pafdb::CopyState::Missing) {
      printLine(fileColumn(file.name) + "missing in the database: not copied");
      status = kStatusProblem;
      continue;
    }
    printLine(fileColumn(storedName(file)) + sizeColumn(file.bytes) +
              "  copied, flushed and read back");
    bytes += file.bytes;
    ++copied;
  }
  printLine("Done: " + std::to_string(copied) + (copied == 1 ? " file, " : " files, ") +
            std::to_string(bytes) + " bytes" +
            (status == kStatusDone ? "." : "; a data file was missing."));
  printNotes(result.notes);
  return status;
}

}  // namespace

void addBackupCommand(CLI::App& app, Outcome& outcome) {
  CLI::App* backup = app.add_subcommand("backup", "Copies a database to go back to");
  backup->footer(
      "Copies INDIV2.DAT, MARR2.DAT and NAME2.DAT of DIR, under the names they have\n"
      "there, into DEST: a new directory, or an empty one. Without DEST, a new\n"
      "directory beside DIR named DIR-backup-YYYYMMDD-HHMMSS. Every copy is flushed\n"
      "to the disk and read back, each with the mode of its file. Nothing in DIR is\n"
      "changed, but for temporary files that work which did not end left there,\n"
      "which go. Not while toposhift has DIR open. Ctrl+C removes what was copied.\n"
      "Exit status: 0 copied, 1 copied but a data file was missing, 2 a failure.");
  auto directory = std::make_shared<std::string>();
  auto destination = std::make_shared<std::string>();
  backup->add_option("DIR", *directory, "the directory that holds the PAF data files")
      ->required()
      ->check(nonEmpty("DIR"));
  backup->add_option("DEST", *destination, "the directory to copy them into")
      ->check(nonEmpty("DEST"));
  backup->callback(
      [directory, destination, &outcome] { outcome.status = runBackup(*directory, *destination); });
}

}  // namespace toposhift::db
