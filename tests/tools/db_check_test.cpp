// The check tool as a user runs it: its exit status, what it prints, and that the database
// directory holds exactly the same files with exactly the same bytes afterwards.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/paf_fixture.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace toposhift::testing {
namespace {

// The companion's check with these arguments.
ToolResult runCheckTool(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"check"};
  all.insert(all.end(), args.begin(), args.end());
  return runDbTool(all);
}

// Mason is the root, Dover its left child and Salem its right one.
const std::vector<std::string> kNames = {"Mason", "Dover", "Salem"};

struct Database {
  Bytes indiv = dataFile(kIndivLength, 3, 21);
  Bytes marr = dataFile(kMarrLength, 2, 22);
  Bytes names = nameFile(kNames);
  bool hasMarr = true;
  bool hasNames = true;
};

// Arbitrary bytes everywhere, and places that name only names the file holds.
Database healthy() {
  Database db;
  for (std::size_t n = 2; n <= 3; ++n) {
    for (std::size_t start : {16, 28, 40, 52}) {
      for (int level = 1; level <= 4; ++level) setLevelAt(db.indiv, kIndivLength, n, start, level, 0);
    }
  }
  for (int level = 1; level <= 4; ++level) setLevelAt(db.marr, kMarrLength, 2, 11, level, 0);
  setLevelAt(db.indiv, kIndivLength, 2, 16, 1, nameIndexOf(kNames, "Salem"));
  setLevelAt(db.indiv, kIndivLength, 3, 40, 3, nameIndexOf(kNames, "Dover"));
  setLevelAt(db.marr, kMarrLength, 2, 11, 4, nameIndexOf(kNames, "Mason"));
  return db;
}

void write(const TempDir& dir, const Database& db) {
  writeFile(dir.file("INDIV2.DAT"), db.indiv);
  if (db.hasMarr) writeFile(dir.file("MARR2.DAT"), db.marr);
  if (db.hasNames) writeFile(dir.file("NAME2.DAT"), db.names);
}

struct Case {
  std::string label;
  std::function<void(Database&)> damage;
  int status;
  std::vector<std::string> lines;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.label; }

class CheckToolRun : public ::testing::TestWithParam<Case> {};

// The tool reads only: the files a job would create stay missing, and nothing else changes.
TEST_P(CheckToolRun, ReportsAndLeavesTheDirectoryAsItWas) {
  const Case& c = GetParam();
  TempDir dir;
  Database db = healthy();
  c.damage(db);
  write(dir, db);
  const auto before = snapshot(dir.path());

  const ToolResult run = runCheckTool({dir.path()});
  SCOPED_TRACE(run.shown());
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, "");
  for (const std::string& line : c.lines) EXPECT_TRUE(hasLine(run, line)) << line;
  for (const std::string& line : run.lines) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_TRUE(snapshot(dir.path()) == before);
}

INSTANTIATE_TEST_SUITE_P(
    Databases, CheckToolRun,
    ::testing::Values(
        Case{"Healthy", [](Database&) {}, 0,
             {"  INDIV2.DAT  3 records: record 1 and 2 individuals",
              "  MARR2.DAT   2 records: record 1 and 1 marriage",
              "  NAME2.DAT   4 records: the header and 3 names",
              "  3 names reached from the root; the longest walk reads 2 nodes",
              "  birth                1         0         0         0             0",
              "  death                0         0         1         0             0",
              "  marriage             0         0         0         1             0",
              "Result: healthy"}},
        // Salem's right link back to the root, and half a record after the names.
        Case{"Damaged",
             [](Database& db) {
               setWordAt(db.names, kNameLength, 4, 20, 1);
               db.names.resize(db.names.size() + 10, 0);
             },
             1,
             {"  damage: NAME2.DAT ends in a partial record: 10 bytes after name 3, its last",
              "      whole record",
              "  damage: name 3 \"Salem\": right link 1 leads back to its ancestor name 1",
              "      \"Mason\": a cycle",
              "Result: DAMAGED, 2 problems found"}},
        // The count 3 written over an older 37: the 7 is a leftover, as an append leaves it.
        Case{"LeftoverDigitBehindTheCount", [](Database& db) { db.names[2] = '7'; }, 0,
             {"  the header counts 3 names (and a leftover 7 behind them); the file holds 3",
              "  note: the header reads 37: the count 3, then 7 left from an older count, which",
              "      an append does not rewrite: consistent, not damage", "Result: healthy"}},
        Case{"MissingFiles",
             [](Database& db) {
               db.hasMarr = false;
               db.hasNames = false;
             },
             1,
             {"  MARR2.DAT   missing", "  NAME2.DAT   missing",
              "  damage: NAME2.DAT is missing: no job can run on this database",
              "  marriage      not checked"}}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.label; });

TEST(CheckTool, AcceptsADirectoryTypedWithBackslashes) {
  TempDir dir;
  write(dir, healthy());
  std::string typed = dir.path();
  std::replace(typed.begin(), typed.end(), '/', '\\');
  const ToolResult run = runCheckTool({typed + "\\"});
  EXPECT_EQ(run.status, 0) << run.shown();
  EXPECT_TRUE(hasLine(run, "Result: healthy")) << run.shown();
}

TEST(CheckTool, ANamelessOrMissingDirectoryIsAUsageError) {
  TempDir dir;
  struct UsageCase {
    std::vector<std::string> args;
    int status;
    std::string stdoutLine;  // a line of stdout, or "" for none at all
    bool usageOnStderr;
  };
  const std::vector<UsageCase> table = {
      {{}, 2, "", true},
      {{""}, 2, "", true},
      {{dir.path(), dir.path()}, 2, "", true},
      {{"-x"}, 2, "", true},
      {{"--help"}, 0, "Usage: toposhift-db check [OPTIONS] DIR", false},
      {{dir.file("nowhere")}, 2, "Result: NOT CHECKED, as not everything could be read", false},
      {{dir.path()}, 2,
       "  not checked: none of INDIV2.DAT, MARR2.DAT and NAME2.DAT is in this directory", false},
  };
  for (const UsageCase& c : table) {
    const ToolResult run = runCheckTool(c.args);
    SCOPED_TRACE(run.shown());
    EXPECT_EQ(run.status, c.status);
    if (c.stdoutLine.empty()) {
      EXPECT_TRUE(run.out.empty());
    } else {
      EXPECT_TRUE(hasLine(run, c.stdoutLine));
    }
    EXPECT_EQ(run.err.rfind("toposhift-db: ", 0) == 0 &&
                  run.err.find("\nUsage: toposhift-db check [OPTIONS] DIR") != std::string::npos,
              c.usageOnStderr);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The path is the user's own text in the locale's encoding: shown as typed, backslashes and
// letters beyond ASCII included, with only what could act on a terminal escaped.
TEST(CheckTool, ShowsThePathAsTyped) {
  TempDir parent;
  const std::string zurich = parent.file("Z\xC3\xBCrich");
  std::filesystem::create_directory(zurich);
  const Database db = healthy();
  writeFile(zurich + "/INDIV2.DAT", db.indiv);
  writeFile(zurich + "/MARR2.DAT", db.marr);
  writeFile(zurich + "/NAME2.DAT", db.names);
  std::string backslashed = zurich;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  struct PathCase {
    std::string typed;
    std::string locale;
    std::string header;
    int status;
  };
  const std::vector<PathCase> table = {
      {zurich, "C.UTF-8", "Database check of \"" + zurich + "\"", 0},
      {zurich, "C", "Database check of \"" + zurich + "\"", 0},
      {backslashed + "\\", "C.UTF-8", "Database check of \"" + backslashed + "\\\"", 0},
      {parent.file("a\x1b[2Jb"), "C.UTF-8",
       "Database check of \"" + parent.file("a\\x1B[2Jb") + "\"", 2},
  };
  for (const PathCase& c : table) {
    ToolOptions options;
    options.environment = {{"LC_ALL", c.locale}};
    const ToolResult run = runTool(toolPath("toposhift-db"), {"check", c.typed}, options);
    SCOPED_TRACE(run.shown());
    EXPECT_EQ(run.status, c.status);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines[0], c.header);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  }
}

// A FIFO or a device where a data file should be is named for what it is, never reported as a
// refusal that even root would meet, and never blocks the check.
TEST(CheckTool, NamesWhatStandsWhereAFileShouldBe) {
  TempDir dir;
  const Database db = healthy();
  writeFile(dir.file("INDIV2.DAT"), db.indiv);
  ASSERT_EQ(::mkfifo(dir.file("MARR2.DAT").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/null", dir.file("NAME2.DAT").c_str()), 0);
  const ToolResult run = runTool(toolPath("toposhift-db"), {"check", dir.path()});
  SCOPED_TRACE(run.shown());
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 2);
  std::string joined;  // the findings with their wrapped lines joined
  for (const std::string& line : run.lines) {
    joined += line.rfind("      ", 0) == 0 ? " " + line.substr(6) : "\n" + line;
  }
  EXPECT_NE(joined.find("MARR2.DAT cannot be read: it is a FIFO (named pipe), not a regular file"),
            std::string::npos);
  EXPECT_NE(joined.find("NAME2.DAT cannot be read: it is a character device, not a regular file"),
            std::string::npos);
  EXPECT_EQ(joined.find("Permission denied"), std::string::npos);
}

}  // namespace
}  // namespace toposhift::testing
