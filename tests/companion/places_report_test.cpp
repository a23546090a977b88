// The places report in process: the command writes what each renderer makes of the usage, to the
// stream or to its file, and says on the error stream what it could not do.

#include "companion/places_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "support/paf_fixture.h"
#include "support/temp_dir.h"

namespace toposhift::companion {
namespace {

using testing::Bytes;
using testing::TempDir;

// Salem, Essex, Massachusetts, USA twice (once without its county), and a level naming no record.
void writeFixture(const TempDir& dir) {
  // Place values count these names from 1, so 1 is Salem and 4 is USA. 0 leaves a level empty, and
  // 77 lies beyond the four names.
  const std::vector<std::string> names = {"Salem", "Essex", "Massachusetts", "USA"};
  Bytes indiv = testing::dataFile(testing::kIndivLength, 3, 91);
  Bytes marr = testing::dataFile(testing::kMarrLength, 2, 92);
  // The generated records hold arbitrary bytes, and any left in a place would be counted as names,
  // so the four places of both individuals are emptied before two of them are set.
  for (std::size_t n = 2; n <= 3; ++n) {
    for (std::size_t start : {16, 28, 40, 52}) {
      testing::setPlace(indiv, testing::kIndivLength, n, start, {});
    }
  }
  testing::setPlace(indiv, testing::kIndivLength, 2, 16, {1, 2, 3, 4});
  testing::setPlace(indiv, testing::kIndivLength, 3, 40, {1, 0, 3, 4});
  testing::setPlace(marr, testing::kMarrLength, 2, 11, {0, 0, 0, 77});
  testing::writeDatabase(dir, indiv, marr, testing::nameFile(names));
}

TEST(PlacesReport, TheCommandWritesWhatEachRendererMakes) {
  TempDir dir;
  writeFixture(dir);
  auto fs = pafdb::makeHostFileSystem();
  const PlaceUsage usage = gatherPlaceUsage(*fs, dir.path());
  using Renderer = void (*)(std::ostream&, const PlaceUsage&);
  // The expected text comes from the renderers themselves, so this test pins which renderer runs
  // and where its output goes; the wording is left to the tests below.
  const std::vector<std::pair<PlacesFormat, Renderer>> formats = {
      {PlacesFormat::Text, writePlacesText},
      {PlacesFormat::Csv, writePlacesCsv},
      {PlacesFormat::Html, writePlacesHtml}};
  for (const auto& [format, render] : formats) {
    std::ostringstream expected;
    render(expected, usage);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(placesReport(*fs, {dir.path(), format, ""}, {out, err}), 1);  // name 77 is missing
    EXPECT_EQ(out.str(), expected.str());
    // Two empty strings would also compare equal, so the comparison above needs this to mean
    // anything.
    EXPECT_FALSE(out.str().empty());
    EXPECT_EQ(err.str(), "");

    const std::string file = dir.file("report");
    std::ostringstream none;
    // The three formats share one path, so from the second round on the report must replace a file
    // that is already there, leaving none of its bytes behind.
    EXPECT_EQ(placesReport(*fs, {dir.path(), format, file}, {none, err}), 1);
    EXPECT_EQ(none.str(), "");
    const std::string report = expected.str();
    EXPECT_EQ(testing::readFile(file), Bytes(report.begin(), report.end()));
    EXPECT_EQ(err.str(), "");
  }
}

TEST(PlacesReport, CsvIsOneRowPerDistinctPlace) {
  TempDir dir;
  writeFixture(dir);
  auto fs = pafdb::makeHostFileSystem();
  std::ostringstream out;
  writePlacesCsv(out, gatherPlaceUsage(*fs, dir.path()));
  // The whole text is compared, so the row order and the CRLF line ends are pinned too. The total
  // adds up the five event columns: 0+0+1+0+0 = 1 in the first row.
  EXPECT_EQ(out.str(),
            "level1,level2,level3,level4,birth,christening,death,burial,marriage,total\r\n"
            "Salem,,Massachusetts,USA,0,0,1,0,0,1\r\n"
            "Salem,Essex,Massachusetts,USA,1,0,0,0,0,1\r\n"
            ",,,(missing name 77),0,0,0,0,1,1\r\n");
}

TEST(PlacesReport, TextNamesTheDamageAndFitsEightyColumns) {
  TempDir dir;
  writeFixture(dir);
  auto fs = pafdb::makeHostFileSystem();
  std::ostringstream out;
  writePlacesText(out, gatherPlaceUsage(*fs, dir.path()));
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // An assertion that stops the test, because lines[0] is read next.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Places of \"" + dir.path() + "\"");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Found on the way"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "    Salem, Massachusetts: 1 place without a county; other places hold "
                      "Essex (1)"),
            lines.end())
      << out.str();
  for (const std::string& line : lines) {
    // One column per character: every byte but a UTF-8 continuation byte starts one.
    const auto columns = std::count_if(line.begin(), line.end(), [](char c) {
      // Continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80. For C3 BC (a
      // u-umlaut), C3 gives C0 and counts, BC gives 80 and does not: one column.
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    EXPECT_LE(columns, 80) << line;
  }
}

// A stream that takes nothing: a full disk or a closed pipe behind standard output.
struct RefusingBuffer : std::streambuf {
  // The buffer sets up no put area, so single characters arrive here, and the end-of-file value
  // tells the stream that the write failed.
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(PlacesReport, WhatItCannotDoGoesToTheErrorStreamWithStatusTwo) {
  TempDir dir;
  writeFixture(dir);
  // Without a marriage file, whose name a report must not take either.
  TempDir noMarriages;
  writeFixture(noMarriages);
  std::filesystem::remove(testing::libraryPath(noMarriages.file("MARR2.DAT")));
  auto fs = pafdb::makeHostFileSystem();
  struct Case {
    PlacesRequest request;
    std::string err;
  };
  // In turn: a directory that is not there, an output that is a data file, an output with a data
  // file's name in another case where that file is absent, and an output that is a directory.
  const std::vector<Case> table = {
      {{dir.file("nowhere"), PlacesFormat::Text, ""},
       "toposhift-db: " + dir.file("nowhere") + ": No such file or directory\n"},
      {{dir.path(), PlacesFormat::Html, dir.file("NAME2.DAT")},
       "toposhift-db: --output " + dir.file("NAME2.DAT") + " is the database's own NAME2.DAT\n"},
      {{noMarriages.path(), PlacesFormat::Csv, noMarriages.file("marr2.dat")},
       "toposhift-db: --output " + noMarriages.file("marr2.dat") +
           " would stand in the database directory under the name of a data file\n"},
      {{dir.path(), PlacesFormat::Csv, dir.path()},
       "toposhift-db: cannot write " + dir.path() + ": it is a directory\n"},
  };
  // Taken before the refused requests run, so that the comparison after the loop shows that naming
  // NAME2.DAT as the output did not truncate or rewrite it.
  const Bytes names = testing::readFile(dir.file("NAME2.DAT"));
  for (const Case& c : table) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(placesReport(*fs, c.request, {out, err}), 2) << c.err;
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), c.err);
  }
  EXPECT_EQ(testing::readFile(dir.file("NAME2.DAT")), names);
  EXPECT_FALSE(testing::fileExists(noMarriages.file("marr2.dat")));

  RefusingBuffer refusing;
  std::ostream out(&refusing);
  std::ostringstream err;
  // The same database gives status 1 when its report can be written, because of name 77; a failed
  // write takes precedence with 2. Only the start of the message is compared, as the reason
  // follows it.
  EXPECT_EQ(placesReport(*fs, {dir.path(), PlacesFormat::Text, ""}, {out, err}), 2);
  EXPECT_EQ(err.str().rfind("toposhift-db: cannot write the report: ", 0), 0u) << err.str();
}

}  // namespace
}  // namespace toposhift::companion
