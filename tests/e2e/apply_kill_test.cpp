// Kills the real toposhift-db apply at twenty moments of its work on a large database (the run of
// the plan, the backup, the new files, the journal and the renames, the change log): whatever
// the moment, once the next command has run the database is exactly as it was or exactly as the
// plan makes it, the check finds it healthy and nothing of the apply is left in it; and while a
// journal stands, the program refuses the database.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_database.h"
#include "pafdb/apply_journal.h"
#include "support/paf_fixture.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace toposhift::testing {
namespace {

constexpr std::int64_t kIndividuals = 300000;
constexpr std::int64_t kMarriages = 120000;
constexpr int kKills = 20;
constexpr std::uint32_t kDefaultSeed = 20270102;

// Set TOPOSHIFT_KILL_SEED to repeat the delays of a failed run.
std::uint32_t killSeed() {
  if (const char* text = std::getenv("TOPOSHIFT_KILL_SEED")) {
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
  }
  return kDefaultSeed;
}

using Files = std::map<std::string, Bytes>;

Files filesIn(const std::string& dir) {
  Files files;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    files[item.path().filename().string()] = readFile(item.path().string());
  }
  return files;
}

void putFiles(const std::string& dir, const Files& files) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : files) writeFile(dir + "/" + name, bytes);
}

// Moves, a county insertion and a respelling, on the names the benchmark's database holds.
std::string planText() {
  using namespace toposhift::bench;
  const auto s = [](std::string_view v) { return std::string(v); };
  return "apply,job,levels,old,new,city,county,state,policy,exclude,where,note\r\n"
         "yes,move,\"2,1\"," +
         s(kMoveFrom[0]) + "," + s(kMoveTo[0]) + ",,,,,,,\r\n" + "yes,county,2,,," + s(kCity) +
         "," + s(kCounty) + "," + s(kState) +
         ",overwrite,,,\r\n"
         "yes,move,\"2,1\"," +
         s(kMoveFrom[1]) + "," + s(kMoveFrom[1]) + ",,,,bypass,death,,\r\n" + "yes,respell,," +
         s(kState) + ",VERMONT,,,,,,,\r\n";
}

// Whether the apply has begun to write its new files beside the data files.
bool writesBegun(const std::string& dir) {
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(dir, error)) {
    if (pafdb::isApplyTemporaryName(item.path().filename().string())) return true;
  }
  return false;
}

// A run of the program on the database: the fatal stop with 70 at step 17 at its opening.
::testing::AssertionResult programRefuses(const std::string& dir) {
  PtySession session(TOPOSHIFT_BINARY);
  if (!session.waitFor(
          [](const EmulatedScreen& s) {
            return s.row(9).find("Press any key") != std::string::npos;
          },
          "the title screen")) {
    return ::testing::AssertionFailure() << "no title screen";
  }
  session.send("k");
  session.sendLine(dir);
  const ::testing::AssertionResult stopped = session.waitFor(
      [](const EmulatedScreen& s) {
        return s.row(5) == "UNKNOWN INTERNAL ERROR--Program Terminated" && s.row(6) == " 70  17";
      },
      "the fatal stop with 70 at step 17");
  session.waitExit();
  return stopped;
}

TEST(ApplyKilled, AtAnyMomentTheNextCommandLeavesTheDatabaseOldOrNew) {
  using Clock = std::chrono::steady_clock;
  const std::uint32_t seed = killSeed();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (TOPOSHIFT_KILL_SEED repeats it)");
  TempDir root;
  const std::string dir = root.file("PAF");
  const std::string plan = root.file("plan.csv");
  const std::string text = planText();
  writeFile(plan, Bytes(text.begin(), text.end()));
  bench::generateWhole(dir, kIndividuals, kMarriages);
  const Files old = filesIn(dir);

  // One whole run: the files it makes, how long it takes, and when its first new file appears
  // beside the old ones: from then on come the writes, the journal and the renames.
  const auto started = Clock::now();
  const int first = startTool(toolPath("toposhift-db"),
                              {"apply", dir, plan, "--yes", "--backup", root.file("backup")});
  ASSERT_GT(first, 0);
  Clock::duration writing{};
  int raw = 0;
  while (::waitpid(first, &raw, WNOHANG) == 0) {
    if (writing == Clock::duration{} && writesBegun(dir)) writing = Clock::now() - started;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  const auto wholeTime =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  ASSERT_GT(writing, Clock::duration{}) << "the new files were seen being written";
  const auto writesFrom = std::chrono::duration_cast<std::chrono::microseconds>(writing);
  const Files now = filesIn(dir);
  ASSERT_EQ(now.size(), 3U);
  ASSERT_NE(now, old);

  std::mt19937 random(seed);
  int landedInside = 0;
  int journals = 0;
  int finished = 0;
  int undone = 0;
  for (int k = 0; k < kKills; ++k) {
    // Every other kill comes once the new files are being written, the rest anywhere.
    const bool late = k % 2 == 1;
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(
        0, late ? wholeTime.count() - writesFrom.count() : wholeTime.count())(random));
    SCOPED_TRACE("kill " + std::to_string(k + 1) + " of " + std::to_string(kKills) + ", " +
                 std::to_string(delay.count()) + " us after " +
                 (late ? "the first new file appeared" : "the start") + "; the whole apply took " +
                 std::to_string(wholeTime.count()) + " us, its writes began at " +
                 std::to_string(writesFrom.count()));
    putFiles(dir, old);
    const int child = startTool(
        toolPath("toposhift-db"),
        {"apply", dir, plan, "--yes", "--backup", root.file("backup-" + std::to_string(k))});
    ASSERT_GT(child, 0);
    if (late) {
      while (!writesBegun(dir) && ::waitpid(child, &raw, WNOHANG) == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    if (!WIFEXITED(raw)) ++landedInside;

    if (std::filesystem::exists(dir + "/" + std::string(pafdb::kApplyJournalName))) {
      ++journals;
      EXPECT_TRUE(programRefuses(dir));
    }
    // The next command.
    const ToolResult check = runDbTool({"check", dir});
    EXPECT_EQ(check.status, 0) << check.shown();
    if (check.err.find("is finished") != std::string::npos) ++finished;
    if (check.err.find("is undone") != std::string::npos) ++undone;
    const Files after = filesIn(dir);
    EXPECT_TRUE(after == old || after == now) << "part old, part new, or a file of the apply left";
    if (HasFailure()) return;
  }
  // Otherwise the kills only ever met an apply that had ended or not begun, and proved little.
  EXPECT_GE(landedInside, kKills / 2) << "the apply took " << wholeTime.count() << " us";
  EXPECT_GT(undone, 0) << "some kills met the new files being written";
  std::printf(
      "[ kills ] %d of %d inside the apply; %d left a journal; the check finished %d, "
      "undid %d\n",
      landedInside, kKills, journals, finished, undone);
}

}  // namespace
}  // namespace toposhift::testing
