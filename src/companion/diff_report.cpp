#include "companion/diff_report.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "companion/database_files.h"
#include "pafdb/database_layout.h"

namespace toposhift::companion {
namespace {

// A level's name in the text report.
std::string levelText(const LevelName& level) {
  switch (level.kind) {
    case LevelName::Kind::Empty:
      return "(empty)";
    case LevelName::Kind::Name:
      return shownText(level.text);
    case LevelName::Kind::Missing:
      return "(missing name " + std::to_string(level.index) + ")";
    case LevelName::Kind::Unknown:
      break;
  }
  return "(name " + std::to_string(level.index) + ", unreadable)";
}

std::string fileName(pafdb::DatabaseFile file) { return std::string(pafdb::fileNameOf(file)); }

// The columns of a changed level before its names.
std::string columnsOf(const std::string& file, const std::string& record, const std::string& event,
                      const std::string& level) {
  return "  " + padRight(file, 10) + " " + padLeft(record, 7) + "  " + padRight(event, 11) + " " +
         padLeft(level, 5) + "  ";
}

void printRecordsAddedOrRemoved(TextWriter& text, const DatabaseDiff& diff) {
  bool headed = false;
  for (const FileDiff& file : diff.files) {
    const bool names = file.name == pafdb::kNameFileName;
    const pafdb::RecordCount shorter =
        std::min(file.sides[kBefore].records, file.sides[kAfter].records);
    for (const auto& [count, what] : {std::pair{names ? 0 : file.recordsAdded, "added"},
                                      std::pair{file.recordsRemoved, "removed"}}) {
      if (count == 0) continue;
      if (!headed) {
        text.gap();
        text.line("RECORDS ADDED OR REMOVED: a job never adds or removes one");
        headed = true;
      }
      const std::string first = names                                   ? "name "
                                : file.name == pafdb::kMarriageFileName ? "MRIN "
                                                                        : "RIN ";
      text.wrapped(file.name + ": " + countText(count, "record", "records") + " " + what + ", " +
                       first + std::to_string(shorter) + " to " +
                       std::to_string(shorter + count - 1),
                   "  ", "    ");
    }
  }
}

void printNamesAdded(TextWriter& text, const DatabaseDiff& diff) {
  if (diff.addedNames.empty() && !diff.nameCountChanged) return;
  text.gap();
  if (!diff.addedNames.empty()) {
    text.line("Names added to NAME2.DAT");
    for (const AddedName& name : diff.addedNames) {
      text.wrapped(shownText(name.text),
                   "  " + padRight(recordText(DatabaseFile::Names, name.record), 10) + "  ",
                   std::string(14, ' '));
    }
  }
  if (diff.nameCountChanged) {
    text.line("The header's name count: " + shownName(diff.nameCountDigits[kBefore]) + " -> " +
              shownName(diff.nameCountDigits[kAfter]));
  }
}

void printNamesRespelled(TextWriter& text, const DatabaseDiff& diff) {
  if (diff.respelledNames.empty()) return;
  text.gap();
  text.line("Names respelled in NAME2.DAT (the same name to the name file: only letter case)");
  for (const RespelledName& name : diff.respelledNames) {
    text.wrapped(shownText(name.before) + " -> " + shownText(name.after),
                 "  " + padRight(recordText(DatabaseFile::Names, name.record), 10) + "  ",
                 std::string(14, ' '));
  }
}

// A side that could not be read, as a line; "" when it was read.
std::string sideProblem(const DatabaseDiff& diff, const FileDiff& file, int side) {
  const DiffSide& read = file.sides[static_cast<std::size_t>(side)];
  if (read.problem.empty()) return {};
  return file.name + " in " + quotedPath(diff.directories[static_cast<std::size_t>(side)]) +
         " cannot be read: " + read.problem;
}

std::vector<std::string> problems(const DatabaseDiff& diff) {
  std::vector<std::string> lines;
  for (int side : {kBefore, kAfter}) {
    if (!diff.directoryFound[static_cast<std::size_t>(side)]) {
      lines.push_back(quotedPath(diff.directories[static_cast<std::size_t>(side)]) +
                      ": no such directory");
    }
  }
  for (const FileDiff& file : diff.files) {
    for (int side : {kBefore, kAfter}) {
      const std::string line = sideProblem(diff, file, side);
      if (!line.empty()) lines.push_back(line);
    }
  }
  return lines;
}

void printUnexpected(TextWriter& text, const DatabaseDiff& diff) {
  if (diff.unexpectedCount == 0) return;
  text.gap();
  text.line("UNEXPECTED CHANGES: a job never makes these");
  for (const UnexpectedChange& change : diff.unexpected) {
    text.wrapped(change.text, "  ", "      ");
  }
  const std::int64_t more =
      diff.unexpectedCount - static_cast<std::int64_t>(diff.unexpected.size());
  if (more > 0) text.line("  ... and " + std::to_string(more) + " more like these");
}

std::string summary(const DatabaseDiff& diff, DiffStatus status) {
  std::int64_t levels = 0;
  std::int64_t records = 0;
  for (const FileDiff& file : diff.files) {
    levels += file.levelsChanged;
    records += file.recordsChanged;
  }
  std::string text = "Summary: " + countText(levels, "place level", "place levels") +
                     " changed in " + countText(records, "record", "records") + "; " +
                     countText(static_cast<std::int64_t>(diff.addedNames.size()), "name", "names") +
                     " added; " +
                     (diff.respelledNames.empty()
                          ? std::string()
                          : countText(static_cast<std::int64_t>(diff.respelledNames.size()),
                                      "name", "names") +
                                " respelled; ") +
                     countText(recordsAddedOrRemoved(diff), "record", "records") +
                     " added or removed; " +
                     countText(diff.unexpectedCount, "unexpected change", "unexpected changes");
  if (status == DiffStatus::Unreadable) text += "; INCOMPLETE, as not everything could be read";
  return text + ".";
}

void printText(TextWriter& text, const DatabaseDiff& diff, DiffStatus status, bool anyChange) {
  if (status == DiffStatus::Identical) {
    text.gap();
    text.line("The two databases are identical: every byte of the three files is the same.");
    return;
  }
  if (!anyChange && diff.directoryFound[0] && diff.directoryFound[1]) {
    text.line("No place level changed.");
  }
  printNamesAdded(text, diff);
  printNamesRespelled(text, diff);
  for (const FileDiff& file : diff.files) {
    if (file.createdEmpty) {
      text.gap();
      text.line(file.name + " was missing before and is empty after, as a job's open makes it.");
    }
  }
  printRecordsAddedOrRemoved(text, diff);
  printUnexpected(text, diff);
  const std::vector<std::string> unread = problems(diff);
  if (!unread.empty()) {
    text.gap();
    text.line("NOT COMPARED");
    for (const std::string& line : unread) text.wrapped(line, "  ", "      ");
  }
  text.gap();
  text.wrapped(summary(diff, status), "", "  ");
}

}  // namespace

void DiffText::start(const std::string& before, const std::string& after) {
  text.wrapped(quotedPath(before) + " to " + quotedPath(after), "Changes from ", "  ");
  text.gap();
}

namespace {

// ASCII text in a column of `width`, on its left or on its right.
void appendPadded(std::string& out, std::string_view ascii, std::size_t width, bool right) {
  if (right && ascii.size() < width) out.append(width - ascii.size(), ' ');
  out.append(ascii);
  if (!right && ascii.size() < width) out.append(width - ascii.size(), ' ');
}

void appendNumber(std::string& out, std::int64_t n) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// The changed levels' lines and rows are gathered and written this many bytes at a time.
constexpr std::size_t kPendingBytes = std::size_t{1} << 16;

void writePending(std::ostream& out, std::string& pending) {
  out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
  pending.clear();
}

// levelText of a level of the side, added to the end of out.
void appendLevelText(std::string& out, RenderedNames& names, int side, const LevelName& level) {
  if (level.kind == LevelName::Kind::Name) {
    out.append(names.of(side, level, [](std::string& shown, std::string_view cp437) {
      appendShownText(shown, cp437);
    }));
  } else {
    out += levelText(level);
  }
}

}  // namespace

// A changed level is one of a million: its line is made at the end of the pending lines, as
// columnsOf lays it out.
void DiffText::change(const PlaceLevelChange& change) {
  anyChange = true;
  if (!headed) {
    headed = true;
    text.line("Place levels changed (numbered as RIN and MRIN: record n is number n - 1)");
    text.line(columnsOf("file", "number", "event", "level") + "old name -> new name");
  }
  std::string& line = pending;
  const std::size_t start = line.size();
  line += "  ";
  appendPadded(line, pafdb::fileNameOf(change.file), 10, false);
  line += ' ';
  std::string digits;
  appendNumber(digits, change.record - 1);
  appendPadded(line, digits, 7, true);
  line += "  ";
  appendPadded(line, eventName(change.event), 11, false);
  line += ' ';
  digits.clear();
  appendNumber(digits, change.level);
  appendPadded(line, digits, 5, true);
  line += "  ";
  const std::size_t headEnd = line.size();
  appendLevelText(line, names, kBefore, change.before);
  const std::size_t fromEnd = line.size();
  line += " -> ";
  appendLevelText(line, names, kAfter, change.after);
  // No wider than its bytes: most lines need no count.
  const std::string_view made = std::string_view(line).substr(start);
  if (made.size() <= kReportWidth || textWidth(made) <= kReportWidth) {
    line += '\n';
    text.lastBlank = false;
    if (line.size() >= kPendingBytes) writePending(text.out, line);
    return;
  }
  // Long names (control bytes shown as \xNN) go on lines of their own below the record.
  const std::string head = line.substr(start, headEnd - start);
  const std::string from = line.substr(headEnd, fromEnd - headEnd);
  const std::string to = line.substr(fromEnd + 4);
  line.resize(start);
  writePending(text.out, line);
  text.line(head.substr(0, head.find_last_not_of(' ') + 1));
  text.wrapped(from + " ->", "    ", "    ");
  text.wrapped(to, "    ", "    ");
}

void DiffText::finish(const DatabaseDiff& diff) {
  writePending(text.out, pending);
  printText(text, diff, diffStatus(diff), anyChange);
}

// The CSV's columns: what changed, the file, the record by the number a person knows it by (its
// RIN, its MRIN or its name number: one of the three is filled), where in the record, and the old
// and new value. RFC 4180 rows end in CR LF.
void DiffCsv::start() { out << "change,file,rin,mrin,name,event,level,old,new\r\n"; }

namespace {

// The file and the three number columns of a record.
std::string recordFields(DatabaseFile file, pafdb::RecordNumber record) {
  const std::string number = record >= 2 ? countText(record - 1) : std::string();
  switch (file) {
    case DatabaseFile::Individuals:
      return fileName(file) + "," + number + ",,";
    case DatabaseFile::Marriages:
      return fileName(file) + ",," + number + ",";
    case DatabaseFile::Names:
      break;
  }
  return fileName(file) + ",,," + number;
}

void csvRow(std::ostream& out, std::string_view change, const std::string& where,
            const std::string& event, const std::string& level, const std::string& before,
            const std::string& after) {
  out << change << "," << where << "," << event << "," << level << "," << csvField(before) << ","
      << csvField(after) << "\r\n";
}

}  // namespace

// As csvRow writes it, at the end of the pending rows: a changed level is one of a million.
void DiffCsv::change(const PlaceLevelChange& change) {
  std::string& row = pending;
  row += "place level,";
  // recordFields, for a data record: the file, then the RIN or the MRIN in its own column.
  row.append(pafdb::fileNameOf(change.file));
  row += change.file == DatabaseFile::Marriages ? ",," : ",";
  if (change.record >= 2) appendNumber(row, change.record - 1);
  row += change.file == DatabaseFile::Marriages ? ",," : ",,,";
  row.append(eventName(change.event));
  row += ',';
  appendNumber(row, change.level);
  for (const auto& [side, level] :
       {std::pair{kBefore, &change.before}, std::pair{kAfter, &change.after}}) {
    row += ',';
    if (level->kind == LevelName::Kind::Empty) continue;
    if (level->kind == LevelName::Kind::Name) {
      row.append(fields.of(side, *level, [](std::string& field, std::string_view cp437) {
        appendCsvField(field, shownText(cp437));
      }));
    } else {
      appendCsvField(row, levelText(*level));
    }
  }
  row += "\r\n";
  if (row.size() >= kPendingBytes) writePending(out, row);
}

// After the changed levels, the rest of what a job changes: the names it added, the header's
// name count, a marriage file its open created. What no job changes, and what could not be
// compared, goes to standard error, so that the rows stay a table of a job's work.
void DiffCsv::finish(const DatabaseDiff& diff) {
  writePending(out, pending);
  for (const AddedName& name : diff.addedNames) {
    csvRow(out, "name added", recordFields(DatabaseFile::Names, name.record), "", "", "",
           shownText(name.text));
  }
  for (const RespelledName& name : diff.respelledNames) {
    csvRow(out, "name respelled", recordFields(DatabaseFile::Names, name.record), "", "",
           shownText(name.before), shownText(name.after));
  }
  if (diff.nameCountChanged) {
    csvRow(out, "name count", recordFields(DatabaseFile::Names, 1), "", "",
           shownText(diff.nameCountDigits[kBefore]), shownText(diff.nameCountDigits[kAfter]));
  }
  for (std::size_t i = 0; i < diff.files.size(); ++i) {
    if (diff.files[i].createdEmpty) {
      csvRow(out, "file created", recordFields(pafdb::kDatabaseFiles[i], 1), "", "", "", "");
    }
  }
  for (const std::string& line : problems(diff)) errorLine(err, "not compared: " + line);
  for (const UnexpectedChange& change : diff.unexpected) {
    errorLine(err, "UNEXPECTED: " + change.text);
  }
  const std::int64_t more =
      diff.unexpectedCount - static_cast<std::int64_t>(diff.unexpected.size());
  if (more > 0) errorLine(err, "UNEXPECTED: ... and " + countText(more) + " more");
  const std::int64_t records = recordsAddedOrRemoved(diff);
  if (records > 0) {
    errorLine(err, "UNEXPECTED: " + countText(records) + " records added or removed");
  }
}

int diffReport(pafdb::FileSystem& fs, const std::string& before, const std::string& after,
               DiffFormat format, ReportStreams streams) {
  DatabaseDiff diff;
  if (format == DiffFormat::Csv) {
    DiffCsv csv{streams.out, streams.err};
    csv.start();
    diff = diffDatabases(fs, before, after, [&](const PlaceLevelChange& c) { csv.change(c); });
    csv.finish(diff);
  } else {
    DiffText text{TextWriter{streams.out}};
    text.start(before, after);
    diff = diffDatabases(fs, before, after, [&](const PlaceLevelChange& c) { text.change(c); });
    text.finish(diff);
  }
  return diffExitStatus(diffStatus(diff));
}

}  // namespace toposhift::companion
