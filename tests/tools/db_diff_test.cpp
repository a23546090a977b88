// toposhift-db diff as a user runs it: the report of a real job's changes in text and in CSV,
// the loud report of a change no job makes, what it says of what it cannot read, and that both
// directories hold exactly the same bytes, with the same modification times, afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/job_model.h"
#include "support/paf_fixture.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace toposhift::testing {
namespace {

// Zürich is stored in CP437 (0x81); the last name holds a control byte.
const std::vector<std::string> kNames = {"Clark", "Utah", "Z\x81rich", "Boston", "Bell\x07"};

// Builds the starting image. Record 1 of each data file keeps its generated bytes, while every
// place level of the later records is cleared first: a leftover random index would appear in the
// reports as a name the tests don't expect. Four levels are then set by hand, and the expected
// reports are worked out from those.
DatabaseImage before() {
  Bytes indiv = dataFile(kIndivLength, 4, 101);
  Bytes marr = dataFile(kMarrLength, 3, 102);
  for (std::size_t n = 2; n <= 4; ++n) {
    for (std::size_t start : {16, 28, 40, 52}) {
      for (int level = 1; level <= 4; ++level) setLevelAt(indiv, kIndivLength, n, start, level, 0);
    }
  }
  for (std::size_t n = 2; n <= 3; ++n) {
    for (int level = 1; level <= 4; ++level) setLevelAt(marr, kMarrLength, n, 11, level, 0);
  }
  // Name indexes count from 1 in the order of kNames, so Clark is 1, Utah 2, Zürich 3 and Bell 5.
  // Start 16 is the birth place and 40 the death place. Record 4 has level 3 filled as well, so
  // that a move from level 2 has to overwrite Utah.
  setLevelAt(indiv, kIndivLength, 2, 16, 2, nameIndexOf(kNames, "Clark"));
  setLevelAt(indiv, kIndivLength, 4, 40, 2, nameIndexOf(kNames, "Z\x81rich"));
  setLevelAt(indiv, kIndivLength, 4, 40, 3, nameIndexOf(kNames, "Utah"));
  setLevelAt(marr, kMarrLength, 3, 11, 2, nameIndexOf(kNames, "Bell\x07"));
  return DatabaseImage{indiv, marr, nameFile(kNames)};
}

// Level 2 to level 3: Clark becomes Clarke (appended), Zürich and Bell move as they are.
DatabaseImage afterJob(const DatabaseImage& image) {
  // The result comes from the job model, not from running a job. Three levels 2 are emptied and
  // three levels 3 filled, which gives the 6 changed levels in 3 records of the summaries. Clarke
  // is not among the five names, so it becomes name 6, while the names mapped to themselves add
  // nothing.
  MoveJobRequest request;
  request.fromLevel = 2;
  request.toLevel = 3;
  request.pairs = {{"Clark", "Clarke"}, {"Z\x81rich", "Z\x81rich"}, {"Bell\x07", "Bell\x07"}};
  const JobPrediction job = predictMoveJob(image, request);
  EXPECT_EQ(job.end, JobEnd::EndOfJob);
  return job.after;
}

// An image member without a value leaves its file out, whereas an empty Bytes creates a file of
// zero length. Files already in the directory are not removed, so a test that needs one absent
// must write to a fresh directory.
void write(const std::string& dir, const DatabaseImage& image) {
  std::filesystem::create_directories(dir);
  if (image.individuals) writeFile(dir + "/INDIV2.DAT", *image.individuals);
  if (image.marriages) writeFile(dir + "/MARR2.DAT", *image.marriages);
  if (image.names) writeFile(dir + "/NAME2.DAT", *image.names);
}

// The member order matters: both paths are initialized from root, so root has to be declared
// before them. The two directories don't exist until write() creates them.
struct Pair {
  TempDir root;
  std::string before = root.file("before");
  std::string after = root.file("after");
};

// Runs the diff and checks that it read only and kept to 80 columns.
ToolResult diff(const Pair& pair, std::vector<std::string> extra = {}) {
  // Taken over the common root, so it covers both sides at once. The checks here are non-fatal,
  // and the caller still gets the result to examine.
  const auto was = snapshot(pair.root.path());
  std::vector<std::string> args = {"diff", pair.before, pair.after};
  args.insert(args.end(), extra.begin(), extra.end());
  const ToolResult run = runDbTool(args);
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(snapshot(pair.root.path()) == was) << "the diff changed a file";
  // Columns are counted rather than bytes, since the ü of Zürich takes two bytes in UTF-8 but one
  // column.
  for (const std::string& line : run.lines) EXPECT_LE(columnsOf(line), 80U) << line;
  return run;
}

TEST(DiffTool, ReportsAJobsChangesWithTheNamesOfEachSide) {
  Pair pair;
  const DatabaseImage image = before();
  write(pair.before, image);
  write(pair.after, afterJob(image));
  const ToolResult run = diff(pair);
  SCOPED_TRACE(run.shown());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Record 2 is RIN 1, record 4 is RIN 3 and marriage record 3 is MRIN 2. The CP437 byte 0x81
  // comes out as UTF-8, and the control byte 0x07 as the four visible characters \x07. Where Utah
  // was overwritten, one row shows both the old and the new name.
  const std::vector<std::string> expected = {
      "Changes from \"" + pair.before + "\" to",
      "  \"" + pair.after + "\"",
      "",
      "Place levels changed (numbered as RIN and MRIN: record n is number n - 1)",
      "  file        number  event       level  old name -> new name",
      "  INDIV2.DAT       1  birth           2  Clark -> (empty)",
      "  INDIV2.DAT       1  birth           3  (empty) -> Clarke",
      "  INDIV2.DAT       3  death           2  Z\xC3\xBCrich -> (empty)",
      "  INDIV2.DAT       3  death           3  Utah -> Z\xC3\xBCrich",
      "  MARR2.DAT        2  marriage        2  Bell\\x07 -> (empty)",
      "  MARR2.DAT        2  marriage        3  (empty) -> Bell\\x07",
      "",
      "Names added to NAME2.DAT",
      "  name 6      Clarke",
      "The header's name count: \"5\" -> \"6\"",
      "",
      "Summary: 6 place levels changed in 3 records; 1 name added; 0 records added or",
      "  removed; 0 unexpected changes.",
  };
  // The heading wraps where the temporary paths make it long; compare from the changes on.
  ASSERT_GE(run.lines.size(), expected.size() - 3);
  // The last 18 - 3 = 15 lines are compared. The size check before this keeps the iterator from
  // moving back past the beginning of a shorter output.
  const std::vector<std::string> tail(run.lines.end() - static_cast<long>(expected.size() - 3),
                                      run.lines.end());
  EXPECT_EQ(tail, std::vector<std::string>(expected.begin() + 3, expected.end()));
}

// Everything a job changes is a row, numbered as a person knows the record: the changed levels,
// the names added and the header's name count, each row saying which it is.
TEST(DiffTool, CsvHoldsARowForEverythingAJobChanged) {
  Pair pair;
  const DatabaseImage image = before();
  write(pair.before, image);
  write(pair.after, afterJob(image));
  const ToolResult run = diff(pair, {"--format", "csv"});
  SCOPED_TRACE(run.shown());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Each line keeps its \r because rows end in CRLF and the output is split at the line feed. An
  // empty level is an empty cell here, not the "(empty)" of the text report, and the record number
  // goes under rin or mrin according to the file.
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                         "change,file,rin,mrin,name,event,level,old,new\r",
                         "place level,INDIV2.DAT,1,,,birth,2,Clark,\r",
                         "place level,INDIV2.DAT,1,,,birth,3,,Clarke\r",
                         "place level,INDIV2.DAT,3,,,death,2,Z\xC3\xBCrich,\r",
                         "place level,INDIV2.DAT,3,,,death,3,Utah,Z\xC3\xBCrich\r",
                         "place level,MARR2.DAT,,2,,marriage,2,Bell\\x07,\r",
                         "place level,MARR2.DAT,,2,,marriage,3,,Bell\\x07\r",
                         "name added,NAME2.DAT,,,6,,,,Clarke\r",
                         "name count,NAME2.DAT,,,,,,5,6\r",
                     }));
}

// The marriage file a job's open creates is a row too, and a name a spreadsheet would run as a
// formula is written as text.
TEST(DiffTool, CsvSaysWhatAJobsOpenCreatedAndKeepsFormulasText) {
  Pair pair;
  DatabaseImage image = before();
  // The file must be dropped before the image is copied, so that neither side starts with one. The
  // changed side then gets an empty file, which is what tells "created" apart from "absent".
  image.marriages.reset();
  DatabaseImage changed = image;
  changed.marriages = Bytes{};
  changed.names = nameFile({"Clark", "Utah", "Z\x81rich", "Boston", "Bell\x07", "=1+1"});
  // Index 6 is the sixth name, =1+1, so the apostrophe is checked in a place level row as well as
  // in the row of the added name.
  setLevelAt(*changed.individuals, kIndivLength, 2, 16, 2, 6);
  write(pair.before, image);
  write(pair.after, changed);
  const ToolResult run = diff(pair, {"--format", "csv"});
  SCOPED_TRACE(run.shown());
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                         "change,file,rin,mrin,name,event,level,old,new\r",
                         "place level,INDIV2.DAT,1,,,birth,2,Clark,'=1+1\r",
                         "name added,NAME2.DAT,,,6,,,,'=1+1\r",
                         "name count,NAME2.DAT,,,,,,5,6\r",
                         "file created,MARR2.DAT,,,,,,,\r",
                     }));
}

// A name of 17 control bytes takes 68 columns once escaped: the names go below the record.
TEST(DiffTool, LongShownNamesKeepTo80Columns) {
  Pair pair;
  const std::string bells(17, '\x07');
  const std::vector<std::string> names = {bells, "Utah"};
  DatabaseImage image = before();
  // Only two names remain, yet other levels from before() still hold 3 and 5. They are equal on
  // both sides, so they are no change and the exit status stays 0.
  image.names = nameFile(names);
  setLevelAt(*image.individuals, kIndivLength, 2, 16, 2, 1);
  DatabaseImage changed = image;
  setLevelAt(*changed.individuals, kIndivLength, 2, 16, 2, 2);
  write(pair.before, image);
  write(pair.after, changed);
  const ToolResult run = diff(pair);
  SCOPED_TRACE(run.shown());
  EXPECT_EQ(run.status, 0);
  std::string escaped;
  for (int i = 0; i < 17; ++i) escaped += "\\x07";
  // The row up to the level takes 39 columns, and two spaces and the 68 of the name would make
  // 109. On its own line the name needs 4 + 68 + 3 = 75. The search matches whole lines, so it
  // succeeds only if no name follows the level.
  const auto at =
      std::find(run.lines.begin(), run.lines.end(), "  INDIV2.DAT       1  birth           2");
  ASSERT_NE(at, run.lines.end());
  ASSERT_LT(at + 2, run.lines.end());
  EXPECT_EQ(*(at + 1), "    " + escaped + " ->");
  EXPECT_EQ(*(at + 2), "    Utah");
}

// Relies on two calls of before() returning the same bytes. In CSV, no difference means the header
// row alone.
TEST(DiffTool, IdenticalDatabasesSaySo) {
  Pair pair;
  write(pair.before, before());
  write(pair.after, before());
  const ToolResult run = diff(pair);
  EXPECT_EQ(run.status, 0) << run.shown();
  EXPECT_EQ(run.lines.back(),
            "The two databases are identical: every byte of the three files is the same.");
  EXPECT_EQ(diff(pair, {"--format", "csv"}).lines,
            std::vector<std::string>{"change,file,rin,mrin,name,event,level,old,new\r"});
}

TEST(DiffTool, AChangeNoJobMakesIsLoudAndExitsOne) {
  Pair pair;
  const DatabaseImage image = before();
  // Starts from a real job's result, so the ordinary changes must still be reported beside the two
  // that no job makes.
  DatabaseImage changed = afterJob(image);
  (*changed.individuals)[kIndivLength + 3] ^= 0x10;  // RIN 1, position 4
  // Adds one zero-filled record to the three there are. Record 4 is MRIN 3, hence the range "3 to
  // 3".
  changed.marriages->resize(changed.marriages->size() + kMarrLength, 0);
  write(pair.before, image);
  write(pair.after, changed);
  const ToolResult run = diff(pair);
  SCOPED_TRACE(run.shown());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(hasLine(run, "UNEXPECTED CHANGES: a job never makes these"));
  EXPECT_TRUE(hasLine(run, "  INDIV2.DAT RIN 1: position 4 changed outside the places"));
  EXPECT_TRUE(hasLine(run, "RECORDS ADDED OR REMOVED: a job never adds or removes one"));
  EXPECT_TRUE(hasLine(run, "  MARR2.DAT: 1 record added, MRIN 3 to 3"));
  EXPECT_TRUE(hasLine(
      run, "Summary: 6 place levels changed in 3 records; 1 name added; 1 record added or"));
  EXPECT_TRUE(hasLine(run, "  removed; 1 unexpected change."));

  // In CSV the unexpected findings go to standard error and get no row, so the table has the same
  // 9 lines as for the job alone.
  const ToolResult csv = diff(pair, {"--format", "csv"});
  EXPECT_EQ(csv.status, 1);
  EXPECT_EQ(csv.lines.size(), 9U);  // the header, 6 levels, the name added, the name count
  EXPECT_NE(csv.err.find("toposhift-db: UNEXPECTED: INDIV2.DAT RIN 1: position 4 changed"),
            std::string::npos)
      << csv.err;
  EXPECT_NE(csv.err.find("toposhift-db: UNEXPECTED: 1 records added or removed"), std::string::npos)
      << csv.err;
}

// No job writes a name the name file does not hold: a level set to one is a change no job makes.
TEST(DiffTool, ALevelSetToANameTheFileLacksIsUnexpected) {
  Pair pair;
  const DatabaseImage image = before();
  DatabaseImage changed = image;
  // Record 3 is RIN 2, and the name file ends at index 5. The change is reported twice, as an
  // ordinary level row and as an unexpected change, and both counts in the summary include it.
  setLevelAt(*changed.individuals, kIndivLength, 3, 40, 2, 23040);  // RIN 2's death place
  write(pair.before, image);
  write(pair.after, changed);
  const ToolResult run = diff(pair);
  SCOPED_TRACE(run.shown());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(
      hasLine(run, "  INDIV2.DAT       2  death           2  (empty) -> (missing name 23040)"));
  EXPECT_TRUE(hasLine(run, "UNEXPECTED CHANGES: a job never makes these"));
  EXPECT_TRUE(
      hasLine(run, "  INDIV2.DAT RIN 2, death place, level 2: now name 23040, which NAME2.DAT does"));
  EXPECT_TRUE(hasLine(run, "      not hold: no job writes a name that is not in the name file"));
  EXPECT_TRUE(hasLine(
      run, "Summary: 1 place level changed in 1 record; 0 names added; 0 records added or"));
  EXPECT_TRUE(hasLine(run, "  removed; 1 unexpected change."));

  // The text report wraps this message to stay within 80 columns, but on standard error it is a
  // single line. Comparing the whole stream also shows that nothing else is written there.
  const ToolResult csv = diff(pair, {"--format", "csv"});
  EXPECT_EQ(csv.status, 1);
  EXPECT_EQ(csv.err,
            "toposhift-db: UNEXPECTED: INDIV2.DAT RIN 2, death place, level 2: now name 23040, "
            "which NAME2.DAT does not hold: no job writes a name that is not in the name file\n");
}

TEST(DiffTool, WhatCannotBeReadIsSaidAndExitsTwo) {
  Pair pair;
  write(pair.before, before());
  DatabaseImage image = before();
  image.names.reset();
  write(pair.after, image);
  // Must follow write(), which creates the parent directory. The name file was left out of the
  // image so that its path is free for a directory, which exists but can't be read as a file.
  std::filesystem::create_directory(pair.after + "/NAME2.DAT");
  ToolResult run = diff(pair);
  SCOPED_TRACE(run.shown());
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(hasLine(run, "NOT COMPARED"));
  EXPECT_NE(run.lines.back().find("INCOMPLETE, as not everything could be read."),
            std::string::npos);

  // Run without diff(), which passes only the pair's own two paths. The trace above still holds
  // the first run's output, so this one's is added to the check itself.
  run = runDbTool({"diff", pair.before, pair.root.file("nowhere")});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(hasLine(run, "  \"" + pair.root.file("nowhere") + "\": no such directory"))
      << run.shown();
}

TEST(DiffTool, UsageErrorsExitTwoWithTheUsage) {
  TempDir dir;
  // No directory, one directory, an empty path, an unknown format and one directory too many. The
  // first element names its type because the compiler can't deduce the list's type from nested
  // braces alone.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"diff"},
                                               {"diff", dir.path()},
                                               {"diff", "", dir.path()},
                                               {"diff", dir.path(), dir.path(), "--format", "html"},
                                               {"diff", dir.path(), dir.path(), dir.path()}}) {
    const ToolResult run = runDbTool(args);
    SCOPED_TRACE(run.shown());
    EXPECT_EQ(run.status, 2);
    // Status 2 also stands for unreadable input, but there a report is printed. A usage error
    // leaves standard output empty and puts the message first, with the usage on a later line.
    // Help that was asked for goes to standard output with status 0.
    EXPECT_TRUE(run.lines.empty());
    EXPECT_EQ(run.err.rfind("toposhift-db: ", 0), 0U);
    EXPECT_NE(run.err.find("\nUsage: toposhift-db diff [OPTIONS] BEFORE AFTER"), std::string::npos);
  }
  const ToolResult help = runDbTool({"diff", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(hasLine(help, "Usage: toposhift-db diff [OPTIONS] BEFORE AFTER")) << help.shown();
}

}  // namespace
}  // namespace toposhift::testing
