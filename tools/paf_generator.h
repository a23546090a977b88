#pragma once
// Builds deterministic PAF databases for the demo and the benchmarks: the individuals and
// marriages are streamed to disk in large writes, and the name file is grown through the
// system's own tree code, so that it is exactly the tree the program itself would build.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "pafdb/data_files.h"
#include "pafdb/file_system.h"
#include "pafdb/database_layout.h"
#include "pafdb/individual_file.h"
#include "pafdb/marriage_file.h"
#include "pafdb/name_file.h"
#include "pafdb/name_tree.h"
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

// Whether the directory already holds any of the three data files, in any spelling: the program
// matches their names without regard to case, so any of them marks an existing database.
inline std::string existingDatabaseFile(const std::filesystem::path& dir) {
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) return {};
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    for (const pafdb::DatabaseFile file : pafdb::kDatabaseFiles) {
      if (pafdb::sameFileName(name, pafdb::fileNameOf(file))) return name;
    }
  }
  return {};
}

[[noreturn]] inline void failWithErrno(const std::string& what, int err) {
  throw std::runtime_error(what + ": " + std::strerror(err));
}

// The files one run has created, so that a failed run can remove exactly those.
using CreatedFiles = std::vector<std::filesystem::path>;

// A new file: one that already exists is never opened, so nothing is ever overwritten.
inline int createNewFile(const std::filesystem::path& path, CreatedFiles& created) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) failWithErrno("cannot create " + path.string(), errno);
  created.push_back(path);
  return fd;
}

inline void writeAll(int fd, const std::uint8_t* data, std::size_t size, const std::string& what) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) failWithErrno("cannot write " + what, done < 0 ? errno : ENOSPC);
    data += done;
    size -= static_cast<std::size_t>(done);
  }
}

inline void syncAndClose(int fd, const std::string& what) {
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    failWithErrno("cannot flush " + what, err);
  }
  if (::close(fd) != 0) failWithErrno("cannot close " + what, errno);
}

// Writes a new file of count records: fill(n, record) fills record n (1-based) in place, the
// record starting zeroed. The records go out in writes of about a megabyte.
template <typename Fill>
void writeRecordFile(const std::filesystem::path& path, std::size_t recordLength,
                     std::int64_t count, CreatedFiles& created, Fill&& fill) {
  const int fd = createNewFile(path, created);
  const std::size_t perChunk = std::max<std::size_t>(1, (std::size_t{1} << 20) / recordLength);
  std::vector<std::uint8_t> chunk;
  chunk.reserve(perChunk * recordLength);
  try {
    for (std::int64_t n = 1; n <= count; ++n) {
      const std::size_t at = chunk.size();
      chunk.resize(at + recordLength, 0);
      fill(n, chunk.data() + at);
      if (chunk.size() >= perChunk * recordLength || n == count) {
        writeAll(fd, chunk.data(), chunk.size(), path.string());
        chunk.clear();
      }
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  syncAndClose(fd, path.string());
}

// 1-based positions, as in the record layouts; 16-bit values low byte first.
inline void putWord(std::uint8_t* record, int position, std::uint16_t value) {
  record[position - 1] = static_cast<std::uint8_t>(value & 0xFFu);
  record[position] = static_cast<std::uint8_t>(value >> 8);
}

inline void putText(std::uint8_t* record, int position, int width, std::string_view text) {
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(width));
  std::memcpy(record + position - 1, text.data(), n);
}

// The NameIndex of each of the four levels of a place; 0 is an empty level.
using PlaceLevels = std::array<std::uint16_t, 4>;

inline void putPlace(std::uint8_t* record, int placeStart, const PlaceLevels& place) {
  for (int level = 1; level <= 4; ++level) {
    putWord(record, placeStart + pafdb::levelOffset(level),
            place[static_cast<std::size_t>(level - 1)]);
  }
}

// The names of a place by level as typed ("" for an empty level).
using PlaceNames = std::array<std::string_view, 4>;

// The name file while it is being grown: the slots of the record layer over the host's files.
struct NameFileBuilder {
  std::unique_ptr<pafdb::FileSystem> fs = pafdb::makePosixFileSystem();
  pafdb::Files files{*fs};
};

inline std::string describe(const pafdb::RunError& error) {
  return "error " + std::to_string(pafdb::number(error.code)) + " at step " +
         std::to_string(pafdb::number(error.step));
}

// Creates NAME2.DAT holding only its header record (count 0) and opens it in the name slot.
inline void startNameFile(NameFileBuilder& builder, const std::filesystem::path& dir,
                          CreatedFiles& created) {
  const std::filesystem::path path = dir / pafdb::kNameFileName;
  std::array<std::uint8_t, pafdb::kNameRecordLength> header{};
  header[pafdb::kNameCountPosition - 1] = '0';
  const int fd = createNewFile(path, created);
  try {
    writeAll(fd, header.data(), header.size(), path.string());
  } catch (...) {
    ::close(fd);
    throw;
  }
  syncAndClose(fd, path.string());
  try {
    pafdb::openDataFile(builder.files, pafdb::Slot::NameFile, dir.string() + "/",
                        pafdb::kNameFileName, pafdb::kNameRecordLength, pafdb::Step::None);
  } catch (const pafdb::RunError& error) {
    throw std::runtime_error("cannot open " + path.string() + ": " + describe(error));
  }
}

// The NameIndex of a name, appending it to the tree when the tree lacks it ("" gives 0).
inline std::uint16_t nameIndex(NameFileBuilder& builder, std::string_view text) {
  if (text.empty()) return 0;
  try {
    const pafdb::WalkResult walk = pafdb::findName(builder.files, pafdb::foldName(text), false);
    if (walk.status == pafdb::WalkStatus::Found) {
      return static_cast<std::uint16_t>(walk.record - 1);
    }
    if (walk.status == pafdb::WalkStatus::BrokenLink) {
      throw std::runtime_error("the name tree broke while adding " + std::string(text));
    }
    const pafdb::InsertResult added = pafdb::insertName(builder.files, text, walk.insertPoint);
    if (added.status != pafdb::InsertStatus::Inserted) {
      throw std::runtime_error("the name tree refused " + std::string(text));
    }
    return static_cast<std::uint16_t>(added.record - 1);
  } catch (const pafdb::RunError& error) {
    throw std::runtime_error("cannot add " + std::string(text) + " to NAME2.DAT: " +
                             describe(error));
  }
}

inline PlaceLevels placeLevels(NameFileBuilder& builder, const PlaceNames& names) {
  PlaceLevels levels{};
  for (std::size_t i = 0; i < names.size(); ++i) levels[i] = nameIndex(builder, names[i]);
  return levels;
}

// The number of names in the finished file; closes it (flushed to the disk).
inline std::int64_t finishNameFile(NameFileBuilder& builder) {
  try {
    const pafdb::RecordCount records =
        pafdb::recordCount(builder.files, pafdb::Slot::NameFile, pafdb::Step::None);
    pafdb::closeDataFile(builder.files, pafdb::Slot::NameFile, pafdb::Step::None);
    return records - 1;
  } catch (const pafdb::RunError& error) {
    throw std::runtime_error("cannot close NAME2.DAT: " + describe(error));
  }
}

// ---- Plausible bytes outside the places -------------------------------------------------------

inline constexpr std::array<std::string_view, 24> kSurnames = {
    "SMITH",  "MILLER", "BROWN",   "MEIER",   "JOHNSON", "TREMBLAY", "MUELLER", "WILSON",
    "CLARK",  "MOORE",  "TAYLOR",  "ANDERSON", "SCHMID", "FISCHER",  "BERGER",  "MARTIN",
    "BAKER",  "YOUNG",  "LAROCHE", "KELLER",  "WALKER", "HUBER",    "GAGNON",  "LARSSON"};
inline constexpr std::array<std::string_view, 20> kGivenNames = {
    "John",  "Mary",   "William", "Anna",   "James",  "Elisabeth", "Johann", "Margaret",
    "Henry", "Sarah",  "Jacob",   "Marie",  "Thomas", "Catherine", "Hans",   "Emma",
    "Louis", "Martha", "Peter",   "Agnes"};

// A link to another record of a file of last records (2..last, 16 bits), or 0 by the chance.
inline std::uint16_t someRecordNumber(Random& random, std::int64_t last, std::uint32_t emptyChance) {
  if (last < 2 || randomChance(random, emptyChance)) return 0;
  const auto span = static_cast<std::uint32_t>(std::min<std::int64_t>(last - 1, 65534));
  return static_cast<std::uint16_t>(2 + randomBelow(random, span));
}

// A packed date: day, month, then the year low byte first; zeros when unknown.
inline void putDate(std::uint8_t* record, int position, Random& random, int year) {
  record[position - 1] = static_cast<std::uint8_t>(1 + randomBelow(random, 28));
  record[position] = static_cast<std::uint8_t>(1 + randomBelow(random, 12));
  putWord(record, position + 2, static_cast<std::uint16_t>(year));
}

// Record 1 of a data file: a label, the number of records and the first free record (none).
inline void putHeaderRecord(std::uint8_t* record, std::string_view label, std::int64_t count) {
  putText(record, 1, 8, label);
  const auto value = static_cast<std::uint32_t>(count);
  for (int i = 0; i < 4; ++i) record[8 + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The chance, in percent, that an individual's event has a place at all.
inline constexpr std::array<std::uint32_t, 4> kEventPlaceChance = {85, 45, 55, 35};

// An individual: name text, sex, dates between the places, family links and a record id.
// choosePlace(random) gives the levels of one event place.
template <typename ChoosePlace>
void fillIndividual(std::uint8_t* record, std::int64_t rin, std::int64_t individuals,
                    std::int64_t marriages, Random& random, ChoosePlace&& choosePlace) {
  std::string name(kSurnames[randomBelow(random, static_cast<std::uint32_t>(kSurnames.size()))]);
  name += ' ';
  name += kGivenNames[randomBelow(random, static_cast<std::uint32_t>(kGivenNames.size()))];
  putText(record, 1, 14, name);
  record[14] = randomChance(random, 50) ? 'M' : 'F';
  const int birthYear = 1650 + static_cast<int>(randomBelow(random, 300));
  const std::array<int, 4> dateAt = {24, 36, 48, 60};
  const std::array<int, 4> yearAfterBirth = {0, 0, 60, 60};
  for (std::size_t event = 0; event < 4; ++event) {
    const int placeStart = pafdb::kIndividualPlaces[event];
    const bool known = randomChance(random, kEventPlaceChance[event]);
    if (known) putPlace(record, placeStart, choosePlace(random));
    if (known || randomChance(random, 20)) {
      const int year = birthYear + yearAfterBirth[event] +
                       static_cast<int>(yearAfterBirth[event] ? randomBelow(random, 30) : 0);
      putDate(record, dateAt[event], random, year);
    }
  }
  putWord(record, 64, someRecordNumber(random, individuals, 30));  // father
  putWord(record, 66, someRecordNumber(random, individuals, 30));  // mother
  putWord(record, 68, someRecordNumber(random, marriages, 40));    // own first marriage
  putWord(record, 70, someRecordNumber(random, marriages, 30));    // parents' marriage
  const std::string id = "AFN" + std::to_string(1000000 + rin);
  putText(record, 72, 10, id);
  record[82] = static_cast<std::uint8_t>(randomBelow(random, 4));  // privacy and status flags
}

// A marriage: the spouses, the first child, the spouses' next marriages, place and date.
template <typename ChoosePlace>
void fillMarriage(std::uint8_t* record, std::int64_t individuals, std::int64_t marriages,
                  Random& random, ChoosePlace&& choosePlace) {
  putWord(record, 1, someRecordNumber(random, individuals, 5));   // husband
  putWord(record, 3, someRecordNumber(random, individuals, 5));   // wife
  putWord(record, 5, someRecordNumber(random, individuals, 25));  // first child
  putWord(record, 7, someRecordNumber(random, marriages, 85));    // husband's next marriage
  putWord(record, 9, someRecordNumber(random, marriages, 85));    // wife's next marriage
  if (randomChance(random, 70)) {
    putPlace(record, pafdb::kMarriagePlace, choosePlace(random));
    putDate(record, 19, random, 1670 + static_cast<int>(randomBelow(random, 300)));
  }
  record[22] = static_cast<std::uint8_t>(randomBelow(random, 3));  // status: married, divorced...
}

}  // namespace toposhift::tools
