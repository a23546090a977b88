// Faults the fuzz targets found, each cut down to the few bytes that show it. A test whose fault
// is not mended yet says so and skips; once the code behaves soundly, it runs in full.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "move/move_screen.h"
#include "pafdb/data_files.h"
#include "pafdb/name_file.h"
#include "pafdb/name_resolution.h"
#include "pafdb/name_tree.h"
#include "pafdb/records.h"
#include "support/paf_fixture.h"
#include "support/run_error_text.h"
#include "support/test_console.h"
#include "testfs/memory_file_system.h"

namespace toposhift::pafdb {
namespace {

using testfs::MemoryFileSystem;
using testing::Bytes;

constexpr Step kStep = Step::ProbeOpen;
constexpr const char* kNamePath = "PAF/NAME2.DAT";

// A name file in memory, open in slot 2 as name resolution leaves it.
struct NameRig {
  explicit NameRig(const Bytes& image) {
    fs.setFile(kNamePath, image);
    openDataFile(files, Slot::NameFile, "PAF\\", "NAME2.DAT", kNameRecordLength, kStep);
  }
  RecordCount count() { return recordCount(files, Slot::NameFile, kStep); }
  const Bytes& image() const { return *fs.file(kNamePath); }

  MemoryFileSystem fs;
  Files files{fs};
};

// The root's left link leads to record 6 of a file of two records.
Bytes rootLinkedPastTheEnd() {
  Bytes image = testing::nameFile({"Middle"});
  testing::setWordAt(image, kNameRecordLength, 2, 1, 5);
  return image;
}

// The root's left link leads to a trailing partial record that begins with the name Boston.
Bytes rootLinkedToAPartialRecord() {
  Bytes image = testing::nameFile({"Middle"});
  testing::setWordAt(image, kNameRecordLength, 2, 1, 2);
  const Bytes partial = {0, 0, 'B', 'o', 's', 't', 'o', 'n', 0};
  image.insert(image.end(), partial.begin(), partial.end());
  return image;
}

struct PastTheEndCase {
  const char* what;
  Bytes (*image)();
  std::string key;
};

void PrintTo(const PastTheEndCase& c, std::ostream* os) { *os << c.what; }

class PastTheEndWalk : public ::testing::TestWithParam<PastTheEndCase> {};

// A link to a record the file does not wholly hold cannot be followed, like any broken link: the
// zeros past the end, or the bytes of a partial record, once read as a node that could match.
TEST_P(PastTheEndWalk, NeverFindsANameOutsideTheWholeRecordsOfTheFile) {
  const PastTheEndCase& c = GetParam();
  NameRig rig(c.image());
  const WalkResult walk = findName(rig.files, c.key, false);
  EXPECT_EQ(walk.status, WalkStatus::BrokenLink);
  EXPECT_EQ(rig.image(), c.image());
}

INSTANTIATE_TEST_SUITE_P(
    FuzzRegressionNameTree, PastTheEndWalk,
    ::testing::Values(PastTheEndCase{"EmptyNamePastTheEnd", rootLinkedPastTheEnd, ""},
                      PastTheEndCase{"NameInATrailingPartialRecord", rootLinkedToAPartialRecord,
                                     "BOSTON"}),
    [](const ::testing::TestParamInfo<PastTheEndCase>& param) { return param.param.what; });

// Where that walk led in a move job: the pair "Middle," (an empty to-name) had the pass write a
// reference to a name record that does not exist. An empty to-name is now refused before any
// walk; the walk itself is held to the whole records above.
TEST(FuzzRegressionNameTree, AMoveJobNeverResolvesAToNameToARecordPastTheEnd) {
  NameRig rig(rootLinkedPastTheEnd());
  testing::TestConsole console;
  PairTable pairs;
  pairs.usedSlots = 1;
  pairs.slot(1).fromName = "Middle";
  pairs.slot(1).toName = "";
  move::MoveResolutionScreen lines(console.con);
  const Resolution fromNames = resolveFromNames(rig.files, "PAF\\", pairs, lines);
  ASSERT_EQ(pairs.slot(1).fromRecord, 2);
  const Resolution resolved = resolveToNames(rig.files, pairs, lines, fromNames);
  // The pair is skipped, and nothing is written.
  EXPECT_EQ(pairs.slot(1).fromRecord, 0);
  EXPECT_EQ(resolved.missingFromCount, 1);
  EXPECT_EQ(rig.image(), rootLinkedPastTheEnd());
}

// In a name file holding only its header, the empty to-name of the first pair was once found at
// the root past the end, record 2; the second pair's to-name was then appended as record 2, so
// the pass would have written Boston where the first pair asked for the empty name. Here the
// from-names are found and the root's left link leads to record 3, the record the next append
// takes: the empty to-name's walk must break there rather than find the zeros past the end.
TEST(FuzzRegressionNameTree, AToNameFoundPastTheEndIsNotTakenOverByALaterAppend) {
  Bytes image = testing::nameFile({"Middle"});
  testing::setWordAt(image, kNameRecordLength, 2, kLeftLink, 2);
  NameRig rig(image);
  testing::TestConsole console;
  PairTable pairs;
  pairs.usedSlots = 2;
  pairs.slot(1) = NamePair{"Middle", "", 0, 0};      // the empty name sorts left of Middle
  pairs.slot(2) = NamePair{"Middle", "Zurich", 0, 0};  // missing, right of Middle: appended
  move::MoveResolutionScreen lines(console.con);
  const Resolution fromNames = resolveFromNames(rig.files, "PAF\\", pairs, lines);
  ASSERT_EQ(pairs.slot(1).fromRecord, 2);
  ASSERT_EQ(pairs.slot(2).fromRecord, 2);
  const Resolution resolved = resolveToNames(rig.files, pairs, lines, fromNames);

  // The first pair is skipped, its empty to-name refused; the second gets Zurich, appended as
  // record 3.
  EXPECT_EQ(pairs.slot(1).fromRecord, 0);
  EXPECT_EQ(pairs.slot(1).toRecord, 0);
  EXPECT_EQ(pairs.slot(2).fromRecord, 2);
  EXPECT_EQ(pairs.slot(2).toRecord, 3);
  EXPECT_EQ(resolved.missingFromCount, 1);
  EXPECT_EQ(resolved.reports.size(), 1u);
  EXPECT_EQ(console.row(1), testing::fullRow(" -- empty: a name cannot be empty. "))
      << console.rows();
  Bytes expected = testing::nameFile({"Middle", "Zurich"});
  testing::setWordAt(expected, kNameRecordLength, 2, kLeftLink, 2);
  EXPECT_EQ(rig.image(), expected);
}

// A NUL byte cannot be stored inside a name: the stored text ends at the first one.
TEST(FuzzRegressionNameTree, ANameWithANulByteIsRefusedWithNothingWritten) {
  const Bytes header = testing::nameFile({});
  NameRig rig(header);
  const std::string name("Sal\0em", 6);
  const WalkResult walk = findName(rig.files, foldName(name), false);
  ASSERT_EQ(walk.status, WalkStatus::NotFound);
  EXPECT_EQ(insertName(rig.files, name, walk.insertPoint).status, InsertStatus::Unstorable);
  EXPECT_EQ(rig.image(), header);
}

}  // namespace
}  // namespace toposhift::pafdb
