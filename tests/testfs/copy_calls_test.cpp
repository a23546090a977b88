// The calls a copy of a database needs (a new file only, making a directory, rename, remove,
// flushing a directory): the memory file system answers each as the host does, both keep a
// renamed or removed file for the handles that hold it, and the fault layer counts, logs,
// fails and refuses them like every other call.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "pafdb/file_system.h"
#include "pafdb/posix_file_system.h"
#include "support/temp_dir.h"
#include "testfs/faulty_file_system.h"
#include "testfs/file_system_wrapper.h"
#include "testfs/memory_file_system.h"

namespace toposhift::pafdb {
namespace {

using testfs::Fault;
using testfs::FaultyFileSystem;
using testfs::FileOp;
using testfs::MemoryFileSystem;
using testing::Bytes;
using testing::TempDir;

// The same small tree on the disk and in memory; every case runs on a fresh pair.
struct Pair {
  // The disk needs each parent directory made before its file, while in memory setFile is given
  // the path alone. Cases count on these contents: the first bytes 1, 4 and 5 tell the three files
  // apart.
  Pair() {
    for (const auto& [path, bytes] : std::vector<std::pair<std::string, Bytes>>{
             {"db/INDIV2.DAT", Bytes{1, 2, 3}}, {"db/NAME2.DAT", Bytes{4}}, {"full/x", Bytes{5}}}) {
      std::filesystem::create_directories(std::filesystem::path(dir.file(path)).parent_path());
      testing::writeFile(dir.file(path), bytes);
      memory.setFile(path, bytes);
    }
    // No file brings this directory along, so it is made by itself on both sides.
    std::filesystem::create_directory(dir.file("empty"));
    memory.makeDirectory("empty");
  }
  // The same links on both sides, each by a path from its own directory: to a file, to a link,
  // to nothing, and two that lead round.
  void addLinks() {
    // create_symlink stores its target without checking it, so the dangling link can be made, and
    // ROUND1 can be made before ROUND2 exists. Targets are read from the link's own directory:
    // ../full/x below db means full/x.
    for (const auto& [path, target] : std::vector<std::pair<std::string, std::string>>{
             {"db/MARR2.DAT", "../full/x"},
             {"db/CHAIN", "MARR2.DAT"},
             {"db/DANGLING", "../none/y"},
             {"db/ROUND1", "ROUND2"},
             {"db/ROUND2", "ROUND1"}}) {
      // The argument order differs: the host's call takes the target first, the memory side takes
      // the link's own path first.
      std::filesystem::create_symlink(target, dir.file(path));
      memory.setLink(path, target);
    }
  }
  // Every entry below the top, with the bytes of each file (and of what a link leads to, a link
  // marked with '@'), on one side.
  std::vector<std::string> hostTree() const {
    // The fresh tree with links gives lines such as "db/INDIV2.DAT=1.2.3.", "db/MARR2.DAT@=5.",
    // "db/DANGLING@" and "empty/". memoryTree must write the same form, since the two lists are
    // compared as they stand.
    std::vector<std::string> out;
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir.path())) {
      const std::string name = item.path().string().substr(dir.path().size() + 1);
      // Links are picked out first, because is_directory and readFile follow them and would show
      // the target in the link's place.
      if (item.is_symlink()) {
        // With an error_code, exists answers false for links that go round, where the plain form
        // would throw.
        std::error_code error;
        const bool leads = std::filesystem::exists(item.path(), error);
        out.push_back(name + "@" +
                      (leads ? "=" + bytesText(testing::readFile(item.path().string()))
                             : std::string()));
        continue;
      }
      out.push_back(item.is_directory()
                        ? name + "/"
                        : name + "=" + bytesText(testing::readFile(item.path().string())));
    }
    // Directory iteration has no promised order, so both sides are sorted before they are
    // compared.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Walks the tree by calling itself for each directory, as listDirectory gives the names of one
  // directory only. Paths start without a slash, since the top is the empty string: "db", then
  // "db/NAME2.DAT".
  std::vector<std::string> memoryTree(const std::string& at = "") {
    std::vector<std::string> out;
    std::vector<std::string> names;
    // A directory that cannot be listed adds no lines, so a failure here shows up as a difference
    // from the host's tree.
    if (memory.listDirectory(at, names) != 0) return out;
    for (const std::string& name : names) {
      const std::string path = at.empty() ? name : at + "/" + name;
      // Asked before isDirectory, in the order of hostTree, so that a link is written as a link
      // and never walked into.
      if (memory.isLink(path)) {
        // A null answer means that no file lies behind the link, and the line ends at the '@', as
        // it does for the host.
        const Bytes* bytes = memory.file(path);
        out.push_back(path + "@" + (bytes != nullptr ? "=" + bytesText(*bytes) : std::string()));
        continue;
      }
      if (memory.isDirectory(path)) {
        out.push_back(path + "/");
        for (const std::string& below : memoryTree(path)) out.push_back(below);
      } else {
        out.push_back(path + "=" + bytesText(*memory.file(path)));
      }
    }
    // The lists from below arrive sorted, but only this sort over whole lines, done last at the
    // top, gives the order hostTree has.
    std::sort(out.begin(), out.end());
    return out;
  }
  // The dot after each number keeps bytes apart: {1, 2} gives "1.2." and {12} gives "12.". An
  // empty file gives an empty text, so its line ends at the '='.
  static std::string bytesText(const Bytes& bytes) {
    std::string text;
    for (const std::uint8_t b : bytes) text += std::to_string(b) + ".";
    return text;
  }

  TempDir dir;
  std::unique_ptr<FileSystem> posix = makePosixFileSystem();
  MemoryFileSystem memory;
};

// One call to be made on each side and compared by the number it returns. That number must not
// depend on the side: whole paths and the values of good handles differ between host and memory,
// so a call checks or closes them itself and returns 0, a negative error or a plain value.
struct CallCase {
  std::string label;
  // The call on one side: the paths are relative to its top, `at` turns one into that side's.
  std::function<int(FileSystem& fs, const std::function<std::string(const char*)>& at)> call;
};

// The host is the reference here, so no expected error is written down: a row passes when memory
// gives the same answer and ends with the same tree. To cover another case, add a row that leaves
// no handle open.
TEST(CopyCalls, AnswerInMemoryAsOnTheHost) {
  // Turns a good handle into close's answer, because handle numbers need not agree between the
  // sides; the negative error of a failed open passes through unchanged.
  const auto close = [](FileSystem& fs, int handle) {
    return handle < 0 ? handle : fs.close(handle);
  };
  const std::vector<CallCase> table = {
      {"new file", [&](FileSystem& fs,
                       auto at) { return close(fs, fs.open(at("db/NEW"), OpenMode::CreateNew)); }},
      {"new file over a file",
       [&](FileSystem& fs, auto at) { return fs.open(at("db/NAME2.DAT"), OpenMode::CreateNew); }},
      {"new file over a directory",
       [&](FileSystem& fs, auto at) { return fs.open(at("empty"), OpenMode::CreateNew); }},
      {"new file in no directory",
       [&](FileSystem& fs, auto at) { return fs.open(at("none/NEW"), OpenMode::CreateNew); }},
      {"mkdir", [](FileSystem& fs, auto at) { return fs.createDirectory(at("made")); }},
      {"mkdir with a slash",
       [](FileSystem& fs, auto at) { return fs.createDirectory(at("made/")); }},
      {"mkdir over a directory",
       [](FileSystem& fs, auto at) { return fs.createDirectory(at("empty")); }},
      {"mkdir over a file",
       [](FileSystem& fs, auto at) { return fs.createDirectory(at("full/x")); }},
      {"mkdir in no directory",
       [](FileSystem& fs, auto at) { return fs.createDirectory(at("none/made")); }},
      {"mkdir below a file",
       [](FileSystem& fs, auto at) { return fs.createDirectory(at("full/x/made")); }},
      {"rename over a file",
       [](FileSystem& fs, auto at) { return fs.rename(at("db/NAME2.DAT"), at("db/INDIV2.DAT")); }},
      {"rename to a new name",
       [](FileSystem& fs, auto at) { return fs.rename(at("db/NAME2.DAT"), at("empty/N")); }},
      {"rename onto itself",
       [](FileSystem& fs, auto at) { return fs.rename(at("db/NAME2.DAT"), at("db/NAME2.DAT")); }},
      {"rename a missing file",
       [](FileSystem& fs, auto at) { return fs.rename(at("db/GONE"), at("db/X")); }},
      {"rename over a directory",
       [](FileSystem& fs, auto at) { return fs.rename(at("full/x"), at("empty")); }},
      {"rename into no directory",
       [](FileSystem& fs, auto at) { return fs.rename(at("full/x"), at("none/x")); }},
      {"remove a file", [](FileSystem& fs, auto at) { return fs.remove(at("db/NAME2.DAT")); }},
      {"remove an empty directory", [](FileSystem& fs, auto at) { return fs.remove(at("empty")); }},
      {"remove a full directory", [](FileSystem& fs, auto at) { return fs.remove(at("full")); }},
      {"remove a missing file", [](FileSystem& fs, auto at) { return fs.remove(at("db/GONE")); }},
      {"flush a directory", [](FileSystem& fs, auto at) { return fs.syncDirectory(at("db")); }},
      {"flush a missing directory",
       [](FileSystem& fs, auto at) { return fs.syncDirectory(at("none")); }},
      {"flush a file as a directory",
       [](FileSystem& fs, auto at) { return fs.syncDirectory(at("full/x")); }},
      {"mode of a missing file",
       [](FileSystem& fs, auto at) {
         FileMode mode;
         return fs.modeOf(at("db/GONE"), mode);
       }},
      {"mode below a file",
       [](FileSystem& fs, auto at) {
         FileMode mode;
         return fs.modeOf(at("full/x/y"), mode);
       }},
      // Given to an open file and read back by its name: the permissions, when the owner and
      // group came back as given.
      {"mode given and read back",
       [&](FileSystem& fs, auto at) {
         const int handle = fs.open(at("db/NAME2.DAT"), OpenMode::ReadWriteCreate);
         if (handle < 0) return handle;
         const int given = fs.setMode(handle, FileMode{02640, 1234, 5678});
         // Closed before either answer is looked at, so that the early return below leaves no
         // handle open.
         close(fs, handle);
         FileMode mode;
         const int read = fs.modeOf(at("db/NAME2.DAT"), mode);
         if (given != 0 || read != 0) return given != 0 ? given : read;
         // Puts three fields into one number: the permissions when owner and group came back as
         // given, otherwise -1. The mode 02640 is octal, so a full round trip answers 1440.
         return mode.owner == 1234 && mode.group == 5678 ? static_cast<int>(mode.permissions)
                                                         : -1;
       }},
      {"mode of a closed handle",
       [&](FileSystem& fs, auto at) {
         const int handle = fs.open(at("db/NAME2.DAT"), OpenMode::ReadOnly);
         // Closed on purpose before its use: setMode then gets a number that no longer stands for
         // an open file, and the two sides must refuse it alike.
         close(fs, handle);
         return fs.setMode(handle, FileMode{0600, -1, -1});
       }},
      {"where a file leads",
       [](FileSystem& fs, auto at) {
         std::string target;
         const int followed = fs.linkTarget(at("db/INDIV2.DAT"), target);
         // The target is compared inside the call, as its text holds the side's own top; only 0 or
         // -1 leaves. The 0 means that a path which is no link leads to itself.
         return followed == 0 && target == at("db/INDIV2.DAT") ? 0 : -1;
       }},
      {"where a missing name leads",
       [](FileSystem& fs, auto at) {
         std::string target;
         const int followed = fs.linkTarget(at("db/GONE"), target);
         // A name that does not exist gives 0 here only if it is followed without an error and
         // leads to itself.
         return followed == 0 && target == at("db/GONE") ? 0 : -1;
       }},
      {"where a name below a file leads",
       [](FileSystem& fs, auto at) {
         std::string target;
         // The answer of linkTarget is itself the result here; the target text is not looked at.
         return fs.linkTarget(at("full/x/y"), target);
       }},
  };
  for (const CallCase& c : table) {
    SCOPED_TRACE(c.label);
    // Built anew for each row, since many calls rename, remove or create entries and would change
    // what the next row finds.
    Pair pair;
    // Both sides get the same short path: the host's is placed below the temporary directory, the
    // memory side's is used as it stands.
    const int onHost = c.call(*pair.posix, [&](const char* path) { return pair.dir.file(path); });
    const int inMemory = c.call(pair.memory, [](const char* path) { return std::string(path); });
    EXPECT_EQ(inMemory, onHost);
    // Shows what the answer alone cannot: a call that reports success without its effect, or one
    // that fails but leaves a change behind.
    EXPECT_EQ(pair.memoryTree(), pair.hostTree());
    EXPECT_EQ(pair.memory.openHandles(), 0);
  }
}

// Symbolic links, as the copies meet them: followed where a file is opened, locked, measured or
// asked where it leads; renamed, replaced and removed themselves.
TEST(CopyCalls, LinksAnswerInMemoryAsOnTheHost) {
  // Tells which file a link reached by its first byte: 5 means full/x, while 1 or 4 would mean one
  // of the files in db. A failed open answers its error, and a read that brings no byte answers
  // -1.
  const auto firstByte = [](FileSystem& fs, const std::string& path) {
    const int handle = fs.open(path, OpenMode::ReadOnly);
    if (handle < 0) return handle;
    std::uint8_t byte = 0;
    const std::int64_t read = fs.readAt(handle, &byte, 1, 0);
    fs.close(handle);
    return read == 1 ? static_cast<int>(byte) : -1;
  };
  const auto leadsTo = [](FileSystem& fs, const std::string& path, const std::string& expected) {
    std::string target;
    const int followed = fs.linkTarget(path, target);
    // An error from linkTarget goes first; without one the answer is 0 for the expected target and
    // -1 for another.
    return followed != 0 ? followed : target == expected ? 0 : -1;
  };
  const std::vector<CallCase> table = {
      {"read through a link", [&](FileSystem& fs, auto at) { return firstByte(fs, at("db/MARR2.DAT")); }},
      {"read through two links", [&](FileSystem& fs, auto at) { return firstByte(fs, at("db/CHAIN")); }},
      {"read through a link to nothing",
       [&](FileSystem& fs, auto at) { return firstByte(fs, at("db/DANGLING")); }},
      {"read through links that go round",
       [&](FileSystem& fs, auto at) { return firstByte(fs, at("db/ROUND1")); }},
      {"new file over a link",
       [](FileSystem& fs, auto at) { return fs.open(at("db/MARR2.DAT"), OpenMode::CreateNew); }},
      {"new file over a link to nothing",
       [](FileSystem& fs, auto at) { return fs.open(at("db/DANGLING"), OpenMode::CreateNew); }},
      {"created through a link to nothing",
       [](FileSystem& fs, auto at) {
         // The link leads into the directory none, which does not exist, so no file can be created
         // behind it and no handle is left to close.
         return fs.open(at("db/DANGLING"), OpenMode::ReadWriteCreate);
       }},
      {"where a link leads",
       [&](FileSystem& fs, auto at) { return leadsTo(fs, at("db/MARR2.DAT"), at("full/x")); }},
      {"where two links lead",
       [&](FileSystem& fs, auto at) { return leadsTo(fs, at("db/CHAIN"), at("full/x")); }},
      {"where a link to nothing leads",
       [&](FileSystem& fs, auto at) { return leadsTo(fs, at("db/DANGLING"), ""); }},
      {"where links that go round lead",
       [&](FileSystem& fs, auto at) { return leadsTo(fs, at("db/ROUND1"), ""); }},
      {"the mode through a link",
       [](FileSystem& fs, auto at) {
         // The mode is given to full/x by its own name and read back through two links, CHAIN and
         // then MARR2.DAT. Octal 0604 answers 388; reading a link's own mode instead would give
         // another number.
         const int handle = fs.open(at("full/x"), OpenMode::ReadWriteCreate);
         if (handle < 0) return handle;
         const int given = fs.setMode(handle, FileMode{0604, -1, -1});
         fs.close(handle);
         FileMode mode;
         const int read = fs.modeOf(at("db/CHAIN"), mode);
         return given != 0 ? given : read != 0 ? read : static_cast<int>(mode.permissions);
       }},
      {"the mode through a link to nothing",
       [](FileSystem& fs, auto at) {
         FileMode mode;
         return fs.modeOf(at("db/DANGLING"), mode);
       }},
      {"the kind through a link and a link to nothing",
       [](FileSystem& fs, auto at) {
         // Packs two answers into one number: the kind behind the good link counts tens, the kind
         // behind the dangling one counts units.
         return static_cast<int>(fs.kindOf(at("db/MARR2.DAT"))) * 10 +
                static_cast<int>(fs.kindOf(at("db/DANGLING")));
       }},
      {"a lock through a link holds the file",
       [](FileSystem& fs, auto at) {
         const int lock = fs.lock(at("db/MARR2.DAT"));
         if (lock < 0) return lock;
         // The second lock names the file itself while the first is held through the link. If it
         // is refused, the link was followed to the file; a lock on the link's own name would let
         // it through.
         const int second = fs.lock(at("full/x"));
         // A second lock that was granted is given back too, so that the case leaves nothing held
         // on either side.
         if (second >= 0) fs.unlock(second);
         fs.unlock(lock);
         return second;
       }},
      {"rename over a link",
       [](FileSystem& fs, auto at) { return fs.rename(at("db/NAME2.DAT"), at("db/MARR2.DAT")); }},
      {"rename a link",
       [](FileSystem& fs, auto at) { return fs.rename(at("db/CHAIN"), at("empty/CHAIN")); }},
      {"remove a link", [](FileSystem& fs, auto at) { return fs.remove(at("db/MARR2.DAT")); }},
      {"remove a link to nothing",
       [](FileSystem& fs, auto at) { return fs.remove(at("db/DANGLING")); }},
      {"mkdir over a link to nothing",
       [](FileSystem& fs, auto at) { return fs.createDirectory(at("db/DANGLING")); }},
  };
  for (const CallCase& c : table) {
    SCOPED_TRACE(c.label);
    Pair pair;
    pair.addLinks();
    // The host's answers name whole paths as realpath gives them.
    const std::string top = std::filesystem::canonical(pair.dir.path()).string();
    // With the unresolved path, a temporary directory that is itself reached through a link would
    // make leadsTo answer -1 on the host alone.
    const int onHost = c.call(*pair.posix, [&](const char* path) { return top + "/" + path; });
    const int inMemory = c.call(pair.memory, [](const char* path) { return std::string(path); });
    EXPECT_EQ(inMemory, onHost);
    // The trees show which end of a link was touched. Removing MARR2.DAT must leave full/x in
    // place and CHAIN as a bare "db/CHAIN@". CHAIN moved to empty looks for MARR2.DAT there, finds
    // nothing and loses its bytes too.
    EXPECT_EQ(pair.memoryTree(), pair.hostTree());
    EXPECT_EQ(pair.memory.openHandles(), 0);
  }
}

// As on the host, a handle keeps the file it opened, whatever happens to the file's name.
TEST(CopyCalls, AHandleKeepsItsFileThroughRenameAndRemove) {
  // One pair serves both rounds: each round changes its own side only, and the comparison after
  // the loop needs both to have run.
  Pair pair;
  for (const bool host : {true, false}) {
    SCOPED_TRACE(host ? "host" : "memory");
    FileSystem& fs = host ? static_cast<FileSystem&>(*pair.posix) : pair.memory;
    const auto at = [&](const char* path) {
      return host ? pair.dir.file(path) : std::string(path);
    };
    // One handle for each fate: a file whose name is taken over, a file that moves to another
    // name, and a file that is removed.
    const int replaced = fs.open(at("db/INDIV2.DAT"), OpenMode::ReadOnly);
    const int moved = fs.open(at("db/NAME2.DAT"), OpenMode::ReadWriteCreate);
    const int removed = fs.open(at("full/x"), OpenMode::ReadOnly);
    ASSERT_GE(replaced, 0);
    ASSERT_GE(moved, 0);
    ASSERT_GE(removed, 0);
    // Both files are open during this rename. Afterwards `replaced` holds a file without a name,
    // and `moved` holds the one now called INDIV2.DAT.
    ASSERT_EQ(fs.rename(at("db/NAME2.DAT"), at("db/INDIV2.DAT")), 0);
    ASSERT_EQ(fs.remove(at("full/x")), 0);
    // Starts at 9, a value in none of the files, so the 5 expected below can only come from the
    // removed file. The same byte is then written through `moved`.
    std::uint8_t byte = 9;
    EXPECT_EQ(fs.size(replaced), 3);  // the old file, though its name now holds another
    EXPECT_EQ(fs.readAt(removed, &byte, 1, 0), 1);
    EXPECT_EQ(byte, 5);
    // NAME2.DAT held the single byte 4; writing 5 at offset 1 makes it 4, 5. That is why
    // INDIV2.DAT, opened again below, has size 2 and not the 3 of the file it replaced.
    EXPECT_EQ(fs.writeAt(moved, &byte, 1, 1), 1);  // written under its new name
    EXPECT_EQ(fs.close(replaced), 0);
    EXPECT_EQ(fs.close(moved), 0);
    EXPECT_EQ(fs.close(removed), 0);
    const int reopened = fs.open(at("db/INDIV2.DAT"), OpenMode::ReadOnly);
    EXPECT_EQ(fs.size(reopened), 2);
    EXPECT_EQ(fs.close(reopened), 0);
    // This works only after x was removed above, since a directory with entries is not removed.
    EXPECT_EQ(fs.remove(at("full")), 0);  // empty now
  }
  EXPECT_EQ(pair.memoryTree(), pair.hostTree());
  EXPECT_EQ(pair.memory.openHandles(), 0);
}

// One run of calls on a real directory, checked step by step and then by its counts and its log.
// The totals and the expected lines depend on each call above them, so a call added or dropped
// changes both.
TEST(CopyCalls, TheFaultLayerCountsLogsFailsAndRefusesThem) {
  TempDir dir;
  std::unique_ptr<FileSystem> posix = makePosixFileSystem();
  FaultyFileSystem faulty(*posix);
  faulty.keepLog(true);
  Fault fault;
  fault.op = FileOp::Rename;
  // Aimed at the first rename only: the second one, with the same names, must go through.
  fault.nth = 1;
  fault.error = EIO;
  faulty.setFault(fault);
  const int handle = faulty.open(dir.file("A"), OpenMode::CreateNew);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(faulty.close(handle), 0);
  EXPECT_EQ(faulty.createDirectory(dir.file("D")), 0);
  // The fault comes back as a negative error, and the file still under its old name shows that the
  // rename did not reach the disk.
  EXPECT_EQ(faulty.rename(dir.file("A"), dir.file("D/A")), -EIO);
  EXPECT_TRUE(testing::fileExists(dir.file("A")));
  EXPECT_EQ(faulty.rename(dir.file("A"), dir.file("D/A")), 0);
  EXPECT_EQ(faulty.syncDirectory(dir.file("D")), 0);
  FileMode mode;
  EXPECT_EQ(faulty.modeOf(dir.file("D/A"), mode), 0);
  std::string target;
  EXPECT_EQ(faulty.linkTarget(dir.file("D/A"), target), 0);
  // From here on D/A may be opened for reading, but changes to it or below D are refused with
  // EACCES.
  faulty.refuseWrites("/D");
  const int reader = faulty.open(dir.file("D/A"), OpenMode::ReadOnly);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(faulty.setMode(reader, FileMode{0600, 1, 2}), -EACCES);  // may not be written
  EXPECT_EQ(faulty.close(reader), 0);
  EXPECT_EQ(faulty.remove(dir.file("D/A")), -EACCES);
  // Only the old name is refused here; B lies outside D, so one refused name is enough to stop a
  // rename.
  EXPECT_EQ(faulty.rename(dir.file("D/A"), dir.file("B")), -EACCES);  // either name refused
  EXPECT_EQ(faulty.createDirectory(dir.file("D/E")), -EACCES);
  EXPECT_TRUE(testing::fileExists(dir.file("D/A")));
  // Failed and refused calls count as well: the three renames are the one hit by the fault, its
  // repeat and the refused one. Likewise the two directories are D and the refused D/E.
  EXPECT_EQ(faulty.callCount(FileOp::Rename), 3);
  EXPECT_EQ(faulty.callCount(FileOp::CreateDirectory), 2);
  EXPECT_EQ(faulty.callCount(FileOp::Remove), 1);
  EXPECT_EQ(faulty.callCount(FileOp::SyncDirectory), 1);
  EXPECT_EQ(faulty.callCount(FileOp::ModeOf), 1);
  EXPECT_EQ(faulty.callCount(FileOp::SetMode), 1);
  EXPECT_EQ(faulty.callCount(FileOp::LinkTarget), 1);
  // The sum over the kinds: 3 renames, 2 directories made, 2 opens and 2 closes, and one each of
  // remove, syncDirectory, modeOf, setMode and linkTarget, which is 9 + 5 = 14.
  EXPECT_EQ(faulty.callCount(FileOp::Any), 14);
  // One line for each of the 14 calls, in order. Calls by path show the whole path, calls by
  // handle only the file's last name, so both closes read "close A". Permissions appear in octal,
  // and a call that failed ends in '!' and its error number.
  const std::vector<std::string> expected = {
      "open " + dir.file("A") + " new",
      "close A",
      "mkdir " + dir.file("D"),
      "rename " + dir.file("A") + " " + dir.file("D/A") + " !" + std::to_string(EIO),
      "rename " + dir.file("A") + " " + dir.file("D/A"),
      "syncdir " + dir.file("D"),
      "mode " + dir.file("D/A"),
      "link " + dir.file("D/A"),
      "open " + dir.file("D/A") + " ro",
      "setmode A 600 1 2 !" + std::to_string(EACCES),
      "close A",
      "remove " + dir.file("D/A") + " !" + std::to_string(EACCES),
      "rename " + dir.file("D/A") + " " + dir.file("B") + " !" + std::to_string(EACCES),
      "mkdir " + dir.file("D/E") + " !" + std::to_string(EACCES),
  };
  EXPECT_EQ(faulty.log(), expected);

  // A mode read, a mode given and a link followed fail as any call does.
  for (const FileOp op : {FileOp::ModeOf, FileOp::SetMode, FileOp::LinkTarget}) {
    // A new layer for each round starts without the refusals and counts of the one above, while
    // the disk below still holds D/A.
    FaultyFileSystem failing(*posix);
    Fault only;
    only.op = op;
    only.nth = 1;
    only.error = ENOSPC;
    failing.setFault(only);
    // Only the kind of call under test may fail; the other two must answer 0, which shows that a
    // fault does not spill over to its neighbours.
    const auto answer = [&](FileOp call) { return call == op ? -ENOSPC : 0; };
    EXPECT_EQ(failing.modeOf(dir.file("D/A"), mode), answer(FileOp::ModeOf));
    EXPECT_EQ(failing.linkTarget(dir.file("D/A"), target), answer(FileOp::LinkTarget));
    const int opened = failing.open(dir.file("D/A"), OpenMode::ReadOnly);
    ASSERT_GE(opened, 0);
    // The handle was opened for reading only, which is enough to change a mode; the refusal
    // further up came from refuseWrites and not from the way the file was opened.
    EXPECT_EQ(failing.setMode(opened, FileMode{0644, -1, -1}), answer(FileOp::SetMode));
    EXPECT_EQ(failing.close(opened), 0);
    // Confirms that the failure came from the fault that was set and not from the host.
    EXPECT_TRUE(failing.faultFired());
  }
}

// A file system that leaves the copy calls out cannot be made: each one says what it does with
// them (the preview's overlay refuses them itself), so none answers for another without saying
// so. And a wrapper passes each of them on to the file system it wraps.
struct DataCallsOnly : FileSystem {
  // These bodies never run, as no object of this type can be made; they are here so that only the
  // calls left out keep the type abstract.
  int open(const std::string&, OpenMode) override { return -ENOENT; }
  std::int64_t readAt(int, std::uint8_t*, std::size_t, std::int64_t) override { return -EBADF; }
  std::int64_t writeAt(int, const std::uint8_t*, std::size_t, std::int64_t) override {
    return -EBADF;
  }
  std::int64_t size(int) override { return -EBADF; }
  int sync(int) override { return -EBADF; }
  int close(int) override { return -EBADF; }
  int listDirectory(const std::string&, std::vector<std::string>&) override { return -ENOENT; }
  bool isDirectory(const std::string&) override { return false; }
};
// Stops the build if FileSystem gives default bodies to all the calls left out above, because the
// type would then be complete.
static_assert(std::is_abstract_v<DataCallsOnly>);

// Changes go in through the wrapper and are looked up in the memory file system, so a wrapper that
// answered 0 without passing the call on would fail here.
TEST(CopyCalls, EveryFileSystemAnswersThemAndAWrapperPassesThemOn) {
  MemoryFileSystem memory;
  memory.setFile("db/A", Bytes{1});
  memory.setFile("db/B", Bytes{2});
  testfs::FileSystemWrapper wrapper(memory);
  EXPECT_EQ(wrapper.createDirectory("made"), 0);
  EXPECT_TRUE(memory.isDirectory("made"));
  EXPECT_EQ(wrapper.rename("db/A", "made/A"), 0);
  // An assertion, because the next line reads through this pointer.
  ASSERT_NE(memory.file("made/A"), nullptr);
  EXPECT_EQ(*memory.file("made/A"), Bytes{1});
  EXPECT_EQ(memory.file("db/A"), nullptr);
  EXPECT_EQ(wrapper.remove("db/B"), 0);
  EXPECT_EQ(memory.file("db/B"), nullptr);
  EXPECT_EQ(wrapper.syncDirectory("made"), 0);
  // The error is compared with what memory answers itself, so the wrapper must hand it back
  // unchanged.
  EXPECT_EQ(wrapper.syncDirectory("none"), memory.syncDirectory("none"));
  EXPECT_EQ(wrapper.kindOf("made/A"), pafdb::FileKind::Regular);
  EXPECT_EQ(wrapper.kindOf("made"), pafdb::FileKind::Directory);
  EXPECT_EQ(wrapper.kindOf("none"), pafdb::FileKind::Missing);
  // Set directly in memory, so that the mode read through the wrapper can only have come from
  // there.
  memory.setFileMode("made/A", FileMode{0600, 7, 8});
  FileMode mode;
  EXPECT_EQ(wrapper.modeOf("made/A", mode), 0);
  EXPECT_EQ(mode, (FileMode{0600, 7, 8}));
  const int handle = wrapper.open("made/A", OpenMode::ReadOnly);
  ASSERT_GE(handle, 0);
  // An owner of -1 leaves the owner as it is: from 0600, 7, 8 this gives 0640, 7, 9, which is read
  // back from memory below.
  EXPECT_EQ(wrapper.setMode(handle, FileMode{0640, -1, 9}), 0);
  EXPECT_EQ(wrapper.startFlush(handle, 0, 1), 0);
  EXPECT_EQ(wrapper.close(handle), 0);
  // The same call as before the close, now with a handle no longer open: the error must come back
  // through the wrapper too.
  EXPECT_EQ(wrapper.startFlush(handle, 0, 1), -EBADF);
  EXPECT_EQ(memory.modeOf("made/A", mode), 0);
  EXPECT_EQ(mode, (FileMode{0640, 7, 9}));
  std::string target;
  EXPECT_EQ(wrapper.linkTarget("made/A", target), 0);
  EXPECT_EQ(target, "made/A");
}

}  // namespace
}  // namespace toposhift::pafdb
