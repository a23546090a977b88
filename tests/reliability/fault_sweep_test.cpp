// Every file-system call of a whole move job and a whole county job, failed in turn with each
// kind of fault: each run must end on the screen the failure calls for, with status 0, and leave
// the files as a prefix of the job's own writes left them.

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "reliability/fault_kinds.h"
#include "reliability/whole_run.h"
#include "support/job_model.h"
#include "support/paf_fixture.h"
#include "support/run_error_text.h"

namespace toposhift::testing {
namespace {

enum class Job { Move, County };

std::string jobName(Job job) { return job == Job::Move ? "MoveJob" : "CountyJob"; }

void PrintTo(Job job, std::ostream* out) { *out << jobName(job); }

// The names of both jobs' name file, and their name indexes.
const std::vector<std::string> kNames = {"Clark", "Utah", "Salt Lake", "Boston",
                                         "Denver", "Davis", "Weber"};
constexpr std::uint16_t kClark = 1;
constexpr std::uint16_t kUtah = 2;
constexpr std::uint16_t kSaltLake = 3;
constexpr std::uint16_t kBoston = 4;
constexpr std::uint16_t kDavis = 6;
constexpr std::uint16_t kWeber = 7;

struct SweepJob {
  DatabaseImage before;
  JobPrediction prediction;
  std::vector<console::KeyText> keys;  // menu choice to the end of the job, then "q"
};

void typeInto(std::vector<console::KeyText>& keys, std::string_view text) {
  for (char c : text) keys.emplace_back(1, c);
}

// Three individuals and two marriages whose places hold the jobs' names where they act.
SweepJob makeJob(Job job) {
  SweepJob sweep;
  Bytes indiv = dataFile(kIndivLength, 4, 31);
  Bytes marr = dataFile(kMarrLength, 3, 32);
  if (job == Job::Move) {
    setLevelAt(indiv, kIndivLength, 2, 16, 2, kClark);
    setLevelAt(indiv, kIndivLength, 3, 28, 2, kClark);
    setLevelAt(indiv, kIndivLength, 3, 40, 2, kBoston);
    setLevelAt(indiv, kIndivLength, 4, 52, 3, kClark);  // not the source level: stays
    setLevelAt(marr, kMarrLength, 2, 11, 2, kBoston);
    setLevelAt(marr, kMarrLength, 3, 11, 2, kClark);
    MoveJobRequest request;
    request.fromLevel = 2;
    request.toLevel = 3;
    request.pairs = {{"Clark", "Clarke"}, {"boston", "Denver"}};  // Clarke is appended
    typeInto(sweep.keys, "1" "2,3\r" "n" "Clark,Clarke\r" "boston,Denver\r" "END\r" "q");
    sweep.before = DatabaseImage{indiv, marr, nameFile(kNames)};
    sweep.prediction = predictMoveJob(sweep.before, request);
    return sweep;
  }
  // County level 2: City at level 1, State at level 3.
  const auto place = [](Bytes& file, std::size_t length, std::size_t record, std::size_t start,
                        std::uint16_t county) {
    setLevelAt(file, length, record, start, 1, kSaltLake);
    setLevelAt(file, length, record, start, 2, county);
    setLevelAt(file, length, record, start, 3, kUtah);
  };
  place(indiv, kIndivLength, 2, 16, 0);       // empty county: filled without a question
  place(indiv, kIndivLength, 2, 52, kDavis);  // first question: replaced
  place(indiv, kIndivLength, 3, 28, kWeber);  // second question: kept
  place(marr, kMarrLength, 2, 11, 0);
  setLevelAt(marr, kMarrLength, 3, 11, 1, kClark);  // another city: no match
  setLevelAt(marr, kMarrLength, 3, 11, 2, 0);
  setLevelAt(marr, kMarrLength, 3, 11, 3, kUtah);
  CountyJobRequest request;
  request.city = "Salt Lake";
  request.county = "Summit";  // appended
  request.state = "Utah";
  request.countyLevel = 2;
  request.policy = CountyPolicy::Query;
  request.answers = {true, false};
  typeInto(sweep.keys, "2" "Salt Lake\r" "Summit\r" "Utah\r" "2" "3" "y" "n" "q");
  sweep.before = DatabaseImage{indiv, marr, nameFile(kNames)};
  sweep.prediction = predictCountyJob(sweep.before, request);
  return sweep;
}

void script(WholeRun& run, const SweepJob& job) {
  run.keys.type("k");
  run.keys.line(run.dir.path());
  for (const console::KeyText& key : job.keys) run.keys.press(key);
}

// The record writes of the job that reached the file system whole, and whether one was cut
// short (which ends the job). A call on the name file that fails ends the job too; the writes
// after it are an append undoing its own.
struct WritesMade {
  std::vector<LoggedCall> whole;
  bool torn = false;
};

WritesMade writesMade(const std::vector<LoggedCall>& calls) {
  WritesMade made;
  for (const LoggedCall& call : calls) {
    if (call.shortWrite) {
      made.torn = true;
      break;
    }
    // An interrupted call is made again: no failure.
    const bool failed = call.injected != 0 && call.injected != EINTR;
    if (failed && call.file == DataFileId::Names) break;
    if (call.verb == "write" && call.injected == 0) made.whole.push_back(call);
  }
  return made;
}

// How many of the job's first writes go to the name file: an append's node, link and header.
std::size_t appendWrites(const std::vector<RecordWrite>& planned) {
  std::size_t count = 0;
  while (count < planned.size() && planned[count].file == DataFileId::Names) ++count;
  return count;
}

// The writes that reached the files are the job's own writes, in its order, from the start.
::testing::AssertionResult prefixOfJob(const std::vector<LoggedCall>& whole,
                                       const std::vector<RecordWrite>& planned) {
  if (whole.size() > planned.size()) {
    return ::testing::AssertionFailure() << whole.size() << " writes made, the job has only "
                                         << planned.size();
  }
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const std::size_t length = recordLengthOf(planned[i].file);
    const auto offset = static_cast<std::int64_t>((planned[i].record - 1) * length);
    if (whole[i].file != planned[i].file || whole[i].offset != offset ||
        whole[i].size != static_cast<std::int64_t>(length)) {
      return ::testing::AssertionFailure()
             << "write " << i + 1 << " went to " << whole[i].name << " at " << whole[i].offset
             << " (" << whole[i].size << " bytes); the job writes record "
             << planned[i].record << " of " << fileNameOf(planned[i].file);
    }
  }
  return ::testing::AssertionSuccess();
}

// How the file was last opened ("ro", "rw" or "wo"); refused attempts do not count.
std::string lastOpenMode(const std::vector<LoggedCall>& calls, DataFileId file) {
  std::string mode;
  for (const LoggedCall& call : calls) {
    if (call.verb == "open" && call.file == file && call.injected == 0) mode = call.mode;
  }
  return mode;
}

struct StepRange {
  int low;
  int high;
};

// The steps a failing call may be reported under: the flow's own steps (1-19) at the start and
// the end of the job, resolution and the tree (20-39), the move job (40-59), the county job
// (60-79). The calls are those of a run without a fault, where a listing is followed by its open.
StepRange stepsFor(Job job, const std::vector<LoggedCall>& calls, std::size_t at) {
  const auto fileOf = [&](std::size_t i) {
    return calls[i].verb == "list" && i + 1 < calls.size() ? calls[i + 1].file : calls[i].file;
  };
  // The job starts once the opening of the database has taken its lock and looked for the
  // journal of an apply (one listing).
  std::size_t jobStart = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].verb == "lock") {
      jobStart = i + 2;
      break;
    }
  }
  const StepRange flow{1, 19};
  if (at < jobStart) return flow;
  // The job looks at both pass files before it opens the name file; the passes come after.
  std::size_t nameOpen = jobStart;
  while (nameOpen < calls.size() &&
         !(calls[nameOpen].verb == "open" && calls[nameOpen].file == DataFileId::Names)) {
    ++nameOpen;
  }
  const std::string& verb = calls[at].verb;
  const bool closing = verb == "sync" || verb == "close";
  const bool county = job == Job::County;
  if (fileOf(at) == DataFileId::Names) {
    if (verb == "list" || verb == "open") return county ? StepRange{60, 60} : StepRange{20, 29};
    if (closing) return flow;
    for (std::size_t i = nameOpen; i < at; ++i) {
      if (fileOf(i) == DataFileId::Individuals) return StepRange{73, 73};  // a county question
    }
    return StepRange{20, 39};
  }
  if (county && fileOf(at) == DataFileId::Marriages && closing && at > nameOpen) return flow;
  return county ? StepRange{60, 79} : StepRange{40, 59};
}

// What a failure of this call must lead to: the not-found screen, or a fatal stop with a code.
struct Expected {
  EndScreen screen = EndScreen::RunAgain;
  int code = 0;
};

Expected expectedFor(const LoggedCall& call, std::size_t at) {
  // The probe opens for reading only, which creates nothing: without the directory's listing it
  // still finds the file under the spelling it asks for, as this database spells it.
  if (at == 0 && call.verb == "list") return Expected{EndScreen::RunAgain, 0};
  // The probe's open of the individuals file, whatever went wrong.
  if (at == 1) return Expected{EndScreen::NotFound, 0};
  if (call.shortWrite) return Expected{EndScreen::Fatal, 61};
  // Giving up the lock cannot fail in a way that matters: the job is on the disk already.
  if (call.verb == "unlock") return Expected{EndScreen::RunAgain, 0};
  if (call.verb == "close") return Expected{EndScreen::Fatal, 57};
  return Expected{EndScreen::Fatal, call.injected == ENOSPC ? 61 : 57};
}

std::vector<std::string> withoutPaths(const std::vector<LoggedCall>& calls,
                                      std::size_t skip = static_cast<std::size_t>(-1)) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (i == skip) continue;
    const LoggedCall& c = calls[i];
    out.push_back(c.verb + " " + (c.verb == "list" ? "" : c.name) + " " + c.mode + " " +
                  std::to_string(c.offset) + " " + std::to_string(c.size));
  }
  return out;
}

const std::vector<std::string> kDatabaseNames = {"INDIV2.DAT", "MARR2.DAT", "NAME2.DAT"};

void expectScreen(const WholeRun& run, const Expected& expected, const StepRange& steps) {
  ASSERT_EQ(run.endScreen(), expected.screen) << run.rows();
  const int cursor = run.con.screen.row;
  if (expected.screen == EndScreen::NotFound) {
    EXPECT_EQ(run.row(cursor - 4), fullRow(""));
    EXPECT_EQ(run.row(cursor - 3), fullRow(kNotFoundText + run.dataPath())) << run.rows();
    EXPECT_EQ(run.row(cursor - 2), fullRow(""));
    EXPECT_EQ(run.keys.notFoundAnswers, 1);
  } else if (expected.screen == EndScreen::Fatal) {
    EXPECT_EQ(run.row(cursor - 3), fullRow(""));
    const std::optional<FatalRow> fatal = run.fatalRow();
    ASSERT_TRUE(fatal.has_value()) << run.rows();
    EXPECT_EQ(fatal->code, expected.code) << run.rows();
    EXPECT_GE(fatal->step, steps.low) << run.rows();
    EXPECT_LE(fatal->step, steps.high) << run.rows();
    EXPECT_EQ(run.keys.notFoundAnswers, 0);
  } else {
    EXPECT_EQ(run.keys.pending(), 0U);
  }
}

class FaultSweep : public ::testing::TestWithParam<std::tuple<Job, FaultKind>> {};

TEST_P(FaultSweep, EveryCallEndsOnItsScreenAndLeavesAPrefixOfTheJob) {
  const Job job = std::get<0>(GetParam());
  const FaultKind kind = std::get<1>(GetParam());
  const SweepJob sweep = makeJob(job);
  ASSERT_EQ(sweep.prediction.end, JobEnd::EndOfJob);
  ASSERT_EQ(sweep.prediction.questions.size(), job == Job::County ? 2U : 0U);

  // The run without a fault: what every interrupted call must come back to.
  WholeRun clean;
  clean.writeDatabase(sweep.before);
  script(clean, sweep);
  ASSERT_EQ(clean.run(), 0);
  ASSERT_EQ(clean.endScreen(), EndScreen::RunAgain) << clean.rows();
  ASSERT_TRUE(sameFiles(clean.readDatabase(), sweep.prediction.after));
  const std::vector<LoggedCall> cleanCalls = parseLog(clean.faulty.log());
  ASSERT_TRUE(prefixOfJob(writesMade(cleanCalls).whole, sweep.prediction.writes));
  ASSERT_EQ(writesMade(cleanCalls).whole.size(), sweep.prediction.writes.size());

  // The fault must stop firing exactly past the job's last call (or last write).
  const std::size_t lastCall =
      kind == FaultKind::ShortWrite ? sweep.prediction.writes.size() : cleanCalls.size();
  std::size_t quietFrom = 0;
  for (std::size_t n = 1; n <= lastCall + 1; ++n) {
    SCOPED_TRACE(jobName(job) + ", " + kindName(kind) + " at call " + std::to_string(n));
    WholeRun run;
    run.writeDatabase(sweep.before);
    script(run, sweep);
    run.faulty.setFault(faultAt(kind, static_cast<int>(n)));
    EXPECT_EQ(run.run(), 0);
    const bool reached = run.faulty.faultFired();

    const DatabaseImage after = run.readDatabase();
    const std::vector<LoggedCall> calls = parseLog(run.faulty.log());
    const WritesMade made = writesMade(calls);
    EXPECT_EQ(run.directoryNames(), kDatabaseNames) << "no other file is made";
    EXPECT_TRUE(onlyPlacesChanged(sweep.before, after));
    // Never a partial record, whatever failed: a torn append is cut back.
    EXPECT_TRUE(soundNameFile(*sweep.before.names, *after.names));

    if (!reached || kind == FaultKind::Interrupt) {
      // Past the last call, or a call interrupted and tried again: the run as without a fault.
      EXPECT_EQ(run.endScreen(), EndScreen::RunAgain) << run.rows();
      EXPECT_EQ(run.rows(), clean.rows());
      EXPECT_TRUE(sameFiles(after, sweep.prediction.after));
      // The interrupted call is made again, except a close or an unlock: the handle is gone
      // either way, and closing it again could close a file opened meanwhile.
      std::size_t again = calls.size();
      for (std::size_t i = 0; i < calls.size(); ++i) {
        const bool releases = calls[i].verb == "close" || calls[i].verb == "unlock";
        if (calls[i].injected != 0 && !releases) again = i;
      }
      EXPECT_EQ(withoutPaths(calls, again), withoutPaths(cleanCalls))
          << "an interrupted call is tried again, and nothing else changes";
      if (!reached) {
        quietFrom = n;
        break;
      }
      continue;
    }

    ASSERT_TRUE(prefixOfJob(made.whole, sweep.prediction.writes));
    const DatabaseImage written =
        afterWrites(sweep.before, sweep.prediction.writes, made.whole.size(), made.torn);
    if (made.whole.size() < appendWrites(sweep.prediction.writes)) {
      // The append failed: it put back what it had written. Only where the disk takes no write
      // any more (a device that died, or that is full after a torn write) may it keep what it
      // cannot undo, and then never a partial record (above).
      const bool undoable = kind != FaultKind::DeviceDies && kind != FaultKind::ShortWrite;
      EXPECT_TRUE(sameFiles(after, sweep.before) ||
                  (!undoable && sameFiles(after, written)))
          << sameFiles(after, sweep.before).message();
    } else {
      EXPECT_TRUE(sameFiles(after, written));
    }

    if (kind == FaultKind::WriteProtect) {
      // A write-protected disk holds every later file for reading only; the first write to one
      // of them is refused (75) before it reaches the disk.
      if (made.whole.size() == sweep.prediction.writes.size()) {
        expectScreen(run, Expected{EndScreen::RunAgain, 0}, StepRange{0, 0});
      } else {
        // Either the write that did not come was due to a file held for reading only, or the
        // job found before it opened the name file that a pass file would be held so, and wrote
        // nothing at all.
        const DataFileId refused = sweep.prediction.writes[made.whole.size()].file;
        const bool nameFileOpened = !lastOpenMode(calls, DataFileId::Names).empty();
        const bool passFileHeld = lastOpenMode(calls, DataFileId::Individuals) == "ro" ||
                                  lastOpenMode(calls, DataFileId::Marriages) == "ro";
        if (nameFileOpened) {
          EXPECT_EQ(lastOpenMode(calls, refused), "ro")
              << "the write that did not come was due to a file held for reading only";
        } else {
          EXPECT_TRUE(passFileHeld && made.whole.empty())
              << "the job stopped before the name file only for a pass file it cannot write";
        }
        expectScreen(run, Expected{EndScreen::NotFound, 0}, StepRange{0, 0});
      }
    } else {
      // The first failure the run could not do without; the probe gets by without a listing.
      std::size_t at = calls.size();
      for (std::size_t i = 0; i < calls.size() && at == calls.size(); ++i) {
        const bool failed = calls[i].injected != 0 || calls[i].shortWrite;
        const bool tolerated = i == 0 && calls[i].verb == "list" && kind == FaultKind::DeviceDies;
        if (failed && !tolerated) at = i;
      }
      ASSERT_LT(at, calls.size());
      // Up to the failing call the run made the same calls as the clean one, which also shows
      // what a failed listing was for.
      ASSERT_LT(at, cleanCalls.size());
      ASSERT_EQ(calls[at].verb, cleanCalls[at].verb);
      expectScreen(run, expectedFor(calls[at], at), stepsFor(job, cleanCalls, at));
    }
    if (HasFailure()) return;  // one failing call is enough to read; the rest would repeat it
  }
  EXPECT_EQ(quietFrom, lastCall + 1) << "the sweep covered every call of the job";
}

INSTANTIATE_TEST_SUITE_P(
    BothJobs, FaultSweep,
    ::testing::Combine(::testing::Values(Job::Move, Job::County),
                       ::testing::Values(FaultKind::DeviceError, FaultKind::DeviceDies,
                                         FaultKind::DiskFull,
                                         FaultKind::ShortWrite, FaultKind::WriteProtect,
                                         FaultKind::Interrupt)),
    [](const auto& param) {
      return jobName(std::get<0>(param.param)) + kindName(std::get<1>(param.param));
    });

// A database stored under lower-case names: a step's spelling matches its file only through the
// directory's listing. When the listing fails, a creating open under the step's own spelling
// would make a second, empty file beside the real one and run the job over it.
struct ListingCase {
  std::string name;
  int error;
  EndScreen screen;
  std::string fatalRow;  // the code and step row of a fatal stop
};

void PrintTo(const ListingCase& c, std::ostream* out) { *out << c.name; }

class ListingFailure : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingFailure, AtTheNameFileOpenMakesNoSecondFile) {
  const SweepJob sweep = makeJob(Job::Move);
  WholeRun run;
  writeFile(run.dir.file("indiv2.dat"), *sweep.before.individuals);
  writeFile(run.dir.file("marr2.dat"), *sweep.before.marriages);
  writeFile(run.dir.file("name2.dat"), *sweep.before.names);
  script(run, sweep);
  testfs::Fault fault;
  fault.op = testfs::FileOp::List;
  // The probe's and the database open's listings come first, and the look for an apply's
  // journal, then the job's look at the two pass files.
  fault.nth = 6;
  fault.error = GetParam().error;
  run.faulty.setFault(fault);
  EXPECT_EQ(run.run(), 0);
  EXPECT_TRUE(run.faulty.faultFired());
  EXPECT_EQ(run.directoryNames(),
            (std::vector<std::string>{"indiv2.dat", "marr2.dat", "name2.dat"}));
  ASSERT_EQ(run.endScreen(), GetParam().screen) << run.rows();
  if (GetParam().screen == EndScreen::Fatal) {
    EXPECT_EQ(run.row(run.con.screen.row - 1), fullRow(GetParam().fatalRow)) << run.rows();
    EXPECT_TRUE(sameFiles(run.readDatabase(), sweep.before));
  } else {
    EXPECT_TRUE(sameFiles(run.readDatabase(), sweep.prediction.after));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ListingFailure,
    ::testing::Values(ListingCase{"DeviceError", EIO, EndScreen::Fatal, " 57  20 "},
                      ListingCase{"Interrupted", EINTR, EndScreen::RunAgain, ""}),
    [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace toposhift::testing
