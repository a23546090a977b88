// Both commands installed as a user installs them: into a prefix with cmake --install --strip
// (what make install runs), and from the Debian package unpacked with dpkg-deb, each run from
// where it was put; the package as Debian's lintian judges it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A program without debugging information and without its symbol table.
void expectStripped(const fs::path& program) {
  const ToolResult sections = run("readelf -S -W " + shellQuoted(program.string()));
  ASSERT_EQ(sections.status, 0) << sections.out;
  EXPECT_NE(sections.out.find(".text"), std::string::npos) << sections.out;
  EXPECT_EQ(sections.out.find(".debug_"), std::string::npos) << program;
  EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << program;
}

// A file gzipped as Debian wants it (gzip -9n): best compression, no file name and no time in
// its header, so that the same text always gives the same bytes. Returns the text inside.
std::string expectGzippedReproducibly(const fs::path& path) {
  const Bytes bytes = readFile(path.string());
  EXPECT_GE(bytes.size(), 18u) << path;
  if (bytes.size() < 18) return {};
  EXPECT_EQ(bytes[0], 0x1F) << path;
  EXPECT_EQ(bytes[1], 0x8B) << path;
  EXPECT_EQ(bytes[3] & 0x08, 0) << path << ": the header holds a file name";
  EXPECT_EQ(bytes[4] | bytes[5] | bytes[6] | bytes[7], 0) << path << ": the header holds a time";
  EXPECT_EQ(bytes[8], 2) << path << ": not compressed with -9";
  const ToolResult inside = run("gzip -dc " + shellQuoted(path.string()));
  EXPECT_EQ(inside.status, 0) << inside.out;
  return inside.out;
}

// The installed tree under a prefix runs: both say their version, the program refuses to start
// without a terminal; both are stripped; both manual pages are in section 1, gzipped;
// the copyright and the changelog are in the doc folder.
void expectInstalledUnder(const fs::path& prefix) {
  const ToolResult version =
      run(shellQuoted((prefix / "bin/toposhift-db").string()) + " --version");
  EXPECT_EQ(version.status, 0) << version.out;
  EXPECT_EQ(version.out, "toposhift-db 2.0.0\n");

  const ToolResult programVersion =
      run(shellQuoted((prefix / "bin/toposhift").string()) + " --version </dev/null");
  EXPECT_EQ(programVersion.status, 0) << programVersion.out;
  EXPECT_EQ(programVersion.out, "toposhift 2.0.0\n");

  const ToolResult program = run(shellQuoted((prefix / "bin/toposhift").string()) + " </dev/null");
  EXPECT_EQ(program.status, 1) << program.out;
  EXPECT_NE(program.out.find("toposhift: needs a terminal"), std::string::npos) << program.out;

  for (const char* name : {"toposhift", "toposhift-db"}) expectStripped(prefix / "bin" / name);

  for (const char* page : {"toposhift.1", "toposhift-db.1"}) {
    EXPECT_FALSE(fs::exists(prefix / "share/man/man1" / page)) << page << " left uncompressed";
    const std::string source = expectGzippedReproducibly(
        prefix / "share/man/man1" / (std::string(page) + ".gz"));
    EXPECT_EQ(source.rfind(".TH TOPOSHIFT", 0), 0u) << page;
  }

  const fs::path doc = prefix / "share/doc/toposhift";
  const std::string format =
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n";
  EXPECT_EQ(text(readFile((doc / "copyright").string())).rfind(format, 0), 0u);
  const std::string changelog = expectGzippedReproducibly(doc / "changelog.gz");
  EXPECT_EQ(changelog.rfind("toposhift (2.0.0) ", 0), 0u) << changelog;
}

TEST(Install, PutsBothCommandsAndTheirPagesUnderThePrefix) {
  TempDir prefix;
  const ToolResult install = run("cmake --install " + shellQuoted(TOPOSHIFT_TOOLS_DIR) +
                                 " --prefix " + shellQuoted(prefix.path()) + " --strip");
  ASSERT_EQ(install.status, 0) << install.out;
  expectInstalledUnder(prefix.path());
}

// The package, built under a umask that would leave its folders closed to everyone else. cpack
// first brings the build up to date in the build folder: one run at a time there, as the tests
// run side by side.
class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new TempDir;
    const std::string build = TOPOSHIFT_TOOLS_DIR;
    const ToolResult pack =
        run("cd " + shellQuoted(scratch_->path()) + " && umask 077 && flock " +
            shellQuoted(build + "/package-test.lock") + " cpack -G DEB --config " +
            shellQuoted(build + "/CPackConfig.cmake"));
    packOutput_ = new std::string(pack.out);
    if (pack.status != 0) return;
    for (const auto& entry : fs::directory_iterator(scratch_->path())) {
      if (entry.path().extension() == ".deb") package_ = new fs::path(entry.path());
    }
  }
  static void TearDownTestSuite() {
    delete package_;
    delete packOutput_;
    delete scratch_;
  }
  void SetUp() override { ASSERT_NE(package_, nullptr) << *packOutput_; }

  static std::string field(const std::string& name) {
    const ToolResult value =
        run("dpkg-deb -f " + shellQuoted(package_->string()) + " " + name);
    EXPECT_EQ(value.status, 0) << value.out;
    return value.out;
  }

  static TempDir* scratch_;
  static std::string* packOutput_;
  static fs::path* package_;
};

TempDir* DebianPackage::scratch_ = nullptr;
std::string* DebianPackage::packOutput_ = nullptr;
fs::path* DebianPackage::package_ = nullptr;

TEST_F(DebianPackage, HoldsBothCommandsUnderUsr) {
  EXPECT_EQ(package_->filename().string().rfind("toposhift_2.0.0_", 0), 0u) << *package_;
  const fs::path root = fs::path(scratch_->path()) / "root";
  const ToolResult unpack =
      run("dpkg-deb -x " + shellQuoted(package_->string()) + " " + shellQuoted(root.string()));
  ASSERT_EQ(unpack.status, 0) << unpack.out;
  expectInstalledUnder(root / "usr");

  // The changelog's latest entry is this version: a new version needs an entry of its own.
  const fs::path changelog = fs::path(scratch_->path()) / "changelog";
  const fs::path packed = root / "usr/share/doc/toposhift/changelog.gz";
  ASSERT_EQ(run("gzip -dc " + shellQuoted(packed.string()) + " > " +
                shellQuoted(changelog.string())).status,
            0);
  const ToolResult version =
      run("dpkg-parsechangelog -l " + shellQuoted(changelog.string()) + " -S Version");
  EXPECT_EQ(version.status, 0) << version.out;
  EXPECT_EQ(version.out, field("Version"));
}

TEST_F(DebianPackage, HasASaneControlFile) {
  EXPECT_EQ(field("Package"), "toposhift\n");
  EXPECT_EQ(field("Section"), "utils\n");
  EXPECT_EQ(field("Priority"), "optional\n");
  EXPECT_NE(field("Maintainer").find("The TOPOSHIFT developers <"), std::string::npos);
  // Worked out by dpkg-shlibdeps from the programs' own libraries.
  const std::string depends = field("Depends");
  for (const char* library : {"libc6 (>= ", "libncursesw6 (>= ", "libstdc++6 (>= "}) {
    EXPECT_NE(depends.find(library), std::string::npos) << depends;
  }
  // A synopsis, then an extended description of indented lines that fit 80 columns.
  std::istringstream description(field("Description"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(description, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_FALSE(lines[0].empty());
  EXPECT_LE(lines[0].size(), 80u);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind(" ", 0), 0u) << lines[i];
    EXPECT_LE(lines[i].size(), 80u) << lines[i];
  }
}

// Debian's own check of a package: no error and no warning (the package needs no overrides).
TEST_F(DebianPackage, LintianFindsNothingWrong) {
  ASSERT_EQ(run("command -v lintian").status, 0)
      << "lintian is missing: scripts/deps.sh --test installs it";
  const ToolResult lintian =
      run("lintian --fail-on error,warning " + shellQuoted(package_->string()));
  std::istringstream output(lintian.out);
  for (std::string line; std::getline(output, line);) {
    EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
    EXPECT_NE(line.rfind("W: ", 0), 0u) << line;
  }
  EXPECT_EQ(lintian.status, 0) << lintian.out;
}

}  // namespace
}  // namespace toposhift::testing
