// Every subcommand of toposhift-db that reads a database, run on each damaged database of the
// table: none may crash or hang, each says what it found, and each ends with the exit status its
// description gives (0 done, 1 done and a problem found, 2 the files could not be read).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/paf_fixture.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace toposhift::testing {
namespace {

// The names by role: the City and first from-name (Dayton), the State and second from-name
// (Ohio), an existing county (Butler) and a to-name (Wood). Name i has the index i + 1.
const std::vector<std::string> kStandardNames = {"Marion", "Dayton", "Toledo",
                                                 "Ohio",   "Butler", "Wood"};
constexpr std::uint16_t kCity = 2;
constexpr std::uint16_t kState = 4;
constexpr std::uint16_t kOtherCounty = 5;
constexpr std::uint16_t kWood = 6;
constexpr std::size_t kCityRecord = 3;
constexpr std::size_t kStateRecord = 5;

struct Files {
  std::optional<Bytes> indiv;
  std::optional<Bytes> marr;
  std::optional<Bytes> names;
};

// Random records with the places both jobs act on.
Files standardFiles(const std::vector<std::string>& names = kStandardNames) {
  Bytes indiv = dataFile(kIndivLength, 4, 41);
  Bytes marr = dataFile(kMarrLength, 3, 42);
  const auto place = [](Bytes& file, std::size_t length, std::size_t record, std::size_t start,
                        std::uint16_t city, std::uint16_t county, std::uint16_t state) {
    setPlace(file, length, record, start, {city, county, state, 0});
  };
  for (std::size_t n = 2; n <= 4; ++n) {
    for (std::size_t start : {16, 28, 40, 52}) place(indiv, kIndivLength, n, start, 0, 0, 0);
  }
  for (std::size_t n = 2; n <= 3; ++n) place(marr, kMarrLength, n, 11, 0, 0, 0);
  place(indiv, kIndivLength, 2, 16, kCity, 0, kState);
  place(indiv, kIndivLength, 2, 40, kCity, kOtherCounty, kState);
  place(indiv, kIndivLength, 3, 16, kState, 0, 0);
  place(indiv, kIndivLength, 3, 28, kCity, kWood, 0);
  place(marr, kMarrLength, 2, 11, kCity, kWood, kState);
  place(marr, kMarrLength, 3, 11, kState, kOtherCounty, kCity);
  return Files{indiv, marr, nameFile(names)};
}

void setLink(Bytes& names, std::size_t record, bool left, std::uint16_t link) {
  setWordAt(names, kNameLength, record, left ? 1 : 20, link);
}

void append(Bytes& file, const Bytes& tail) { file.insert(file.end(), tail.begin(), tail.end()); }

// Exit statuses of: check, places, preview move, preview county.
using Statuses = std::array<int, 4>;

struct DamageCase {
  std::string name;
  std::function<void(Files&)> damage = [](Files&) {};
  // Something other than a file stands under a data file's name: "dir", "fifo" or "device".
  std::array<std::string, 3> oddities{};
  Statuses statuses{};
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

std::vector<DamageCase> damageCases() {
  std::vector<DamageCase> cases;
  const auto add = [&](DamageCase c) { cases.push_back(std::move(c)); };
  add({.name = "Healthy", .statuses = {0, 0, 0, 0}});
  // Cycles and links no walk can follow: the check says so, the places are still all there,
  // and each job skips or gives up on the name whose walk breaks.
  add({.name = "CycleInTree",
       .damage =
           [](Files& f) {
             setLink(*f.names, kCityRecord, false, 1);
             setLink(*f.names, kStateRecord, true, 3);
           },
       .statuses = {1, 0, 1, 1}});
  add({.name = "SelfLoop",
       .damage =
           [](Files& f) {
             setLink(*f.names, kCityRecord, false, 2);
             setLink(*f.names, kStateRecord, true, 4);
           },
       .statuses = {1, 0, 1, 1}});
  add({.name = "Link32767",
       .damage =
           [](Files& f) {
             setLink(*f.names, kCityRecord, false, 32767);
             setLink(*f.names, kStateRecord, true, 32767);
           },
       .statuses = {1, 0, 1, 1}});
  add({.name = "LinksAbove32767",
       .damage =
           [](Files& f) {
             setLink(*f.names, kCityRecord, false, 65535);
             setLink(*f.names, kStateRecord, true, 40000);
           },
       .statuses = {1, 0, 1, 1}});
  add({.name = "LinksPastTheEnd",
       .damage =
           [](Files& f) {
             setLink(*f.names, kCityRecord, false, 100);
             setLink(*f.names, kStateRecord, true, 32766);
           },
       .statuses = {1, 0, 1, 1}});
  // Partial records: no job visits them, so the jobs run; a name file's stops its appends.
  add({.name = "PartialIndividualRecord",
       .damage = [](Files& f) { append(*f.indiv, randomBytes(50, 43)); },
       .statuses = {1, 1, 0, 0}});
  add({.name = "PartialMarriageRecord",
       .damage = [](Files& f) { append(*f.marr, randomBytes(10, 44)); },
       .statuses = {1, 1, 0, 0}});
  add({.name = "PartialNameRecord",
       .damage =
           [](Files& f) {
             append(*f.names, {1, 0, 'Z', 'e', 'd', 0, 0});
           },
       .statuses = {1, 1, 1, 1}});
  // Missing and empty files.
  add({.name = "EmptyNameFile",
       .damage = [](Files& f) { f.names = Bytes{}; },
       .statuses = {1, 1, 1, 1}});
  add({.name = "NameFileWithOnlyItsHeader",
       .damage = [](Files& f) { f.names = nameFile({}); },
       .statuses = {1, 1, 1, 1}});
  add({.name = "OnlyFirstRecords",
       .damage =
           [](Files& f) {
             f.indiv->resize(kIndivLength);
             f.marr->resize(kMarrLength);
           },
       .statuses = {0, 0, 0, 0}});
  add({.name = "EmptyDataFiles",
       .damage =
           [](Files& f) {
             f.indiv = Bytes{};
             f.marr = Bytes{};
           },
       .statuses = {0, 0, 0, 0}});
  add({.name = "NoMarriageFile",
       .damage = [](Files& f) { f.marr.reset(); },
       .statuses = {1, 1, 1, 1}});
  add({.name = "NoNameFile",
       .damage = [](Files& f) { f.names.reset(); },
       .statuses = {1, 1, 1, 1}});
  add({.name = "NoIndividualsFile",
       .damage = [](Files& f) { f.indiv.reset(); },
       .statuses = {1, 2, 2, 2}});
  add({.name = "NoFileAtAll", .damage = [](Files& f) { f = Files{}; }, .statuses = {2, 2, 2, 2}});
  // Something else where a data file should be.
  add({.name = "IndividualsAreADirectory", .oddities = {"dir", "", ""}, .statuses = {2, 2, 1, 1}});
  add({.name = "NamesAreADirectory", .oddities = {"", "", "dir"}, .statuses = {2, 2, 1, 1}});
  add({.name = "MarriagesAreAFifo", .oddities = {"", "fifo", ""}, .statuses = {2, 2, 2, 2}});
  add({.name = "NamesAreADevice", .oddities = {"", "", "device"}, .statuses = {2, 2, 2, 2}});
  // Names that fill the field, control bytes and bytes above 127, bytes behind a NUL.
  add({.name = "SeventeenByteNames",
       .damage =
           [](Files& f) {
             f.names =
                 nameFile({"Marion", "Dayton County Ohi", "Toledo", "Ohio", "Butler", "Wood"});
           },
       .statuses = {0, 0, 1, 1}});
  add({.name = "ControlAndHighBytesInNames",
       .damage =
           [](Files& f) {
             f.names = nameFile({"Paris", "K\x94ln", "Toledo", "Z\x81rich",
                                 "\x01\x1f\x7f"
                                 "Ctl",
                                 "Wood"});
             for (std::size_t p = 9; p <= 19; ++p) {
               (*f.names)[kNameLength + p - 1] = static_cast<std::uint8_t>(0xF0 + p % 16);
             }
           },
       .statuses = {0, 0, 1, 1}});
  // Counts above 32767: level values far past the name file, and a name file so long that
  // its last records lie beyond every link.
  add({.name = "LevelValuesAbove32767",
       .damage =
           [](Files& f) {
             setLevelAt(*f.indiv, kIndivLength, 2, 40, 2, 65535);
             setLevelAt(*f.marr, kMarrLength, 2, 11, 2, 40000);
             setLevelAt(*f.indiv, kIndivLength, 4, 52, 4, 32768);
           },
       .statuses = {1, 1, 0, 0}});
  add({.name = "NameFileBeyondReach",
       .damage =
           [](Files& f) {
             Bytes extra(33000 * kNameLength, 0);
             for (std::size_t r = 0; r < 33000; ++r) extra[r * kNameLength + 2] = 'A' + r % 26;
             append(*f.names, extra);
           },
       .statuses = {1, 0, 1, 1}});
  return cases;
}

void writeCase(const TempDir& dir, const DamageCase& c) {
  Files files = standardFiles();
  c.damage(files);
  const std::array<std::string, 3> names = {"INDIV2.DAT", "MARR2.DAT", "NAME2.DAT"};
  const std::array<std::optional<Bytes>*, 3> contents = {&files.indiv, &files.marr, &files.names};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string path = dir.file(names[i]);
    if (c.oddities[i] == "dir") {
      std::filesystem::create_directory(path);
    } else if (c.oddities[i] == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    } else if (c.oddities[i] == "device") {
      ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0);
    } else if (*contents[i]) {
      writeFile(path, **contents[i]);
    }
  }
}

class DamagedDatabaseTool : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedDatabaseTool, EverySubcommandSaysWhatItFoundAndEndsWithItsStatus) {
  const DamageCase& c = GetParam();
  TempDir dir;
  writeCase(dir, c);
  const std::array<std::vector<std::string>, 4> runs = {{
      {"check", dir.path()},
      {"places", dir.path()},
      {"preview", dir.path(), "move", "1,2", "Dayton,Dayton City", "Ohio,Wood", "--detail"},
      {"preview", dir.path(), "county", "--city", "Dayton", "--county", "Montgomery", "--state",
       "Ohio", "--level", "2", "--policy", "query", "--detail"},
  }};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ToolOptions options;
    options.deadline = std::chrono::milliseconds(30000);
    const ToolResult run = runTool(toolPath("toposhift-db"), runs[i], options);
    SCOPED_TRACE(runs[i][0] + (i >= 2 ? " " + runs[i][2] : "") + "\n" + run.shown());
    ASSERT_TRUE(run.exited) << "crashed or hung";
    EXPECT_EQ(run.status, c.statuses[i]);
    if (run.status == 2 && i > 0) {
      // One line on standard error, and no report.
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err.rfind("toposhift-db: ", 0), 0u);
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);
    } else {
      EXPECT_FALSE(run.out.empty());
    }
    // No byte of a damaged name reaches the terminal as a control character.
    for (const std::string* text : {&run.out, &run.err}) {
      for (const char ch : *text) {
        EXPECT_FALSE(static_cast<unsigned char>(ch) < 32 && ch != '\n') << int{ch};
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedDatabaseTool, ::testing::ValuesIn(damageCases()),
                         [](const ::testing::TestParamInfo<DamageCase>& param) {
                           return param.param.name;
                         });

}  // namespace
}  // namespace toposhift::testing
