// Before any subcommand works on a database: what work that did not end left there (an apply's
// journal, temporary files of every kind) is finished, undone or removed, each said in one line,
// so that no report, copy or apply ever meets a database that is part old and part new.

#include <cstdio>
#include <memory>
#include <string>

#include "companion/leftover_files.h"
#include "pafdb/file_system.h"
#include "tools/toposhift-db/commands.h"

namespace toposhift::db {

bool clearLeftovers(const std::string& directory) {
  const std::unique_ptr<pafdb::FileSystem> fs = pafdb::makeHostFileSystem();
  const companion::Leftovers leftovers = companion::removeLeftovers(*fs, directory);
  for (const std::string& line : companion::leftoverLines(leftovers)) {
    std::fprintf(stderr, "toposhift-db: %s\n", line.c_str());
  }
  return companion::mayWorkOn(leftovers);
}

}  // namespace toposhift::db
