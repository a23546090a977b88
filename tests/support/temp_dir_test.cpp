/*
 * Writes three bytes into a fresh directory and expects the same bytes read back.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace toposhift::testing {
namespace {

TEST(TempDirTest, FilesRoundTrip) {
  TempDir dir;
  writeFile(dir.file("a.bin"), Bytes{1, 2, 3});
  EXPECT_EQ(readFile(dir.file("a.bin")), (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace toposhift::testing
