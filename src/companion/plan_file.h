#pragma once
// The plan file as a file: an RFC 4180 CSV text in UTF-8 with a header row naming the plan's
// columns, read into records of fields with the line each record starts on. What the fields
// mean, and which rows are applied, is plan_rows.h's business.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace toposhift::companion {

// The columns of a plan, in the order the header must give them.
enum class PlanColumn {
  Apply,
  Job,
  Levels,
  Old,
  New,
  City,
  County,
  State,
  Policy,
  Exclude,
  Where,
  Note
};
inline constexpr std::size_t kPlanColumnCount = 12;
inline constexpr std::array<std::string_view, kPlanColumnCount> kPlanColumnNames = {
    "apply",  "job",   "levels", "old",     "new",   "city",
    "county", "state", "policy", "exclude", "where", "note"};
// "apply,job,levels,...,note", for messages and for writing a header.
std::string planHeaderText();

// Why a plan cannot be carried out: the line of the file it concerns and a reason for a person.
struct PlanRefusal {
  int line = 0;
  std::string reason;
  bool operator==(const PlanRefusal&) const = default;
};
// "line 7: the levels ..."
std::string refusalText(const PlanRefusal& refusal);

// One record of the file after the header, its fields as the file gives them (UTF-8 not yet
// checked), with the apostrophe that guards a spreadsheet formula taken off.
struct PlanRecord {
  int line = 0;  // the line its first field starts on, counted from 1
  std::array<std::string, kPlanColumnCount> fields;  // a field the record lacks is empty
  std::vector<std::string> extraFields;              // fields beyond the header's columns
  const std::string& field(PlanColumn column) const {
    return fields[static_cast<std::size_t>(column)];
  }
};

struct PlanFile {
  char separator = ',';         // ',' or ';', as the header row has it
  bool headerAccepted = false;  // the first record names the plan's columns
  std::vector<PlanRecord> records;
  // Refusals of the file as a whole: no header, a header that does not name the plan's columns,
  // or text that is not CSV (then records holds those read before the fault).
  std::vector<PlanRefusal> refusals;
};

// Reads the text of a plan file. A UTF-8 byte-order mark is skipped; lines end in CRLF, LF or
// CR; the separator is the first ',' or ';' of the header's first line; a quoted field may span
// lines; blank lines are no records; fields are taken exactly as written (no blanks trimmed), but
// for the apostrophe the companion's CSV puts before a field a spreadsheet would take for a
// formula, which is taken off again (csvFieldText). Header names are matched without regard to
// letter case or surrounding blanks; empty header fields after the last column are ignored.
PlanFile readPlanFile(std::string_view text);

// One character of a UTF-8 text: its code point and its length in bytes, 0 when the bytes at
// `at` are no well-formed UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
struct Utf8Character {
  char32_t character = 0;
  std::size_t length = 0;
};
Utf8Character utf8CharacterAt(std::string_view text, std::size_t at);

// A text of the file for a message: in double quotes, printable characters as they are, control
// characters and bytes that are no UTF-8 as \xNN, so nothing of a file acts on a terminal.
std::string shownPlanText(std::string_view text);

// A keyword field (apply, job, policy, an event, a column name) as compared: blanks around it
// dropped, ASCII letters in lower case.
std::string planKeyword(std::string_view field);

}  // namespace toposhift::companion
