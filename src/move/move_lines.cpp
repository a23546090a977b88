/*
 * Builds the text of resolution reports as plain strings, one list of pieces per report, without
 * touching the console.
 */
#include "move/move_lines.h"

namespace toposhift::move {

std::vector<std::string> reportLine(const pafdb::NameReport& report) {
  // A missing name gets this job's own wording, so "Clark" gives "Clark" and " not found. "; other
  // problems use the shared refusal text.
  const std::string_view what = report.problem == pafdb::NameProblem::NotFound
                                    ? kFromNotFound
                                    : pafdb::refusalText(report.problem);
  return {report.name, std::string(what)};
}

std::vector<std::vector<std::string>> resolutionLines(const pafdb::Resolution& resolution) {
  std::vector<std::vector<std::string>> lines;
  lines.reserve(resolution.reports.size());
  for (const pafdb::NameReport& report : resolution.reports) lines.push_back(reportLine(report));
  return lines;
}

}  // namespace toposhift::move
