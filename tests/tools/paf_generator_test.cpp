// The generator of the demo and benchmark databases: files made new and never overwritten, the
// same bytes for the same seed, and a name file that is the tree the tests' own builder makes.

#include "tools/paf_generator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/paf_fixture.h"
#include "support/temp_dir.h"

namespace toposhift::tools {
namespace {

using testing::Bytes;
using testing::TempDir;

// Record n holds n in its first byte and the seeded generator's next value in its last.
Bytes writeNumbered(const std::string& path, std::size_t length, std::int64_t count,
                    std::uint64_t seed, CreatedFiles& created) {
  Random random{seed};
  writeRecordFile(path, length, count, created, [&](std::int64_t n, std::span<std::uint8_t> r) {
    EXPECT_EQ(r.size(), length);
    EXPECT_EQ(r.front(), 0) << "record " << n << " starts zeroed";
    r.front() = static_cast<std::uint8_t>(n);
    r.back() = static_cast<std::uint8_t>(randomBelow(random, 256));
  });
  return testing::readFile(path);
}

TEST(PafGenerator, WritesEveryRecordOnceAndTheSameBytesForTheSameSeed) {
  TempDir dir;
  CreatedFiles created;
  // More records than fit one write of about a megabyte, and a count that ends mid-write.
  constexpr std::int64_t kCount = 50'001;
  const Bytes first = writeNumbered(dir.file("A.DAT"), 28, kCount, 7, created);
  const Bytes again = writeNumbered(dir.file("B.DAT"), 28, kCount, 7, created);
  ASSERT_EQ(first.size(), static_cast<std::size_t>(kCount) * 28);
  EXPECT_EQ(first, again);
  for (std::int64_t n = 1; n <= kCount; n += 9'999) {
    EXPECT_EQ(first[static_cast<std::size_t>(n - 1) * 28], static_cast<std::uint8_t>(n));
  }
  EXPECT_EQ(created, (CreatedFiles{dir.file("A.DAT"), dir.file("B.DAT")}));
}

TEST(PafGenerator, NeverOverwritesAFileThatExists) {
  TempDir dir;
  const Bytes kept{1, 2, 3};
  testing::writeFile(dir.file("A.DAT"), kept);
  CreatedFiles created;
  EXPECT_THROW(writeNumbered(dir.file("A.DAT"), 28, 3, 1, created), std::runtime_error);
  EXPECT_EQ(testing::readFile(dir.file("A.DAT")), kept);
  EXPECT_TRUE(created.empty());
}

TEST(PafGenerator, GrowsTheNameFileTheProgramWouldBuild) {
  const std::vector<std::string> names = {"Mason", "Dover", "Salem", "boston", "Essex", "Troy"};
  TempDir dir;
  CreatedFiles created;
  NameFileBuilder builder;
  startNameFile(builder, dir.path(), created);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(nameIndex(builder, names[i]), i + 1) << names[i];
  }
  // A name the file holds, in another case, is found, not added again; an empty level is 0.
  EXPECT_EQ(nameIndex(builder, "BOSTON"), 4);
  EXPECT_EQ(placeLevels(builder, {"Troy", "", "salem", "USA"}),
            (PlaceLevels{6, 0, 3, static_cast<std::uint16_t>(names.size() + 1)}));
  EXPECT_EQ(finishNameFile(builder), static_cast<std::int64_t>(names.size()) + 1);

  // The nodes and their links as the tests' own builder links them in the same order; the
  // header holds the count's digits from its position 2.
  std::vector<std::string> all = names;
  all.emplace_back("USA");
  const Bytes expected = testing::nameFile(all);
  const Bytes actual = testing::readFile(dir.file("NAME2.DAT"));
  ASSERT_EQ(actual.size(), expected.size());
  EXPECT_EQ(Bytes(actual.begin() + 21, actual.end()), Bytes(expected.begin() + 21, expected.end()));
  EXPECT_EQ(Bytes(actual.begin() + 1, actual.begin() + 21),
            Bytes(expected.begin() + 1, expected.begin() + 21));
  EXPECT_EQ(created, CreatedFiles{dir.file("NAME2.DAT")});
}

TEST(PafGenerator, FindsADataFileInAnySpelling) {
  TempDir dir;
  EXPECT_EQ(existingDatabaseFile(dir.path()), "");
  testing::writeFile(dir.file("notes.txt"), Bytes{1});
  EXPECT_EQ(existingDatabaseFile(dir.path()), "");
  testing::writeFile(dir.file("Marr2.Dat"), Bytes{1});
  EXPECT_EQ(existingDatabaseFile(dir.path()), "Marr2.Dat");
  EXPECT_EQ(existingDatabaseFile(dir.file("missing")), "");
}

}  // namespace
}  // namespace toposhift::tools
