#pragma once
// Builds deterministic PAF databases for the demo and the benchmarks: the individuals and
// marriages are streamed to disk in large writes, and the name file is grown through the
// system's own tree code, so that it is exactly the tree the program itself would build. Every
// file goes through the file-system seam, created new: nothing that exists is ever overwritten.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pafdb/data_files.h"
#include "pafdb/file_system.h"
#include "pafdb/records.h"
#include "pafdb/run_error.h"

namespace toposhift::tools {

// A small, fast, seeded generator (splitmix64): the same seed always gives the same database.
struct Random {
  std::uint64_t state;
};

inline std::uint64_t nextRandom(Random& random) {
  std::uint64_t z = (random.state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A value in 0..bound-1 (bound >= 1).
inline std::uint32_t randomBelow(Random& random, std::uint32_t bound) {
  return static_cast<std::uint32_t>(nextRandom(random) % bound);
}

// True with the given chance in percent.
inline bool randomChance(Random& random, std::uint32_t percent) {
  return randomBelow(random, 100) < percent;
}

// The name of a data file the directory already holds, in any spelling, or "": the program
// matches their names without regard to case, so any of them marks an existing database.
std::string existingDatabaseFile(const std::filesystem::path& dir);

[[noreturn]] void failWithErrno(const std::string& what, int err);

// The files one run has created, so that a failed run can remove exactly those.
using CreatedFiles = std::vector<std::filesystem::path>;

// Fills record n (1-based) in place; the record starts zeroed.
using RecordFill = std::function<void(std::int64_t n, std::span<std::uint8_t> record)>;

// Writes a new file of count records, in writes of about a megabyte, and flushes it. A file
// that exists already is refused (std::runtime_error, as for every failure).
void writeRecordFile(const std::filesystem::path& path, std::size_t recordLength,
                     std::int64_t count, CreatedFiles& created, const RecordFill& fill);

// The text at a 1-based position, cut to the width.
void putText(std::span<std::uint8_t> record, int position, int width, std::string_view text);

using pafdb::PlaceLevels;
// The names of a place by level as typed ("" for an empty level).
using PlaceNames = std::array<std::string_view, 4>;

// The name file while it is being grown: the slots of the record layer over the host's files.
struct NameFileBuilder {
  std::unique_ptr<pafdb::FileSystem> fs = pafdb::makeHostFileSystem();
  pafdb::Files files{*fs};
};

std::string describe(const pafdb::RunError& error);

// Creates NAME2.DAT holding only its header record (count 0) and opens it in the name slot.
void startNameFile(NameFileBuilder& builder, const std::filesystem::path& dir,
                   CreatedFiles& created);
// The NameIndex of a name, appending it to the tree when the tree lacks it ("" gives 0).
std::uint16_t nameIndex(NameFileBuilder& builder, std::string_view text);
PlaceLevels placeLevels(NameFileBuilder& builder, const PlaceNames& names);
// The number of names in the finished file; closes it (flushed to the disk).
std::int64_t finishNameFile(NameFileBuilder& builder);

// ---- Plausible bytes outside the places -------------------------------------------------------

// Record 1 of a data file: a label, the number of records and the first free record (none).
void putHeaderRecord(std::span<std::uint8_t> record, std::string_view label, std::int64_t count);

// Gives the levels of one event place.
using ChoosePlace = std::function<const PlaceLevels&(Random& random)>;

// An individual: name text, sex, dates between the places, family links and a record id.
void fillIndividual(std::span<std::uint8_t> record, std::int64_t rin, std::int64_t individuals,
                    std::int64_t marriages, Random& random, const ChoosePlace& choosePlace);
// A marriage: the spouses, the first child, the spouses' next marriages, place and date.
void fillMarriage(std::span<std::uint8_t> record, std::int64_t individuals,
                  std::int64_t marriages, Random& random, const ChoosePlace& choosePlace);

// INDIV2.DAT and MARR2.DAT in the directory, new: record 1 of each its header, then the
// individuals and the marriages, their places chosen by choosePlace. `each` runs before every
// record (a check for a stop, say).
void writeDataFiles(const std::filesystem::path& dir, std::int64_t individuals,
                    std::int64_t marriages, Random& random, const ChoosePlace& choosePlace,
                    CreatedFiles& created, const std::function<void()>& each = {});

}  // namespace toposhift::tools
