/*
 * Fills fixed-length records in memory from one seeded random stream and writes them to new files,
 * while the name file is grown one name at a time through the record layer. The name file comes
 * first: startNameFile, then nameIndex or placeLevels for each place, then finishNameFile, and the
 * levels gained there are what choosePlace later hands to the record fillers. writeDataFiles
 * drives writeRecordFile, which calls back to fill each record. The order of the random draws is
 * part of the result, so an added, dropped or moved draw changes the bytes that follow it.
 */
#include "tools/paf_generator.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "pafdb/database_layout.h"
#include "pafdb/file_io.h"
#include "pafdb/individual_file.h"
#include "pafdb/marriage_file.h"
#include "pafdb/name_file.h"
#include "pafdb/name_tree.h"

namespace toposhift::tools {
namespace {

constexpr pafdb::Step kStep = pafdb::Step::None;

constexpr std::array<std::string_view, 24> kSurnames = {
    "SMITH",  "MILLER", "BROWN",   "MEIER",   "JOHNSON", "TREMBLAY", "MUELLER", "WILSON",
    "CLARK",  "MOORE",  "TAYLOR",  "ANDERSON", "SCHMID", "FISCHER",  "BERGER",  "MARTIN",
    "BAKER",  "YOUNG",  "LAROCHE", "KELLER",  "WALKER", "HUBER",    "GAGNON",  "LARSSON"};
constexpr std::array<std::string_view, 20> kGivenNames = {
    "John",  "Mary",   "William", "Anna",   "James",  "Elisabeth", "Johann", "Margaret",
    "Henry", "Sarah",  "Jacob",   "Marie",  "Thomas", "Catherine", "Hans",   "Emma",
    "Louis", "Martha", "Peter",   "Agnes"};

// The chance, in percent, that an individual's event has a place at all.
constexpr std::array<std::uint32_t, 4> kEventPlaceChance = {85, 45, 55, 35};

void putWord(std::span<std::uint8_t> record, int position, std::uint16_t value) {
  pafdb::putIndex(record, position, value, kStep);
}

// A link to another record of a file of last records (2..last, 16 bits), or 0 by the chance.
std::uint16_t someRecordNumber(Random& random, std::int64_t last, std::uint32_t emptyChance) {
  if (last < 2 || randomChance(random, emptyChance)) return 0;
  // With last = 401 the span is 400 and the result lies in 2..401. The cap of 65534 keeps the
  // largest result at 2 + 65533 = 65535, the most 16 bits hold.
  const auto span = static_cast<std::uint32_t>(std::min<std::int64_t>(last - 1, 65534));
  return static_cast<std::uint16_t>(2 + randomBelow(random, span));
}

// A packed date: day, month, then the year low byte first; zeros when unknown.
void putDate(std::span<std::uint8_t> record, int position, Random& random, int year) {
  // Position 24 puts the day in record[23], the month in record[24] and the year at positions 26
  // and 27. Days stop at 28, so the date exists in any month.
  record[static_cast<std::size_t>(position - 1)] =
      static_cast<std::uint8_t>(1 + randomBelow(random, 28));
  record[static_cast<std::size_t>(position)] =
      static_cast<std::uint8_t>(1 + randomBelow(random, 12));
  putWord(record, position + 2, static_cast<std::uint16_t>(year));
}

}  // namespace

std::string existingDatabaseFile(const std::filesystem::path& dir) {
  std::error_code error;
  // A directory that does not exist counts as holding no database, so a caller can ask before
  // creating it.
  if (!std::filesystem::is_directory(dir, error)) return {};
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    for (const pafdb::DatabaseFile file : pafdb::kDatabaseFiles) {
      if (pafdb::sameFileName(name, pafdb::fileNameOf(file))) return name;
    }
  }
  return {};
}

// Takes the positive error number; the file-system calls return it negated, which is why callers
// pass -handle or -failed.
void failWithErrno(const std::string& what, int err) {
  throw std::runtime_error(what + ": " + pafdb::errnoText(err));
}

void writeRecordFile(const std::filesystem::path& path, std::size_t recordLength,
                     std::int64_t count, CreatedFiles& created, const RecordFill& fill) {
  const std::unique_ptr<pafdb::FileSystem> fs = pafdb::makeHostFileSystem();
  const std::string name = path.string();
  const int handle =
      pafdb::retryInterrupted([&] { return fs->open(name, pafdb::OpenMode::CreateNew); });
  if (handle < 0) failWithErrno("cannot create " + name, -handle);
  // Noted only once the open has succeeded: a file that was there before never enters the list, so
  // cleaning up after a failed run cannot delete it.
  created.push_back(path);
  // Whole records per write, at least one even when a record exceeds a megabyte. For 28 bytes this
  // is 1048576 / 28 = 37449 records, so 50001 records go out as 37449 and then 12552.
  const std::size_t perChunk = std::max<std::size_t>(1, (std::size_t{1} << 20) / recordLength);
  std::vector<std::uint8_t> chunk;
  chunk.reserve(perChunk * recordLength);
  std::int64_t offset = 0;
  int failed = 0;
  for (std::int64_t n = 1; n <= count && failed == 0; ++n) {
    const std::size_t at = chunk.size();
    // clear() keeps the old capacity but resize writes zeros again, so no bytes of an earlier
    // chunk show through in a reused one.
    chunk.resize(at + recordLength, 0);
    try {
      fill(n, std::span<std::uint8_t>(chunk).subspan(at, recordLength));
    } catch (...) {
      // A throwing callback, such as a stop request, must not leak the handle. The partial file
      // stays on disk, listed in created for the caller to remove.
      fs->close(handle);
      throw;
    }
    // The last record forces out a chunk that is not full; without that test the tail would be
    // lost.
    if (chunk.size() >= perChunk * recordLength || n == count) {
      failed = pafdb::writeFully(*fs, handle, chunk.data(), chunk.size(), offset);
      offset += static_cast<std::int64_t>(chunk.size());
      chunk.clear();
    }
  }
  if (failed != 0) {
    fs->close(handle);
    failWithErrno("cannot write " + name, -failed);
  }
  const int synced = pafdb::retryInterrupted([&] { return fs->sync(handle); });
  // Closed before either result is looked at, so a failed sync still releases the handle.
  const int closed = fs->close(handle);
  if (synced < 0) failWithErrno("cannot flush " + name, -synced);
  // An interrupted close is accepted and not retried: the data is already synced, and on Linux the
  // descriptor is released even then.
  if (closed < 0 && closed != -EINTR) failWithErrno("cannot close " + name, -closed);
}

void putText(std::span<std::uint8_t> record, int position, int width, std::string_view text) {
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(width));
  // Shorter text is not padded; the bytes after it keep what the record held, zeros in a new one.
  std::copy_n(text.begin(), n, record.begin() + (position - 1));
}

std::string describe(const pafdb::RunError& error) {
  return "error " + std::to_string(pafdb::number(error.code)) + " at step " +
         std::to_string(pafdb::number(error.step));
}

void startNameFile(NameFileBuilder& builder, const std::filesystem::path& dir,
                   CreatedFiles& created) {
  const std::filesystem::path path = dir / pafdb::kNameFileName;
  writeRecordFile(path, pafdb::kNameRecordLength, 1, created,
                  [](std::int64_t, std::span<std::uint8_t> header) {
                    // The count is kept as text digits, so an empty file needs the character '0'
                    // and not a zero byte.
                    header[pafdb::kNameCountPosition - 1] = '0';
                  });
  try {
    pafdb::openDataFile(builder.files, pafdb::Slot::NameFile, dir.string() + "/",
                        pafdb::kNameFileName, pafdb::kNameRecordLength, kStep);
  } catch (const pafdb::RunError& error) {
    throw std::runtime_error("cannot open " + path.string() + ": " + describe(error));
  }
}

std::uint16_t nameIndex(NameFileBuilder& builder, std::string_view text) {
  if (text.empty()) return 0;
  try {
    // The search uses the folded name but the insert below stores the text as typed, so the first
    // spelling met is the one kept. A failed search also yields the insert point that the new node
    // is linked from.
    const pafdb::WalkResult walk = pafdb::findName(builder.files, pafdb::foldName(text), false);
    if (walk.status == pafdb::WalkStatus::Found) {
      // Index 1 is record 2, because record 1 is the header; that leaves 0 free to mean an empty
      // level. The fourth name added sits in record 5 and has index 4.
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
    throw std::runtime_error("cannot add " + std::string(text) + " to " +
                             std::string(pafdb::kNameFileName) + ": " + describe(error));
  }
}

PlaceLevels placeLevels(NameFileBuilder& builder, const PlaceNames& names) {
  PlaceLevels levels{};
  // Equal names share one index, so a town and county both called Lancaster get the same number in
  // two levels.
  for (std::size_t i = 0; i < names.size(); ++i) levels[i] = nameIndex(builder, names[i]);
  return levels;
}

std::int64_t finishNameFile(NameFileBuilder& builder) {
  try {
    // Counted while the slot is still open; the header is then taken off, so 8 records mean 7
    // names.
    const pafdb::RecordCount records =
        pafdb::recordCount(builder.files, pafdb::Slot::NameFile, kStep);
    pafdb::closeDataFile(builder.files, pafdb::Slot::NameFile, kStep);
    return records - 1;
  } catch (const pafdb::RunError& error) {
    throw std::runtime_error("cannot close " + std::string(pafdb::kNameFileName) + ": " +
                             describe(error));
  }
}

void putHeaderRecord(std::span<std::uint8_t> record, std::string_view label, std::int64_t count) {
  putText(record, 1, 8, label);
  const auto value = static_cast<std::uint32_t>(count);
  // Low byte first in positions 9 to 12: 401 becomes 0x91, 0x01, 0, 0.
  for (std::size_t i = 0; i < 4; ++i) record[8 + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void fillIndividual(std::span<std::uint8_t> record, std::int64_t rin, std::int64_t individuals,
                    std::int64_t marriages, Random& random, const ChoosePlace& choosePlace) {
  std::string name(kSurnames[randomBelow(random, static_cast<std::uint32_t>(kSurnames.size()))]);
  name += ' ';
  name += kGivenNames[randomBelow(random, static_cast<std::uint32_t>(kGivenNames.size()))];
  // Cut at 14 bytes: "TREMBLAY Elisabeth" is stored as "TREMBLAY Elisa".
  putText(record, 1, 14, name);
  record[14] = randomChance(random, 50) ? 'M' : 'F';
  const int birthYear = 1650 + static_cast<int>(randomBelow(random, 300));
  const std::array<int, 4> dateAt = {24, 36, 48, 60};
  // The first two events fall in the birth year, the last two 60 to 89 years later: a birth in
  // 1700 gives 1760 to 1789.
  const std::array<int, 4> yearAfterBirth = {0, 0, 60, 60};
  for (std::size_t event = 0; event < 4; ++event) {
    const int placeStart = pafdb::kIndividualPlaces[event];
    const bool known = randomChance(random, kEventPlaceChance[event]);
    if (known) pafdb::putPlaceLevels(record, placeStart, choosePlace(random), kStep);
    // An event with a place always has a date, one without has it in 20 of 100 cases. For the
    // first event that makes 85 + 15 * 0.2 = 88 percent dated.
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
  // Record 2 gives AFN1000002, exactly the 10 bytes of the field.
  const std::string id = "AFN" + std::to_string(1000000 + rin);
  putText(record, 72, 10, id);
  record[82] = static_cast<std::uint8_t>(randomBelow(random, 4));  // privacy and status flags
}

void fillMarriage(std::span<std::uint8_t> record, std::int64_t individuals,
                  std::int64_t marriages, Random& random, const ChoosePlace& choosePlace) {
  putWord(record, 1, someRecordNumber(random, individuals, 5));   // husband
  putWord(record, 3, someRecordNumber(random, individuals, 5));   // wife
  putWord(record, 5, someRecordNumber(random, individuals, 25));  // first child
  putWord(record, 7, someRecordNumber(random, marriages, 85));    // husband's next marriage
  putWord(record, 9, someRecordNumber(random, marriages, 85));    // wife's next marriage
  // One draw decides place and date together, unlike an individual's events, which can have a date
  // alone.
  if (randomChance(random, 70)) {
    pafdb::putPlaceLevels(record, pafdb::kMarriagePlace, choosePlace(random), kStep);
    putDate(record, 19, random, 1670 + static_cast<int>(randomBelow(random, 300)));
  }
  record[22] = static_cast<std::uint8_t>(randomBelow(random, 3));  // status: married, divorced...
}

void writeDataFiles(const std::filesystem::path& dir, std::int64_t individuals,
                    std::int64_t marriages, Random& random, const ChoosePlace& choosePlace,
                    CreatedFiles& created, const std::function<void()>& each) {
  // One more than the people asked for, to make room for the header. This total is also the last
  // record number, and so the upper limit for links.
  const std::int64_t indivRecords = individuals + 1;
  const std::int64_t marrRecords = marriages + 1;
  writeRecordFile(dir / pafdb::kIndividualFileName, pafdb::kIndividualRecordLength, indivRecords,
                  created, [&](std::int64_t n, std::span<std::uint8_t> record) {
                    // An exception from here passes through writeRecordFile, which closes the file
                    // first. The test is needed because calling an empty std::function throws.
                    if (each) each();
                    if (n == 1) {
                      putHeaderRecord(record, "INDIV2", indivRecords);
                    } else {
                      fillIndividual(record, n, indivRecords, marrRecords, random, choosePlace);
                    }
                  });
  // Starts only after the individuals are complete and continues the same random stream, so the
  // two files cannot be swapped without changing both.
  writeRecordFile(dir / pafdb::kMarriageFileName, pafdb::kMarriageRecordLength, marrRecords,
                  created, [&](std::int64_t n, std::span<std::uint8_t> record) {
                    if (each) each();
                    if (n == 1) {
                      putHeaderRecord(record, "MARR2", marrRecords);
                    } else {
                      fillMarriage(record, indivRecords, marrRecords, random, choosePlace);
                    }
                  });
}

}  // namespace toposhift::tools
