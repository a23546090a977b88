// toposhift-db diff BEFORE AFTER [--format text|csv]: what a job changed, from a copy taken
// before it (BEFORE) and the database after it (AFTER), both read only (companion/diff_report.h).
// Exit status 0: identical, or only a job's changes; 1: something a job never changes differs;
// 2: something could not be read.

#include <iostream>
#include <memory>
#include <string>

#include "companion/diff_report.h"
#include "pafdb/file_system.h"
#include "tools/toposhift-db/commands.h"

namespace toposhift::db {

void addDiffCommand(CLI::App& app, Outcome& outcome) {
  CLI::App* diff = app.add_subcommand("diff", "Shows what changed between a copy and the database");
  diff->footer(
      "Compares INDIV2.DAT, MARR2.DAT and NAME2.DAT of BEFORE (a copy taken before a\n"
      "job) with those of AFTER, reading both without changing anything: every\n"
      "changed place level with its old and new name (records numbered as RIN and\n"
      "MRIN), the names added to NAME2.DAT, records added or removed, and anything\n"
      "else that differs, which a job never changes. --format csv prints what a job\n"
      "changes as RFC 4180 rows (each changed place level, name added, the header's\n"
      "name count and a file created, numbered by RIN, MRIN or name number) and the\n"
      "changes no job makes and what could not be read on standard error.\n"
      "Exit status: 0 identical or only a job's changes, 1 a change no job makes, 2\n"
      "something could not be read.");
  auto before = std::make_shared<std::string>();
  auto after = std::make_shared<std::string>();
  auto format = std::make_shared<std::string>("text");
  diff->add_option("BEFORE", *before, "the directory of the copy taken before")
      ->required()
      ->check(nonEmpty("BEFORE"));
  diff->add_option("AFTER", *after, "the directory of the database after")
      ->required()
      ->check(nonEmpty("AFTER"));
  diff->add_option("--format", *format, "text (the default) or csv")
      ->check(CLI::IsMember({"text", "csv"}));
  diff->callback([before, after, format, &outcome] {
    // Either side may be a database an apply did not finish.
    if (!clearLeftovers(*before) || !clearLeftovers(*after)) {
      outcome.status = kStatusUsage;
      return;
    }
    const std::unique_ptr<pafdb::FileSystem> fs = pafdb::makeHostFileSystem();
    const companion::DiffFormat as =
        *format == "csv" ? companion::DiffFormat::Csv : companion::DiffFormat::Text;
    outcome.status = companion::diffReport(*fs, *before, *after, as, {std::cout, std::cerr});
  });
}

}  // namespace toposhift::db
