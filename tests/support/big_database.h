#pragma once
// A large database for runs of the real program that are stopped or killed part-way through a
// move job: random bytes everywhere but the places, a known pattern of place names in them, the
// job's effect computed here from the original bytes, and the checks that the files left behind
// hold every record either as it was or as the job makes it, in record order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace toposhift::testing {

struct BigDatabase {
  std::vector<std::string> names;  // name i (0-based) is record i + 2 of the name file
  Bytes indiv;
  Bytes marr;
  Bytes name;
};

// individuals and marriages count the data records; record 1 of each file holds random bytes.
BigDatabase makeBigDatabase(std::size_t individuals, std::size_t marriages, std::uint32_t seed);

// A move request as the user types it: the levels line and the pair lines "from,to".
struct TypedMoveRequest {
  int fromLevel = 1;
  int toLevel = 1;
  std::vector<std::pair<std::string, std::string>> pairs;
};
std::string describe(const TypedMoveRequest& request);

// The three files as the whole job leaves them.
struct JobResult {
  Bytes indiv;
  Bytes marr;
  Bytes name;
};
JobResult modelMoveJob(const BigDatabase& db, const TypedMoveRequest& request);

// Writes the three files of a database into the directory, replacing what is there.
void writeFiles(const TempDir& dir, const Bytes& indiv, const Bytes& marr, const Bytes& name);
// A whole file in one read.
Bytes readWhole(const std::string& path);

// What an interrupted run left: a fault (empty when none) and how far the job got, counted in
// the records that the job changes.
struct Interrupted {
  std::string fault;
  std::size_t changedDone = 0;
  std::size_t changedTotal = 0;
};
// Every record of both files exactly as before or exactly as after, the changed ones a prefix
// in visiting order (individuals, then marriages), sizes unchanged, and the name file exactly as
// the job leaves it (its appends come before the pass).
Interrupted checkInterrupted(const TempDir& dir, const BigDatabase& before, const JobResult& after);

// Where the first difference between two images of a file lies, or empty when they are equal.
std::string firstDifference(const Bytes& actual, const Bytes& expected, std::size_t recordLength,
                            const char* fileName);

// The progress screen of the move pass, read from the terminal.
struct Progress {
  enum class Phase { Individuals, Marriages, Done };
  Phase phase = Phase::Individuals;
  long counter = 0;  // the last counter shown in the current phase, 0 when none yet
};
// Nothing when the screen is not the progress screen (or the end-of-job question below it).
// Rows below lastRow are not looked at: what the program writes there once it has ended.
std::optional<Progress> readProgress(const EmulatedScreen& screen, int lastRow = 25);
const char* phaseName(Progress::Phase phase);
inline void PrintTo(Progress::Phase phase, std::ostream* out) { *out << phaseName(phase); }

// Starts at the title screen and types as a user would: a key, the path, "1", the levels, "n"
// for no exclusions, the pairs and END; returns once the individuals' counter is running.
void typeMoveJob(PtySession& session, const std::string& path, const TypedMoveRequest& request);

// Reads the terminal for the given time, so that the program never waits on its output.
void keepReading(PtyScreen& screen, Millis time);

}  // namespace toposhift::testing
