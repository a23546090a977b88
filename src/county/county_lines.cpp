/*
 * Builds the text of resolution's reports and of giving up as lists of pieces, leaving the writing
 * to the caller.
 */
#include "county/county_lines.h"

namespace toposhift::county {

std::vector<std::vector<std::string>> reportLines(const pafdb::NameReport& report) {
  const std::string_view what = report.problem == pafdb::NameProblem::NotFound
                                    ? kCountyNotFound
                                    : pafdb::refusalText(report.problem);
  // A missing "Ogden" gives an empty line, then the pieces "Ogden" and "  not found"; the
  // constant's leading blanks keep the two apart.
  return {{""}, {report.name, std::string(what)}};
}

std::vector<std::vector<std::string>> giveUpLines(pafdb::CountyGiveUp cause) {
  std::vector<std::vector<std::string>> lines;
  // No lines for None lets resolutionLines call this for every resolution without a check.
  if (cause == pafdb::CountyGiveUp::None) return lines;
  // Only a City or a State that is not there is blamed on the two names.
  if (cause == pafdb::CountyGiveUp::CityOrStateMissing) {
    lines.push_back({""});
    lines.push_back({std::string(kGiveUpReason)});
  }
  lines.push_back({""});
  lines.push_back({std::string(kPressAnyKey)});
  return lines;
}

std::vector<std::vector<std::string>> resolutionLines(const pafdb::Resolution& resolution) {
  std::vector<std::vector<std::string>> lines;
  for (const pafdb::NameReport& report : resolution.reports) {
    // The loop keeps the returned temporary alive, so its lines can be moved out.
    for (std::vector<std::string>& line : reportLines(report)) lines.push_back(std::move(line));
  }
  for (std::vector<std::string>& line : giveUpLines(resolution.gaveUp)) {
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace toposhift::county
