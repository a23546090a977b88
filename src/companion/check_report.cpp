/*
 * Turns the result of a database check into a text report and an exit status. checkReport runs the
 * check once and takes both from the same DatabaseReport, so they cannot disagree. The text goes
 * from the files to the name tree and the places, each part ending with its own findings, and
 * closes with one result line. Without a directory or a database in it, the tree and the places
 * are left out.
 */
#include "companion/check_report.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "companion/database_files.h"
#include "companion/report_text.h"
#include "pafdb/name_file.h"

namespace toposhift::companion {
namespace {

// The word leads the first line of a finding, so its two spaces are the indent. The return after
// the switch serves values outside the enumeration.
std::string_view severityWord(Severity severity) {
  switch (severity) {
    case Severity::Note:
      return "  note: ";
    case Severity::Damage:
      return "  damage: ";
    case Severity::Unreadable:
      return "  not checked: ";
  }
  return "  ";
}

enum class Section { Files, Tree, Places };

Section sectionOf(Problem problem) {
  switch (problem) {
    case Problem::NoHeader:
    case Problem::HeaderCountMissing:
    case Problem::HeaderCountWrong:
    case Problem::HeaderCountLeftover:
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
    // A problem not listed above falls under the files, the one section whose findings are written
    // in every report, so it is not lost.
    default:
      return Section::Files;
  }
}

void writeFindings(TextWriter& text, const DatabaseReport& report, Section section) {
  // Going by problem first groups findings of one kind together, in the order of the enumeration,
  // whatever order the check met them in.
  for (int p = 0; p < kProblemCount; ++p) {
    const auto problem = static_cast<Problem>(p);
    if (sectionOf(problem) != section) continue;
    for (const Finding& finding : report.findings) {
      if (finding.problem == problem) {
        text.wrapped(finding.text, severityWord(finding.severity), "      ");
      }
    }
    // counts holds all that were met, findings only those kept. If the limit were 20, a count of
    // 25 would add "5 more"; a count below it gives a negative number and no line.
    const std::int64_t more = report.counts[static_cast<std::size_t>(p)] - kFindingsKeptPerProblem;
    if (more > 0) text.line("      ... and " + countText(more) + " more like this");
  }
}

// head: what record 1 is; one, many: what the records after it are.
std::string fileLine(const FileReport& file, std::string_view head, std::string_view one,
                     std::string_view many) {
  std::string line = "  " + padRight(file.name, 12);
  if (!file.present) return line + "missing";
  // An unreadable file with some bytes or records known goes on to the counts below.
  if (!file.readable && file.bytes == 0 && file.records == 0) return line + "cannot be read";
  line += countText(file.records, "record", "records");
  // The first record is the head and not an entry, so 101 records read as the head and 100
  // entries.
  if (file.records >= 2) {
    line += ": " + std::string(head) + " and " + countText(file.records - 1, one, many);
  } else if (file.records == 1) {
    line += ": " + std::string(head) + " only";
  }
  // Without a '/' rfind gives npos, and npos + 1 is 0, so the whole path is taken as the name.
  const std::string_view stored = std::string_view(file.path).substr(file.path.rfind('/') + 1);
  if (stored != file.name) line += " (stored as \"" + shownPath(stored) + "\")";
  return line;
}

void treeText(TextWriter& text, const DatabaseReport& report) {
  const TreeReport& tree = report.tree;
  text.line();
  text.line("Name tree");
  if (!tree.checked) {
    text.line("  not checked");
  } else if (tree.hasHeader) {
    if (!tree.headerLeftover.empty()) {
      // The leftover must be the tail of the digits: "12045" with leftover "45" gives a count of
      // "120".
      const std::string count =
          tree.headerDigits.substr(0, tree.headerDigits.size() - tree.headerLeftover.size());
      text.line("  the header counts " + count + " names (and a leftover " + tree.headerLeftover +
                " behind them); the file holds " + countText(tree.names));
    } else if (!tree.headerDigits.empty()) {
      text.line("  the header counts " + tree.headerDigits + " names; the file holds " +
                countText(tree.names));
    }
    std::string reached =
        "  " + countText(tree.reached, "name", "names") + " reached from the root";
    if (tree.reached > 0) {
      reached += "; the longest walk reads " + countText(tree.depth, "node", "nodes");
    }
    text.line(reached);
  }
  writeFindings(text, report, Section::Tree);
}

void placesText(TextWriter& text, const DatabaseReport& report) {
  text.line();
  std::string heading = padRight("Places", 14);
  for (const char* level : {"level 1", "level 2", "level 3", "level 4"}) {
    heading += padLeft(level, 10);
  }
  text.line(heading + padLeft("missing name", 14));
  for (std::size_t e = 0; e < kPlaceEventCount; ++e) {
    // The first four events share one tally and the rest the other, but within either the arrays
    // are indexed by e itself. An unchecked tally thus blanks only its own rows.
    const PlaceTally& tally = report.places[e < 4 ? 0 : 1];
    std::string row = "  " + padRight(eventName(static_cast<PlaceEvent>(e)), 12);
    if (!tally.checked) {
      text.line(row + "  not checked");
      continue;
    }
    for (const std::int64_t count : tally.levels[e]) row += padLeft(countText(count), 10);
    // A dash and not 0, which would claim that the names were looked up and none was missing.
    row += padLeft(report.missingNamesChecked ? countText(tally.missingNames[e]) : "-", 14);
    text.line(row);
  }
  if (!report.missingNamesChecked) {
    text.line("  references to names not checked: " + std::string(pafdb::kNameFileName) +
              " cannot be read");
  }
  writeFindings(text, report, Section::Places);
}

// Adds up counts, not the findings kept, and only for problems of Damage severity, so notes and
// unreadable files do not raise the number.
std::string resultLine(const DatabaseReport& report) {
  std::int64_t problems = 0;
  for (int p = 0; p < kProblemCount; ++p) {
    if (severityOf(static_cast<Problem>(p)) == Severity::Damage) {
      problems += report.counts[static_cast<std::size_t>(p)];
    }
  }
  switch (checkStatus(report)) {
    case CheckStatus::Healthy:
      return "Result: healthy";
    case CheckStatus::Damaged:
      return "Result: DAMAGED, " + countText(problems, "problem", "problems") + " found";
    case CheckStatus::Unreadable:
      break;
  }
  return problems == 0 ? std::string("Result: NOT CHECKED, as not everything could be read")
                       : "Result: INCOMPLETE, as not everything could be read; " +
                             countText(problems, "problem", "problems") + " found";
}

}  // namespace

void writeCheckText(std::ostream& out, const DatabaseReport& report) {
  TextWriter text{out};
  text.wrapped("\"" + shownPath(report.directory) + "\"", "Database check of ", "  ");
  text.line();
  if (report.directoryFound) {
    text.line("Files");
    text.line(fileLine(report.files[0], "record 1", "individual", "individuals"));
    text.line(fileLine(report.files[1], "record 1", "marriage", "marriages"));
    text.line(fileLine(report.files[2], "the header", "name", "names"));
  }
  // Written even when the directory was not found, so that a finding filed under this section
  // still appears.
  writeFindings(text, report, Section::Files);
  if (report.counts[static_cast<std::size_t>(Problem::NoDatabase)] == 0 && report.directoryFound) {
    treeText(text, report);
    placesText(text, report);
  }
  text.line();
  text.line(resultLine(report));
}

int checkReport(pafdb::FileSystem& fs, const std::string& directory, std::ostream& out) {
  const DatabaseReport report = checkDatabase(fs, directory);
  writeCheckText(out, report);
  return checkExitStatus(checkStatus(report));
}

}  // namespace toposhift::companion
