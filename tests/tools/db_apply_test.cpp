// toposhift-db apply as a user runs it on the demo database: the plan that `plan` proposes,
// edited, applied with --yes into the default backup beside the database, the change log equal
// to what `diff` prints; the question on a terminal and its answers; a refused plan, a database
// in use and no --yes without a terminal leave everything as it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/file_modes.h"
#include "support/paf_fixture.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace toposhift::testing {
namespace {

const std::string kHeader = "apply,job,levels,old,new,city,county,state,policy,exclude,where,note";

// The demo database in root/PAF, and a plan file beside it.
struct Demo {
  TempDir root;
  std::string dir = root.file("PAF");
  std::string plan = root.file("plan.csv");

  Demo() {
    const ToolResult made = runTool(toolPath("make_demo_db"), {dir});
    EXPECT_EQ(made.status, 0) << made.shown();
  }
  void writePlan(const std::string& text) const {
    writeFile(plan, Bytes(text.begin(), text.end()));
  }
  // Every entry below the root, for telling that nothing was written.
  std::map<std::string, Entry> state() const { return snapshot(root.path()); }
};

// "PAF-backup-YYYYMMDD-HHMMSS"
bool isBackupName(const std::string& name) {
  const std::string pattern = "PAF-backup-dddddddd-dddddd";
  if (name.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (pattern[i] == 'd' ? !digit : name[i] != pattern[i]) return false;
  }
  return true;
}

std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ApplyTool, AppliesAnEditedPlanBacksUpBesideAndLogsWhatDiffPrints) {
  Demo demo;
  const ToolResult proposed = runDbTool({"plan", demo.dir});
  ASSERT_EQ(proposed.status, 0) << proposed.shown();
  // The county insertions are proposed with yes; one rename is taken too, and a row whose old
  // name the database lacks.
  std::string plan = proposed.out;
  const std::string rename = "\nno,move,\"1,1\",Colchster,";
  const std::size_t at = plan.find(rename);
  ASSERT_NE(at, std::string::npos) << proposed.out;
  plan.replace(at + 1, 2, "yes");
  ASSERT_NE(plan, proposed.out) << proposed.out;
  plan += "yes,move,\"1,1\",Salen,Salem,,,,,,,\r\n";
  demo.writePlan(plan);

  const ToolResult applied = runDbTool({"apply", demo.dir, demo.plan, "--yes"});
  EXPECT_EQ(applied.status, 1) << applied.shown();
  EXPECT_TRUE(hasLine(applied, "  the old name \"Salen\" is not in the name file"))
      << applied.shown();
  for (const std::string& line : applied.lines) EXPECT_LE(columnsOf(line), 80U) << line;
  // The backup beside the database, named after it and the time, with the change log.
  const std::vector<std::string> beside = entriesOf(demo.root.path());
  ASSERT_EQ(beside.size(), 3U) << applied.shown();
  const std::string backup = demo.root.file(beside[1]);
  EXPECT_TRUE(isBackupName(beside[1])) << beside[1];
  EXPECT_EQ(entriesOf(backup), (std::vector<std::string>{"INDIV2.DAT", "MARR2.DAT", "NAME2.DAT",
                                                         "changes.csv", "changes.txt"}));
  EXPECT_EQ(entriesOf(demo.dir),
            (std::vector<std::string>{"INDIV2.DAT", "MARR2.DAT", "NAME2.DAT"}));
  EXPECT_TRUE(hasLine(applied, "  \"" + backup + "/changes.txt\"")) << applied.shown();
  const ToolResult text = runDbTool({"diff", backup, demo.dir});
  const ToolResult csv = runDbTool({"diff", backup, demo.dir, "--format", "csv"});
  EXPECT_EQ(text.status, 0) << text.shown();
  const Bytes loggedText = readFile(backup + "/changes.txt");
  const Bytes loggedCsv = readFile(backup + "/changes.csv");
  EXPECT_EQ(std::string(loggedText.begin(), loggedText.end()), text.out);
  EXPECT_EQ(std::string(loggedCsv.begin(), loggedCsv.end()), csv.out);
  EXPECT_NE(text.out.find("Colchster -> Colchester"), std::string::npos) << text.out;
  const ToolResult check = runDbTool({"check", demo.dir});
  EXPECT_EQ(check.status, 0) << check.shown();
  EXPECT_EQ(check.err, "");

  // The same plan again finds its work done: nothing to change, nothing written.
  const auto before = demo.state();
  const ToolResult again = runDbTool({"apply", demo.dir, demo.plan, "--yes"});
  EXPECT_EQ(again.status, 1) << again.shown();
  EXPECT_TRUE(hasLine(again, "Nothing to change: nothing was written.")) << again.shown();
  EXPECT_TRUE(demo.state() == before);
}

// A database kept as a careful user keeps one: the individuals a symbolic link to a file kept
// elsewhere, every file with a mode and an owner of its own. The apply replaces the file the
// link leads to, in its own directory, the link kept, and every new file has the mode and the
// owner of the one it replaces.
TEST(ApplyTool, ALinkedDataFileStaysALinkAndEachNewFileKeepsItsModeAndOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other owners needs root";
  Demo demo;
  const std::string kept = demo.root.file("kept");
  std::filesystem::create_directory(kept);
  std::filesystem::rename(demo.dir + "/INDIV2.DAT", kept + "/individuals.dat");
  std::filesystem::create_symlink("../kept/individuals.dat", demo.dir + "/INDIV2.DAT");
  const Mode individuals{0604, 4321, 8765};
  const Mode marriages{0600, 1234, 100};
  const Mode names{0640, 1234, 5678};
  giveMode(kept + "/individuals.dat", individuals);
  giveMode(demo.dir + "/MARR2.DAT", marriages);
  giveMode(demo.dir + "/NAME2.DAT", names);
  // A name the database lacks: the name file changes too.
  demo.writePlan(kHeader + "\nyes,move,\"1,1\",Salem,Quuxbury,,,,,,,\n");

  const std::string copy = demo.root.file("copy");
  const ToolResult applied = runDbTool({"apply", demo.dir, demo.plan, "--yes", "--backup", copy});
  ASSERT_EQ(applied.status, 0) << applied.shown();
  EXPECT_TRUE(std::filesystem::is_symlink(demo.dir + "/INDIV2.DAT")) << "the link stays";
  EXPECT_EQ(std::filesystem::read_symlink(demo.dir + "/INDIV2.DAT"), "../kept/individuals.dat");
  EXPECT_EQ(entriesOf(kept), std::vector<std::string>{"individuals.dat"});
  EXPECT_EQ(entriesOf(demo.dir),
            (std::vector<std::string>{"INDIV2.DAT", "MARR2.DAT", "NAME2.DAT"}));
  EXPECT_EQ(modeOf(kept + "/individuals.dat"), individuals);
  EXPECT_EQ(modeOf(demo.dir + "/MARR2.DAT"), marriages);
  EXPECT_EQ(modeOf(demo.dir + "/NAME2.DAT"), names);
  EXPECT_EQ(applied.err, "") << "no owner was lost";
  // The new individuals are where the link leads, as the diff through the link shows.
  EXPECT_NE(readFile(kept + "/individuals.dat"), readFile(copy + "/INDIV2.DAT"));
  const ToolResult text = runDbTool({"diff", copy, demo.dir});
  EXPECT_EQ(text.status, 0) << text.shown();
  EXPECT_NE(text.out.find("INDIV2.DAT"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Salem -> Quuxbury"), std::string::npos) << text.out;
  const Bytes logged = readFile(copy + "/changes.txt");
  EXPECT_EQ(std::string(logged.begin(), logged.end()), text.out);
  const ToolResult check = runDbTool({"check", demo.dir});
  EXPECT_EQ(check.status, 0) << check.shown();
}

TEST(ApplyTool, RefusesWithoutWritingAPlanWithABadRowADatabaseInUseAndNoYes) {
  Demo demo;
  struct Refused {
    std::string name;
    std::string plan;
    std::vector<std::string> args;  // after DIR and PLAN
    std::string said;
  };
  const std::vector<Refused> cases = {
      {"a bad row",
       kHeader + "\nyes,move,\"1,1\",Salem,Boston,,,,,,,\nyes,move,\"1,5\",A,B,,,,,,,\n",
       {"--yes"},
       demo.plan + ": line 3: "},
      {"no --yes",
       kHeader + "\nyes,move,\"1,1\",Salem,Boston,,,,,,,\n",
       {},
       "without a terminal to ask on, apply needs --yes: nothing was applied"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    demo.writePlan(c.plan);
    const auto before = demo.state();
    std::vector<std::string> args = {"apply", demo.dir, demo.plan};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolResult run = runDbTool(args);
    EXPECT_EQ(run.status, 2) << run.shown();
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.shown();
    EXPECT_TRUE(demo.state() == before) << "nothing written, no backup";
  }
  // The lock a run of the program takes.
  const auto before = demo.state();
  const int held = ::open((demo.dir + "/INDIV2.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const ToolResult run = runDbTool({"apply", demo.dir, demo.plan, "--yes"});
  ::close(held);
  EXPECT_EQ(run.status, 2) << run.shown();
  EXPECT_NE(run.err.find("is in use: toposhift is running a job on it"), std::string::npos)
      << run.shown();
  EXPECT_TRUE(demo.state() == before);
}

TEST(ApplyTool, OnATerminalItAsksAndOnlyYesApplies) {
  for (const std::string answer : {"n", "yes"}) {
    SCOPED_TRACE(answer);
    Demo demo;
    demo.writePlan(kHeader + "\nyes,move,\"1,1\",Salem,Boston,,,,,,,\n");
    const auto before = demo.state();
    PtyOptions options;
    options.arguments = {"apply", demo.dir, demo.plan, "--backup", demo.root.file("copy")};
    PtySession session(toolPath("toposhift-db"), options);
    ASSERT_TRUE(session.waitForText("Apply these changes to " + demo.dir + "? [y/N]"));
    session.sendLine(answer);
    const std::optional<int> status = session.waitExit();
    if (answer == "n") {
      EXPECT_EQ(status, 1) << session.screen().grid();
      EXPECT_TRUE(session.waitForText("Nothing was applied."));
      EXPECT_TRUE(demo.state() == before);
    } else {
      EXPECT_EQ(status, 0) << session.screen().grid();
      EXPECT_TRUE(std::filesystem::exists(demo.root.file("copy/changes.txt")));
      EXPECT_FALSE(demo.state() == before);
    }
  }
}

}  // namespace
}  // namespace toposhift::testing
