// Both commands installed as a user installs them: into a prefix with cmake --install, and from
// the Debian package unpacked with dpkg-deb, each run from where it was put.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace toposhift::testing {
namespace {

namespace fs = std::filesystem;

struct CommandRun {
  int status = -1;
  std::string out;  // standard output and standard error together
};

CommandRun run(const std::string& command) {
  CommandRun result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> chunk{};
  std::size_t got = 0;
  while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.out.append(chunk.data(), got);
  const int raw = pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The installed tree under a prefix runs: the companion says its version, the program refuses
// to start without a terminal, and both manual pages are in section 1.
void expectInstalledUnder(const fs::path& prefix) {
  const CommandRun version = run(quoted((prefix / "bin/toposhift-db").string()) + " --version");
  EXPECT_EQ(version.status, 0) << version.out;
  EXPECT_EQ(version.out, "toposhift-db 2.0.0\n");

  const CommandRun program = run(quoted((prefix / "bin/toposhift").string()) + " </dev/null");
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
  const CommandRun install = run("cmake --install " + quoted(TOPOSHIFT_TOOLS_DIR) + " --prefix " +
                          quoted(prefix.path()));
  ASSERT_EQ(install.status, 0) << install.out;
  expectInstalledUnder(prefix.path());
}

TEST(Install, TheDebianPackageHoldsBothCommandsUnderUsr) {
  if (run("command -v cpack dpkg-deb").status != 0) GTEST_SKIP() << "cpack or dpkg-deb missing";
  TempDir scratch;
  const CommandRun pack = run("cd " + quoted(scratch.path()) + " && cpack -G DEB --config " +
                       quoted(std::string(TOPOSHIFT_TOOLS_DIR) + "/CPackConfig.cmake"));
  ASSERT_EQ(pack.status, 0) << pack.out;
  fs::path package;
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    if (entry.path().extension() == ".deb") package = entry.path();
  }
  ASSERT_FALSE(package.empty()) << pack.out;
  EXPECT_EQ(package.filename().string().rfind("toposhift_2.0.0_", 0), 0u) << package;

  const CommandRun fields = run("dpkg-deb -f " + quoted(package.string()) + " Package Depends");
  EXPECT_EQ(fields.status, 0) << fields.out;
  EXPECT_NE(fields.out.find("Package: toposhift"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("libncursesw"), std::string::npos) << fields.out;

  const fs::path root = fs::path(scratch.path()) / "root";
  const CommandRun unpack = run("dpkg-deb -x " + quoted(package.string()) + " " + quoted(root.string()));
  ASSERT_EQ(unpack.status, 0) << unpack.out;
  expectInstalledUnder(root / "usr");
}

}  // namespace
}  // namespace toposhift::testing
