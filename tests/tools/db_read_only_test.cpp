// Every subcommand of toposhift-db that looks at a database opens it for reading only: after
// each run the directory holds the same files, with the same bytes and modification times, and
// the directory itself has not been written to.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace toposhift::testing {
namespace {

// Puts every time far in the past, so that any write would show.
void ageEverything(const std::string& dir) {
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    std::filesystem::last_write_time(item.path(), old);
  }
  std::filesystem::last_write_time(dir, old);
}

TEST(DatabaseTool, LeavesTheDatabaseAsItWasAfterEverySubcommandThatReads) {
  TempDir parent;
  const std::string dir = parent.file("demo");
  ASSERT_EQ(runTool(toolPath("make_demo_db"), {dir}).status, 0);
  // The county job's own spelling and a file the program would create: neither may appear.
  std::filesystem::rename(dir + "/MARR2.DAT", dir + "/marr2.dat");
  TempDir elsewhere;
  const std::vector<std::vector<std::string>> runs = {
      {"check", dir},
      {"places", dir},
      {"places", dir, "--format", "csv"},
      {"places", dir, "--format", "html", "--output", elsewhere.file("places.html")},
      {"preview", dir, "move", "2,1", "Dayton,Dayton", "Portland,Portland", "Nobody,New Name",
       "--detail"},
      {"preview", dir, "move", "1,1", "Salem,Salem Town", "--exclude", "birth,burial", "--format",
       "csv"},
      {"preview", dir, "county", "--city", "Salem", "--county", "Suffolk", "--state",
       "Massachusetts", "--level", "2", "--policy", "query", "--detail"},
      {"preview", dir, "county", "--city", "Salem", "--county", "Plymouth", "--state",
       "Massachusetts", "--level", "2", "--policy", "overwrite"},
      {"preview", dir, "county", "--city", "Nowhere", "--county", "Plymouth", "--state",
       "Massachusetts", "--level", "3", "--policy", "bypass"},
  };
  for (const std::vector<std::string>& args : runs) {
    ageEverything(dir);
    const auto before = snapshot(dir);
    const ToolResult run = runTool(toolPath("toposhift-db"), args);
    SCOPED_TRACE(args[0] + " " + (args.size() > 2 ? args[2] : "") + "\n" + run.shown());
    EXPECT_TRUE(run.exited);
    EXPECT_LE(run.status, 1);
    const bool toFile = std::find(args.begin(), args.end(), "--output") != args.end();
    EXPECT_NE(run.out.empty(), !toFile);
    EXPECT_TRUE(snapshot(dir) == before);
  }
  EXPECT_TRUE(fileExists(elsewhere.file("places.html")));
}

}  // namespace
}  // namespace toposhift::testing
