// toposhift-db places DIR [--format text|csv|html] [--output FILE]: where every name of the
// database is used (companion/places_report.h). Exit status: 0 done, 1 done and damage was found
// (names missing from NAME2.DAT, partial records, missing files), 2 usage or the files could not
// be read.

#include <iostream>
#include <memory>
#include <string>

#include "companion/places_report.h"
#include "pafdb/file_system.h"
#include "tools/toposhift-db/commands.h"

namespace toposhift::db {

void addPlacesCommand(CLI::App& app, Outcome& outcome) {
  CLI::App* places = app.add_subcommand("places", "Shows where every name is used");
  places->footer(
      "Reads INDIV2.DAT, MARR2.DAT and NAME2.DAT in DIR without changing anything and\n"
      "shows the place tree (country, state, county, city) with the event places that\n"
      "hold each entry, every name with its uses at each level, and hints for the two\n"
      "jobs. csv is the place table, one row per distinct place; html is one page that\n"
      "works offline.\n"
      "Exit status: 0 done, 1 done and damage was found, 2 something could not be read.");
  auto request = std::make_shared<companion::PlacesRequest>();
  auto format = std::make_shared<std::string>("text");
  places->add_option("DIR", request->directory, "the directory that holds the PAF data files")
      ->required()
      ->check(nonEmpty("DIR"));
  places->add_option("--format", *format, "text (80 columns), csv or html")
      ->check(CLI::IsMember({"text", "csv", "html"}));
  places->add_option("--output", request->output, "write the report to FILE")
      ->type_name("FILE")
      ->check(nonEmpty("--output"));
  places->callback([request, format, &outcome] {
    if (!clearLeftovers(request->directory)) {
      outcome.status = kStatusUsage;
      return;
    }
    request->format = *format == "csv"    ? companion::PlacesFormat::Csv
                      : *format == "html" ? companion::PlacesFormat::Html
                                          : companion::PlacesFormat::Text;
    const std::unique_ptr<pafdb::FileSystem> fs = pafdb::makeHostFileSystem();
    outcome.status = companion::placesReport(*fs, *request, {std::cout, std::cerr});
  });
}

}  // namespace toposhift::db
