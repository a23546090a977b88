#pragma once
// The rows of a plan as changes to carry out: a move job, a county job or a respelling of one
// name, each checked as the program's dialogs check what is typed, and more strictly where a plan
// has no person at hand to answer. Names are code page 437 bytes, as the name file stores them.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "companion/plan_file.h"

namespace toposhift::companion {

// What a row does to a place whose target level already holds another name: overwrite it (as
// the program's jobs do) or leave the place alone.
enum class PlanPolicy { Overwrite, Bypass };

// A condition on a level the row does not change: the place's level holds this name.
struct LevelCondition {
  int level = 0;     // 1 to 4
  std::string name;  // CP437 bytes, 1 to 17 of them
  bool operator==(const LevelCondition&) const = default;
};

// One move job with one pair: the old name at fromLevel becomes the new name at toLevel
// (fromLevel == toLevel renames in place).
struct MoveChange {
  int fromLevel = 0;  // whole 1 to 4
  int toLevel = 0;
  std::string oldName;  // CP437, at most 17 bytes
  std::string newName;  // CP437, 1 to 17 bytes
  PlanPolicy policy = PlanPolicy::Overwrite;
  bool excludeBirth = false;
  bool excludeChristening = false;
  bool excludeDeath = false;
  bool excludeBurial = false;
  std::vector<LevelCondition> where;  // on levels other than fromLevel and toLevel
  bool operator==(const MoveChange&) const = default;
};

// One county job: the County at countyLevel for places that hold the City just below it and the
// State just above it.
struct CountyChange {
  std::string city;    // CP437, at most 17 bytes
  std::string county;  // CP437, 1 to 17 bytes
  std::string state;   // CP437, at most 17 bytes
  int countyLevel = 2;  // 2 or 3
  PlanPolicy policy = PlanPolicy::Bypass;
  std::vector<LevelCondition> where;  // only on the level the job does not use: 4, or 1
  bool operator==(const CountyChange&) const = default;
};

// The stored text of an existing name written anew: newName has the same NameKey as oldName
// (so the same length), so the tree's order holds.
struct RespellChange {
  std::string oldName;  // CP437, 1 to 17 bytes
  std::string newName;
  bool operator==(const RespellChange&) const = default;
};

using PlanChange = std::variant<MoveChange, CountyChange, RespellChange>;

// A row to apply, with the line of the file it starts on.
struct PlanRow {
  int line = 0;
  PlanChange change;
  std::string note;  // free text, UTF-8 as the file gives it
  bool operator==(const PlanRow&) const = default;
};

// A checked plan: the rows whose apply column says yes, in the file's order, when nothing is
// refused; otherwise no rows and every refusal, in the order of the file's lines.
struct Plan {
  std::vector<PlanRow> rows;
  std::vector<PlanRefusal> refusals;
  bool accepted() const { return refusals.empty(); }
};

// Reads and checks the text of a plan file (plan_file.h). A row is applied when its apply
// column says yes (in any letter case); any other row is left out, unchecked beyond being a
// record of the file. Keywords (job, policy, events, the level names of a where) are matched
// without regard to letter case or surrounding blanks; names are taken exactly as written.
Plan parsePlan(std::string_view text);

// The checks of one record of the file: the row, or the reasons it is refused. The record is
// checked as an applied row whatever its apply column says.
std::variant<PlanRow, std::vector<PlanRefusal>> checkPlanRecord(const PlanRecord& record);

// Whether a record's apply column says yes.
bool isAppliedRecord(const PlanRecord& record);

}  // namespace toposhift::companion
