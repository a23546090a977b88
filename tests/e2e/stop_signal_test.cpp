// Interrupt, quit, terminate and hang-up in the middle of a move pass over a large database: the
// program finishes the record in hand, closes the files, gives the terminal back and ends with
// status 0, saying below its last screen where it stopped; the records the pass had reached hold
// the job's change and every other record is as it was.

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/big_database.h"
#include "support/paf_fixture.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace toposhift::testing {
namespace {

constexpr std::size_t kIndividuals = 500000;
constexpr std::size_t kMarriages = 300000;
constexpr std::uint32_t kSeed = 20240612;
// The longest wait between seeing a phase's counter run and sending the stop: well inside the
// shorter phase, the marriages.
constexpr long kLongestDelayMs = 60;

TypedMoveRequest request() { return {2, 3, {{"Suffolk", "Norfolk"}, {"Essex", "Wessex"}}}; }

// A file as the pass leaves it when it stops after record lastDone: records 2..lastDone in the
// job's form, the others as they were.
Bytes reachedUpTo(const Bytes& before, const Bytes& after, std::size_t recordLength,
                  long lastDone) {
  Bytes image = before;
  if (lastDone < 2) return image;
  const std::size_t from = recordLength;
  const std::size_t to = static_cast<std::size_t>(lastDone) * recordLength;
  std::copy(after.begin() + static_cast<std::ptrdiff_t>(from),
            after.begin() + static_cast<std::ptrdiff_t>(to),
            image.begin() + static_cast<std::ptrdiff_t>(from));
  return image;
}

bool counterRunningIn(const EmulatedScreen& screen, Progress::Phase phase) {
  const std::optional<Progress> progress = readProgress(screen);
  return progress && progress->phase == phase && progress->counter >= 1;
}

class StopFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (database_) return;
    database_ = std::make_unique<BigDatabase>(makeBigDatabase(kIndividuals, kMarriages, 11));
    result_ = std::make_unique<JobResult>(modelMoveJob(*database_, request()));
  }
  static void TearDownTestSuite() {
    result_.reset();
    database_.reset();
  }

  void SetUp() override { writeFiles(dir_, database_->indiv, database_->marr, database_->name); }

  static inline std::unique_ptr<BigDatabase> database_;
  static inline std::unique_ptr<JobResult> result_;
  TempDir dir_;
};

struct StopWay {
  const char* name;
  int signal;         // sent to the program, or 0
  const char* typed;  // typed at the terminal instead
};

void PrintTo(const StopWay& way, std::ostream* out) { *out << way.name; }

using StopCase = std::tuple<StopWay, Progress::Phase>;

class StopDuringPass : public StopFixture, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopDuringPass, EndsAfterTheRecordInHandWithTheTerminalRestored) {
  const StopWay way = std::get<0>(GetParam());
  const Progress::Phase phase = std::get<1>(GetParam());
  const std::uint32_t seed =
      kSeed + static_cast<std::uint32_t>(way.signal) * 7u + static_cast<std::uint32_t>(phase);
  std::mt19937 random(seed);
  const Millis delay(std::uniform_int_distribution<long>(0, kLongestDelayMs)(random));
  SCOPED_TRACE("seed " + std::to_string(seed) + ": stop sent " + std::to_string(delay.count()) +
               " ms after the counter of the " + phaseName(phase) + " started");

  termios shellModes{};
  {
    PtyPair fresh;
    shellModes = fresh.reader().modes();  // a new terminal's settings, as a shell has them
  }
  PtySession session(TOPOSHIFT_BINARY);
  typeMoveJob(session, dir_.typed(), request());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(session.waitFor([&](const EmulatedScreen& s) { return counterRunningIn(s, phase); },
                              "the counter of the phase"));
  keepReading(session, delay);
  const std::string screenAtStop = session.screen().grid();
  if (way.signal != 0) {
    session.kill(way.signal);
  } else {
    session.send(way.typed);
  }
  ASSERT_EQ(session.waitExit(), 0) << "screen at the stop:\n"
                                   << screenAtStop << "screen now:\n"
                                   << session.screen().grid();

  // The terminal is a shell's again, with the last screen printed into its normal screen.
  EXPECT_FALSE(session.screen().altScreen());
  const termios modes = session.modes();
  EXPECT_EQ(modes.c_lflag, shellModes.c_lflag);
  EXPECT_EQ(modes.c_iflag, shellModes.c_iflag);
  EXPECT_EQ(modes.c_oflag, shellModes.c_oflag);
  // The final screen, then on the rows below it the words the program added on standard error.
  int words = 1;
  while (words <= 25 && session.row(words).rfind("toposhift: ", 0) != 0) ++words;
  ASSERT_LE(words, 25) << "no words below the final screen:\n" << session.screen().grid();
  const std::optional<Progress> shown = readProgress(session.screen(), words - 1);
  ASSERT_TRUE(shown) << "the final screen is not the progress screen:\n" << session.screen().grid();
  ASSERT_EQ(shown->phase, phase) << "the pass was not stopped in the phase it was stopped in:\n"
                                 << session.screen().grid();

  // The counter shows the record before the one in hand (c is the record number less one); that
  // record was finished, and nothing after it was touched.
  const long lastDone = shown->counter + 1;
  // The words name the record in hand by its RIN or MRIN, the record number less one.
  const std::string inHand = phase == Progress::Phase::Individuals
                                 ? "INDIV2.DAT RIN " + std::to_string(lastDone)
                                 : "MARR2.DAT MRIN " + std::to_string(lastDone);
  const std::string doneBefore = phase == Progress::Phase::Individuals
                                 ? "the records before it"
                                 : "INDIV2.DAT and the records before it";
  ExpectedScreen left;
  for (int r = 1; r < words; ++r) left.rows[r] = session.row(r);
  EXPECT_EQ(mismatch(session.screen(),
                     withLinesBelow(left, words,
                                    {"toposhift: stopped at " + inHand + ": " + doneBefore +
                                         " hold the job's changes, it and the rest are as they "
                                         "were",
                                     "toposhift: running the same job again finishes it"})),
            "")
      << session.screen().grid();
  const BigDatabase& before = *database_;
  const bool inIndividuals = phase == Progress::Phase::Individuals;
  const Bytes indiv = inIndividuals
                          ? reachedUpTo(before.indiv, result_->indiv, kIndivLength, lastDone)
                          : result_->indiv;
  const Bytes marr =
      inIndividuals ? before.marr : reachedUpTo(before.marr, result_->marr, kMarrLength, lastDone);
  SCOPED_TRACE("the final screen shows record " + std::to_string(lastDone) + " as the last done");
  EXPECT_EQ(firstDifference(readWhole(dir_.file("INDIV2.DAT")), indiv, kIndivLength, "INDIV2.DAT"),
            "");
  EXPECT_EQ(firstDifference(readWhole(dir_.file("MARR2.DAT")), marr, kMarrLength, "MARR2.DAT"), "");
  EXPECT_EQ(
      firstDifference(readWhole(dir_.file("NAME2.DAT")), result_->name, kNameLength, "NAME2.DAT"),
      "");
}

INSTANTIATE_TEST_SUITE_P(Ways, StopDuringPass,
                         ::testing::Combine(::testing::Values(StopWay{"Term", SIGTERM, nullptr},
                                                              StopWay{"Hangup", SIGHUP, nullptr},
                                                              StopWay{"Interrupt", SIGINT, nullptr},
                                                              StopWay{"CtrlC", 0, "\x03"},
                                                              StopWay{"CtrlBackslash", 0, "\x1c"}),
                                            ::testing::Values(Progress::Phase::Individuals,
                                                              Progress::Phase::Marriages)),
                         [](const auto& param) {
                           return std::string(std::get<0>(param.param).name) + "In" +
                                  phaseName(std::get<1>(param.param));
                         });

using StopByLostTerminal = StopFixture;

// The terminal goes away under the pass (a closed window, a dropped line): the program stops
// as on a hang-up signal instead of running on or dying with a record half-done.
TEST_F(StopByLostTerminal, EndsWithStatusZeroAndEveryRecordWhole) {
  PtySession session(TOPOSHIFT_BINARY);
  typeMoveJob(session, dir_.typed(), request());
  if (HasFatalFailure()) return;
  const std::string screenAtStop = session.screen().grid();
  session.hangUp();
  ASSERT_EQ(session.waitExit(), 0) << "screen at the hang-up:\n" << screenAtStop;

  const Interrupted left = checkInterrupted(dir_, *database_, *result_);
  EXPECT_EQ(left.fault, "") << "screen at the hang-up:\n" << screenAtStop;
  EXPECT_GT(left.changedDone, 0u);
  EXPECT_LT(left.changedDone, left.changedTotal) << "the pass ran on to its end";
}

}  // namespace
}  // namespace toposhift::testing
