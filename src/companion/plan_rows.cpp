/*
 * Turns the text of a plan file into checked, typed changes, or into the reasons why it is
 * refused. parsePlan passes over the records not marked yes and hands each of the others to
 * checkPlanRecord, which picks a builder by the job column. The builders share one Checks
 * collector and go on after a refused field, so that one run can report several faults of a row;
 * what they return counts only if the collector stays empty. A plan is taken whole or not at all:
 * one refusal leaves it without rows. Names arrive as UTF-8 and leave as CP437 bytes.
 */
#include "companion/plan_rows.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "text/cp437.h"
#include "console/number_line.h"
#include "pafdb/name_tree.h"

namespace toposhift::companion {
namespace {

// Counted in CP437 bytes, after conversion. The refusal in nameBytes spells the number out, so
// both must change together.
constexpr std::size_t kLongestName = 17;

// The refusals of one record, each on the record's line.
struct Checks {
  // Set once from the record; refuse stamps it on each reason, and parsePlan sorts by it.
  int line = 0;
  std::vector<PlanRefusal> refusals;
  void refuse(std::string reason) { refusals.push_back({line, std::move(reason)}); }
};

// Pads to at least four hex digits, as in U+0142; higher code points take more. The longest
// result, U+ with eight digits and the closing zero, is 11 bytes, so the buffer is wide enough.
std::string codePointText(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// The CP437 bytes of a name written in UTF-8, or the reason it has none.
std::optional<std::string> nameBytes(std::string_view field, std::string_view what,
                                     Checks& checks) {
  std::string bytes;
  for (std::size_t at = 0; at < field.size();) {
    const Utf8Character c = utf8CharacterAt(field, at);
    // A length of 0 marks bytes that cannot be decoded. The function must leave here, since adding
    // 0 to the position would repeat the loop for ever.
    if (c.length == 0) {
      checks.refuse("the " + std::string(what) + " " + shownPlanText(field) +
                    " holds bytes that are no UTF-8 (save the plan as CSV in UTF-8)");
      return std::nullopt;
    }
    const std::optional<std::uint8_t> byte = text::cp437Byte(c.character);
    // Byte 0 ends a stored name, so no character may become it.
    if (!byte || *byte == 0) {
      // Names the character both as itself and by code point, as in ł (U+0142), so that it can be
      // found even where it does not display.
      checks.refuse("the " + std::string(what) + " " + shownPlanText(field) + " holds " +
                    shownPlanText(field.substr(at, c.length)) + " (" +
                    codePointText(c.character) + "), a character that code page 437 lacks");
      return std::nullopt;
    }
    bytes.push_back(static_cast<char>(*byte));
    at += c.length;
  }
  // Tested on the converted bytes, not on the field: 17 letters é take 34 bytes in UTF-8 but 17
  // here, and pass; an eighteenth is refused.
  if (bytes.size() > kLongestName) {
    checks.refuse("the " + std::string(what) + " " + shownPlanText(field) + " has " +
                  std::to_string(bytes.size()) + " characters; a name holds at most 17");
    return std::nullopt;
  }
  return bytes;
}

// A name that must not be empty.
std::optional<std::string> filledNameBytes(std::string_view field, std::string_view what,
                                           Checks& checks) {
  // nameBytes takes an empty field and gives an empty name, which a move's old name and a county
  // row's City and State may be. Names that must be given come through here instead.
  if (field.empty()) {
    checks.refuse("the " + std::string(what) + " is empty");
    return std::nullopt;
  }
  return nameBytes(field, what, checks);
}

// The result is a view, so the record must outlive it.
std::string_view fieldOf(const PlanRecord& record, PlanColumn column) {
  return record.field(column);
}

std::string columnName(PlanColumn column) {
  return std::string(kPlanColumnNames[static_cast<std::size_t>(column)]);
}

// A column the row's job does not use must be empty: a value there would do nothing, and the
// person who wrote it expects it to.
void checkUnused(const PlanRecord& record, std::string_view job,
                 std::initializer_list<PlanColumn> columns, Checks& checks) {
  for (const PlanColumn column : columns) {
    const std::string_view field = fieldOf(record, column);
    if (planKeyword(field).empty()) continue;
    checks.refuse("a " + std::string(job) + " row does not use the " + columnName(column) +
                  " column, which holds " + shownPlanText(field));
  }
}

// Extra fields arise, for example, when a move's levels 2,3 stand unquoted in a comma-separated
// plan and push the last field past the columns. Empty ones, as trailing separators leave, are
// passed over, and one refusal a row is enough.
void checkExtraFields(const PlanRecord& record, Checks& checks) {
  for (const std::string& extra : record.extraFields) {
    if (planKeyword(extra).empty()) continue;
    checks.refuse("the row has more fields than the plan's " + std::to_string(kPlanColumnCount) +
                  " columns (a field that holds the separator is written in quotes)");
    return;
  }
}

// Keeps empty parts: "a;" gives "a" and "", and an empty text gives one empty part, so callers
// skip the empty ones themselves. The parts are views into the text given.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The place in the list plus one is the level: level3 stands at index 2 and gives 3.
std::optional<int> levelKeyword(std::string_view keyword) {
  static constexpr std::array<std::string_view, 4> kLevels = {"level1", "level2", "level3",
                                                               "level4"};
  for (std::size_t i = 0; i < kLevels.size(); ++i) {
    if (keyword == kLevels[i]) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

// "level3=Maine;level4=USA": conditions on named levels, each level at most once.
std::vector<LevelCondition> whereConditions(std::string_view field, Checks& checks) {
  std::vector<LevelCondition> conditions;
  if (planKeyword(field).empty()) return conditions;
  for (const std::string_view item : splitAt(field, ';')) {
    if (planKeyword(item).empty()) continue;
    // Only the first = divides the condition, so a later one belongs to the name: level2=A=B asks
    // for the name A=B.
    const std::size_t equals = item.find('=');
    // A condition without = ends up like one with an unknown level: neither gives a level, and one
    // refusal covers both.
    const std::optional<int> level =
        equals == std::string_view::npos ? std::nullopt
                                         : levelKeyword(planKeyword(item.substr(0, equals)));
    if (!level) {
      checks.refuse("the where condition " + shownPlanText(item) +
                    " names no level: a condition is level1 to level4, =, and a name, as in "
                    "level3=Maine, separated by ;");
      continue;
    }
    const std::string what = "name of level " + std::to_string(*level) + " in the where column";
    // The level word goes through planKeyword but the name does not: it is converted just as it
    // stands after the =.
    const std::optional<std::string> name = filledNameBytes(item.substr(equals + 1), what, checks);
    if (!name) continue;
    // Looks only at conditions already accepted, so the first naming of a level is the one kept
    // and each later one is refused.
    const bool twice = std::any_of(conditions.begin(), conditions.end(),
                                   [&](const LevelCondition& c) { return c.level == *level; });
    if (twice) {
      checks.refuse("the where column names level " + std::to_string(*level) + " twice");
      continue;
    }
    conditions.push_back({*level, *name});
  }
  return conditions;
}

// The number parser gives floats. Only the exact values 1 to 4 pass, so 2.5, 0 and 5 are refused
// and the later casts to int lose nothing.
bool isLevel(float value) {
  return value == 1.0F || value == 2.0F || value == 3.0F || value == 4.0F;
}

// For a move from 2 to 3, a where may name level 1 or 4; a condition on level 2 or 3 is refused,
// each with a reason of its own.
void checkWhereLevels(const std::vector<LevelCondition>& where, std::initializer_list<int> changed,
                      Checks& checks) {
  for (const LevelCondition& condition : where) {
    if (std::find(changed.begin(), changed.end(), condition.level) == changed.end()) continue;
    checks.refuse("the where column names level " + std::to_string(condition.level) +
                  ", which this row changes; a where names only levels the row leaves as they "
                  "are");
  }
}

// Each word is tied to its flag by a pointer to member, so a new event needs a table entry here
// and one in excludeText. An empty column gives one empty item, which is skipped; an event named
// twice just sets its flag again.
void excludeEvents(std::string_view field, MoveChange& move, Checks& checks) {
  struct Event {
    std::string_view name;
    bool MoveChange::*flag;
  };
  static constexpr Event kEvents[] = {{"birth", &MoveChange::excludeBirth},
                                      {"christening", &MoveChange::excludeChristening},
                                      {"death", &MoveChange::excludeDeath},
                                      {"burial", &MoveChange::excludeBurial}};
  for (const std::string_view item : splitAt(field, ';')) {
    const std::string keyword = planKeyword(item);
    if (keyword.empty()) continue;
    const auto event = std::find_if(std::begin(kEvents), std::end(kEvents),
                                    [&](const Event& e) { return e.name == keyword; });
    if (event == std::end(kEvents)) {
      checks.refuse("unknown event " + shownPlanText(item) +
                    " in the exclude column; the events are birth, christening, death and "
                    "burial, separated by ;");
      continue;
    }
    move.*(event->flag) = true;
  }
}

// Returns a move even when fields were refused; those keep the values MoveChange starts with, and
// checkPlanRecord drops the row.
MoveChange moveChange(const PlanRecord& record, Checks& checks) {
  MoveChange move;
  const std::string_view levels = fieldOf(record, PlanColumn::Levels);
  const console::NumberLine parsed = console::parseTwoNumbers(levels);
  // Equal levels pass, as in 2,2: that is a rename in place. The result is kept because the where
  // check further down needs real levels.
  const bool levelsOk = parsed.status == console::NumberLineStatus::Ok &&
                        isLevel(parsed.first) && isLevel(parsed.second);
  if (levelsOk) {
    move.fromLevel = static_cast<int>(parsed.first);
    move.toLevel = static_cast<int>(parsed.second);
  } else if (planKeyword(levels).empty()) {
    checks.refuse("the levels column is empty; a move gives the level to move from and the "
                  "level to move to, whole numbers from 1 to 4, as in 2,3");
  } else {
    checks.refuse("the levels " + shownPlanText(levels) +
                  " are not two whole numbers from 1 to 4 separated by a comma, as in 2,3");
  }
  // The old name may be empty, the new name may not; hence the two different converters.
  if (auto name = nameBytes(fieldOf(record, PlanColumn::Old), "old name", checks)) {
    move.oldName = std::move(*name);
  }
  if (auto name = filledNameBytes(fieldOf(record, PlanColumn::New), "new name", checks)) {
    move.newName = std::move(*name);
  }
  const std::string_view policy = fieldOf(record, PlanColumn::Policy);
  const std::string policyKeyword = planKeyword(policy);
  // An empty column and overwrite both leave the policy as MoveChange sets it; only bypass has to
  // be stored.
  if (policyKeyword == "bypass") {
    move.policy = PlanPolicy::Bypass;
  } else if (!policyKeyword.empty() && policyKeyword != "overwrite") {
    checks.refuse("unknown policy " + shownPlanText(policy) +
                  " for a move; its policy is overwrite (the default) or bypass");
  }
  excludeEvents(fieldOf(record, PlanColumn::Exclude), move, checks);
  move.where = whereConditions(fieldOf(record, PlanColumn::Where), checks);
  // Skipped after bad levels: the move would still hold its starting values, and the refusals
  // would speak of levels the row never gave.
  if (levelsOk) checkWhereLevels(move.where, {move.fromLevel, move.toLevel}, checks);
  checkUnused(record, "move", {PlanColumn::City, PlanColumn::County, PlanColumn::State}, checks);
  return move;
}

// City and State may be empty, but the County must be given. As with a move, the result counts
// only if nothing was refused.
CountyChange countyChange(const PlanRecord& record, Checks& checks) {
  CountyChange county;
  if (auto name = nameBytes(fieldOf(record, PlanColumn::City), "City", checks)) {
    county.city = std::move(*name);
  }
  if (auto name = filledNameBytes(fieldOf(record, PlanColumn::County), "County", checks)) {
    county.county = std::move(*name);
  }
  if (auto name = nameBytes(fieldOf(record, PlanColumn::State), "State", checks)) {
    county.state = std::move(*name);
  }
  const std::string_view levels = fieldOf(record, PlanColumn::Levels);
  const std::string level = planKeyword(levels);
  // The county needs a level below it for the City and one above it for the State, so of the four
  // levels only 2 and 3 will do.
  const bool levelOk = level == "2" || level == "3";
  if (levelOk) {
    county.countyLevel = level == "2" ? 2 : 3;
  } else if (level.empty()) {
    checks.refuse("the levels column is empty; a county row gives the county's level, 2 or 3");
  } else {
    checks.refuse("the county level " + shownPlanText(levels) + " is not 2 or 3");
  }
  const std::string_view policy = fieldOf(record, PlanColumn::Policy);
  const std::string policyKeyword = planKeyword(policy);
  // The reverse of a move: here an empty column and bypass leave the policy untouched, and
  // overwrite is stored. The word query gets a refusal of its own, which explains why a plan
  // cannot use it.
  if (policyKeyword == "overwrite") {
    county.policy = PlanPolicy::Overwrite;
  } else if (policyKeyword == "query") {
    checks.refuse("the policy query asks a person at the program about each place; a plan's "
                  "county row says bypass (the default) or overwrite");
  } else if (!policyKeyword.empty() && policyKeyword != "bypass") {
    checks.refuse("unknown policy " + shownPlanText(policy) +
                  " for a county row; its policy is bypass (the default) or overwrite");
  }
  county.where = whereConditions(fieldOf(record, PlanColumn::Where), checks);
  if (levelOk) {
    // The job reads the City below the county level and the State above it.
    const int freeLevel = county.countyLevel == 2 ? 4 : 1;
    // At county level 2 the row takes levels 1, 2 and 3 and leaves 4 free; at level 3 it takes 2,
    // 3 and 4 and leaves 1. A condition on any other level than the free one is refused.
    for (const LevelCondition& condition : county.where) {
      if (condition.level == freeLevel) continue;
      checks.refuse("the where column names level " + std::to_string(condition.level) +
                    ", which a county row at level " + std::to_string(county.countyLevel) +
                    " uses; its where may name level " + std::to_string(freeLevel) + " only");
    }
  }
  checkUnused(record, "county", {PlanColumn::Old, PlanColumn::New, PlanColumn::Exclude}, checks);
  return county;
}

RespellChange respellChange(const PlanRecord& record, Checks& checks) {
  RespellChange respell;
  const std::string_view oldField = fieldOf(record, PlanColumn::Old);
  const std::string_view newField = fieldOf(record, PlanColumn::New);
  const std::optional<std::string> oldName = filledNameBytes(oldField, "old name", checks);
  const std::optional<std::string> newName = filledNameBytes(newField, "new name", checks);
  // The comparison needs both names converted. If either failed, its own refusal already stands,
  // and a second about a mismatch would mislead.
  if (oldName && newName) {
    // Compares the folded CP437 names, so BATH to Bath passes, while Bath to Bathe is refused and
    // calls for a move instead.
    if (pafdb::foldName(*oldName) != pafdb::foldName(*newName)) {
      checks.refuse(shownPlanText(newField) + " is not the same name as " +
                    shownPlanText(oldField) +
                    " to the name file: a respell changes only the case of letters");
    }
    respell.oldName = *oldName;
    respell.newName = *newName;
  }
  checkUnused(record, "respell",
              {PlanColumn::Levels, PlanColumn::City, PlanColumn::County, PlanColumn::State,
               PlanColumn::Policy, PlanColumn::Exclude, PlanColumn::Where},
              checks);
  return respell;
}

}  // namespace

// Only yes selects a row. An empty cell or another word leaves it out without a refusal.
bool isAppliedRecord(const PlanRecord& record) {
  return planKeyword(record.field(PlanColumn::Apply)) == "yes";
}

// Gives either the finished row or every refusal gathered for it, never both. It does not look at
// the apply column; parsePlan does that beforehand.
std::variant<PlanRow, std::vector<PlanRefusal>> checkPlanRecord(const PlanRecord& record) {
  Checks checks{record.line, {}};
  PlanRow row;
  row.line = record.line;
  row.note = record.field(PlanColumn::Note);
  const std::string_view jobField = record.field(PlanColumn::Job);
  const std::string job = planKeyword(jobField);
  if (job == "move") {
    row.change = moveChange(record, checks);
  } else if (job == "county") {
    row.change = countyChange(record, checks);
  } else if (job == "respell") {
    row.change = respellChange(record, checks);
  } else if (job.empty()) {
    checks.refuse("the job column is empty; a job is move, county or respell");
  } else {
    checks.refuse("unknown job " + shownPlanText(jobField) + "; a job is move, county or respell");
  }
  // Runs whatever the job was, so a row with an unknown job still hears about its surplus fields.
  checkExtraFields(record, checks);
  // The explicit move is needed: refusals is a member of a local, which a return statement would
  // copy.
  if (!checks.refusals.empty()) return std::move(checks.refusals);
  return row;
}

// Starts from the refusals of the file reader and adds those of the rows marked yes.
Plan parsePlan(std::string_view text) {
  PlanFile file = readPlanFile(text);
  Plan plan;
  plan.refusals = std::move(file.refusals);
  // Without an accepted header the records are not looked at, and the reader's refusals are the
  // whole answer.
  if (!file.headerAccepted) return plan;
  for (const PlanRecord& record : file.records) {
    // Rows not marked yes are passed over before any check, so a half-filled row may stay in the
    // plan while it says no.
    if (!isAppliedRecord(record)) continue;
    auto checked = checkPlanRecord(record);
    if (auto* refusals = std::get_if<std::vector<PlanRefusal>>(&checked)) {
      plan.refusals.insert(plan.refusals.end(), refusals->begin(), refusals->end());
    } else {
      plan.rows.push_back(std::move(std::get<PlanRow>(checked)));
    }
  }
  if (!plan.refusals.empty()) {
    plan.rows.clear();
    std::stable_sort(plan.refusals.begin(), plan.refusals.end(),
                     [](const PlanRefusal& a, const PlanRefusal& b) { return a.line < b.line; });
  }
  return plan;
}

}  // namespace toposhift::companion
