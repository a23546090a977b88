// toposhift-db preview DIR move LEVELS PAIR... [--exclude EVENTS]
// toposhift-db preview DIR county --city C --county K --state S --level 2|3 --policy P
// Shows exactly what the job would do, with nothing written: the job's request is built from the
// arguments by the dialog's own rules, the job runs on a copy of the files in memory
// (companion/job_preview.h), and companion/preview_report.h renders what it found. Exit status:
// 0 the job would do all that was asked (a warning alone included), 1 it would not (a name not
// found, a pair skipped or changing nothing, giving up, an error screen, a file created), 2 usage
// or the files could not be read.

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/locale_text.h"
#include "console/number_line.h"
#include "companion/job_preview.h"
#include "companion/preview_report.h"
#include "pafdb/file_system.h"
#include "tools/toposhift-db/commands.h"

namespace toposhift::db {
namespace {

// The arguments as given; the job's own request is built from them by its rules.
struct PreviewOptions {
  companion::PreviewAsked asked;
  std::string format = "text";
  std::string levels;
  std::string policy;
};

// Throws, so a bad request leaves the run functions before a file system is made. Being noreturn,
// it also lets typed end without a return value.
[[noreturn]] void refuse(const std::string& why) { throw CLI::ValidationError(why); }

// A text typed in the locale's encoding, as the program would store it typed at its dialog.
std::string typed(const std::string& what, const std::string& text) {
  // Filled in when the conversion yields nothing. It separates bytes that form no character at all
  // from a real character that the code page lacks, and each gets its own message.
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

// The report of the preview on standard output (and standard error), and the exit status.
int report(PreviewOptions& options, const companion::JobPreview& preview) {
  options.asked.format =
      options.format == "csv" ? companion::PreviewFormat::Csv : companion::PreviewFormat::Text;
  return companion::previewReport(options.asked, preview, {std::cout, std::cerr});
}

int runMovePreview(PreviewOptions& options) {
  companion::PreviewAsked& asked = options.asked;
  if (!clearLeftovers(asked.directory)) return kStatusUsage;
  companion::MovePreviewRequest request;
  request.levels = typed("LEVELS", options.levels);
  for (const std::string& event : asked.excluded) {
    static constexpr const char* kEvents[] = {"birth", "christening", "death", "burial"};
    const auto* found = std::find(std::begin(kEvents), std::end(kEvents), event);
    if (found == std::end(kEvents)) {
      refuse("--exclude takes birth, christening, death and burial" +
             std::string(event == "marriage" ? ": the marriage place is always treated"
                                             : ", not " + console::shownLocaleText(event)));
    }
    request.excluded[static_cast<std::size_t>(found - std::begin(kEvents))] = true;
  }
  for (std::size_t i = 0; i < asked.pairs.size(); ++i) {
    request.pairs.push_back(typed("pair " + std::to_string(i + 1), asked.pairs[i]));
  }
  const std::string problem = companion::moveRequestProblem(request);
  if (!problem.empty()) refuse(problem);
  asked.job = companion::PreviewJob::Move;
  const console::NumberLine levels = console::parseTwoNumbers(options.levels);
  asked.fromLevel = static_cast<int>(levels.first);
  asked.toLevel = static_cast<int>(levels.second);
  const std::unique_ptr<pafdb::FileSystem> fs = pafdb::makeHostFileSystem();
  return report(options, companion::previewMoveJob(*fs, asked.directory, request));
}

int runCountyPreview(PreviewOptions& options) {
  companion::PreviewAsked& asked = options.asked;
  if (!clearLeftovers(asked.directory)) return kStatusUsage;
  companion::CountyPreviewRequest request;
  request.city = typed("--city", asked.city);
  request.county = typed("--county", asked.county);
  request.state = typed("--state", asked.state);
  request.countyLevel = asked.countyLevel;
  request.policy = options.policy == "overwrite" ? county::ConflictPolicy::Overwrite
                   : options.policy == "query"   ? county::ConflictPolicy::Query
                                                 : county::ConflictPolicy::Bypass;
  const std::string problem = companion::countyRequestProblem(request);
  if (!problem.empty()) refuse(problem);
  asked.job = companion::PreviewJob::County;
  asked.policy = request.policy;
  const std::unique_ptr<pafdb::FileSystem> fs = pafdb::makeHostFileSystem();
  return report(options, companion::previewCountyJob(*fs, asked.directory, request));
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
  preview->add_option("DIR", options->asked.directory,
                      "the directory that holds the PAF data files")
      ->required()
      ->check(nonEmpty("DIR"));
  preview->add_flag("--detail", options->asked.detail, "list every changed place");
  preview->add_option("--format", options->format, "text (80 columns) or csv (the changed places)")
      ->check(CLI::IsMember({"text", "csv"}));

  CLI::App* move = preview->add_subcommand("move", "A move job: names between place levels");
  move->fallthrough();
  move->footer(
      "LEVELS as at the dialog, from and to (2,3; the same level twice renames in\n"
      "place); PAIR as a pair line, FROM,TO (Paris,Lyon), at most ten. --detail and\n"
      "--format may follow them.");
  move->add_option("LEVELS", options->levels, "the level to move from and to, as 2,3")->required();
  move->add_option("PAIR", options->asked.pairs,
                   "a name to move and the name to enter, as FROM,TO")
      ->required();
  move->add_option("--exclude", options->asked.excluded,
                   "events left out: birth,christening,death,burial")
      ->delimiter(',');
  move->callback([options, &outcome] { outcome.status = runMovePreview(*options); });

  CLI::App* county = preview->add_subcommand("county", "A county job: a missing county inserted");
  county->fallthrough();
  county->footer("--detail and --format may follow the options of the job.");
  county->add_option("--city", options->asked.city, "the City, at the level before the county")
      ->required();
  county->add_option("--county", options->asked.county, "the County to insert")->required();
  county->add_option("--state", options->asked.state, "the State, at the level after the county")
      ->required();
  county->add_option("--level", options->asked.countyLevel, "the county's level: 2 or 3")
      ->required()
      ->check(CLI::IsMember({2, 3}));
  county->add_option("--policy", options->policy, "bypass, overwrite or query another county")
      ->required()
      ->check(CLI::IsMember({"bypass", "overwrite", "query"}));
  county->callback([options, &outcome] { outcome.status = runCountyPreview(*options); });
}

}  // namespace toposhift::db
