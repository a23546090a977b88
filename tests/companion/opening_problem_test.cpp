// The one check every report makes first of a database directory: which problem stops it.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "companion/database_files.h"

namespace toposhift::companion {
namespace {

using Files = std::array<FileFound, pafdb::kDatabaseFileCount>;

FileFound there(std::string name, std::string problem = "") {
  return FileFound{true, std::move(name), std::move(problem)};
}

TEST(OpeningProblem, TheFirstOfNoDataFileAnUnreadableFileAndNoIndividuals) {
  struct Case {
    const char* what;
    Files files;
    OpeningProblem::Kind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"nothing at all", Files{}, OpeningProblem::Kind::NoDataFiles,
       "none of INDIV2.DAT, MARR2.DAT and NAME2.DAT is in this directory"},
      {"all three", Files{there("INDIV2.DAT"), there("MARR2.DAT"), there("NAME2.DAT")},
       OpeningProblem::Kind::None, ""},
      {"only the individuals", Files{there("indiv2.dat"), FileFound{}, FileFound{}}, OpeningProblem::Kind::None, ""},
      {"no individuals", Files{FileFound{}, there("MARR2.DAT"), there("NAME2.DAT")},
       OpeningProblem::Kind::NoIndividuals,
       "INDIV2.DAT is missing: the program will not open this database"},
      // A file that cannot be read is said before the missing individuals, and the first
      // in file order before a later one.
      {"unreadable names, no individuals", Files{FileFound{}, there("MARR2.DAT"),
             there("name2.dat", "it is a FIFO")},
       OpeningProblem::Kind::UnreadableFile, "name2.dat cannot be read: it is a FIFO"},
      {"two unreadable",
       Files{there("INDIV2.DAT"), there("MARR2.DAT", "Permission denied"),
             there("NAME2.DAT", "x")},
       OpeningProblem::Kind::UnreadableFile, "MARR2.DAT cannot be read: Permission denied"},
  };
  for (const Case& c : cases) {
    const OpeningProblem problem = openingProblem(c.files);
    EXPECT_EQ(problem.kind, c.kind) << c.what;
    EXPECT_EQ(openingProblemText(problem), c.text) << c.what;
  }
}

}  // namespace
}  // namespace toposhift::companion
