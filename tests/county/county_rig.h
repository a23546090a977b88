#pragma once
// A database in a fresh directory, the two file slots over a fault-injecting file system, and a
// scripted console: everything one county job needs in a test.

#include <memory>
#include <string>

#include "county/county_pass.h"
#include "county/county_screen.h"
#include "pafdb/data_files.h"
#include "pafdb/file_system.h"
#include "support/temp_dir.h"
#include "support/test_console.h"
#include "testfs/faulty_file_system.h"

namespace toposhift::county {

// The county pass as the program runs it: on its progress screen, with its questions asked there.
inline void countyPassOnScreen(console::Console& con, pafdb::Files& files,
                               std::string_view dataPath, const CountyRequest& request,
                               const pafdb::PairTable& pairs) {
  CountyPassScreen screen(con);
  countyPass(screen, files, dataPath, request, pairs);
}

struct CountyRig {
  CountyRig() = default;
  CountyRig(const CountyRig&) = delete;
  CountyRig& operator=(const CountyRig&) = delete;
  ~CountyRig() {
    fs.clearFault();
    for (pafdb::Slot slot : {pafdb::Slot::PassFile, pafdb::Slot::NameFile}) {
      try {
        pafdb::closeDataFile(files, slot, pafdb::Step::None);
      } catch (...) {
        // The directory goes away with the rig; a failing close changes nothing a test checks.
      }
    }
  }

  std::string file(const std::string& name) const { return dir.file(name); }

  toposhift::testing::TempDir dir;
  std::unique_ptr<pafdb::FileSystem> posix = pafdb::makeHostFileSystem();
  testfs::FaultyFileSystem fs{*posix};
  pafdb::Files files{fs};
  toposhift::testing::TestConsole tc;
  // As the program flow leaves a typed directory: a backslash appended.
  std::string dataPath = dir.path() + "\\";
};

}  // namespace toposhift::county
