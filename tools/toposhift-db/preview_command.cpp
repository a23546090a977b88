// toposhift-db preview DIR move LEVELS PAIR... [--exclude EVENTS]
// toposhift-db preview DIR county --city C --county K --state S --level 2|3 --policy P
// Shows exactly what the job would do, with nothing written: the job's own code runs on a copy of
// the files in memory, its request built by the dialog's own rules, and the copy is then compared
// with the files on disk by the same diff as `toposhift-db diff`.
// The report gives the lines the program would write below the dialog, the names it would add,
// each distinct change with its count (largest first) and the total; --detail lists every
// changed place, and --format csv gives those as rows. Notes say what no change shows: a pair
// whose two names are one name to the name file, a new name with a space at its start or end,
// the names a move to another level would overwrite. Exit status: 0 the job would do all that
// was asked (a warning alone included), 1 it would not (a name not found, a pair skipped or
// changing nothing, giving up, an error screen, a file created), 2 usage or the files could not
// be read.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/locale_text.h"
#include "console/number_line.h"
#include "companion/database_check.h"
#include "companion/job_preview.h"
#include "companion/report_text.h"
#include "pafdb/file_system.h"
#include "tools/toposhift-db/commands.h"
#include "tools/toposhift-db/text_report.h"

namespace toposhift::db {
namespace {

using companion::countText;
using companion::JobPreview;
using companion::PlaceChange;
using companion::PlaceLevels;


struct PreviewOptions {
  std::string directory;
  bool detail = false;
  std::string format = "text";
  // move
  std::string levels;
  std::vector<std::string> pairs;
  std::vector<std::string> exclude;
  // county
  std::string city;
  std::string county;
  std::string state;
  int level = 0;
  std::string policy;
};

[[noreturn]] void refuse(const std::string& why) { throw CLI::ValidationError(why); }

// A text typed in the locale's encoding, as the program would store it typed at its dialog.
std::string typed(const std::string& what, const std::string& text) {
  console::Cp437Refusal refusal;
  const std::optional<std::string> bytes = console::cp437FromLocale(text, &refusal);
  if (bytes) return *bytes;
  if (refusal.invalid) {
    refuse(what + " holds bytes that are no character of the locale's encoding (" +
           refusal.character + ")");
  }
  refuse(what + " holds \"" + refusal.character +
         "\", which names cannot hold: they are stored in the DOS code page 437");
}

// ---- showing names and places --------------------------------------------------------------

std::string levelText(const JobPreview& preview, std::uint16_t value) {
  if (value == 0) return {};
  if (value >= preview.names.size()) return "(missing name " + countText(value) + ")";
  return companion::shownText(preview.names[value]);
}

// A place as the user's genealogy program writes it: city, county, state, country, an empty
// level left empty between its commas.
std::string placeText(const JobPreview& preview, const PlaceLevels& levels) {
  if (levels == PlaceLevels{}) return "(no place)";
  std::string text;
  for (std::size_t level = 0; level < levels.size(); ++level) {
    if (level > 0) text += ", ";
    text += levelText(preview, levels[level]);
  }
  return text;
}

std::string fileText(companion::DatabaseFile file) { return std::string(companion::fileNameOf(file)); }

std::string numberText(const PlaceChange& change) {
  return (change.file == companion::DatabaseFile::Marriages ? "MRIN " : "RIN ") +
         countText(companion::userNumber(change.record));
}

// ---- the report -------------------------------------------------------------------------------

std::string describeError(const JobPreview& preview) {
  const std::string numbers =
      "error " + countText(pafdb::number(preview.error.code)) + " at step " +
      countText(pafdb::number(preview.error.step));
  if (preview.notFoundScreen) {
    return "The job would stop on the screen \"PAF data files not found in\" the directory (" +
           numbers + "), and the user would type the directory again.";
  }
  return "The job would stop on the screen \"UNKNOWN INTERNAL ERROR--Program Terminated\" (" +
         numbers + ").";
}

void requestText(TextReport& text, const PreviewOptions& options, const std::string& kind) {
  text.wrapped("\"" + companion::shownPath(options.directory) + "\": nothing is written",
               "Preview of a " + kind + " job on ", "  ");
  if (kind == "move") {
    const console::NumberLine levels = console::parseTwoNumbers(options.levels);
    std::string what = "from level " + countText(static_cast<int>(levels.first)) + " to level " +
                       countText(static_cast<int>(levels.second)) + "; ";
    if (options.exclude.empty()) {
      what += "all events treated";
    } else {
      std::string left;
      for (const std::string& event : options.exclude) left += (left.empty() ? "" : ", ") + event;
      what += left + " left out";
    }
    what += "; " + countText(static_cast<std::int64_t>(options.pairs.size()), "pair:", "pairs:");
    text.wrapped(what, "  ", "  ");
    for (const std::string& pair : options.pairs) {
      text.wrapped(console::shownLocaleText(pair), "    ", "      ");
    }
    return;
  }
  text.wrapped("County \"" + console::shownLocaleText(options.county) + "\" between City \"" +
                   console::shownLocaleText(options.city) + "\" and State \"" +
                   console::shownLocaleText(options.state) + "\" at level " +
                   countText(options.level) + "; policy " + options.policy,
               "  ", "  ");
}

void changeLines(TextReport& text, const JobPreview& preview, const std::string& head,
                 const PlaceLevels& before, const PlaceLevels& after, std::size_t indent) {
  const std::string pad(indent, ' ');
  text.wrapped(placeText(preview, before), head, pad + "  ");
  text.wrapped(placeText(preview, after), pad + "\xE2\x86\x92 ", pad + "  ");
}

std::string totalLine(const JobPreview& preview) {
  std::string line =
      countText(static_cast<std::int64_t>(preview.changes.size()), "place", "places") + " in " +
      countText(companion::changedRecords(preview.changes), "record", "records") +
      " would change; " +
      countText(static_cast<std::int64_t>(preview.added.size()), "name", "names") +
      " would be added";
  if (!preview.questions.empty()) {
    line +=
        "; answering Y every time would change " +
        countText(static_cast<std::int64_t>(preview.questions.size()), "more place", "more places");
  }
  return line;
}

std::string nameText(const JobPreview& preview, pafdb::RecordNumber record) {
  return levelText(preview, static_cast<std::uint16_t>(record - 1));
}

std::string nameNumber(pafdb::RecordNumber record) { return "name " + countText(record - 1); }

// What a person should know that no change shows: a pair that would do nothing, a name written
// with a space at its start or end, the names a move to another level would overwrite.
void noteLines(TextReport& text, const JobPreview& preview) {
  for (const companion::IdlePair& idle : preview.idlePairs) {
    const std::string stored =
        idle.record - 1 < static_cast<pafdb::RecordNumber>(preview.names.size())
            ? preview.names[static_cast<std::size_t>(idle.record - 1)]
            : std::string();
    text.wrapped("Pair " + countText(idle.pair) + " (" + companion::shownText(idle.from) + "," +
                     companion::shownText(idle.to) + ") would change nothing: both are the name \"" +
                     nameText(preview, idle.record) + "\" (" + nameNumber(idle.record) +
                     ") to the name file, which matches names without regard to the case of A "
                     "to Z, and a rename at one level writes that same name back.",
                 "", "  ");
    if (idle.to != stored) {
      text.wrapped("To store it as \"" + companion::shownText(idle.to) +
                       "\", use a plan's respell row (toposhift-db plan, apply).",
                   "", "  ");
    }
  }
  for (const companion::SpacedName& name : preview.spacedNames) {
    const bool leading = name.text.front() == ' ';
    const bool trailing = name.text.back() == ' ';
    std::string line = "Warning: " +
                       (name.pair == 0 ? std::string("the County")
                                       : "pair " + countText(name.pair) + "'s new name") +
                       " \"" + companion::shownText(name.text) + "\" " +
                       (leading && trailing ? "begins and ends" : leading ? "begins" : "ends") +
                       " with a space, so it is a name of its own";
    line += name.added ? ": it would be added to NAME2.DAT" : " (" + nameNumber(name.record) + ")";
    if (name.withoutSpaces != 0) {
      line += " beside \"" + nameText(preview, name.withoutSpaces) + "\" (" +
              nameNumber(name.withoutSpaces) + ")";
    }
    text.wrapped(line + ".", "", "  ");
  }
  if (!preview.overwritten.empty()) {
    std::int64_t places = 0;
    for (const companion::OverwrittenName& lost : preview.overwritten) places += lost.places;
    text.wrapped("At level " + countText(preview.targetLevel) +
                     " the new name would replace another name in " +
                     countText(places, "place", "places") + "; the names it would replace:",
                 "", "  ");
    for (const companion::OverwrittenName& lost : preview.overwritten) {
      text.wrapped(levelText(preview, lost.name),
                   companion::padLeft(countText(lost.places), 8) + "  ", std::string(10, ' '));
    }
  }
}

// What follows the changes of a job that did not end with "All Done", and the notes that say
// what else would happen: for standard error in csv, in the report otherwise.
void outcomeLines(TextReport& text, const JobPreview& preview) {
  noteLines(text, preview);
  if (preview.end == companion::PreviewEnd::GaveUp) {
    text.line("The job would give up here and lead back to the menu.");
  } else if (preview.end == companion::PreviewEnd::Stopped) {
    text.wrapped(describeError(preview), "", "");
    if (!preview.changes.empty() || !preview.added.empty()) {
      text.line("What it wrote before that would stay as it is:");
    }
  }
  for (const std::string& created : preview.created) {
    text.wrapped(companion::shownText(created) + " is missing: the job would create it", "", "  ");
  }
  if (!preview.unexpected.empty()) {
    text.line("UNEXPECTED: the job would change what no job should; do not run it, and report:");
    for (const std::string& what : preview.unexpected) text.wrapped(what, "  ", "    ");
  }
}

void linesText(TextReport& text, const JobPreview& preview) {
  if (preview.lines.empty()) return;
  text.line("The program would write below the dialog, as its screen shows it:");
  if (preview.linesScrolled) text.line("(only the last rows: the earlier ones scroll off)");
  text.line(std::string(kReportWidth, '-'));
  for (const std::string& row : preview.lines) text.line(companion::shownText(row));
  text.line(std::string(kReportWidth, '-'));
  text.line();
}

void addedText(TextReport& text, const JobPreview& preview) {
  if (preview.added.empty()) return;
  text.line("Names the job would add to NAME2.DAT:");
  for (const companion::AddedName& name : preview.added) {
    text.line("  " + companion::shownText(name.text) + " (name " + countText(name.record - 1) +
              ")");
  }
  text.line();
}

void questionsText(TextReport& text, const JobPreview& preview, int countyLevel) {
  if (preview.questions.empty()) return;
  const auto at = static_cast<std::size_t>(countyLevel - 1);
  const auto questions = static_cast<std::int64_t>(preview.questions.size());
  text.line("The program would ask " + countText(questions, "question", "questions") +
            "; the changes below answer N to each:");
  for (const PlaceChange& question : preview.questions) {
    text.wrapped(fileText(question.file) + " " + numberText(question) + ", " +
                     companion::eventName(question.event) + ": " +
                     placeText(preview, question.before),
                 "  ", "    ");
    text.wrapped("holds " + levelText(preview, question.before[at]) + "; Y would put " +
                     levelText(preview, question.after[at]),
                 "    ", "    ");
  }
  text.line();
}

std::string textReport(const PreviewOptions& options, const std::string& kind,
                       const JobPreview& preview) {
  TextReport text;
  requestText(text, options, kind);
  text.line();
  linesText(text, preview);
  addedText(text, preview);
  if (kind == "county") questionsText(text, preview, options.level);
  if (!preview.changes.empty()) {
    text.line("Changes, the largest first:");
    for (const companion::ChangeGroup& group : companion::groupChanges(preview)) {
      changeLines(text, preview, companion::padLeft(countText(group.count), 8) + "  ", group.before,
                  group.after, 10);
    }
    text.line();
  }
  if (options.detail && !preview.changes.empty()) {
    text.line("Every changed place:");
    for (const PlaceChange& change : preview.changes) {
      const std::string head =
          companion::padRight("  " + fileText(change.file) + " " + numberText(change) + " " +
                                companion::eventName(change.event),
                            34);
      changeLines(text, preview, head, change.before, change.after, 34);
    }
    text.line();
  }
  TextReport outcome;
  outcomeLines(outcome, preview);
  if (!outcome.out.empty()) {
    text.out += outcome.out;
    text.line();
  }
  text.wrapped(totalLine(preview), "", "  ");
  return text.out;
}

std::string csvLevel(const JobPreview& preview, std::uint16_t value) {
  return companion::csvField(levelText(preview, value));
}

std::string csvReport(const JobPreview& preview) {
  std::string out = "file,rin,mrin,event,old1,old2,old3,old4,new1,new2,new3,new4\r\n";
  for (const PlaceChange& change : preview.changes) {
    const std::string number = countText(companion::userNumber(change.record));
    out += fileText(change.file) + "," +
           (change.file == companion::DatabaseFile::Marriages ? "," + number : number + ",") +
           "," + companion::eventName(change.event);
    for (const std::uint16_t value : change.before) out += "," + csvLevel(preview, value);
    for (const std::uint16_t value : change.after) out += "," + csvLevel(preview, value);
    out += "\r\n";
  }
  return out;
}

int exitStatus(const JobPreview& preview) {
  const bool short_of_request = !preview.lines.empty() || !preview.idlePairs.empty() ||
                                preview.end != companion::PreviewEnd::Done ||
                                !preview.created.empty() || !preview.unexpected.empty();
  return short_of_request ? kStatusProblem : kStatusDone;
}

int report(const PreviewOptions& options, const std::string& kind, const JobPreview& preview) {
  if (!preview.problem.empty()) {
    std::fprintf(stderr, "toposhift-db: %s: %s\n", companion::shownPath(options.directory).c_str(),
                 preview.problem.c_str());
    return kStatusUsage;
  }
  if (options.format == "csv") {
    const std::string rows = csvReport(preview);
    std::fwrite(rows.data(), 1, rows.size(), stdout);
    // Everything else the text report says goes to standard error, so the rows stay a table.
    TextReport notes;
    for (const std::string& row : preview.lines) notes.line(companion::shownText(row));
    outcomeLines(notes, preview);
    notes.line(totalLine(preview));
    std::fputs(notes.out.c_str(), stderr);
  } else {
    const std::string text = textReport(options, kind, preview);
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  return exitStatus(preview);
}

int runMovePreview(const PreviewOptions& options) {
  if (!clearLeftovers(options.directory)) return kStatusUsage;
  companion::MovePreviewRequest request;
  request.levels = typed("LEVELS", options.levels);
  for (const std::string& event : options.exclude) {
    static constexpr const char* kEvents[] = {"birth", "christening", "death", "burial"};
    const auto* found = std::find(std::begin(kEvents), std::end(kEvents), event);
    if (found == std::end(kEvents)) {
      refuse("--exclude takes birth, christening, death and burial" +
             std::string(event == "marriage" ? ": the marriage place is always treated"
                                             : ", not " + console::shownLocaleText(event)));
    }
    request.excluded[static_cast<std::size_t>(found - std::begin(kEvents))] = true;
  }
  for (std::size_t i = 0; i < options.pairs.size(); ++i) {
    request.pairs.push_back(typed("pair " + std::to_string(i + 1), options.pairs[i]));
  }
  const std::string problem = companion::moveRequestProblem(request);
  if (!problem.empty()) refuse(problem);
  const std::unique_ptr<pafdb::FileSystem> fs = pafdb::makeHostFileSystem();
  return report(options, "move", companion::previewMoveJob(*fs, options.directory, request));
}

int runCountyPreview(const PreviewOptions& options) {
  if (!clearLeftovers(options.directory)) return kStatusUsage;
  companion::CountyPreviewRequest request;
  request.city = typed("--city", options.city);
  request.county = typed("--county", options.county);
  request.state = typed("--state", options.state);
  request.countyLevel = options.level;
  request.policy = options.policy == "overwrite" ? county::ConflictPolicy::Overwrite
                   : options.policy == "query"   ? county::ConflictPolicy::Query
                                                 : county::ConflictPolicy::Bypass;
  const std::string problem = companion::countyRequestProblem(request);
  if (!problem.empty()) refuse(problem);
  const std::unique_ptr<pafdb::FileSystem> fs = pafdb::makeHostFileSystem();
  return report(options, "county", companion::previewCountyJob(*fs, options.directory, request));
}

}  // namespace

void addPreviewCommand(CLI::App& app, Outcome& outcome) {
  CLI::App* preview = app.add_subcommand("preview", "Shows what a job would change");
  preview->footer(
      "Runs the job on a copy of INDIV2.DAT, MARR2.DAT and NAME2.DAT held in memory, as\n"
      "if typed at its dialog, and compares the copy with the files in DIR; nothing is\n"
      "written. Names are typed in the locale's encoding and stored in the DOS code\n"
      "page 437. Records are numbered as the RIN and MRIN: record n is number n - 1.\n"
      "Exit status: 0 the job would do all that was asked (warnings included), 1 it\n"
      "would not (a name not found, a pair skipped or changing nothing, giving up, an\n"
      "error screen), 2 usage or unreadable files.");
  preview->require_subcommand(1);
  auto options = std::make_shared<PreviewOptions>();
  preview->add_option("DIR", options->directory, "the directory that holds the PAF data files")
      ->required()
      ->check(nonEmpty("DIR"));
  preview->add_flag("--detail", options->detail, "list every changed place");
  preview->add_option("--format", options->format, "text (80 columns) or csv (the changed places)")
      ->check(CLI::IsMember({"text", "csv"}));

  CLI::App* move = preview->add_subcommand("move", "A move job: names between place levels");
  move->fallthrough();
  move->footer(
      "LEVELS as at the dialog, from and to (2,3; the same level twice renames in\n"
      "place); PAIR as a pair line, FROM,TO (Paris,Lyon), at most ten. --detail and\n"
      "--format may follow them.");
  move->add_option("LEVELS", options->levels, "the level to move from and to, as 2,3")->required();
  move->add_option("PAIR", options->pairs, "a name to move and the name to enter, as FROM,TO")
      ->required();
  move->add_option("--exclude", options->exclude, "events left out: birth,christening,death,burial")
      ->delimiter(',');
  move->callback([options, &outcome] { outcome.status = runMovePreview(*options); });

  CLI::App* county = preview->add_subcommand("county", "A county job: a missing county inserted");
  county->fallthrough();
  county->footer("--detail and --format may follow the options of the job.");
  county->add_option("--city", options->city, "the City, at the level before the county")
      ->required();
  county->add_option("--county", options->county, "the County to insert")->required();
  county->add_option("--state", options->state, "the State, at the level after the county")
      ->required();
  county->add_option("--level", options->level, "the county's level: 2 or 3")
      ->required()
      ->check(CLI::IsMember({2, 3}));
  county->add_option("--policy", options->policy, "bypass, overwrite or query another county")
      ->required()
      ->check(CLI::IsMember({"bypass", "overwrite", "query"}));
  county->callback([options, &outcome] { outcome.status = runCountyPreview(*options); });
}

}  // namespace toposhift::db
