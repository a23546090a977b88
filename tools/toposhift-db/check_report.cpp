/*
 * Lays out a finished DatabaseReport as text and opens no file itself. reportLines fills one
 * vector from top to bottom: heading, files, name tree, places, result. After each of the three
 * middle sections it calls appendFindings, which uses sectionOf to pick the problems that belong
 * there. The tree and places parts are left out when there is no database to describe, while the
 * result line is written in every case.
 */
#include "tools/toposhift-db/check_report.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "companion/database_files.h"
#include "companion/report_text.h"
#include "pafdb/name_file.h"

namespace toposhift::db {
namespace {

using companion::CheckStatus;
using companion::countText;
using companion::DatabaseReport;
using companion::FileReport;
using companion::Finding;
using companion::PlaceEvent;
using companion::PlaceTally;
using companion::Problem;
using companion::Severity;
using companion::padLeft;
using companion::padRight;
using companion::shownPath;
using companion::TreeReport;

constexpr std::size_t kLineWidth = 80;

void appendWrapped(std::vector<std::string>& lines, std::string_view text, std::string_view first,
                   std::string_view next) {
  for (std::string& line : companion::wrapText(text, kLineWidth, first, next)) {
    lines.push_back(std::move(line));
  }
}

std::string_view severityWord(Severity severity) {
  switch (severity) {
    case Severity::Note:
      return "  note: ";
    case Severity::Damage:
      return "  damage: ";
    case Severity::Unreadable:
      return "  not checked: ";
  }
  // Reached only by a severity with no case above; its finding then gets a bare indent.
  return "  ";
}

enum class Section { Files, Tree, Places };

// Puts each problem under exactly one section, so no finding is printed twice. A Problem without a
// case here falls to Files, the one section whose findings are printed even when the directory was
// not found.
Section sectionOf(Problem problem) {
  switch (problem) {
    case Problem::NoHeader:
    case Problem::HeaderCountMissing:
    case Problem::HeaderCountWrong:
    case Problem::LinkOutOfRange:
    case Problem::LinkBeyondFile:
    case Problem::Cycle:
    case Problem::ReachedTwice:
    case Problem::OutOfOrder:
    case Problem::DuplicateName:
    case Problem::Unreachable:
    case Problem::BeyondReach:
      return Section::Tree;
    case Problem::MissingName:
      return Section::Places;
    default:
      return Section::Files;
  }
}

// Lists findings grouped by problem in enum order, and within a problem in the order the report
// holds them. This needs the Problem values to run from 0 without gaps, as the same number indexes
// report.counts.
void appendFindings(std::vector<std::string>& lines, const DatabaseReport& report, Section section) {
  for (int p = 0; p < companion::kProblemCount; ++p) {
    const auto problem = static_cast<Problem>(p);
    if (sectionOf(problem) != section) continue;
    for (const Finding& finding : report.findings) {
      if (finding.problem == problem) {
        appendWrapped(lines, finding.text, severityWord(finding.severity), "      ");
      }
    }
    // counts holds the full total, findings only those kept. If the limit were 5, a count of 8
    // would give "... and 3 more like this"; zero or less means nothing was dropped.
    const std::int64_t more =
        report.counts[static_cast<std::size_t>(p)] - companion::kFindingsKeptPerProblem;
    if (more > 0) lines.push_back("      ... and " + countText(more) + " more like this");
  }
}

// head: what record 1 is; one, many: what the records after it are.
std::string fileLine(const FileReport& file, std::string_view head, std::string_view one,
                     std::string_view many) {
  std::string line = "  " + padRight(file.name, 12);
  if (!file.present) return line + "missing";
  // An unreadable file with some bytes or records known goes on to show its record count instead.
  if (!file.readable && file.bytes == 0 && file.records == 0) return line + "cannot be read";
  line += countText(file.records, "record", "records");
  // Record 1 is told apart from the rest: 5 records of individuals read "5 records: record 1 and 4
  // individuals".
  if (file.records >= 2) {
    line += ": " + std::string(head) + " and " + countText(file.records - 1, one, many);
  } else if (file.records == 1) {
    line += ": " + std::string(head) + " only";
  }
  // Without a slash, rfind gives npos, and adding 1 wraps it to 0, so the whole path is taken as
  // the stored name.
  const std::string_view stored = std::string_view(file.path).substr(file.path.rfind('/') + 1);
  if (stored != file.name) line += " (stored as \"" + shownPath(stored) + "\")";
  return line;
}

}  // namespace

std::vector<std::string> reportLines(const DatabaseReport& report) {
  std::vector<std::string> lines;
  appendWrapped(lines, "\"" + shownPath(report.directory) + "\"", "Database check of ", "  ");
  lines.emplace_back();

  if (report.directoryFound) {
    lines.emplace_back("Files");
    lines.push_back(fileLine(report.files[0], "record 1", "individual", "individuals"));
    lines.push_back(fileLine(report.files[1], "record 1", "marriage", "marriages"));
    lines.push_back(fileLine(report.files[2], "the header", "name", "names"));
  }
  appendFindings(lines, report, Section::Files);

  const bool anyFile = report.counts[static_cast<std::size_t>(Problem::NoDatabase)] == 0 &&
                       report.directoryFound;
  if (anyFile) {
    const TreeReport& tree = report.tree;
    lines.emplace_back();
    lines.emplace_back("Name tree");
    if (!tree.checked) {
      lines.emplace_back("  not checked");
    } else if (tree.hasHeader) {
      if (!tree.headerDigits.empty()) {
        lines.push_back("  the header counts " + tree.headerDigits + " names; the file holds " +
                        countText(tree.names));
      }
      std::string reached =
          "  " + countText(tree.reached, "name", "names") + " reached from the root";
      if (tree.reached > 0) {
        reached += "; the longest walk reads " + countText(tree.depth, "node", "nodes");
      }
      lines.push_back(reached);
    }
    appendFindings(lines, report, Section::Tree);

    lines.emplace_back();
    // The columns add up to 14 + 4 * 10 + 14 = 68; the rows below match, with a 2-space indent and
    // a name padded to 12 making the first 14.
    std::string heading = padRight("Places", 14);
    for (const char* level : {"level 1", "level 2", "level 3", "level 4"}) {
      heading += padLeft(level, 10);
    }
    lines.push_back(heading + padLeft("missing name", 14));
    for (std::size_t e = 0; e < companion::kPlaceEventCount; ++e) {
      // The first four events share tally 0 and the later ones tally 1, so one half of the table
      // can read "not checked" while the other shows numbers. Within either tally, levels and
      // missingNames are indexed by the event's full number.
      const PlaceTally& tally = report.places[e < 4 ? 0 : 1];
      std::string row = "  " + padRight(companion::eventName(static_cast<PlaceEvent>(e)), 12);
      if (!tally.checked) {
        lines.push_back(row + "  not checked");
        continue;
      }
      for (const std::int64_t count : tally.levels[e]) row += padLeft(countText(count), 10);
      // A dash keeps "could not be checked" apart from a true count of 0.
      row += padLeft(report.missingNamesChecked ? countText(tally.missingNames[e]) : "-", 14);
      lines.push_back(row);
    }
    if (!report.missingNamesChecked) {
      lines.push_back("  references to names not checked: " + std::string(pafdb::kNameFileName) +
                      " cannot be read");
    }
    appendFindings(lines, report, Section::Places);
  }

  lines.emplace_back();
  // Sums the full counts, so damage beyond the findings kept is included; notes and unreadable
  // parts are not.
  std::int64_t problems = 0;
  for (int p = 0; p < companion::kProblemCount; ++p) {
    if (companion::severityOf(static_cast<Problem>(p)) == Severity::Damage) {
      problems += report.counts[static_cast<std::size_t>(p)];
    }
  }
  switch (companion::checkStatus(report)) {
    case CheckStatus::Healthy:
      lines.emplace_back("Result: healthy");
      break;
    case CheckStatus::Damaged:
      lines.push_back("Result: DAMAGED, " + countText(problems, "problem", "problems") + " found");
      break;
    case CheckStatus::Unreadable:
      // Damage found before or beside the unreadable part is still counted in the result.
      lines.push_back(problems == 0
                          ? std::string("Result: NOT CHECKED, as not everything could be read")
                          : "Result: INCOMPLETE, as not everything could be read; " +
                                countText(problems, "problem", "problems") + " found");
      break;
  }
  return lines;
}

}  // namespace toposhift::db
