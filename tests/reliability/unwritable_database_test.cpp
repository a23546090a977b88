// A database with a pass file the job cannot rewrite, run through a whole move job and a whole
// county job: the job must find out before it writes anything, and stop on the screen its pass
// would have reached, with every file as it was. A file that only needs reading still runs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "pafdb/run_error.h"
#include "reliability/whole_run.h"
#include "support/job_model.h"
#include "support/paf_fixture.h"
#include "support/run_error_text.h"

namespace toposhift::testing {
namespace {

enum class Job { Move, County };

void PrintTo(Job job, std::ostream* out) { *out << (job == Job::Move ? "Move" : "County"); }

const std::vector<std::string> kNames = {"Clark", "Utah", "Salt Lake"};
constexpr std::uint16_t kClark = 1;
constexpr std::uint16_t kUtah = 2;
constexpr std::uint16_t kSaltLake = 3;

// Individuals and marriages with a place each job changes, and a to-name or County that the
// job appends: a job that went ahead would change all three files.
DatabaseImage database(std::size_t marriages) {
  Bytes indiv = dataFile(kIndivLength, 3, 51);
  Bytes marr = dataFile(kMarrLength, marriages, 52);
  setLevelAt(indiv, kIndivLength, 2, 16, 1, kSaltLake);
  setLevelAt(indiv, kIndivLength, 2, 16, 2, 0);
  setLevelAt(indiv, kIndivLength, 2, 16, 3, kUtah);
  setLevelAt(indiv, kIndivLength, 3, 28, 1, kClark);
  if (marriages >= 2) {
    setLevelAt(marr, kMarrLength, 2, 11, 1, kSaltLake);
    setLevelAt(marr, kMarrLength, 2, 11, 2, 0);
    setLevelAt(marr, kMarrLength, 2, 11, 3, kUtah);
  }
  return DatabaseImage{indiv, marr, nameFile(kNames)};
}

// The keys up to the end of the job's questions, and what the job does with them.
JobPrediction typeJob(ScriptKeyboard& keys, Job job, const DatabaseImage& before) {
  if (job == Job::Move) {
    keys.type("1");
    keys.line("1,1");
    keys.type("n");
    keys.line("Clark,Clarke");  // Clarke is appended
    keys.line("END");
    MoveJobRequest request;
    request.pairs = {{"Clark", "Clarke"}};
    return predictMoveJob(before, request);
  }
  keys.type("2");
  keys.line("Salt Lake");
  keys.line("Summit");  // appended
  keys.line("Utah");
  keys.type("21");
  CountyJobRequest request;
  request.city = "Salt Lake";
  request.county = "Summit";
  request.state = "Utah";
  return predictCountyJob(before, request);
}

struct UnwritableCase {
  std::string name;
  // Makes one pass file unwritable, on the disk or through the fault layer.
  std::function<void(WholeRun&, const std::string& elsewhere)> prepare;
  std::string file;  // the file made unwritable, as stored
  EndScreen screen = EndScreen::NotFound;
  int fatalCode = 0;
  bool regular = true;  // the file stays a regular file, whose bytes are compared
  std::size_t marriages = 3;
};

void PrintTo(const UnwritableCase& c, std::ostream* out) { *out << c.name; }

void replaceBy(const std::string& path, const std::function<void()>& make) {
  std::filesystem::remove(path);
  make();
}

std::vector<UnwritableCase> unwritableCases() {
  const auto refuse = [](const std::string& name) {
    return [name](WholeRun& run, const std::string&) { run.faulty.refuseWrites(name); };
  };
  return {
      // Held for reading only: the pass's first write would be refused.
      {.name = "MarriagesWriteProtected", .prepare = refuse("MARR2.DAT"), .file = "MARR2.DAT"},
      {.name = "IndividualsWriteProtected",
       .prepare = refuse("INDIV2.DAT"),
       .file = "INDIV2.DAT"},
      // Not a regular file: the pass's open would be refused.
      {.name = "MarriagesAPipe",
       .prepare =
           [](WholeRun& run, const std::string&) {
             const std::string path = run.dir.file("MARR2.DAT");
             replaceBy(path, [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); });
           },
       .file = "MARR2.DAT",
       .regular = false},
      {.name = "MarriagesLinkToDevNull",
       .prepare =
           [](WholeRun& run, const std::string&) {
             const std::string path = run.dir.file("MARR2.DAT");
             replaceBy(path, [&] { std::filesystem::create_symlink("/dev/null", path); });
           },
       .file = "MARR2.DAT",
       .regular = false},
      // A link to a file that is not there: the pass would refuse to create it (75).
      {.name = "MarriagesDanglingLink",
       .prepare =
           [](WholeRun& run, const std::string& elsewhere) {
             const std::string path = run.dir.file("MARR2.DAT");
             replaceBy(path, [&] { std::filesystem::create_symlink(elsewhere, path); });
           },
       .file = "MARR2.DAT",
       .regular = false},
      // An open failing for another reason stops the job with the number the pass would show.
      {.name = "MarriagesTooManyFiles",
       .prepare =
           [](WholeRun& run, const std::string&) {
             testfs::Fault fault;
             fault.op = testfs::FileOp::Open;
             fault.nth = 1;
             fault.error = EMFILE;
             fault.sticky = true;
             fault.pathContains = "MARR2.DAT";
             run.faulty.setFault(fault);
           },
       .file = "MARR2.DAT",
       .screen = EndScreen::Fatal,
       .fatalCode = 67},
  };
}

class UnwritablePassFile
    : public ::testing::TestWithParam<std::tuple<UnwritableCase, Job>> {};

TEST_P(UnwritablePassFile, StopsTheJobBeforeAnythingIsWritten) {
  const UnwritableCase& c = std::get<0>(GetParam());
  const Job job = std::get<1>(GetParam());
  const DatabaseImage before = database(c.marriages);
  WholeRun run;
  TempDir outside;
  const std::string elsewhere = outside.file("MARR2.DAT");
  run.writeDatabase(before);
  c.prepare(run, elsewhere);
  run.keys.type("k");
  run.keys.line(run.dir.path());
  const JobPrediction unchecked = typeJob(run.keys, job, before);
  ASSERT_FALSE(unchecked.writes.empty()) << "the job would write if it went ahead";

  ASSERT_EQ(run.run(), 0);
  EXPECT_EQ(run.keys.pending(), 0U);
  ASSERT_EQ(run.endScreen(), c.screen) << run.rows();
  const int cursor = run.con.screen.row;
  if (c.screen == EndScreen::NotFound) {
    EXPECT_EQ(run.row(cursor - 3), fullRow(kNotFoundText + run.dataPath())) << run.rows();
    EXPECT_EQ(run.keys.notFoundAnswers, 1);
  } else {
    const std::optional<FatalRow> fatal = run.fatalRow();
    ASSERT_TRUE(fatal.has_value()) << run.rows();
    EXPECT_EQ(fatal->code, c.fatalCode);
    const bool marriages = c.file == "MARR2.DAT";
    const pafdb::Step step =
        job == Job::Move
            ? (marriages ? pafdb::Step::MoveCheckMarr : pafdb::Step::MoveCheckIndiv)
            : (marriages ? pafdb::Step::CountyCheckMarr : pafdb::Step::CountyCheckIndiv);
    EXPECT_EQ(fatal->step, pafdb::number(step));
  }

  // Nothing was written, nothing made, and the name file not even opened.
  for (const LoggedCall& call : parseLog(run.faulty.log())) {
    EXPECT_NE(call.verb, "write") << call.name;
    EXPECT_FALSE(call.verb == "open" && call.file == DataFileId::Names) << "the name file opened";
  }
  EXPECT_EQ(run.directoryNames(),
            (std::vector<std::string>{"INDIV2.DAT", "MARR2.DAT", "NAME2.DAT"}));
  EXPECT_FALSE(fileExists(elsewhere)) << "a file made through the link, outside the directory";
  for (DataFileId id : {DataFileId::Individuals, DataFileId::Marriages, DataFileId::Names}) {
    if (fileNameOf(id) == c.file && !c.regular) continue;
    EXPECT_EQ(readFile(run.dir.file(fileNameOf(id))), *before.file(id)) << fileNameOf(id);
  }
  if (!c.regular) {
    std::error_code ignored;
    EXPECT_FALSE(std::filesystem::is_regular_file(run.dir.file(c.file), ignored))
        << "left as it stood";
  }
}

INSTANTIATE_TEST_SUITE_P(BothJobs, UnwritablePassFile,
                         ::testing::Combine(::testing::ValuesIn(unwritableCases()),
                                            ::testing::Values(Job::Move, Job::County)),
                         [](const auto& param) {
                           return std::get<0>(param.param).name +
                                  (std::get<1>(param.param) == Job::Move ? "Move" : "County");
                         });

// A pass file held for reading only is no obstacle when it has no data records to rewrite:
// the job runs as it would on a writable one.
class ReadOnlyFileWithoutRecords : public ::testing::TestWithParam<Job> {};

TEST_P(ReadOnlyFileWithoutRecords, StillRunsTheJob) {
  const Job job = GetParam();
  const DatabaseImage before = database(1);  // MARR2.DAT holds only its first record
  WholeRun run;
  run.writeDatabase(before);
  run.faulty.refuseWrites("MARR2.DAT");
  run.keys.type("k");
  run.keys.line(run.dir.path());
  const JobPrediction prediction = typeJob(run.keys, job, before);
  run.keys.type("q");
  ASSERT_EQ(run.run(), 0);
  EXPECT_EQ(run.keys.pending(), 0U);
  ASSERT_EQ(run.endScreen(), EndScreen::RunAgain) << run.rows();
  EXPECT_TRUE(sameFiles(run.readDatabase(), prediction.after));
  EXPECT_NE(readFile(run.dir.file("INDIV2.DAT")), *before.individuals);
}

INSTANTIATE_TEST_SUITE_P(BothJobs, ReadOnlyFileWithoutRecords,
                         ::testing::Values(Job::Move, Job::County),
                         [](const auto& param) {
                           return param.param == Job::Move ? "Move" : "County";
                         });

}  // namespace
}  // namespace toposhift::testing
