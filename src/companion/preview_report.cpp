/*
 * Turns a JobPreview into a text report, or into CSV rows with the remaining notes on the error
 * stream, and derives an exit status from it. previewReport is the way in: a preview with a
 * problem ends there with the usage status, otherwise the asked format picks the writer. Both
 * forms share outcomeLines and totalLine, so warnings and totals read alike in each. Places hold
 * numbers rather than text, and the helpers at the top resolve them through preview.names, where a
 * number is the name's record less one and 0 is an empty level.
 */
#include "companion/preview_report.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "companion/report_text.h"
#include "console/locale_text.h"

namespace toposhift::companion {
namespace {

// ---- showing names and places --------------------------------------------------------------

std::string levelText(const JobPreview& preview, std::uint16_t value) {
  // 0 stands for an empty level, so it never reaches the lookup below.
  if (value == 0) return {};
  // A number past the end is shown as a placeholder instead of being read out of range: with 5
  // names, 4 is the last that resolves and 5 is reported missing.
  if (value >= preview.names.size()) return "(missing name " + countText(value) + ")";
  return shownText(preview.names[value]);
}

// A place as the user's genealogy program writes it: city, county, state, country, an empty
// level left empty between its commas.
std::string placeText(const JobPreview& preview, const PlaceLevels& levels) {
  // Without this case a place with no levels at all would come out as bare commas.
  if (levels == PlaceLevels{}) return "(no place)";
  std::string text;
  for (std::size_t level = 0; level < levels.size(); ++level) {
    // The comma depends on the position and not on the text, so a name's place in the list still
    // tells its level: Paris, nothing, nothing, France reads "Paris, , , France".
    if (level > 0) text += ", ";
    text += levelText(preview, levels[level]);
  }
  return text;
}

std::string fileText(DatabaseFile file) { return std::string(fileNameOf(file)); }

// Marriage records are numbered as MRIN, those of every other file as RIN.
std::string numberText(const PlaceChange& change) {
  return (change.file == DatabaseFile::Marriages ? "MRIN " : "RIN ") +
         countText(userNumber(change.record));
}

// A name of the name file by its record: the text and "name n", numbered as every report
// numbers names.
std::string nameText(const JobPreview& preview, pafdb::RecordNumber record) {
  // Levels store the record less one, so record 6 is looked up as 5. Record 1 becomes 0 and
  // therefore gives an empty text.
  return levelText(preview, static_cast<std::uint16_t>(record - 1));
}

// Uses the same shift as nameText: record 6 is "name 5".
std::string nameNumber(pafdb::RecordNumber record) { return "name " + countText(record - 1); }

// Bypass leaves the switch for the return below it, which also gives a value outside the
// enumerators a text.
std::string_view policyName(county::ConflictPolicy policy) {
  switch (policy) {
    case county::ConflictPolicy::Overwrite: return "overwrite";
    case county::ConflictPolicy::Query: return "query";
    case county::ConflictPolicy::Bypass: break;
  }
  return "bypass";
}

// ---- the parts of the report ----------------------------------------------------------------

std::string describeError(const JobPreview& preview) {
  const std::string numbers = "error " + countText(pafdb::number(preview.error.code)) +
                              " at step " + countText(pafdb::number(preview.error.step));
  if (preview.notFoundScreen) {
    return "The job would stop on the screen \"PAF data files not found in\" the directory (" +
           numbers + "), and the user would type the directory again.";
  }
  return "The job would stop on the screen \"UNKNOWN INTERNAL ERROR--Program Terminated\" (" +
         numbers + ").";
}

// Restates the request from asked alone, so the report shows what was typed even where the preview
// resolved it to something else.
void requestText(TextWriter& text, const PreviewAsked& asked) {
  const bool move = asked.job == PreviewJob::Move;
  text.wrapped("\"" + shownPath(asked.directory) + "\": nothing is written",
               move ? "Preview of a move job on " : "Preview of a county job on ", "  ");
  if (move) {
    std::string what = "from level " + countText(asked.fromLevel) + " to level " +
                       countText(asked.toLevel) + "; ";
    if (asked.excluded.empty()) {
      what += "all events treated";
    } else {
      std::string left;
      // left is still empty at the first event, which keeps the separator between events only:
      // birth and death give "birth, death left out".
      for (const std::string& event : asked.excluded) left += (left.empty() ? "" : ", ") + event;
      what += left + " left out";
    }
    // The colon is part of both noun forms because the pairs follow on their own lines.
    what += "; " + countText(static_cast<std::int64_t>(asked.pairs.size()), "pair:", "pairs:");
    text.wrapped(what, "  ", "  ");
    for (const std::string& pair : asked.pairs) {
      // Pairs are still in the locale's encoding, so they need shownLocaleText; names taken from
      // the preview go through shownText.
      text.wrapped(console::shownLocaleText(pair), "    ", "      ");
    }
    return;
  }
  text.wrapped("County \"" + console::shownLocaleText(asked.county) + "\" between City \"" +
                   console::shownLocaleText(asked.city) + "\" and State \"" +
                   console::shownLocaleText(asked.state) + "\" at level " +
                   countText(asked.countyLevel) + "; policy " +
                   std::string(policyName(asked.policy)),
               "  ", "  ");
}

// Writes the old place behind head and the new one below it behind an arrow. indent has to equal
// the width of head, or the arrow does not stand under the old place: a count padded to 8 plus two
// blanks makes 10.
void changeLines(TextWriter& text, const JobPreview& preview, const std::string& head,
                 const PlaceLevels& before, const PlaceLevels& after, std::size_t indent) {
  const std::string pad(indent, ' ');
  text.wrapped(placeText(preview, before), head, pad + "  ");
  // The escaped bytes are the arrow U+2192 in UTF-8. Arrow and blank take two columns, which the
  // continuation indent matches.
  text.wrapped(placeText(preview, after), pad + "\xE2\x86\x92 ", pad + "  ");
}

// A place is one event of one record, so a record whose birth and death both change adds two to
// the places.
std::string totalLine(const JobPreview& preview) {
  std::string line =
      countText(static_cast<std::int64_t>(preview.changes.size()), "place", "places") + " in " +
      countText(changedRecords(preview.changes), "record", "records") + " would change; " +
      countText(static_cast<std::int64_t>(preview.added.size()), "name", "names") +
      " would be added";
  // Questions are counted apart from the changes, which assume the answer N to each.
  if (!preview.questions.empty()) {
    line +=
        "; answering Y every time would change " +
        countText(static_cast<std::int64_t>(preview.questions.size()), "more place", "more places");
  }
  return line;
}

// What a person should know that no change shows: a pair that would do nothing, a name written
// with a space at its start or end, the names a move to another level would overwrite.
void noteLines(TextWriter& text, const JobPreview& preview) {
  for (const IdlePair& idle : preview.idlePairs) {
    // A record past the end of the names gives an empty stored text instead of an out-of-range
    // read.
    const std::string stored =
        idle.record - 1 < static_cast<pafdb::RecordNumber>(preview.names.size())
            ? preview.names[static_cast<std::size_t>(idle.record - 1)]
            : std::string();
    text.wrapped("Pair " + countText(idle.pair) + " (" + shownText(idle.from) + "," +
                     shownText(idle.to) + ") would change nothing: both are the name \"" +
                     nameText(preview, idle.record) + "\" (" + nameNumber(idle.record) +
                     ") to the name file, which matches names without regard to the case of A "
                     "to Z, and a rename at one level writes that same name back.",
                 "", "  ");
    // The comparison is exact, unlike the name file's own matching: with "Paris" stored, the pair
    // Paris,PARIS gets this advice and Paris,Paris does not.
    if (idle.to != stored) {
      text.wrapped("To store it as \"" + shownText(idle.to) +
                       "\", use a plan's respell row (toposhift-db plan, apply).",
                   "", "  ");
    }
  }
  for (const SpacedName& name : preview.spacedNames) {
    // front and back need at least one character, so an entry's text must not be empty. An entry
    // is also expected to have a space at one end, since the wording falls through to "ends".
    const bool leading = name.text.front() == ' ';
    const bool trailing = name.text.back() == ' ';
    // Pair 0 marks the County of a county job; other numbers are the pair's own.
    std::string line = "Warning: " +
                       (name.pair == 0 ? std::string("the County")
                                       : "pair " + countText(name.pair) + "'s new name") +
                       " \"" + shownText(name.text) + "\" " +
                       (leading && trailing ? "begins and ends" : leading ? "begins" : "ends") +
                       " with a space, so it is a name of its own";
    line += name.added ? ": it would be added to NAME2.DAT" : " (" + nameNumber(name.record) + ")";
    // withoutSpaces is a record number, with 0 meaning that there is no such name to point to.
    if (name.withoutSpaces != 0) {
      line += " beside \"" + nameText(preview, name.withoutSpaces) + "\" (" +
              nameNumber(name.withoutSpaces) + ")";
    }
    text.wrapped(line + ".", "", "  ");
  }
  if (!preview.overwritten.empty()) {
    // The total is summed from the names listed below it: 3 places losing one name and 2 losing
    // another give 5.
    std::int64_t places = 0;
    for (const OverwrittenName& lost : preview.overwritten) places += lost.places;
    text.wrapped("At level " + countText(preview.targetLevel) +
                     " the new name would replace another name in " +
                     countText(places, "place", "places") + "; the names it would replace:",
                 "", "  ");
    for (const OverwrittenName& lost : preview.overwritten) {
      text.wrapped(levelText(preview, lost.name), padLeft(countText(lost.places), 8) + "  ",
                   std::string(10, ' '));
    }
  }
}

// The notes, and what follows the changes of a job that would not end with "All Done": in the
// text report after the changes, on the error stream beside the CSV rows. Every line holds text.
void outcomeLines(TextWriter& text, const JobPreview& preview) {
  noteLines(text, preview);
  if (preview.end == PreviewEnd::GaveUp) {
    text.line("The job would give up here and lead back to the menu.");
  } else if (preview.end == PreviewEnd::Stopped) {
    text.wrapped(describeError(preview), "", "");
    // This line leads into the total, which both callers write after these notes; lines on created
    // files or unexpected changes may come between.
    if (!preview.changes.empty() || !preview.added.empty()) {
      text.line("What it wrote before that would stay as it is:");
    }
  }
  for (const std::string& created : preview.created) {
    text.wrapped(shownText(created) + " is missing: the job would create it", "", "  ");
  }
  if (!preview.unexpected.empty()) {
    text.line("UNEXPECTED: the job would change what no job should; do not run it, and report:");
    for (const std::string& what : preview.unexpected) text.wrapped(what, "  ", "    ");
  }
}

void linesText(TextWriter& text, const JobPreview& preview) {
  // Returning before the heading also skips the closing gap, so an empty section leaves no stray
  // blank line. The sections below do the same.
  if (preview.lines.empty()) return;
  text.line("The program would write below the dialog, as its screen shows it:");
  if (preview.linesScrolled) text.line("(only the last rows: the earlier ones scroll off)");
  text.line(std::string(kReportWidth, '-'));
  // Rows are written unwrapped, because they stand for rows of a screen.
  for (const std::string& row : preview.lines) text.line(shownText(row));
  text.line(std::string(kReportWidth, '-'));
  text.gap();
}

void addedText(TextWriter& text, const JobPreview& preview) {
  if (preview.added.empty()) return;
  text.line("Names the job would add to NAME2.DAT:");
  for (const AddedName& name : preview.added) {
    text.line("  " + shownText(name.text) + " (" + nameNumber(name.record) + ")");
  }
  text.gap();
}

void questionsText(TextWriter& text, const JobPreview& preview, int countyLevel) {
  if (preview.questions.empty()) return;
  // Levels count from 1 and the array from 0, so level 2 is index 1. A county job must have set
  // the level: the default 0 would wrap to a huge index.
  const auto at = static_cast<std::size_t>(countyLevel - 1);
  const auto questions = static_cast<std::int64_t>(preview.questions.size());
  text.line("The program would ask " + countText(questions, "question", "questions") +
            "; the changes below answer N to each:");
  // A question has the shape of a change, its after being the place as the answer Y would leave
  // it.
  for (const PlaceChange& question : preview.questions) {
    text.wrapped(fileText(question.file) + " " + numberText(question) + ", " +
                     eventName(question.event) + ": " + placeText(preview, question.before),
                 "  ", "    ");
    text.wrapped("holds " + levelText(preview, question.before[at]) + "; Y would put " +
                     levelText(preview, question.after[at]),
                 "    ", "    ");
  }
  text.gap();
}

void changesText(TextWriter& text, const JobPreview& preview) {
  if (preview.changes.empty()) return;
  text.line("Changes, the largest first:");
  // Changes with the same old and new place share one entry: 40 places going from Paris to Lyon
  // are shown once, with the count 40.
  for (const ChangeGroup& group : groupChanges(preview)) {
    changeLines(text, preview, padLeft(countText(group.count), 8) + "  ", group.before,
                group.after, 10);
  }
  text.gap();
}

void detailText(TextWriter& text, const JobPreview& preview) {
  if (preview.changes.empty()) return;
  text.line("Every changed place:");
  for (const PlaceChange& change : preview.changes) {
    // The padding width and the indent passed below must stay the same number, or the arrows lose
    // their alignment.
    const std::string head = padRight("  " + fileText(change.file) + " " + numberText(change) +
                                          " " + eventName(change.event),
                                      34);
    changeLines(text, preview, head, change.before, change.after, 34);
  }
  text.gap();
}

}  // namespace

// The order of the sections matters: the questions speak of "the changes below", and the outcome
// refers back to what the job would have written. The detail list comes in addition to the grouped
// changes, not in their place.
void writePreviewText(std::ostream& out, const PreviewAsked& asked, const JobPreview& preview) {
  TextWriter text{out};
  requestText(text, asked);
  text.line();
  linesText(text, preview);
  addedText(text, preview);
  if (asked.job == PreviewJob::County) questionsText(text, preview, asked.countyLevel);
  changesText(text, preview);
  if (asked.detail) detailText(text, preview);
  // Each section above ends in its blank line; the outcome's lines all hold text, so the gap
  // after them is a blank line only where there were any.
  outcomeLines(text, preview);
  text.gap();
  text.wrapped(totalLine(preview), "", "  ");
}

void writePreviewCsv(std::ostream& out, const JobPreview& preview) {
  out << "file,rin,mrin,event,old1,old2,old3,old4,new1,new2,new3,new4\r\n";
  for (const PlaceChange& change : preview.changes) {
    const std::string number = countText(userNumber(change.record));
    // One of the rin and mrin cells is filled and the other left empty: record 12 gives ",12" for
    // a marriage and "12," otherwise.
    out << fileText(change.file) << ','
        << (change.file == DatabaseFile::Marriages ? "," + number : number + ",") << ','
        << eventName(change.event);
    for (const PlaceLevels* levels : {&change.before, &change.after}) {
      // Names may hold commas or quotes, hence csvField. An empty place gives empty cells here,
      // not the "(no place)" of the text report, so the columns still match the header.
      for (const std::uint16_t value : *levels) out << ',' << csvField(levelText(preview, value));
    }
    out << "\r\n";
  }
}

// The program's lines come without the heading and rules of the text report, and the questions
// appear only as a number in the total.
void writePreviewNotes(std::ostream& err, const JobPreview& preview) {
  TextWriter notes{err};
  for (const std::string& row : preview.lines) notes.line(shownText(row));
  outcomeLines(notes, preview);
  notes.line(totalLine(preview));
}

// Spaced names, overwritten names and open questions do not raise the status, nor does a job that
// simply finds nothing to change.
int previewStatus(const JobPreview& preview) {
  const bool shortOfRequest = !preview.lines.empty() || !preview.idlePairs.empty() ||
                              preview.end != PreviewEnd::Done || !preview.created.empty() ||
                              !preview.unexpected.empty();
  return shortOfRequest ? kStatusProblem : kStatusDone;
}

int previewReport(const PreviewAsked& asked, const JobPreview& preview, ReportStreams streams) {
  // This has to come first, as the writers need a preview that was made; nothing reaches
  // streams.out in this case.
  if (!preview.problem.empty()) {
    errorLine(streams.err, shownPath(asked.directory) + ": " + preview.problem);
    return kStatusUsage;
  }
  if (asked.format == PreviewFormat::Csv) {
    writePreviewCsv(streams.out, preview);
    // Everything else the text report says goes to the error stream, so the rows stay a table.
    writePreviewNotes(streams.err, preview);
  } else {
    writePreviewText(streams.out, asked, preview);
  }
  return previewStatus(preview);
}

}  // namespace toposhift::companion
