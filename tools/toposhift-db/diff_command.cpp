// toposhift-db diff BEFORE AFTER [--format text|csv]: what a job changed, from a copy taken
// before it (BEFORE) and the database after it (AFTER), both read only. Every changed place
// level, the names added to NAME2.DAT, records added or removed, and, loudly, anything a job
// never changes. Exit status 0: identical, or only a job's changes; 1: something a job never
// changes differs; 2: something could not be read.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "companion/database_check.h"
#include "companion/database_diff.h"
#include "companion/report_text.h"
#include "pafdb/database_layout.h"
#include "pafdb/file_system.h"
#include "tools/toposhift-db/commands.h"

namespace toposhift::db {
namespace {

using companion::countText;
using companion::DatabaseDiff;
using companion::LevelName;
using companion::padLeft;
using companion::padRight;
using companion::PlaceLevelChange;

constexpr std::size_t kWidth = 80;

bool lastLineBlank = true;

void putLine(std::FILE* out, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
  lastLineBlank = line.empty();
}

// One blank line between sections.
void gap() {
  if (!lastLineBlank) putLine(stdout, "");
}

void putWrapped(std::string_view text, const std::string& first = "",
                const std::string& next = "  ") {
  for (const std::string& line : companion::wrapText(text, kWidth, first, next)) {
    putLine(stdout, line);
  }
}

// A level's name in the text report.
std::string levelText(const LevelName& level) {
  switch (level.kind) {
    case LevelName::Kind::Empty:
      return "(empty)";
    case LevelName::Kind::Name:
      return companion::shownText(level.text);
    case LevelName::Kind::Missing:
      return "(missing name " + std::to_string(level.index) + ")";
    case LevelName::Kind::Unknown:
      break;
  }
  return "(name " + std::to_string(level.index) + ", unreadable)";
}

// A level's name in a CSV field: an empty level is an empty field.
std::string levelField(const LevelName& level) {
  return level.kind == LevelName::Kind::Empty ? std::string() : levelText(level);
}

std::string recordNumber(const PlaceLevelChange& change) {
  return std::to_string(change.record - 1);
}

std::string fileName(pafdb::DatabaseFile file) { return std::string(pafdb::fileNameOf(file)); }

// The columns of a changed level before its names.
std::string columnsOf(const std::string& file, const std::string& record, const std::string& event,
                      const std::string& level) {
  return "  " + padRight(file, 10) + " " + padLeft(record, 7) + "  " + padRight(event, 11) + " " +
         padLeft(level, 5) + "  ";
}

// The streaming report of place levels: a heading before the first one.
struct TextChanges {
  bool headed = false;

  void operator()(const PlaceLevelChange& change) {
    if (!headed) {
      headed = true;
      putLine(stdout, "Place levels changed (numbered as RIN and MRIN: record n is number n - 1)");
      putLine(stdout, columnsOf("file", "number", "event", "level") + "old name -> new name");
    }
    const std::string head =
        columnsOf(fileName(change.file), recordNumber(change),
                  std::string(companion::eventName(change.event)), std::to_string(change.level));
    const std::string from = levelText(change.before);
    const std::string to = levelText(change.after);
    const std::string line = head + from + " -> " + to;
    if (companion::textWidth(line) <= kWidth) {
      putLine(stdout, line);
      return;
    }
    // Long names (control bytes shown as \xNN) go on lines of their own below the record.
    putLine(stdout, head.substr(0, head.find_last_not_of(' ') + 1));
    putWrapped(from + " ->", "    ", "    ");
    putWrapped(to, "    ", "    ");
  }
};

void printRecordsAddedOrRemoved(const DatabaseDiff& diff) {
  bool headed = false;
  for (const companion::FileDiff& file : diff.files) {
    const bool names = file.name == pafdb::kNameFileName;
    const pafdb::RecordCount shorter =
        std::min(file.sides[companion::kBefore].records, file.sides[companion::kAfter].records);
    for (const auto& [count, what] : {std::pair{names ? 0 : file.recordsAdded, "added"},
                                      std::pair{file.recordsRemoved, "removed"}}) {
      if (count == 0) continue;
      if (!headed) {
        gap();
        putLine(stdout, "RECORDS ADDED OR REMOVED: a job never adds or removes one");
        headed = true;
      }
      const std::string first = names                                   ? "name "
                                : file.name == pafdb::kMarriageFileName ? "MRIN "
                                                                        : "RIN ";
      putWrapped(file.name + ": " + countText(count, "record", "records") + " " + what + ", " +
                     first + std::to_string(shorter) + " to " +
                     std::to_string(shorter + count - 1),
                 "  ", "    ");
    }
  }
}

void printNamesAdded(const DatabaseDiff& diff) {
  if (diff.addedNames.empty() && !diff.nameCountChanged) return;
  gap();
  if (!diff.addedNames.empty()) {
    putLine(stdout, "Names added to NAME2.DAT");
    for (const companion::AddedName& name : diff.addedNames) {
      const std::string number = "name " + std::to_string(name.record - 1) + " (record " +
                                 std::to_string(name.record) + ")";
      putWrapped(companion::shownText(name.text), "  " + padRight(number, 24) + "  ",
                 std::string(28, ' '));
    }
  }
  if (diff.nameCountChanged) {
    putLine(stdout,
            "The header's name count: " +
                companion::shownName(diff.nameCountDigits[companion::kBefore]) + " -> " +
                companion::shownName(diff.nameCountDigits[companion::kAfter]));
  }
}

// A side that could not be read, as a line; "" when it was read.
std::string sideProblem(const DatabaseDiff& diff, const companion::FileDiff& file, int side) {
  const companion::DiffSide& read = file.sides[static_cast<std::size_t>(side)];
  if (read.problem.empty()) return {};
  return file.name + " in " + quotedPath(diff.directories[static_cast<std::size_t>(side)]) +
         " cannot be read: " + read.problem;
}

std::vector<std::string> problems(const DatabaseDiff& diff) {
  std::vector<std::string> lines;
  for (int side : {companion::kBefore, companion::kAfter}) {
    if (!diff.directoryFound[static_cast<std::size_t>(side)]) {
      lines.push_back(quotedPath(diff.directories[static_cast<std::size_t>(side)]) +
                      ": no such directory");
    }
  }
  for (const companion::FileDiff& file : diff.files) {
    for (int side : {companion::kBefore, companion::kAfter}) {
      const std::string line = sideProblem(diff, file, side);
      if (!line.empty()) lines.push_back(line);
    }
  }
  return lines;
}

void printUnexpected(const DatabaseDiff& diff) {
  if (diff.unexpectedCount == 0) return;
  gap();
  putLine(stdout, "UNEXPECTED CHANGES: a job never makes these");
  for (const companion::UnexpectedChange& change : diff.unexpected) {
    putWrapped(change.text, "  ", "      ");
  }
  const std::int64_t more =
      diff.unexpectedCount - static_cast<std::int64_t>(diff.unexpected.size());
  if (more > 0) putLine(stdout, "  ... and " + std::to_string(more) + " more like these");
}

std::string summary(const DatabaseDiff& diff, companion::DiffStatus status) {
  std::int64_t levels = 0;
  std::int64_t records = 0;
  for (const companion::FileDiff& file : diff.files) {
    levels += file.levelsChanged;
    records += file.recordsChanged;
  }
  std::string text =
      "Summary: " + countText(levels, "place level", "place levels") + " changed in " +
      countText(records, "record", "records") + "; " +
      countText(static_cast<std::int64_t>(diff.addedNames.size()), "name", "names") + " added; " +
      countText(companion::recordsAddedOrRemoved(diff), "record", "records") + " added or removed; " +
      countText(diff.unexpectedCount, "unexpected change", "unexpected changes");
  if (status == companion::DiffStatus::Unreadable)
    text += "; INCOMPLETE, as not everything could be read";
  return text + ".";
}

void printText(const DatabaseDiff& diff, companion::DiffStatus status, bool anyChange) {
  if (status == companion::DiffStatus::Identical) {
    gap();
    putLine(stdout, "The two databases are identical: every byte of the three files is the same.");
    return;
  }
  if (!anyChange && diff.directoryFound[0] && diff.directoryFound[1]) {
    putLine(stdout, "No place level changed.");
  }
  printNamesAdded(diff);
  for (const companion::FileDiff& file : diff.files) {
    if (file.createdEmpty) {
      gap();
      putLine(stdout,
              file.name + " was missing before and is empty after, as a job's open makes it.");
    }
  }
  printRecordsAddedOrRemoved(diff);
  printUnexpected(diff);
  const std::vector<std::string> unread = problems(diff);
  if (!unread.empty()) {
    gap();
    putLine(stdout, "NOT COMPARED");
    for (const std::string& line : unread) putWrapped(line, "  ", "      ");
  }
  gap();
  putWrapped(summary(diff, status));
}

// For CSV, what is not a place level goes to standard error, so the rows stay a clean table.
void printCsvProblems(const DatabaseDiff& diff) {
  for (const std::string& line : problems(diff)) {
    std::fprintf(stderr, "toposhift-db: not compared: %s\n", line.c_str());
  }
  for (const companion::UnexpectedChange& change : diff.unexpected) {
    std::fprintf(stderr, "toposhift-db: UNEXPECTED: %s\n", change.text.c_str());
  }
  const std::int64_t more =
      diff.unexpectedCount - static_cast<std::int64_t>(diff.unexpected.size());
  if (more > 0)
    std::fprintf(stderr, "toposhift-db: UNEXPECTED: ... and %lld more\n",
                 static_cast<long long>(more));
  const std::int64_t records = companion::recordsAddedOrRemoved(diff);
  if (records > 0) {
    std::fprintf(stderr, "toposhift-db: UNEXPECTED: %lld records added or removed\n",
                 static_cast<long long>(records));
  }
}

int runDiff(const std::string& before, const std::string& after, const std::string& format) {
  const std::unique_ptr<pafdb::FileSystem> fs = pafdb::makeHostFileSystem();
  const bool csv = format == "csv";
  // RFC 4180 rows end in CR LF.
  if (csv) putLine(stdout, "file,record,event,level,old,new\r");
  TextChanges text;
  bool anyChange = false;
  const companion::PlaceChangeSink sink = [&](const PlaceLevelChange& change) {
    anyChange = true;
    if (!csv) {
      text(change);
      return;
    }
    putLine(stdout, fileName(change.file) + "," + recordNumber(change) + "," +
                        std::string(companion::eventName(change.event)) + "," +
                        std::to_string(change.level) + "," +
                        companion::csvField(levelField(change.before)) + "," +
                        companion::csvField(levelField(change.after)) + "\r");
  };
  if (!csv) {
    putWrapped(quotedPath(before) + " to " + quotedPath(after), "Changes from ", "  ");
    gap();
  }
  const DatabaseDiff diff = companion::diffDatabases(*fs, before, after, sink);
  const companion::DiffStatus status = companion::diffStatus(diff);
  if (csv) {
    printCsvProblems(diff);
  } else {
    printText(diff, status, anyChange);
  }
  return companion::diffExitStatus(status);
}

}  // namespace

void addDiffCommand(CLI::App& app, Outcome& outcome) {
  CLI::App* diff = app.add_subcommand("diff", "Shows what changed between a copy and the database");
  diff->footer(
      "Compares INDIV2.DAT, MARR2.DAT and NAME2.DAT of BEFORE (a copy taken before a\n"
      "job) with those of AFTER, reading both without changing anything: every\n"
      "changed place level with its old and new name (records numbered as RIN and\n"
      "MRIN), the names added to NAME2.DAT, records added or removed, and anything\n"
      "else that differs, which a job never changes. --format csv prints only the\n"
      "changed place levels, one RFC 4180 row each; the rest goes to standard error.\n"
      "Exit status: 0 identical or only a job's changes, 1 a change no job makes, 2\n"
      "something could not be read.");
  auto before = std::make_shared<std::string>();
  auto after = std::make_shared<std::string>();
  auto format = std::make_shared<std::string>("text");
  const auto notEmpty = [](const std::string& value) {
    return value.empty() ? std::string("a directory is empty") : std::string();
  };
  diff->add_option("BEFORE", *before, "the directory of the copy taken before")
      ->required()
      ->check(notEmpty);
  diff->add_option("AFTER", *after, "the directory of the database after")
      ->required()
      ->check(notEmpty);
  diff->add_option("--format", *format, "text (the default) or csv")
      ->check(CLI::IsMember({"text", "csv"}));
  diff->callback(
      [before, after, format, &outcome] { outcome.status = runDiff(*before, *after, *format); });
}

}  // namespace toposhift::db
