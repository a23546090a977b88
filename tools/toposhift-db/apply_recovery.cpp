// Before any subcommand works on a database: an apply that did not end there (killed, its machine
// gone down, its disk full) is finished or undone, and said so, so that no report, copy or apply
// ever meets a database that is part old and part new.

#include <cstdio>
#include <memory>
#include <string>

#include "companion/apply_transaction.h"
#include "pafdb/file_system.h"
#include "tools/toposhift-db/commands.h"

namespace toposhift::db {

bool recoverApply(const std::string& directory) {
  const std::unique_ptr<pafdb::FileSystem> fs = pafdb::makeHostFileSystem();
  const companion::Recovery recovery = companion::recoverUnfinishedApply(*fs, directory);
  if (recovery.outcome == companion::RecoveryOutcome::Nothing) return true;
  std::fprintf(stderr, "toposhift-db: %s\n", recovery.line.c_str());
  return recovery.outcome != companion::RecoveryOutcome::Failed;
}

}  // namespace toposhift::db
