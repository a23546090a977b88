// The apply subcommand's work in-process, its plan's rows carried out by the program's own move
// job (support/move_rows_runner.h) or by a runner that says what it did: a refused plan, a
// database in use, no yes and no --yes leave everything as it was and make no backup; an applied
// plan prints each row's outcome, makes its backup first, puts the new files in place, and writes
// the change log that `diff` prints into the backup's directory; the exit status says whether
// every row found its names.

#include "companion/plan_apply.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "companion/change_overlay.h"
#include "companion/database_check.h"
#include "companion/diff_report.h"
#include "companion/report_text.h"
#include "pafdb/apply_journal.h"
#include "pafdb/file_system.h"
#include "support/move_rows_runner.h"
#include "support/paf_fixture.h"
#include "support/temp_dir.h"

namespace toposhift::companion {
namespace {

using testing::Bytes;
using testing::TempDir;
using Files = std::map<std::string, Bytes>;

// A row needs twelve fields to match. In the plans below the levels are quoted because they hold a
// comma themselves, and the seven commas after a move's new name leave city through note empty.
const std::string kHeader = "apply,job,levels,old,new,city,county,state,policy,exclude,where,note";
// Names are numbered from 1 in this order, so Salem is 3 and the first name a plan appends becomes
// 6. The three cities must stay in front: database() picks among the first three entries.
const std::vector<std::string> kNames = {"Mason", "Dover", "Salem", "Essex", "USA"};

// Reads a directory tree into a map from relative path to contents, so that two states can be
// compared with one ==. Files in subdirectories are keyed as "backup/NAME2.DAT"; an empty
// subdirectory leaves no entry.
Files filesIn(const std::string& dir) {
  Files files;
  // A directory that does not exist reads as an empty map; the iterator below would throw on it.
  if (!std::filesystem::is_directory(testing::libraryPath(dir))) return files;
  for (const auto& item : std::filesystem::directory_iterator(testing::libraryPath(dir))) {
    const std::string name = testing::utf8Name(item.path().filename());
    if (item.is_directory()) {
      for (const auto& [below, bytes] : filesIn(testing::utf8Name(item.path()))) {
        files[name + "/" + below] = bytes;
      }
      continue;
    }
    files[name] = testing::readFile(testing::utf8Name(item.path()));
  }
  return files;
}

// Eight individuals and four marriages whose places hold a city (Mason, Dover or Salem by
// turns) at level 1, Essex at level 2 in some, and USA at level 4.
Files database() {
  // The seeds are fixed, so each call builds the same bytes. The tests rely on this when they
  // compare a directory with a fresh database() instead of a saved copy.
  Bytes indiv = testing::dataFile(testing::kIndivLength, 9, 61);
  Bytes marr = testing::dataFile(testing::kMarrLength, 5, 62);
  const auto place = [&](Bytes& file, std::size_t length, std::size_t n, std::size_t at) {
    // With individual places at 16, 28, 40 and 52 and the marriage place at 11, Salem (index 2)
    // falls to individuals 4 and 7 and to marriage 3: 2 x 4 + 1 = 9 places, the count the apply
    // test expects.
    const std::string& city = kNames[(n + at) % 3];
    testing::setPlace(
        file, length, n, at,
        {testing::nameIndexOf(kNames, city),
         static_cast<std::uint16_t>((n % 2) != 0 ? testing::nameIndexOf(kNames, "Essex") : 0), 0,
         testing::nameIndexOf(kNames, "USA")});
  };
  // Record 1 is skipped here and in the marriage loop, as places are held from record 2 on.
  for (std::size_t n = 2; n <= 9; ++n) {
    for (const std::size_t at : testing::kIndividualPlaces)
      place(indiv, testing::kIndivLength, n, at);
  }
  for (std::size_t n = 2; n <= 5; ++n)
    place(marr, testing::kMarrLength, n, testing::kMarriagePlace);
  return {{"INDIV2.DAT", indiv}, {"MARR2.DAT", marr}, {"NAME2.DAT", testing::nameFile(kNames)}};
}

// A run of the subcommand in a directory of its own, its streams kept.
struct ApplyRun {
  // Declared first because the three paths below are initialised from it. The plan and the backup
  // stand beside the database directory, so a listing of the root shows whatever a run leaves
  // anywhere.
  TempDir root;
  std::string dir = root.file("PAF");
  std::string plan = root.file("plan.csv");
  std::string backup = root.file("backup");
  std::unique_ptr<pafdb::FileSystem> fs = pafdb::makeHostFileSystem();
  std::ostringstream out;
  std::ostringstream err;
  ApplyRequest request;
  ApplyHost host;
  std::vector<std::string> answers;  // the lines typed, in turn; none left: the end of input
  // Counted by the runner set in the constructor; a test that replaces host.runPlan leaves it at
  // 0.
  int runs = 0;                      // how often the plan was run

  // Writes the database and a plan made of the header and the given rows, then fills in a request
  // that applies without asking. Tests change the request or the host before calling run().
  explicit ApplyRun(const std::string& rows, const Files& files = database()) {
    std::filesystem::create_directories(testing::libraryPath(dir));
    for (const auto& [name, bytes] : files) testing::writeFile(dir + "/" + name, bytes);
    const std::string text = kHeader + "\r\n" + rows;
    testing::writeFile(plan, Bytes(text.begin(), text.end()));
    request.directory = dir;
    request.plan = plan;
    request.yes = true;
    request.backup = backup;
    // The host keeps pointers to members of this object, and the two callbacks capture this, so an
    // ApplyRun has to stay where it was constructed.
    host.fs = fs.get();
    host.out = &out;
    host.err = &err;
    host.runPlan = [this](pafdb::FileSystem& on, const std::string& directory,
                          const std::vector<PlanRow>& planned) {
      ++runs;
      return testing::runMoveRowsAsJobs(on, directory, planned);
    };
    // Hands out the typed lines first to last. An empty string is an empty line; nullopt is the
    // end of the input, and the command must tell the two apart.
    host.readAnswer = [this]() -> std::optional<std::string> {
      if (answers.empty()) return std::nullopt;
      std::string answer = answers.front();
      answers.erase(answers.begin());
      return answer;
    };
  }
  int run() { return applyPlan(request, host); }
  std::vector<std::string> outLines() const {
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Compares whole lines, so the indentation of an outcome line is part of what is checked.
  bool said(const std::string& line) const {
    const std::vector<std::string> lines = outLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::string shown() const { return "--- out\n" + out.str() + "--- err\n" + err.str(); }
};

// The files a rename 1,1 of Salem to Boston (appended as name 6) leaves.
Files renamedSalem() {
  // Built from the fixture without using the code under test. Salem stays in the name file, since
  // a move changes the places that refer to a name and adds the new one at the end.
  Files files = database();
  std::vector<std::string> names = kNames;
  names.push_back("Boston");
  files["NAME2.DAT"] = testing::nameFile(names);
  const std::uint16_t salem = testing::nameIndexOf(kNames, "Salem");
  const std::uint16_t boston = testing::nameIndexOf(names, "Boston");
  for (auto& [name, bytes] : files) {
    const bool indiv = name == "INDIV2.DAT";
    // The name file is already in its final form and holds no places.
    if (!indiv && name != "MARR2.DAT") continue;
    const std::size_t length = indiv ? testing::kIndivLength : testing::kMarrLength;
    for (std::size_t n = 2; n <= bytes.size() / length; ++n) {
      // Both branches have to yield one type for the conditional to compile, hence the copy of the
      // individual places into a vector.
      for (const std::size_t at : indiv
                                      ? std::vector<std::size_t>(testing::kIndividualPlaces.begin(),
                                                                 testing::kIndividualPlaces.end())
                                      : std::vector<std::size_t>{testing::kMarriagePlace}) {
        // Only level 1 is looked at, as the plan's levels are 1,1.
        if (testing::levelAt(bytes, length, n, at, 1) == salem) {
          testing::setLevelAt(bytes, length, n, at, 1, boston);
        }
      }
    }
  }
  return files;
}

// ---- Refused plans
// ---------------------------------------------------------------------------------

struct BadPlan {
  std::string name;
  std::string text;  // the whole file
  int line;          // the line the refusal names
  std::string why;   // a part of the reason
};

// GoogleTest calls this when it prints a parameter, which keeps the multi-line plan text out of
// the test listing and the failure messages.
void PrintTo(const BadPlan& plan, std::ostream* out) { *out << plan.name; }

std::vector<BadPlan> badPlans() {
  const std::string h = kHeader + "\n";
  return {
      {"UnknownJob", h + "yes,rename,\"1,1\",Salem,Boston,,,,,,,\n", 2, "unknown job"},
      {"LevelsOutOfRange",
       h + "yes,move,\"1,1\",Salem,Boston,,,,,,,\nyes,move,\"5,1\",A,B,,,,,,,\n", 3, "levels"},
      {"NameTooLong", h + "yes,move,\"1,1\",Salem,Abcdefghijklmnopqr,,,,,,,\n", 2, "18"},
      {"EmptyNewName", h + "yes,move,\"1,1\",Salem,,,,,,,,\n", 2, "empty"},
      {"UnknownPolicy", h + "yes,move,\"1,1\",Salem,Boston,,,,sometimes,,,\n", 2, "unknown policy"},
      {"UnknownEvent", h + "yes,move,\"1,1\",Salem,Boston,,,,,wedding,,\n", 2, "unknown event"},
      {"WhereOnAChangedLevel", h + "yes,move,\"1,2\",Salem,Boston,,,,,,level2=Essex,\n", 2,
       "where"},
      {"CountyQuery", h + "yes,county,2,,,Salem,Essex,USA,query,,,\n", 2, "query"},
      {"CountyLevelFour", h + "yes,county,4,,,Salem,Essex,USA,,,,\n", 2, "county level"},
      {"RespellChangingTheKey", h + "yes,respell,,Salem,Salen,,,,,,,\n", 2, "not the same name"},
      {"ACharacterCodePage437Lacks", h + "yes,move,\"1,1\",Salem,Bost\xE2\x82\xAC,,,,,,,\n", 2,
       "code page 437"},
      {"UnknownColumn", "apply,job,levels,old,new,city,county,state,policy,exclude,where,memo\n", 1,
       "memo"},
      {"AfterARecordOfSeveralLines",
       h + "no,move,\"1,1\",junk,,,,,,,,\"a note\nof two lines\"\nyes,move,\"0,1\",A,B,,,,,,,\n", 4,
       "levels"},
  };
}

class RefusedPlan : public ::testing::TestWithParam<BadPlan> {};

TEST_P(RefusedPlan, IsRefusedWithItsLineAndNothingIsTouched) {
  // The constructor's plan holds no rows and is replaced at once, because a case supplies the
  // whole file, in one of them with a header of its own.
  ApplyRun run("");
  testing::writeFile(run.plan, Bytes(GetParam().text.begin(), GetParam().text.end()));
  // Taken after the plan is written and over the whole root, so the later comparison also catches
  // a backup or a leftover working file beside the database.
  const Files before = filesIn(run.root.path());
  EXPECT_EQ(run.run(), kStatusUsage);
  EXPECT_EQ(run.runs, 0) << "nothing is run";
  EXPECT_EQ(run.out.str(), "");
  const std::string where = run.plan + ": line " + std::to_string(GetParam().line) + ": ";
  EXPECT_NE(run.err.str().find("toposhift-db: " + where), std::string::npos) << run.shown();
  const std::string line = run.err.str().substr(run.err.str().find(where));
  // The reason is looked for only up to the end of the line that names the row; a matching word in
  // some other message does not count.
  EXPECT_NE(line.substr(0, line.find('\n')).find(GetParam().why), std::string::npos) << run.shown();
  EXPECT_NE(run.err.str().find("the plan is refused: nothing was applied"), std::string::npos);
  EXPECT_EQ(filesIn(run.root.path()), before) << "no backup, no file of the apply";
  EXPECT_EQ(filesIn(run.dir), database());
}

// The case name becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, RefusedPlan, ::testing::ValuesIn(badPlans()),
                         [](const auto& param) { return param.param.name; });

// ---- Asking
// --------------------------------------------------------------------------------------

TEST(ApplyAsks, WithoutATerminalItNeedsYes) {
  ApplyRun run("yes,move,\"1,1\",Salem,Boston,,,,,,,\n");
  // The constructor grants the yes, so it has to be taken back here. The host's terminal setting
  // is left as it is by default.
  run.request.yes = false;
  EXPECT_EQ(run.run(), kStatusUsage);
  EXPECT_NE(run.err.str().find("without a terminal to ask on, apply needs --yes: nothing was "
                               "applied"),
            std::string::npos)
      << run.shown();
  EXPECT_EQ(filesIn(run.dir), database());
  EXPECT_FALSE(std::filesystem::exists(run.backup)) << "no backup";
}

// Each answer gets a fresh database. Case, surrounding blanks and a trailing carriage return are
// ignored, so " YES\r" applies, but the rest must match in full: "yess" does not.
TEST(ApplyAsks, OnATerminalOnlyYAndYesApply) {
  struct Answer {
    std::optional<std::string> typed;  // nothing: the end of the input
    bool applies;
  };
  for (const Answer& answer : {Answer{"y", true}, Answer{" YES\r", true}, Answer{"Yes", true},
                               Answer{"n", false}, Answer{"", false}, Answer{"yess", false},
                               Answer{"ja", false}, Answer{std::nullopt, false}}) {
    SCOPED_TRACE(answer.typed.value_or("(end of input)"));
    ApplyRun run("yes,move,\"1,1\",Salem,Boston,,,,,,,\n");
    run.request.yes = false;
    run.host.terminal = true;
    // For the end of the input nothing is queued, and readAnswer returns nullopt on the first
    // call.
    if (answer.typed) run.answers.push_back(*answer.typed);
    const int status = run.run();
    EXPECT_NE(run.out.str().find("Apply these changes to " + run.dir + "? [y/N] "),
              std::string::npos)
        << run.shown();
    if (answer.applies) {
      EXPECT_EQ(status, kStatusDone) << run.shown();
      EXPECT_EQ(filesIn(run.dir), renamedSalem());
    } else {
      // Declining gives the problem status, unlike the usage status for having no terminal to ask
      // on.
      EXPECT_EQ(status, kStatusProblem) << run.shown();
      // The answer's own line feed is the terminal's echo.
      EXPECT_NE(run.out.str().find("[y/N] " + std::string(answer.typed ? "" : "\n") +
                                   "Nothing was applied.\n"),
                std::string::npos)
          << run.shown();
      EXPECT_EQ(filesIn(run.dir), database());
      EXPECT_FALSE(std::filesystem::exists(run.backup)) << "no backup";
    }
  }
}

// ---- Applying
// ------------------------------------------------------------------------------------

TEST(ApplyPlan, BacksUpPutsTheFilesInPlaceAndWritesTheChangeLogThatDiffPrints) {
  ApplyRun run(
      "yes,move,\"1,1\",Salem,Boston,,,,,,,the city's new name\n"
      "no,move,\"1,1\",Dover,Nowhere,,,,,,,left out\n");
  // Stops the test on failure, since what follows reads a backup that would not be there.
  ASSERT_EQ(run.run(), kStatusDone) << run.shown();
  EXPECT_EQ(filesIn(run.dir), renamedSalem());
  // The backup holds the database as it was, and beside it the change log.
  Files saved = filesIn(run.backup);
  // Checked before the lookups below, because operator[] on a map would insert an empty entry for
  // a missing log.
  ASSERT_EQ(saved.count(kChangeLogText), 1U);
  ASSERT_EQ(saved.count(kChangeLogCsv), 1U);
  const Bytes text = saved[kChangeLogText];
  const Bytes csv = saved[kChangeLogCsv];
  // With the two logs taken out, what is left of the backup must be exactly the database before
  // the run.
  saved.erase(kChangeLogText);
  saved.erase(kChangeLogCsv);
  EXPECT_EQ(saved, database());
  // As `diff` prints them.
  for (const auto& [format, logged] :
       {std::pair{DiffFormat::Text, text}, std::pair{DiffFormat::Csv, csv}}) {
    std::ostringstream out;
    std::ostringstream err;
    // The backup is the earlier side and the database the later one. The logs already lie in the
    // backup by now, and the printed diff still has to equal them byte for byte.
    EXPECT_EQ(diffReport(*run.fs, run.backup, run.dir, format, {out, err}), 0);
    EXPECT_EQ(std::string(logged.begin(), logged.end()), out.str());
  }
  EXPECT_NE(std::string(text.begin(), text.end()).find("Boston"), std::string::npos);
  // What the command printed: the row, its outcome, the total, the backup, the files and the
  // change log.
  EXPECT_TRUE(run.said("Line 2: move 1,1 Salem -> Boston, overwrite")) << run.shown();
  EXPECT_TRUE(run.said("  9 places changed")) << run.shown();
  EXPECT_TRUE(run.said("  name added: \"Boston\" (name 6)")) << run.shown();
  EXPECT_TRUE(run.said("Total: 9 places changed, 0 left alone, 0 overwritten")) << run.shown();
  EXPECT_TRUE(run.said("Applied to \"" + run.dir + "\":")) << run.shown();
  EXPECT_TRUE(run.said("  NAME2.DAT   replaced")) << run.shown();
  EXPECT_TRUE(run.said("  INDIV2.DAT  replaced")) << run.shown();
  EXPECT_NE(run.out.str().find("Change log:\n  \"" + run.backup + "/changes.txt\"\n  \"" +
                               run.backup + "/changes.csv\"\n"),
            std::string::npos)
      << run.shown();
  EXPECT_EQ(run.err.str(), "");
  EXPECT_EQ(checkStatus(checkDatabase(*run.fs, run.dir)), CheckStatus::Healthy);
}

// Salen is a misspelling that no record holds. The first row must not stop the second, whose
// result is the same as if it stood alone; the missing name shows in the status and in the closing
// line.
TEST(ApplyPlan, ARowWhoseNameIsMissingIsNamedAndTheOthersApplyWithStatusOne) {
  ApplyRun run(
      "yes,move,\"1,1\",Salen,Boston,,,,,,,\n"
      "yes,move,\"1,1\",Salem,Boston,,,,,,,\n");
  EXPECT_EQ(run.run(), kStatusProblem) << run.shown();
  EXPECT_EQ(filesIn(run.dir), renamedSalem());
  EXPECT_TRUE(run.said("Line 2: move 1,1 Salen -> Boston, overwrite")) << run.shown();
  EXPECT_TRUE(run.said("  the old name \"Salen\" is not in the name file")) << run.shown();
  EXPECT_TRUE(run.said("A name is not in the name file at line 2.")) << run.shown();
}

// Level 2 holds Essex or nothing in this fixture, so Salem is a stored name with no match there.
// Both rows ask for Boston, and the comparison with renamedSalem() requires that it is appended
// once.
TEST(ApplyPlan, ARowThatMatchesNoPlaceSaysSoAndChangesNoStatus) {
  ApplyRun run(
      "yes,move,\"2,2\",Salem,Boston,,,,,,,\n"
      "yes,move,\"1,1\",Salem,Boston,,,,,,,\n");
  EXPECT_EQ(run.run(), kStatusDone) << run.shown();
  EXPECT_TRUE(run.said("  0 places: no place matches the row")) << run.shown();
  EXPECT_EQ(filesIn(run.dir), renamedSalem());
}

TEST(ApplyPlan, APlanThatChangesNothingWritesNothing) {
  // Dover and Mason are both stored already, so the row neither changes a place nor appends a
  // name. A new name that is not stored would be a change to the name file.
  ApplyRun run("yes,move,\"2,2\",Dover,Mason,,,,,,,\n");
  // With no yes and no terminal a plan that has changes is refused, so the done status here shows
  // that the check for changes comes before the question.
  run.request.yes = false;  // never asked: there is nothing to ask about
  EXPECT_EQ(run.run(), kStatusDone) << run.shown();
  EXPECT_TRUE(run.said("Nothing to change: nothing was written.")) << run.shown();
  EXPECT_EQ(filesIn(run.dir), database());
  EXPECT_FALSE(std::filesystem::exists(run.backup));
}

TEST(ApplyPlan, ADatabaseInUseIsRefusedAndNotRun) {
  ApplyRun run("yes,move,\"1,1\",Salem,Boston,,,,,,,\n");
  const int held = run.fs->lock(run.dir + "/INDIV2.DAT");
  // Without the lock the plan would simply be applied, and the test would say nothing about a
  // database in use.
  ASSERT_GE(held, 0);
  EXPECT_EQ(run.run(), kStatusUsage);
  run.fs->unlock(held);
  // The lock is tried before the rows are run, not merely before the files are replaced.
  EXPECT_EQ(run.runs, 0);
  EXPECT_NE(run.err.str().find("is in use: toposhift is running a job on it"), std::string::npos)
      << run.shown();
  EXPECT_EQ(filesIn(run.dir), database());
  EXPECT_FALSE(std::filesystem::exists(run.backup));
}

TEST(ApplyPlan, TheDefaultBackupIsTheOneTheHostNames) {
  ApplyRun run("yes,move,\"1,1\",Salem,Boston,,,,,,,\n");
  // An empty backup path in the request is what makes the command ask the host for one.
  run.request.backup.clear();
  const std::string sibling = run.root.file("PAF-backup-20270101-120000");
  run.host.defaultBackup = [&](const std::string& directory) {
    EXPECT_EQ(directory, run.dir);
    return sibling;
  };
  EXPECT_EQ(run.run(), kStatusDone) << run.shown();
  EXPECT_TRUE(run.said("Backup in \"" + sibling + "\"")) << run.shown();
  EXPECT_EQ(filesIn(sibling).count("INDIV2.DAT"), 1U);
  // A directory with no name to form one from: no backup, nothing applied.
  ApplyRun none("yes,move,\"1,1\",Salem,Boston,,,,,,,\n");
  none.request.backup.clear();
  // An empty answer from the host means that no name could be formed; the command then asks for
  // the option instead of choosing a place itself.
  none.host.defaultBackup = [](const std::string&) { return std::string(); };
  EXPECT_EQ(none.run(), kStatusUsage);
  EXPECT_NE(none.err.str().find("give --backup DEST"), std::string::npos) << none.shown();
  EXPECT_EQ(filesIn(none.dir), database());
}

// A scripted runner supplies the outcomes, so the wording is checked for results that the small
// fixture would not give, such as lost names and a bypassed place.
TEST(ApplyPlan, PrintsWhatEachRowDidAsTheEngineSaysIt) {
  ApplyRun run(
      "yes,move,\"1,3\",Salem,Salem,,,,bypass,birth,level4=USA,\n"
      "yes,county,2,,,Dover,Essex,USA,overwrite,,,\n"
      "yes,respell,,mason,Mason,,,,,,,\n");
  // What an engine would say of the rows, and one change it makes through the overlay.
  run.host.runPlan = [](pafdb::FileSystem& fs, const std::string& directory,
                        const std::vector<PlanRow>& rows) {
    PlanRun planned;
    RowOutcome move;
    // Outcomes are tied to their rows by the plan's line number, and they are returned in plan
    // order.
    move.line = rows[0].line;
    move.placesChanged = 7;
    move.placesBypassed = 3;
    // The printed figure is the sum over the lost names: 4 + 1 = 5 places overwritten.
    move.overwritten = {{"Essex", 4}, {"Kent", 1}};
    RowOutcome county;
    county.line = rows[1].line;
    county.missing = {{"City", "Dover"}};
    RowOutcome respell;
    respell.line = rows[2].line;
    respell.respelled = true;
    planned.rows = {move, county, respell};
    const int h = fs.open(directory + "/NAME2.DAT", pafdb::OpenMode::ReadWriteCreate);
    const std::uint8_t m = 'm';
    // One byte of the second name record changes. Without a change the run would end with "Nothing
    // to change", as in the test above.
    fs.writeAt(h, &m, 1, testing::kNameLength + 1);
    fs.close(h);
    return planned;
  };
  // The county row's missing city is enough for the problem status, although the other two rows
  // succeeded.
  EXPECT_EQ(run.run(), kStatusProblem) << run.shown();
  // After the heading, which names the two paths (on one line or two, as long as they are).
  const std::vector<std::string> expected = {
      "3 rows to apply:",
      "",
      "Line 2: move 1,3 Salem -> Salem, bypass, leaving out birth, where level4=USA",
      "  7 places changed",
      "  3 places left alone (bypass): the target level holds another name",
      "  5 places overwritten at level 3, names lost: \"Essex\" 4, \"Kent\" 1",
      "Line 3: county Dover, Essex, USA (level 2), overwrite",
      "  the City \"Dover\" is not in the name file",
      "  0 places changed",
      "Line 4: respell mason -> Mason",
      "  respelled: the name is stored as \"Mason\"",
      "",
      "Total: 7 places changed, 3 left alone, 5 overwritten",
      "       0 names added, 1 respelled",
      "A name is not in the name file at line 3.",
  };
  const std::vector<std::string> lines = run.outLines();
  const auto count = std::find(lines.begin(), lines.end(), "3 rows to apply:");
  // Keeps the copy below inside the output. If the heading line was not found, the distance is 0
  // and the test stops here.
  ASSERT_LE(expected.size(), static_cast<std::size_t>(lines.end() - count)) << run.shown();
  EXPECT_EQ(std::vector<std::string>(count, count + static_cast<std::ptrdiff_t>(expected.size())),
            expected)
      << run.shown();
  std::string heading;
  for (auto line = lines.begin(); line != count; ++line) heading += *line;
  // On one line the heading reads on and a blank before the directory. When it is split, the
  // second line is indented by two blanks, and joining the lines without a separator leaves both
  // of them after on.
  EXPECT_EQ(heading, "Plan \"" + run.plan + "\" on" + (count - lines.begin() > 1 ? "  " : " ") +
                         "\"" + run.dir + "\"")
      << run.shown();
  // Covers the whole output, including the backup and file lines that the expected list leaves
  // out.
  for (const std::string& line : lines) EXPECT_LE(textWidth(line), 80U) << line;
}

}  // namespace
}  // namespace toposhift::companion
