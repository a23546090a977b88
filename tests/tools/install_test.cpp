// Both commands installed as a user installs them: into a prefix with cmake --install, and from
// the Debian package unpacked with dpkg-deb, each run from where it was put.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace toposhift::testing {
namespace {

namespace fs = std::filesystem;

// A shell command line with its standard error joined to its output; packing takes a while.
ToolResult run(const std::string& command) {
  ToolOptions options;
  options.deadline = std::chrono::minutes(5);
  return runShell(command + " 2>&1", options);
}

// The installed tree under a prefix runs: the companion says its version, the program refuses
// to start without a terminal, and both manual pages are in section 1.
void expectInstalledUnder(const fs::path& prefix) {
  const ToolResult version =
      run(shellQuoted((prefix / "bin/toposhift-db").string()) + " --version");
  EXPECT_EQ(version.status, 0) << version.out;
  EXPECT_EQ(version.out, "toposhift-db 2.0.0\n");

  const ToolResult program = run(shellQuoted((prefix / "bin/toposhift").string()) + " </dev/null");
  EXPECT_EQ(program.status, 1) << program.out;
  EXPECT_NE(program.out.find("toposhift: needs a terminal"), std::string::npos) << program.out;

  for (const char* page : {"toposhift.1", "toposhift-db.1"}) {
    const fs::path path = prefix / "share/man/man1" / page;
    const Bytes text = readFile(path.string());
    EXPECT_EQ(std::string(text.begin(), text.end()).rfind(".TH TOPOSHIFT", 0), 0u) << path;
  }
}

TEST(Install, PutsBothCommandsAndTheirPagesUnderThePrefix) {
  TempDir prefix;
  const ToolResult install = run("cmake --install " + shellQuoted(TOPOSHIFT_TOOLS_DIR) +
                                 " --prefix " + shellQuoted(prefix.path()));
  ASSERT_EQ(install.status, 0) << install.out;
  expectInstalledUnder(prefix.path());
}

TEST(Install, TheDebianPackageHoldsBothCommandsUnderUsr) {
  if (run("command -v cpack dpkg-deb").status != 0) GTEST_SKIP() << "cpack or dpkg-deb missing";
  TempDir scratch;
  const ToolResult pack =
      run("cd " + shellQuoted(scratch.path()) + " && cpack -G DEB --config " +
          shellQuoted(std::string(TOPOSHIFT_TOOLS_DIR) + "/CPackConfig.cmake"));
  ASSERT_EQ(pack.status, 0) << pack.out;
  fs::path package;
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    if (entry.path().extension() == ".deb") package = entry.path();
  }
  ASSERT_FALSE(package.empty()) << pack.out;
  EXPECT_EQ(package.filename().string().rfind("toposhift_2.0.0_", 0), 0u) << package;

  const ToolResult fields =
      run("dpkg-deb -f " + shellQuoted(package.string()) + " Package Depends");
  EXPECT_EQ(fields.status, 0) << fields.out;
  EXPECT_NE(fields.out.find("Package: toposhift"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("libncursesw"), std::string::npos) << fields.out;

  const fs::path root = fs::path(scratch.path()) / "root";
  const ToolResult unpack =
      run("dpkg-deb -x " + shellQuoted(package.string()) + " " + shellQuoted(root.string()));
  ASSERT_EQ(unpack.status, 0) << unpack.out;
  expectInstalledUnder(root / "usr");
}

}  // namespace
}  // namespace toposhift::testing
