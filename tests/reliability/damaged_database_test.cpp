// Damaged and unusual databases, each run through a whole move job and a whole county job: every
// run must end on a clear screen of the system, write nothing outside the places and the name
// tree, and never read or write a data file past its last whole record.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "pafdb/name_resolution.h"
#include "reliability/whole_run.h"
#include "support/damaged_databases.h"
#include "support/job_model.h"
#include "support/paf_fixture.h"

namespace toposhift::testing {
namespace {

enum class Job { Move, County };

void PrintTo(Job job, std::ostream* out) { *out << (job == Job::Move ? "Move" : "County"); }

const std::string& typedName(const DamageCase& c, std::size_t role) {
  return c.typed.empty() ? c.names[role] : c.typed[role];
}

MoveJobRequest moveRequestFor(const DamageCase& c) {
  MoveJobRequest request;
  request.fromLevel = 1;
  request.toLevel = 2;
  request.pairs = {{typedName(c, kCityName), c.firstToName},
                   {typedName(c, kStateName),
                    c.secondToName.empty() ? typedName(c, kWoodName) : c.secondToName}};
  return request;
}

CountyJobRequest countyRequestFor(const DamageCase& c) {
  CountyJobRequest request;
  request.city = typedName(c, kCityName);
  request.county = c.countyName;
  request.state = typedName(c, kStateName);
  request.countyLevel = 2;
  request.policy = CountyPolicy::Query;
  request.answers = {true, false, true, false, true, false, true, false};
  return request;
}

// The keys of one job up to its last question, as the user would type them.
void typeJob(ScriptKeyboard& keys, Job job, const DamageCase& c, const JobPrediction& p) {
  if (job == Job::Move) {
    const MoveJobRequest request = moveRequestFor(c);
    keys.type("1");
    keys.line(std::to_string(request.fromLevel) + "," + std::to_string(request.toLevel));
    keys.type("n");
    for (const auto& [from, to] : request.pairs) keys.line(from + "," + to);
    keys.line("END");
    if (p.waitsForKey) keys.type("x");
    return;
  }
  const CountyJobRequest request = countyRequestFor(c);
  keys.type("2");
  keys.line(request.city);
  keys.line(request.county);
  keys.line(request.state);
  keys.type(std::to_string(request.countyLevel));
  keys.type("3");  // be asked
  for (std::size_t q = 0; q < p.questions.size(); ++q) keys.type(request.answers[q] ? "y" : "n");
}

// The keys that end the run from where the job left it.
void typeEnd(ScriptKeyboard& keys, JobEnd end) {
  if (end == JobEnd::EndOfJob) keys.type("q");
  if (end == JobEnd::BackToMenu) keys.type("x3");  // any key after the explanation, then quit
  // NotFound: the keyboard answers the not-found screen with Q itself.
}

EndScreen screenOf(JobEnd end) {
  switch (end) {
    case JobEnd::EndOfJob:
      return EndScreen::RunAgain;
    case JobEnd::BackToMenu:
      return EndScreen::Menu;
    case JobEnd::NotFound:
      break;
  }
  return EndScreen::NotFound;
}

// The two rows of a county question, as the pass writes them below its progress rows.
std::vector<std::string> questionRows(const CountyJobRequest& request, const std::string& existing) {
  return {"                    Place is now " + request.city + ", " + existing + ", " +
              request.state,
          "                Do you want to replace " + existing + " with " + request.county +
              " ?  [Y/N] "};
}

std::size_t wholeBytes(const std::optional<Bytes>& file, std::size_t length) {
  return file ? file->size() / length * length : 0;
}

// Every read and write is one whole record at a record boundary; the data files are never read
// or written past their last whole record, the name file never written past its own.
::testing::AssertionResult recordsOnly(const std::vector<LoggedCall>& calls,
                                       const DatabaseImage& before, const DatabaseImage& after) {
  for (const LoggedCall& call : calls) {
    if ((call.verb != "read" && call.verb != "write") || !call.file) continue;
    const std::size_t length = recordLengthOf(*call.file);
    const auto at = static_cast<std::size_t>(call.offset);
    if (at % length != 0 || call.size != static_cast<std::int64_t>(length)) {
      return ::testing::AssertionFailure() << call.verb << " of " << call.size << " bytes at "
                                           << at << " in " << call.name;
    }
    std::size_t end = wholeBytes(before.file(*call.file), length);
    if (*call.file == DataFileId::Names) {
      if (call.verb == "read") continue;  // a link past the end reads an empty node
      end = wholeBytes(after.file(*call.file), length);
    }
    if (at + length > end) {
      return ::testing::AssertionFailure() << call.verb << " at " << at << " in " << call.name
                                           << " is past its last whole record (" << end << ")";
    }
  }
  return ::testing::AssertionSuccess();
}


class DamagedDatabase : public ::testing::TestWithParam<std::tuple<DamageCase, Job>> {};

TEST_P(DamagedDatabase, EndsOnAClearScreenAndTouchesOnlyPlacesAndTheTree) {
  const DamageCase& c = std::get<0>(GetParam());
  const Job job = std::get<1>(GetParam());
  DatabaseImage before = standardDatabase(c.names);
  c.damage(before);
  const auto predict = [&](const DatabaseImage& image) {
    return job == Job::Move ? predictMoveJob(image, moveRequestFor(c))
                            : predictCountyJob(image, countyRequestFor(c));
  };
  const JobPrediction first = predict(before);
  const JobEnd tableEnd = job == Job::Move ? c.moveEnd : c.countyEnd;
  const std::string& tableLine = job == Job::Move ? c.moveLine : c.countyLine;
  ASSERT_EQ(first.end, tableEnd) << "the model and the table disagree";


  WholeRun run;
  run.writeDatabase(before);
  run.keys.type("k");
  run.keys.line(run.dir.path());
  typeJob(run.keys, job, c, first);
  JobPrediction last = first;
  if (c.removeIndividualsBetweenJobs) {
    // The same database again after the file went: the open creates it empty.
    DatabaseImage between = first.after;
    between.individuals.reset();
    last = predict(between);
    run.keys.at([&] { std::filesystem::remove(run.dir.file("INDIV2.DAT")); });
    run.keys.type("rs");
    run.keys.at([&] { EXPECT_EQ(run.row(2), fullRow(kMenuTitle)) << run.rows(); });
    typeJob(run.keys, job, c, last);
  }
  typeEnd(run.keys, last.end);

  ASSERT_EQ(run.run(), 0);
  EXPECT_EQ(run.keys.pending(), 0U);
  ASSERT_EQ(run.endScreen(), screenOf(last.end)) << run.rows();
  if (last.end == JobEnd::NotFound) {
    const int cursor = run.con.screen.row;
    EXPECT_EQ(run.row(cursor - 3), fullRow(kNotFoundText + run.dataPath())) << run.rows();
    EXPECT_EQ(run.keys.notFoundAnswers, 1);
  }
  if (!tableLine.empty()) {
    EXPECT_TRUE(run.wasShown({tableLine})) << tableLine;
  }
  EXPECT_TRUE(run.wasShown(first.lines)) << "resolution's lines below the dialog";
  std::vector<std::string> questions = first.questions;
  if (c.removeIndividualsBetweenJobs) {
    questions.insert(questions.end(), last.questions.begin(), last.questions.end());
  }
  for (const std::string& existing : questions) {
    EXPECT_TRUE(run.wasShown(questionRows(countyRequestFor(c), existing))) << existing;
  }

  const DatabaseImage after = run.readDatabase();
  EXPECT_TRUE(sameFiles(after, last.after));
  DatabaseImage kept = before;  // what must come through outside the places
  if (c.removeIndividualsBetweenJobs) kept.individuals.reset();
  EXPECT_TRUE(onlyPlacesChanged(kept, after));
  if (before.names) {
    EXPECT_TRUE(soundNameFile(*before.names, *after.names));
  }
  EXPECT_TRUE(recordsOnly(parseLog(run.faulty.log()), before, after));
}

INSTANTIATE_TEST_SUITE_P(BothJobs, DamagedDatabase,
                         ::testing::Combine(::testing::ValuesIn(damageCases()),
                                            ::testing::Values(Job::Move, Job::County)),
                         [](const auto& param) {
                           return std::get<0>(param.param).name +
                                  (std::get<1>(param.param) == Job::Move ? "Move" : "County");
                         });

}  // namespace
}  // namespace toposhift::testing
