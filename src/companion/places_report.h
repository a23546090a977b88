#pragma once
// The places subcommand's report: where every name of the database is used, as text of 80
// columns, as a CSV place table or as one web page that needs nothing from elsewhere, each from
// the same gathered usage by a renderer of its own.

#include <ostream>
#include <string>

#include "companion/place_usage.h"
#include "companion/report_streams.h"
#include "pafdb/file_system.h"

namespace toposhift::companion {

enum class PlacesFormat { Text, Csv, Html };

struct PlacesRequest {
  std::string directory;
  PlacesFormat format = PlacesFormat::Text;
  std::string output;  // the file to write the report to; "" for the report stream
};

// The place tree (country, state, county, city) with the event places that hold each entry,
// every name with its uses at each level, and hints for the two jobs.
void writePlacesText(std::ostream& out, const PlaceUsage& usage);
// One row per distinct place: its four levels and its counts by event.
void writePlacesCsv(std::ostream& out, const PlaceUsage& usage);
// The tree, the names and the hints as one page.
void writePlacesHtml(std::ostream& out, const PlaceUsage& usage);

// The subcommand: gathers the usage, reading only, and renders it to streams.out or, through
// writeReportFile, to the output file (never one of the database's own). What went wrong goes to
// streams.err. A stop signal while the file is written removes it and ends the process by the
// signal. Returns the exit status: 0 done, 1 done and damage was found, 2 usage or the files
// could not be read or the report not written.
int placesReport(pafdb::FileSystem& fs, const PlacesRequest& request, ReportStreams streams);

}  // namespace toposhift::companion
