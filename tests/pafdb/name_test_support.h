#pragma once
// A name file on disk behind the fault-injecting file system, for the tree and resolution tests.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pafdb/data_files.h"
#include "pafdb/name_file.h"
#include "pafdb/run_error.h"
#include "support/paf_fixture.h"
#include "support/temp_dir.h"
#include "testfs/faulty_file_system.h"

namespace toposhift::testing {

struct NameFileOnDisk {
  TempDir dir;
  std::unique_ptr<pafdb::FileSystem> posix = pafdb::makeHostFileSystem();
  testfs::FaultyFileSystem fs{*posix};
  pafdb::Files files{fs};

  // Writes NAME2.DAT with the image; opens it in slot 2 unless the code under test does.
  explicit NameFileOnDisk(const Bytes& image, bool open = true) {
    writeFile(dir.file("NAME2.DAT"), image);
    fs.keepLog(true);
    if (open) {
      pafdb::openDataFile(files, pafdb::Slot::NameFile, dataPath(), "NAME2.DAT",
                          pafdb::kNameRecordLength, pafdb::Step{999});
    }
  }
  ~NameFileOnDisk() {
    try {
      pafdb::closeDataFile(files, pafdb::Slot::PassFile, pafdb::Step{999});
      pafdb::closeDataFile(files, pafdb::Slot::NameFile, pafdb::Step{999});
    } catch (const pafdb::RunError&) {
    }
  }
  NameFileOnDisk(const NameFileOnDisk&) = delete;
  NameFileOnDisk& operator=(const NameFileOnDisk&) = delete;

  std::string dataPath() const { return dir.path() + "/"; }
  Bytes bytes() const { return readFile(dir.file("NAME2.DAT")); }
  // The file-system calls of one kind made so far ("read", "write", ...), in order.
  std::vector<std::string> calls(const std::string& kind) const {
    std::vector<std::string> out;
    for (const std::string& entry : fs.log()) {
      if (entry.rfind(kind + " ", 0) == 0) out.push_back(entry);
    }
    return out;
  }
};

// A name file of `records` records: the fixture's tree of `names`, then records of zeros up to
// the count (a file near the limit of the tree without building thousands of names).
inline Bytes paddedNameFile(const std::vector<std::string>& names, std::size_t records) {
  Bytes image = nameFile(names);
  image.resize(records * kNameLength, 0);
  return image;
}

// Record n (1-based) of a name file image.
inline Bytes recordOf(const Bytes& image, std::size_t n) {
  const auto begin = image.begin() + static_cast<std::ptrdiff_t>((n - 1) * kNameLength);
  return Bytes(begin, begin + static_cast<std::ptrdiff_t>(kNameLength));
}

}  // namespace toposhift::testing
