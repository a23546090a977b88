#pragma once
// The plan subcommand's report: the proposed rows as a plan file (CSV with the plan's header and
// columns, which the plan reader reads back as it stands) or as a table of 80 columns for
// reading, each from the same proposals by a renderer of its own.

#include <ostream>
#include <string>
#include <vector>

#include "companion/plan_proposals.h"
#include "companion/report_streams.h"
#include "pafdb/file_system.h"

namespace toposhift::companion {

enum class PlanFormat { Csv, Text };

struct PlanRequest {
  std::string directory;
  PlanFormat format = PlanFormat::Csv;
  std::string output;  // the file to write the plan to; "" for the report stream
};

// A name of the name file as the plan file writes it: each CP437 byte as the character the code
// page shows for it, in UTF-8 (what the plan reader turns back into the same bytes).
std::string planNameText(const std::string& cp437);

// The plan file: its header, then one row a proposal, every field written by csvField, rows
// ending in CR LF.
void writePlanCsv(std::ostream& out, const std::vector<PlanProposal>& rows);
// The same rows as a table: each row's line in the plan file, apply, job, levels, what it
// changes and its policy, with its note below it; names shown as the reports show them.
void writePlanText(std::ostream& out, const std::string& directory,
                   const std::vector<PlanProposal>& rows);

// The subcommand: proposes the rows (reading only) and renders them to streams.out or, through
// the report file writer, to the output file (never one of the database's own). Damage found on
// the way is said on streams.err. Returns the exit status: 0 with or without proposals, 2 when
// the database could not be read or the plan not written.
int planReport(pafdb::FileSystem& fs, const PlanRequest& request, ReportStreams streams);

}  // namespace toposhift::companion
