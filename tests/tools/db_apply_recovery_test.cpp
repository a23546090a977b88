// Every subcommand of the companion, given a database that an apply left part way, first
// finishes the apply (its journal whole) or undoes it (no whole journal), says which in one line
// on standard error, and then does its own work on a database that is all new or all old; and
// every subcommand removes the temporary files of every kind that killed work left, in the
// directory and where its links lead, one line each.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "companion/apply_transaction.h"
#include "pafdb/apply_journal.h"
#include "support/paf_fixture.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace toposhift::testing {
namespace {

using Files = std::map<std::string, Bytes>;

Files filesIn(const std::string& dir) {
  Files files;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    files[item.path().filename().string()] = readFile(item.path().string());
  }
  return files;
}

void writeFiles(const std::string& dir, const Files& files) {
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : files) writeFile(dir + "/" + name, bytes);
}

// A healthy database whose individuals are born in Mason; and the same after an apply that
// renamed Mason to Boston, which it appended.
Files database(bool renamed) {
  std::vector<std::string> names = {"Mason", "Dover", "Salem"};
  if (renamed) names.push_back("Boston");
  Bytes indiv = dataFile(kIndivLength, 6, 31);
  Bytes marr = dataFile(kMarrLength, 3, 32);
  for (std::size_t n = 2; n <= 6; ++n) {
    for (const std::size_t at : kIndividualPlaces) setPlace(indiv, kIndivLength, n, at, {});
    setPlace(indiv, kIndivLength, n, kBirthPlace,
             {nameIndexOf(names, renamed ? "Boston" : "Mason"), 0, 0, 0});
  }
  for (std::size_t n = 2; n <= 3; ++n) setPlace(marr, kMarrLength, n, kMarriagePlace, {});
  return {{"INDIV2.DAT", indiv}, {"MARR2.DAT", marr}, {"NAME2.DAT", nameFile(names)}};
}

// What the apply left: both changed files beside their own, and the journal, whole or torn.
void leaveApply(const std::string& dir, bool wholeJournal) {
  const Files now = database(true);
  std::vector<companion::ApplyFile> files;
  for (const std::string name : {"NAME2.DAT", "INDIV2.DAT"}) {
    const Bytes& bytes = now.at(name);
    writeFile(dir + "/" + pafdb::applyTemporaryName(name), bytes);
    companion::ApplyFile file;
    file.name = name;
    file.bytes = static_cast<std::int64_t>(bytes.size());
    file.checksum = companion::crc32c(0, bytes.data(), bytes.size());
    files.push_back(file);
  }
  std::string text = companion::journalText(files);
  if (!wholeJournal) text.resize(text.size() / 2);
  writeFile(dir + "/" + std::string(pafdb::kApplyJournalName), Bytes(text.begin(), text.end()));
}

struct Subcommand {
  std::string name;
  // The arguments, given the database's directory and a free directory beside it.
  std::function<std::vector<std::string>(const std::string& dir, const std::string& free)> args;
};

std::vector<Subcommand> subcommands() {
  return {
      {"check",
       [](const std::string& dir, const std::string&) {
         return std::vector<std::string>{"check", dir};
       }},
      {"places",
       [](const std::string& dir, const std::string&) {
         return std::vector<std::string>{"places", dir, "--format", "csv"};
       }},
      {"preview",
       [](const std::string& dir, const std::string&) {
         return std::vector<std::string>{"preview", dir, "move", "1,1", "Dover,Salem"};
       }},
      {"backup",
       [](const std::string& dir, const std::string& free) {
         return std::vector<std::string>{"backup", dir, free};
       }},
      {"diff",
       [](const std::string& dir, const std::string&) {
         return std::vector<std::string>{"diff", dir, dir};
       }},
      {"restore",
       [](const std::string& dir, const std::string& free) {
         writeFiles(free, database(true));
         return std::vector<std::string>{"restore", free, dir};
       }},
      {"plan",
       [](const std::string& dir, const std::string&) {
         return std::vector<std::string>{"plan", dir};
       }},
      {"apply",
       [](const std::string& dir, const std::string& free) {
         // A row that finds its names and matches no place: nothing to change.
         const std::string plan =
             "apply,job,levels,old,new,city,county,state,policy,exclude,where,note\n"
             "yes,move,\"1,1\",Dover,Salem,,,,,,,\n";
         writeFile(free + ".csv", Bytes(plan.begin(), plan.end()));
         return std::vector<std::string>{"apply", dir, free + ".csv", "--yes", "--backup", free};
       }},
  };
}

TEST(ApplyRecoveryTools, EverySubcommandFinishesOrUndoesAnApplyFirst) {
  for (const Subcommand& subcommand : subcommands()) {
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(subcommand.name + (whole ? ", whole journal" : ", torn journal"));
      TempDir root;
      const std::string dir = root.file("PAF");
      writeFiles(dir, database(false));
      leaveApply(dir, whole);
      const ToolResult run = runDbTool(subcommand.args(dir, root.file("other")));
      ASSERT_TRUE(run.exited) << run.shown();
      EXPECT_EQ(run.status, 0) << run.shown();
      const std::string line =
          "toposhift-db: \"" + dir + "\": an apply that had not ended is " +
          (whole ? "finished: NAME2.DAT, INDIV2.DAT hold the plan's changes\n"
                 : "undone: its temporary files are removed and the database is as it was "
                   "before it\n");
      EXPECT_EQ(run.err.substr(0, line.size()), line) << run.shown();
      // All new or all old, nothing of the apply left; a restore then puts its backup's files.
      EXPECT_EQ(filesIn(dir), database(whole || subcommand.name == "restore"));
    }
  }
}

TEST(LeftoverTools, EverySubcommandRemovesEveryKindOfTemporaryFileInOneLineEach) {
  for (const Subcommand& subcommand : subcommands()) {
    SCOPED_TRACE(subcommand.name);
    TempDir root;
    const std::string dir = root.file("PAF");
    const std::string kept = root.file("kept");
    // The individuals kept elsewhere, behind a link.
    Files files = database(false);
    writeFiles(kept, {{"individuals.dat", files.at("INDIV2.DAT")}});
    files.erase("INDIV2.DAT");
    writeFiles(dir, files);
    std::filesystem::create_symlink("../kept/individuals.dat", dir + "/INDIV2.DAT");
    // What killed work of each kind leaves: a restore's, a backup's, the old file of a restore's
    // replacement on Windows, a report's (the second of its names), and an apply's beside the
    // file a link leads to, with no journal.
    const std::string keptPath = std::filesystem::canonical(kept).string();
    const std::vector<std::pair<std::string, std::string>> left = {
        {dir + "/INDIV2.DAT.toposhift-replaced", "a restore"},
        {dir + "/MARR2.DAT.toposhift-backup", "a backup"},
        {dir + "/NAME2.DAT.toposhift-restore", "a restore"},
        {dir + "/places.html.toposhift-write-2", "a report written to a file"},
        {keptPath + "/individuals.dat.toposhift-apply", "an apply"},
    };
    std::string lines;
    for (const auto& [path, work] : left) {
      writeFile(path, Bytes{1, 2, 3});
      lines += "toposhift-db: removed \"" + path + "\", a temporary file left by " + work +
               " that did not end\n";
    }
    const ToolResult run = runDbTool(subcommand.args(dir, root.file("other")));
    ASSERT_TRUE(run.exited) << run.shown();
    EXPECT_EQ(run.status, 0) << run.shown();
    EXPECT_EQ(run.err.substr(0, lines.size()), lines) << run.shown();
    EXPECT_EQ(filesIn(dir).size(), 3U) << "the data files, and nothing left by work";
    EXPECT_EQ(filesIn(kept).size(), 1U) << "the file the link leads to, and nothing beside";
    // Once is enough: the next command finds nothing, and says nothing of it.
    const ToolResult again = runDbTool({"check", dir});
    EXPECT_EQ(again.err, "") << again.shown();
  }
}

TEST(ApplyRecoveryTools, AnApplyThatCannotBeFinishedStopsTheSubcommand) {
  TempDir root;
  const std::string dir = root.file("PAF");
  writeFiles(dir, database(false));
  leaveApply(dir, true);
  // The names already renamed, and the individuals' new bytes not what the journal says.
  std::filesystem::rename(dir + "/" + pafdb::applyTemporaryName("NAME2.DAT"), dir + "/NAME2.DAT");
  writeFile(dir + "/" + pafdb::applyTemporaryName("INDIV2.DAT"), Bytes{1, 2, 3});
  const Files left = filesIn(dir);
  const ToolResult run = runDbTool({"check", dir});
  EXPECT_EQ(run.status, 2) << run.shown();
  EXPECT_EQ(run.out, "") << "the check is not made on a database part old, part new";
  EXPECT_NE(run.err.find("an apply that had not ended cannot be finished"), std::string::npos)
      << run.shown();
  EXPECT_EQ(filesIn(dir), left);
}

}  // namespace
}  // namespace toposhift::testing
