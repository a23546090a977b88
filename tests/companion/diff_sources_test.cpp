// The diff as the preview calls it: each side on a file system of its own, the files under a
// job's spelling, and the byte ranges the after side is known to have changed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companion/database_diff.h"
#include "support/paf_fixture.h"
#include "testfs/memory_file_system.h"

namespace toposhift::companion {
namespace {

namespace fx = toposhift::testing;

const std::vector<std::string> kNames = {"Salem", "Essex", "Boston", "Lynn"};

struct Sides {
  testfs::MemoryFileSystem before;
  testfs::MemoryFileSystem after;
  fx::Bytes indiv = fx::dataFile(fx::kIndivLength, 30, 7);
  fx::Bytes changed = indiv;

  Sides() {
    for (testfs::MemoryFileSystem* fs : {&before, &after}) {
      fs->setFile("a/MARR2.DAT", fx::dataFile(fx::kMarrLength, 3, 8));
      fs->setFile("a/NAME2.DAT", fx::nameFile(kNames));
    }
    // Records 5 and 20 get another birth place.
    for (std::size_t n : {5U, 20U}) {
      fx::setPlace(changed, fx::kIndivLength, n, fx::kBirthPlace, {1, 2, 3, 4});
    }
    before.setFile("a/INDIV2.DAT", indiv);
    after.setFile("a/INDIV2.DAT", changed);
  }
};

std::vector<RecordNumber> changedRecords(const DiffSources& sources) {
  std::vector<RecordNumber> records;
  const DatabaseDiff diff = diffDatabases(sources, "a", "a", [&](const PlaceLevelChange& change) {
    if (records.empty() || records.back() != change.record) records.push_back(change.record);
    EXPECT_EQ(change.placeAfter, (PlaceLevels{1, 2, 3, 4}));
    EXPECT_EQ(change.placeAfter[static_cast<std::size_t>(change.level - 1)],
              change.after.index);
  });
  EXPECT_EQ(diffStatus(diff), DiffStatus::JobChanges);
  return records;
}

TEST(DiffSources, EachSideOnItsOwnFileSystem) {
  Sides sides;
  DiffSources sources;
  sources.fs = {&sides.before, &sides.after};
  EXPECT_EQ(changedRecords(sources), (std::vector<RecordNumber>{5, 20}));
}

// Only the records the known ranges meet are read and compared: the rest hold the same bytes
// on both sides, as a change overlay knows of the bytes it never wrote.
TEST(DiffSources, KnownRangesAreTheOnlyRecordsCompared) {
  Sides sides;
  DiffSources sources;
  sources.fs = {&sides.before, &sides.after};
  const auto record = [](std::int64_t n) { return (n - 1) * fx::kIndivLength; };
  sources.changedRanges[0] =
      DiffSources::Ranges{{record(5) + 15, record(5) + 30}, {record(20), record(21)}};
  EXPECT_EQ(changedRecords(sources), (std::vector<RecordNumber>{5, 20}));
  // A range that leaves record 20 out: its change is not looked for.
  sources.changedRanges[0] = DiffSources::Ranges{{record(5), record(6)}};
  EXPECT_EQ(changedRecords(sources), (std::vector<RecordNumber>{5}));
}

// The county job spells the files in lower case: where both spellings stand, the diff compares
// the file that spelling finds.
TEST(DiffSources, FilesUnderTheJobsSpelling) {
  Sides sides;
  for (testfs::MemoryFileSystem* fs : {&sides.before, &sides.after}) {
    fs->setFile("a/indiv2.dat", sides.indiv);
  }
  sides.after.setFile("a/INDIV2.DAT", sides.indiv);
  sides.after.setFile("a/indiv2.dat", sides.changed);
  DiffSources sources;
  sources.fs = {&sides.before, &sides.after};
  sources.fileNames = {"indiv2.dat", "marr2.dat", "name2.dat"};
  EXPECT_EQ(changedRecords(sources), (std::vector<RecordNumber>{5, 20}));
  sources.fileNames = {};
  const DatabaseDiff program = diffDatabases(sources, "a", "a", {});
  EXPECT_EQ(diffStatus(program), DiffStatus::Identical);
}

}  // namespace
}  // namespace toposhift::companion
