/*
 * Settles an unfinished apply in a database directory, then sweeps out temporary files, and words
 * the results for a person. The Leftovers value from removeLeftovers feeds both mayWorkOn, which
 * decides whether work goes on, and leftoverLines. Recovery has to come first, since its outcome
 * decides whether the sweep runs at all.
 */
#include "companion/leftover_files.h"

#include <cerrno>

#include "companion/report_text.h"
#include "pafdb/file_io.h"

namespace toposhift::companion {

Leftovers removeLeftovers(pafdb::FileSystem& fs, const std::string& directory) {
  Leftovers found;
  found.recovery = recoverUnfinishedApply(fs, directory);
  if (found.recovery.outcome == RecoveryOutcome::Failed ||
      found.recovery.outcome == RecoveryOutcome::InUse) {
    return found;
  }
  // A directory that is not there is said by the subcommand's own work.
  if (!fs.isDirectory(pafdb::directoryPath(directory))) return found;
  found.sweep = pafdb::removeStrayFiles(fs, directory, false);
  return found;
}

bool mayWorkOn(const Leftovers& leftovers) {
  // InUse passes too, although it skipped the sweep: only a Failed recovery bars further work.
  return leftovers.recovery.outcome != RecoveryOutcome::Failed;
}

std::vector<std::string> leftoverLines(const Leftovers& leftovers) {
  std::vector<std::string> lines;
  if (leftovers.recovery.outcome != RecoveryOutcome::Nothing) {
    lines.push_back(leftovers.recovery.line);
  }
  // After a Failed or InUse recovery the sweep was never filled, so the recovery line stands
  // alone.
  for (const pafdb::StrayFile& stray : leftovers.sweep.strays) lines.push_back(strayLine(stray));
  if (!leftovers.sweep.problem.empty()) lines.push_back(leftovers.sweep.problem);
  return lines;
}

std::string strayLine(const pafdb::StrayFile& stray) {
  const std::string path = quotedPath(stray.path);
  const std::string work(stray.work);
  if (stray.error == 0) {
    return "removed " + path + ", a temporary file left by " + work + " that did not end";
  }
  // POSIX lets these two values be equal or differ, so both are tested.
  if (stray.error == EWOULDBLOCK || stray.error == EAGAIN) {
    return path + " is the temporary file of " + work + " still at work: left as it is";
  }
  if (stray.error == EBUSY) {
    return path + ", a temporary file left by " + work +
           ", is left for now: toposhift has the database open, or a backup, restore or apply of "
           "it is at work";
  }
  return "cannot remove " + path + ", a temporary file left by " + work +
         " that did not end: " + pafdb::errnoText(stray.error);
}

}  // namespace toposhift::companion
