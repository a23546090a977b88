// toposhift-db plan DIR [--output FILE] [--format csv|text]: the rows of a clean-up plan that the
// database's own evidence gives (companion/plan_report.h), each tried alone on an overlay of the
// database so that its note says what applying it would do. Exit status: 0 done, with or without
// proposals; 2 usage, the files could not be read or the plan not written.

#include <iostream>
#include <memory>
#include <string>

#include "companion/plan_report.h"
#include "pafdb/file_system.h"
#include "tools/toposhift-db/commands.h"

namespace toposhift::db {

void addPlanCommand(CLI::App& app, Outcome& outcome) {
  CLI::App* plan = app.add_subcommand("plan", "Proposes a clean-up plan from the database");
  plan->footer(
      "Reads INDIV2.DAT, MARR2.DAT and NAME2.DAT in DIR without changing anything and\n"
      "proposes rows of a plan: counties that the other places of the same city and\n"
      "state give (apply yes), names written two ways at one level, names at an odd\n"
      "level and names in lower case (apply no). Each row is tried alone first, and its\n"
      "note gives what it would do to the database as it stands. csv (the default) is\n"
      "the plan file itself; text is the same rows as a table.\n"
      "Exit status: 0 done, with or without proposals; 2 something could not be read.");
  auto request = std::make_shared<companion::PlanRequest>();
  auto format = std::make_shared<std::string>("csv");
  plan->add_option("DIR", request->directory, "the directory that holds the PAF data files")
      ->required()
      ->check(nonEmpty("DIR"));
  plan->add_option("--output", request->output, "write the plan to FILE")
      ->type_name("FILE")
      ->check(nonEmpty("--output"));
  plan->add_option("--format", *format, "csv (the plan file) or text (80 columns)")
      ->check(CLI::IsMember({"csv", "text"}));
  plan->callback([request, format, &outcome] {
    if (!clearLeftovers(request->directory)) {
      outcome.status = kStatusUsage;
      return;
    }
    request->format =
        *format == "text" ? companion::PlanFormat::Text : companion::PlanFormat::Csv;
    const std::unique_ptr<pafdb::FileSystem> fs = pafdb::makeHostFileSystem();
    outcome.status = companion::planReport(*fs, *request, {std::cout, std::cerr});
  });
}

}  // namespace toposhift::db
