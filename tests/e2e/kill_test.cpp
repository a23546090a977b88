// Kills the real program at random moments of a move pass over a large database: whatever the
// moment, every record is as it was or as the job makes it, never half-written, and the changed
// ones are those the pass had reached.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/big_database.h"
#include "support/paf_fixture.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace toposhift::testing {
namespace {

// About a second of pass on an ordinary machine: long enough to land in, short enough for twenty.
constexpr std::size_t kIndividuals = 500000;
constexpr std::size_t kMarriages = 300000;
constexpr int kKills = 20;
constexpr std::uint32_t kDefaultSeed = 20240611;

// Set TOPOSHIFT_KILL_SEED to repeat the delays of a failed run.
std::uint32_t killSeed() {
  if (const char* text = std::getenv("TOPOSHIFT_KILL_SEED")) {
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
  }
  return kDefaultSeed;
}

// A move between levels with a to-name the file lacks, and a rename in place through a chain of
// two pairs whose last name the file lacks.
std::vector<TypedMoveRequest> requests() {
  return {{2, 3, {{"Suffolk", "Norfolk"}, {"Essex", "Wessex"}}},
          {3, 3, {{"Massachusetts", "Vermont"}, {"Vermont", "New England"}}}};
}

class KillDuringPass : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    database_ = std::make_unique<BigDatabase>(makeBigDatabase(kIndividuals, kMarriages, 7));
    for (const TypedMoveRequest& request : requests()) {
      results_.push_back(modelMoveJob(*database_, request));
    }
  }
  static void TearDownTestSuite() {
    results_.clear();
    database_.reset();
  }

  static inline std::unique_ptr<BigDatabase> database_;
  static inline std::vector<JobResult> results_;
};

bool passEnded(const EmulatedScreen& screen) {
  const std::optional<Progress> progress = readProgress(screen);
  return progress && progress->phase == Progress::Phase::Done;
}

TEST_F(KillDuringPass, EveryRecordIsAsItWasOrAsTheJobMakesIt) {
  using Clock = std::chrono::steady_clock;
  const std::uint32_t seed = killSeed();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (TOPOSHIFT_KILL_SEED repeats it)");
  const BigDatabase& before = *database_;
  const std::vector<TypedMoveRequest> jobs = requests();
  TempDir dir;

  // One whole run of each job: it must make exactly the modelled changes, and its length sets
  // the range of the delays before the kills.
  std::vector<Millis> passTimes;
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    SCOPED_TRACE("uninterrupted run, " + describe(jobs[j]));
    writeFiles(dir, before.indiv, before.marr, before.name);
    PtySession session(TOPOSHIFT_BINARY);
    typeMoveJob(session, dir.typed(), jobs[j]);
    if (HasFatalFailure()) return;
    const auto started = Clock::now();
    ASSERT_TRUE(session.waitFor(passEnded, "the end of the pass", Millis(120000)));
    passTimes.push_back(std::chrono::duration_cast<Millis>(Clock::now() - started));
    session.send("q");
    ASSERT_EQ(session.waitExit(), 0) << session.screen().grid();
    EXPECT_EQ(firstDifference(readWhole(dir.file("INDIV2.DAT")), results_[j].indiv, kIndivLength,
                              "INDIV2.DAT"),
              "");
    EXPECT_EQ(firstDifference(readWhole(dir.file("MARR2.DAT")), results_[j].marr, kMarrLength,
                              "MARR2.DAT"),
              "");
    EXPECT_EQ(firstDifference(readWhole(dir.file("NAME2.DAT")), results_[j].name, kNameLength,
                              "NAME2.DAT"),
              "");
  }
  if (HasFailure()) return;

  std::mt19937 random(seed);
  int landedInside = 0;
  for (int k = 0; k < kKills; ++k) {
    const std::size_t j = static_cast<std::size_t>(k) % jobs.size();
    const auto delay =
        Millis(std::uniform_int_distribution<long>(0, passTimes[j].count() * 9 / 10)(random));
    SCOPED_TRACE("kill " + std::to_string(k + 1) + " of " + std::to_string(kKills) + ", " +
                 std::to_string(delay.count()) + " ms after the counter started, " +
                 describe(jobs[j]));
    writeFiles(dir, before.indiv, before.marr, before.name);
    PtySession session(TOPOSHIFT_BINARY);
    typeMoveJob(session, dir.typed(), jobs[j]);
    if (HasFatalFailure()) return;
    keepReading(session, delay);
    const std::string screenAtKill = session.screen().grid();
    session.kill(SIGKILL);
    ASSERT_EQ(session.waitExit(), 128 + SIGKILL) << screenAtKill;

    const Interrupted left = checkInterrupted(dir, before, results_[j]);
    EXPECT_EQ(left.fault, "") << "screen at the kill:\n" << screenAtKill;
    if (left.changedDone > 0 && left.changedDone < left.changedTotal) ++landedInside;
  }
  // Otherwise the kills only ever met a finished or an unstarted pass and proved little.
  EXPECT_GE(landedInside, kKills / 2)
      << "kills that met a pass part-way; the pass took " << passTimes[0].count() << " and "
      << passTimes[1].count() << " ms uninterrupted";
}

}  // namespace
}  // namespace toposhift::testing
