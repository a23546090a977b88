// toposhift-db check DIR: checks the PAF database in DIR, reading only, and says what it finds:
// the record counts of the data files, the health of the name tree and what the places refer
// to. What work that did not end left there (an apply's journal, temporary files) is finished
// or removed first, each said on standard error. Exit status 0: healthy; 1: damaged; 2:
// something could not be read.

#include <iostream>
#include <memory>
#include <string>

#include "companion/check_report.h"
#include "pafdb/file_system.h"
#include "tools/toposhift-db/commands.h"

namespace toposhift::db {

void addCheckCommand(CLI::App& app, Outcome& outcome) {
  CLI::App* check = app.add_subcommand("check", "Checks a database's files and name tree");
  check->footer(
      "Reads INDIV2.DAT, MARR2.DAT and NAME2.DAT in DIR without changing them and\n"
      "reports their record counts, the health of the name tree and the names that the\n"
      "places refer to. Temporary files that work which did not end left in DIR\n"
      "are removed first, each said on standard error.\n"
      "Exit status: 0 healthy, 1 damaged, 2 something could not be read.");
  auto directory = std::make_shared<std::string>();
  check->add_option("DIR", *directory, "the directory that holds the PAF data files")
      ->required()
      ->check(nonEmpty("DIR"));
  check->callback([directory, &outcome] {
    if (!clearLeftovers(*directory)) {
      outcome.status = kStatusUsage;
      return;
    }
    const std::unique_ptr<pafdb::FileSystem> fs = pafdb::makeHostFileSystem();
    outcome.status = companion::checkReport(*fs, *directory, std::cout);
  });
}

}  // namespace toposhift::db
