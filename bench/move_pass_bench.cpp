// Times the move pass over a large database against a plain loop that reads and writes back every
// record one at a time through the same record layer, and prints both and their ratio.
//
// Usage: move_pass_bench [individuals] [marriages] [directory]
// Defaults: 1000000 individuals, 300000 marriages, a fresh directory under /tmp (removed after).

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "move/move_pass.h"
#include "pafdb/data_files.h"
#include "pafdb/records.h"
#include "pafdb/run_error.h"

namespace {

using namespace toposhift;

// Answers every poll and wait at once with empty key text, so the pass can run unattended and no
// time goes into blocking on input.
class NoKeys : public console::Keyboard {
 public:
  console::KeyText poll() override { return {}; }
  console::KeyText wait() override { return {}; }
};

// Draws nothing, so screen output costs next to nothing in the timing; the count still tells how
// often the pass refreshed.
class CountingDisplay : public console::Display {
 public:
  void show(const console::Screen&) override { ++shows; }
  long shows = 0;
};

class Silent : public console::Speaker {
 public:
  void tone(int, float) override {}
  void beep() override {}
};

class SteadyClock : public console::Clock {
 public:
  // Reads a monotonic clock, so a change to the system time during a run cannot make the console's
  // time jump or go backwards.
  std::int64_t nowMilliseconds() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

// These are the values as stored in a place level, one less than the record number: index 5 means
// name record 6, hence the + 1 where the pair table is filled.
constexpr std::uint16_t kFromIndex = 5;   // the name looked for
constexpr std::uint16_t kToIndex = 9;     // the name written
constexpr std::uint16_t kOtherIndex = 7;  // a second pair's from-name

// Records of pseudo-random bytes; every third place holds the from-name at level 2.
void writeDataFile(const std::string& path, std::size_t length, std::size_t records,
                   const std::vector<int>& places) {
  std::vector<std::uint8_t> bytes(length * records);
  // The seed is fixed apart from the record length, so each run writes the same bytes while the
  // two files differ. The three shifts below need a nonzero state, since zero would stay zero.
  std::uint32_t state = 0x9E3779B9U ^ static_cast<std::uint32_t>(length);
  for (auto& b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<std::uint8_t>(state);
  }
  // k runs on across records, so the planted place rotates. With four places, record 2 gets its
  // third, record 3 its second, and record 4 its first and fourth.
  std::size_t k = 0;
  for (std::size_t n = 1; n < records; ++n) {
    for (int place : places) {
      if (++k % 3 != 0) continue;
      // Places count from 1, hence the - 1; the + 2 is the byte offset of level 2 and must agree
      // with the level the request moves from. The index is stored low byte first.
      const std::size_t at = n * length + static_cast<std::size_t>(place - 1 + 2);
      bytes[at] = kFromIndex;
      bytes[at + 1] = 0;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Reads and writes back records 2.. of one file, as a pass does, with no edits and no screen.
void plainLoop(pafdb::Files& files, const std::string& dataPath, const char* name, int length) {
  pafdb::openDataFile(files, pafdb::Slot::PassFile, dataPath, name, length, 1);
  const pafdb::RecordCount count = pafdb::recordCount(files, pafdb::Slot::PassFile, 1);
  // Record 1 is not a data record, so both this loop and the pass start at 2.
  for (pafdb::RecordNumber n = 2; n <= count; ++n) {
    pafdb::readRecord(files, pafdb::Slot::PassFile, n, 1);
    pafdb::writeRecord(files, pafdb::Slot::PassFile, n, 1);
  }
  // Frees the slot, which the next file and then the pass open again.
  pafdb::closeDataFile(files, pafdb::Slot::PassFile, 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t individuals = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const std::size_t marriages = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 300000;
  std::string directory;
  bool removeAfter = false;
  // A directory given by the caller must already exist; its two data files are overwritten and it
  // is kept afterwards.
  if (argc > 3) {
    directory = argv[3];
  } else {
    std::string pattern = (std::filesystem::temp_directory_path() / "move-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    directory = pattern;
    removeAfter = true;
  }
  const std::string dataPath = directory + "/";

  // One extra record makes room for record 1, leaving the requested number of data records.
  writeDataFile(directory + "/INDIV2.DAT", pafdb::kIndividualRecordLength, individuals + 1,
                {pafdb::kBirthPlace, pafdb::kChristeningPlace, pafdb::kDeathPlace,
                 pafdb::kBurialPlace});
  writeDataFile(directory + "/MARR2.DAT", pafdb::kMarriageRecordLength, marriages + 1,
                {pafdb::kMarriagePlace});

  std::unique_ptr<pafdb::FileSystem> fs = pafdb::makePosixFileSystem();
  NoKeys keys;
  CountingDisplay display;
  Silent speaker;
  SteadyClock clock;
  console::Console con(keys, display, speaker, clock);

  move::MoveRequest request;
  request.fromOffset = pafdb::levelOffset(2);
  request.toOffset = pafdb::levelOffset(3);
  pafdb::PairTable pairs;
  pairs.usedSlots = 3;
  pairs.slot(1).fromRecord = kFromIndex + 1;
  pairs.slot(1).toRecord = kToIndex + 1;
  // A from-record of 0 makes the pass skip this slot; it is the one pair counted as missing in the
  // movePass call.
  pairs.slot(2).fromRecord = 0;  // a from-name that was not found
  pairs.slot(3).fromRecord = kOtherIndex + 1;
  pairs.slot(3).toRecord = kFromIndex + 1;

  double bestPlain = 1e300;
  double bestPass = 1e300;
  try {
    // The files are written once, before the rounds, so the first pass moves the planted names and
    // later passes find those levels already cleared. The fastest of three rounds is kept to damp
    // noise from caching and other load.
    for (int round = 0; round < 3; ++round) {
      pafdb::Files files(*fs);
      auto start = std::chrono::steady_clock::now();
      plainLoop(files, dataPath, "INDIV2.DAT", pafdb::kIndividualRecordLength);
      plainLoop(files, dataPath, "MARR2.DAT", pafdb::kMarriageRecordLength);
      const double plain = seconds(std::chrono::steady_clock::now() - start);

      start = std::chrono::steady_clock::now();
      // The final 1 is the number of pairs not found. Were it equal to the 3 used slots, the pass
      // would stop after record 2 and there would be no full scan to time.
      move::movePass(con, files, dataPath, request, pairs, 1);
      const double pass = seconds(std::chrono::steady_clock::now() - start);
      std::printf("round %d: plain loop %.3f s, move pass %.3f s\n", round + 1, plain, pass);
      if (plain < bestPlain) bestPlain = plain;
      if (pass < bestPass) bestPass = pass;
    }
  } catch (const pafdb::RunError& error) {
    std::fprintf(stderr, "failed: code %d at step %d\n", error.code, error.step);
    return 1;
  }

  const double records = static_cast<double>(individuals + marriages);
  std::printf("records: %zu individuals, %zu marriages\n", individuals, marriages);
  std::printf("plain loop: %.3f s (%.0f records/s)\n", bestPlain, records / bestPlain);
  std::printf("move pass:  %.3f s (%.0f records/s)\n", bestPass, records / bestPass);
  std::printf("ratio pass/plain: %.3f (goal: at most 1.3)\n", bestPass / bestPlain);
  // The counter is not reset between rounds, so this is the total over all three; the plain loop
  // has no console and adds nothing.
  std::printf("display refreshes during the last pass rounds: %ld\n", display.shows);

  if (removeAfter) std::filesystem::remove_all(directory);
  return 0;
}
