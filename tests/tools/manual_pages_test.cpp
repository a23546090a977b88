// The manual pages as the tools that show and index them read them: groff formats each without
// a warning, mandoc's lint finds nothing at the level of a warning or above, and lexgrog finds
// the NAME line that man -k and whatis list.

#include <gtest/gtest.h>

#include <string>

#include "support/tool_run.h"

namespace toposhift::testing {
namespace {

class ManualPageTest : public ::testing::TestWithParam<const char*> {
 protected:
  static std::string page() { return std::string(TOPOSHIFT_SOURCE_DIR) + "/man/" + GetParam(); }
};

TEST_P(ManualPageTest, GroffFormatsItWithoutAWarning) {
  const ToolResult run = runTool("/usr/bin/groff", {"-man", "-Tutf8", "-ww", "-z", page()});
  EXPECT_TRUE(run.exited && run.status == 0) << run.shown();
  EXPECT_EQ(run.err, "") << run.shown();
}

TEST_P(ManualPageTest, MandocFindsNoWarningOrError) {
  const ToolResult run = runTool("/usr/bin/mandoc", {"-Tlint", "-W", "warning", page()});
  EXPECT_TRUE(run.exited && run.status == 0) << run.shown();
  EXPECT_EQ(run.out + run.err, "") << run.shown();
}

TEST_P(ManualPageTest, LexgrogFindsItsName) {
  const ToolResult run = runTool("/usr/bin/lexgrog", {page()});
  EXPECT_TRUE(run.exited && run.status == 0) << run.shown();
  const std::string name = std::string(GetParam()).substr(0, std::string(GetParam()).find('.'));
  EXPECT_NE(run.out.find(": \"" + name + " - "), std::string::npos) << run.shown();
}

INSTANTIATE_TEST_SUITE_P(Pages, ManualPageTest,
                         ::testing::Values("toposhift.1", "toposhift-db.1"));

}  // namespace
}  // namespace toposhift::testing
