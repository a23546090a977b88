#pragma once
// The apply subcommand's work, apart from its command line: the whole plan read and checked, the
// database locked, the plan run on a change overlay and what each row does printed, the person's
// yes (or --yes), a backup, the changed files put in place all or nothing
// (apply_transaction.h), and the change log written into the backup's directory. The plan's
// rows are run by the plan engine (plan_engine.h), handed in, so that the rest is tried with
// overlays changed by other means.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "companion/plan_engine.h"
#include "companion/plan_rows.h"
#include "pafdb/file_system.h"

namespace toposhift::companion {

// Runs a plan's rows on a file system (the overlay) for the database in a directory of it.
using PlanRunner = std::function<PlanRun(pafdb::FileSystem& fs, const std::string& directory,
                                         const std::vector<PlanRow>& rows)>;

struct ApplyRequest {
  std::string directory;  // DIR, as typed
  std::string plan;       // PLAN, the plan file's path
  bool yes = false;       // --yes: apply without asking
  std::string backup;     // --backup DEST; "" for the default beside DIR
};

// What the work needs of the command around it.
struct ApplyHost {
  pafdb::FileSystem* fs = nullptr;  // the disk
  std::ostream* out = nullptr;      // the report
  std::ostream* err = nullptr;      // what went wrong
  PlanRunner runPlan;
  // Whether the answer can be asked for (standard input is a terminal), and the line typed: none
  // at the end of the input.
  bool terminal = false;
  std::function<std::optional<std::string>()> readAnswer;
  // DIR-backup-YYYYMMDD-HHMMSS beside DIR, a name not yet taken; "" when DIR has none to form it.
  std::function<std::string(const std::string& directory)> defaultBackup;
  // Whether a stop was asked for (a signal); asked while files are written.
  std::function<bool()> stopRequested;
};

// "Apply these changes to DIR? [y/N] "
std::string applyQuestion(const std::string& directory);
// Whether an answer to the question says yes: y or yes, in any case, blanks around it ignored.
bool answersYes(const std::string& answer);

// What a row does, as a line of the report: "move 2,3 Salem -> Salem, where level3=Maine".
std::string rowText(const PlanRow& row);

// The names the change log has in the backup's directory.
inline constexpr const char* kChangeLogText = "changes.txt";
inline constexpr const char* kChangeLogCsv = "changes.csv";

// Does the work and gives the exit status: 0 applied, every row finding its names; 1 applied,
// but a row's name is not in the name file, or nothing was applied because the person did not
// say yes; 2 a refused plan, a database in use or unreadable, no --yes without a terminal, or a
// file that could not be written.
int applyPlan(const ApplyRequest& request, const ApplyHost& host);

}  // namespace toposhift::companion
