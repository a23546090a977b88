#include "move/move_job.h"

#include "move/move_dialog.h"
#include "move/move_lines.h"
#include "move/move_pass.h"
#include "move/move_screen.h"

namespace toposhift::move {

MoveJobRun prepareMoveJob(console::Console& con, pafdb::Files& files, std::string_view dataPath,
                          pafdb::PairTable& pairs) {
  MoveJobRun run;
  run.request = moveDialog(con, pairs);
  MoveResolutionScreen lines(con);
  run.resolution = resolveMoveRequest(files, dataPath, pairs, lines);
  // Every line resolution wrote stands for a pair that does nothing; the pass would clear it at
  // once, and the user would see "All Done" for less than was asked.
  if (!run.resolution.reports.empty()) {
    console::writeLine(con, "");
    console::writeLine(con, kPressAnyKey);
    console::waitAnyKey(con);
  }
  return run;
}

}  // namespace toposhift::move
