#pragma once
// What a plan must do to a database, worked out on file images by code of its own: each row in
// turn as a whole job over the files (its names looked up and added, then every record visited),
// with the plan's additions -- a where on the other levels, a move that leaves a taken target
// level alone, a respelling of a name -- and what each row counted. Never taken from the code
// under test: it walks the tree with database_image.h and folds names with name_oracle.h, and it
// runs row after row over whole files where the plan's engine makes one pass over the places.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/database_image.h"

namespace toposhift::testing {

enum class PlanJob { Move, County, Respell };

struct PlanModelRow {
  PlanJob job = PlanJob::Move;
  // A move: levels, names, bypass (else overwrite), events left out (birth to burial).
  int fromLevel = 1;
  int toLevel = 1;
  std::string oldName;
  std::string newName;
  bool bypass = false;
  std::array<bool, 4> excluded{};
  // A county row: its names, the county level, overwrite (else bypass).
  std::string city;
  std::string county;
  std::string state;
  int countyLevel = 2;
  bool overwrite = false;
  // Conditions on other levels: level, name.
  std::vector<std::pair<int, std::string>> where;
};

struct PlanModelOutcome {
  std::vector<std::pair<std::string, std::string>> missing;  // what, name
  std::vector<std::string> added;                           // texts appended, in order
  std::string unusable;                                     // the job's line, the first only
  std::int64_t changed = 0;
  std::int64_t bypassed = 0;
  std::map<std::string, std::int64_t> overwritten;  // by the text lost
  bool respelled = false;
};

struct PlanPrediction {
  DatabaseImage after;
  std::vector<PlanModelOutcome> rows;
  // The spelling a missing marriage file was created under by the first row that reached its
  // pass: "MARR2.DAT" for a move, "marr2.dat" for a county row; "" when none did.
  std::string createdMarriages;
};

// The plan's rows in turn on the images. The name file must be there with its header record.
PlanPrediction predictPlan(const DatabaseImage& before, const std::vector<PlanModelRow>& rows);

}  // namespace toposhift::testing
