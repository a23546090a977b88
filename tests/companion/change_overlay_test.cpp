// The overlay a preview runs its job on must answer every call as the host would after the same
// writes, and must never touch the disk behind it. Each table runs the same calls on a real
// directory (written for real) and on an overlay of an identical one, and compares the answers,
// the bytes read and, at the end, every file of both sides.

#include "companion/change_overlay.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pafdb/file_system.h"
#include "pafdb/posix_file_system.h"
#include "support/temp_dir.h"
#include "testfs/faulty_file_system.h"

namespace toposhift::companion {
namespace {

using pafdb::OpenMode;
using testing::Bytes;
using testing::TempDir;
using At = std::function<std::string(const std::string&)>;

constexpr std::int64_t kBlock = ChangeOverlay::kBlockBytes;

std::int64_t modifiedNs(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

std::string bytesText(const Bytes& bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) text += std::to_string(b) + ".";
  return text;
}

// A whole file read through the calls of one side.
std::string contentOf(pafdb::FileSystem& fs, const std::string& path) {
  const int handle = fs.open(path, OpenMode::ReadOnly);
  if (handle < 0) return "unopenable " + std::to_string(handle);
  const std::int64_t size = fs.size(handle);
  Bytes bytes(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  const std::int64_t got = fs.readAt(handle, bytes.data(), bytes.size(), 0);
  fs.close(handle);
  if (got != size) return "short read " + std::to_string(got);
  return bytesText(bytes);
}

// Every entry below the top of one side, each file with its bytes, found through its calls.
std::vector<std::string> treeOf(pafdb::FileSystem& fs, const At& at,
                                const std::string& below = "") {
  std::vector<std::string> names;
  if (fs.listDirectory(at(below), names) != 0) return {"unlistable " + below};
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  for (const std::string& name : names) {
    const std::string path = below.empty() ? name : below + "/" + name;
    if (fs.isDirectory(at(path))) {
      out.push_back(path + "/");
      for (const std::string& deeper : treeOf(fs, at, path)) out.push_back(deeper);
    } else {
      out.push_back(path + "=" + contentOf(fs, at(path)));
    }
  }
  return out;
}

// The same small database directory twice: "host" is written for real, "disk" lies behind the
// overlay, which shows it as "db" (the disk's "db" holds an extra file the overlay is not given).
class OverlayAgainstHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* side : {"host/db/sub", "disk/db/sub"}) {
      std::filesystem::create_directories(dir.file(side));
    }
    for (const auto& [name, bytes] : files()) {
      testing::writeFile(dir.file("host/db/" + name), bytes);
      testing::writeFile(dir.file("disk/db/" + name), bytes);
    }
    testing::writeFile(dir.file("disk/db/NOTES.TXT"), Bytes{1, 2});
    disk.keepLog(true);
    for (const auto& [name, bytes] : files()) EXPECT_EQ(overlay.addDiskEntry(name, false), "");
    EXPECT_EQ(overlay.addDiskEntry("sub", true), "");
    diskBefore = diskSnapshot();
  }

  void TearDown() override {
    // Whatever the overlay was asked, the disk behind it was only ever read.
    EXPECT_EQ(diskSnapshot(), diskBefore);
    for (const std::string& entry : disk.log()) {
      const std::string call = entry.substr(0, entry.find(" !"));
      if (call.rfind("open ", 0) == 0) {
        EXPECT_EQ(call.substr(call.size() - 3), " ro") << entry;
      }
    }
    for (const testfs::FileOp op :
         {testfs::FileOp::Write, testfs::FileOp::Truncate, testfs::FileOp::Sync,
          testfs::FileOp::Lock, testfs::FileOp::Unlock,
          testfs::FileOp::CreateDirectory, testfs::FileOp::Rename, testfs::FileOp::Remove,
          testfs::FileOp::SyncDirectory}) {
      EXPECT_EQ(disk.callCount(op), 0) << static_cast<int>(op);
    }
  }

  static const std::vector<std::pair<std::string, Bytes>>& files() {
    static const std::vector<std::pair<std::string, Bytes>> list = {
        {"INDIV2.DAT", testing::randomBytes(300, 7)}, {"name2.dat", testing::randomBytes(42, 8)}};
    return list;
  }
  static const Bytes& indiv() { return files().front().second; }

  // Every file of the disk's directory with its bytes and modification time, and the
  // directory's own time.
  std::map<std::string, std::string> diskSnapshot() const {
    std::map<std::string, std::string> out;
    const std::string top = dir.file("disk/db");
    out["."] = std::to_string(modifiedNs(top));
    for (const auto& item : std::filesystem::recursive_directory_iterator(top)) {
      const std::string path = item.path().string();
      out[path.substr(top.size())] =
          std::to_string(modifiedNs(path)) +
          (item.is_regular_file() ? " " + bytesText(testing::readFile(path)) : "");
    }
    return out;
  }

  std::string host(const std::string& path) const { return dir.file("host") + "/" + path; }
  At hostAt() const {
    return [this](const std::string& path) { return host(path); };
  }
  static At overlayAt() {
    return [](const std::string& path) { return path; };
  }
  // What a call answered, without the handle number, which the two choose differently.
  static std::int64_t outcome(std::int64_t result) { return result < 0 ? result : 0; }

  TempDir dir;
  std::unique_ptr<pafdb::FileSystem> posix = pafdb::makePosixFileSystem();
  testfs::FaultyFileSystem disk{*posix};
  ChangeOverlay overlay{disk, dir.file("disk/db"), "db"};
  std::map<std::string, std::string> diskBefore;
};

struct OpenCase {
  std::string path;
  OpenMode mode;
};

TEST_F(OverlayAgainstHostTest, OpensAnswerAsTheHostDoes) {
  const std::vector<OpenCase> cases = {
      {"db/INDIV2.DAT", OpenMode::ReadOnly},
      {"db/INDIV2.DAT", OpenMode::ReadWriteCreate},
      {"db/INDIV2.DAT", OpenMode::WriteOnlyCreate},
      {"db/INDIV2.DAT", OpenMode::CreateNew},
      {"db/indiv2.dat", OpenMode::ReadOnly},  // names are exact; matching case is the caller's
      {"db/MISSING.DAT", OpenMode::ReadOnly},
      {"db/MARR2.DAT", OpenMode::ReadWriteCreate},
      {"db/ALSO.DAT", OpenMode::WriteOnlyCreate},
      {"db/NEW.DAT", OpenMode::CreateNew},
      {"db/NEW.DAT", OpenMode::CreateNew},  // taken now, by the file the last one made
      {"db/sub/IN.DAT", OpenMode::ReadWriteCreate},
      {"db/NOTES.TXT", OpenMode::ReadOnly},  // on the disk, but not given to the overlay
      {"nodir/X.DAT", OpenMode::ReadOnly},
      {"nodir/X.DAT", OpenMode::ReadWriteCreate},
      {"db/name2.dat/X.DAT", OpenMode::ReadOnly},
      {"db/name2.dat/X.DAT", OpenMode::ReadWriteCreate},
      {"db/INDIV2.DAT/", OpenMode::ReadOnly},
      {"db/INDIV2.DAT/.", OpenMode::ReadOnly},
      {"db/NEW2.DAT/", OpenMode::ReadWriteCreate},
      {"db", OpenMode::ReadOnly},
      {"db", OpenMode::ReadWriteCreate},
      {"db/sub/", OpenMode::WriteOnlyCreate},
      {"db/sub", OpenMode::CreateNew},
      {".", OpenMode::ReadOnly},
      {"db//INDIV2.DAT", OpenMode::ReadOnly},
      {"db/./INDIV2.DAT", OpenMode::ReadWriteCreate},
      {"db/sub/../INDIV2.DAT", OpenMode::ReadOnly},
      {"nodir/../db/INDIV2.DAT", OpenMode::ReadOnly},
      {"db/name2.dat/../INDIV2.DAT", OpenMode::ReadOnly},
      {"db/" + std::string(256, 'n'), OpenMode::ReadWriteCreate},
      {std::string("db/A\0B", 6), OpenMode::ReadWriteCreate},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.path + " " + testfs::openModeName(c.mode));
    const int onHost = posix->open(host(c.path), c.mode);
    const int inOverlay = overlay.open(c.path, c.mode);
    EXPECT_EQ(outcome(inOverlay), outcome(onHost));
    if (onHost >= 0) posix->close(onHost);
    if (inOverlay >= 0) overlay.close(inOverlay);
  }
  // Exactly the creating opens that succeeded left a file behind, empty, on both sides.
  EXPECT_EQ(treeOf(overlay, overlayAt()), treeOf(*posix, hostAt()));
  EXPECT_EQ(overlay.openHandles(), 0);
  EXPECT_EQ(overlay.blocksHeld(), 0u);
}

// One call on an open file: a positioned read or write of some bytes, or setting its length to
// `offset`. A write of `restore` writes the bytes the file held there before, as a pass that
// writes back an unchanged record.
struct IoStep {
  enum Kind { Read, Write, Restore, Truncate } kind;
  std::int64_t offset;
  std::size_t size;
};

TEST_F(OverlayAgainstHostTest, PositionedReadsAndWritesAnswerAsTheHostDoes) {
  const std::vector<IoStep> steps = {
      {IoStep::Read, 0, 10},     {IoStep::Read, 60, 10},    // across a block boundary
      {IoStep::Write, 62, 5},                               // a change across two blocks
      {IoStep::Read, 50, 30},    {IoStep::Read, 63, 1},     // across the changed blocks
      {IoStep::Restore, 92, 92}, {IoStep::Read, 90, 100},   // a record written back as it is
      {IoStep::Restore, 60, 8},  {IoStep::Read, 0, 300},    // the change undone
      {IoStep::Write, 128, 64},  {IoStep::Write, 130, 2},   // a whole block, then inside it
      {IoStep::Read, 120, 80},   {IoStep::Write, 298, 12},  // past the disk's end
      {IoStep::Read, 290, 40},   {IoStep::Write, 400, 4},   // a hole between
      {IoStep::Read, 300, 200},  {IoStep::Read, 404, 1},   {IoStep::Read, 500, 1},
      {IoStep::Write, 404, 21},  // an append at the end
      {IoStep::Read, 395, 40},   {IoStep::Read, 0, 0},     {IoStep::Write, 10, 0},
      {IoStep::Read, -1, 1},     {IoStep::Write, -5, 2},   {IoStep::Restore, 0, 300},
      {IoStep::Read, 0, 1000},
      // Cut back into the disk's bytes, then grown by a write: the hole reads as zeros.
      {IoStep::Truncate, 250, 0}, {IoStep::Read, 240, 100}, {IoStep::Write, 280, 4},
      {IoStep::Read, 240, 100},  {IoStep::Write, 60, 8},    {IoStep::Truncate, 62, 0},
      {IoStep::Truncate, 320, 0}, {IoStep::Read, 0, 400},   {IoStep::Truncate, -1, 0},
      {IoStep::Truncate, 0, 0},  {IoStep::Restore, 0, 92},  {IoStep::Read, 0, 100},
  };
  for (const OpenMode mode :
       {OpenMode::ReadOnly, OpenMode::ReadWriteCreate, OpenMode::WriteOnlyCreate}) {
    SCOPED_TRACE(testfs::openModeName(mode));
    const int onHost = posix->open(host("db/INDIV2.DAT"), mode);
    const int inOverlay = overlay.open("db/INDIV2.DAT", mode);
    ASSERT_GE(onHost, 0);
    ASSERT_GE(inOverlay, 0);
    std::uint8_t fill = 0x40;
    for (const IoStep& step : steps) {
      SCOPED_TRACE(std::to_string(step.kind) + " at " + std::to_string(step.offset) + " of " +
                   std::to_string(step.size));
      Bytes hostData(step.size, ++fill);
      if (step.kind == IoStep::Restore) {
        std::copy_n(indiv().begin() + step.offset, step.size, hostData.begin());
      }
      Bytes overlayData = hostData;
      if (step.kind == IoStep::Read) {
        EXPECT_EQ(overlay.readAt(inOverlay, overlayData.data(), step.size, step.offset),
                  posix->readAt(onHost, hostData.data(), step.size, step.offset));
        EXPECT_EQ(overlayData, hostData);
      } else if (step.kind == IoStep::Truncate) {
        EXPECT_EQ(overlay.truncate(inOverlay, step.offset), posix->truncate(onHost, step.offset));
      } else {
        EXPECT_EQ(overlay.writeAt(inOverlay, overlayData.data(), step.size, step.offset),
                  posix->writeAt(onHost, hostData.data(), step.size, step.offset));
      }
      EXPECT_EQ(overlay.size(inOverlay), posix->size(onHost));
    }
    EXPECT_EQ(overlay.sync(inOverlay), posix->sync(onHost));
    EXPECT_EQ(overlay.close(inOverlay), posix->close(onHost));
    EXPECT_EQ(overlay.close(inOverlay), -EBADF);
    EXPECT_EQ(treeOf(overlay, overlayAt()), treeOf(*posix, hostAt()));
  }
  EXPECT_EQ(overlay.size(0), -EBADF);
  EXPECT_EQ(overlay.sync(0), -EBADF);
}

// Reads wider than the windows go to the disk's file directly, the kept blocks over its bytes:
// they answer as the host does wherever they start and end, across changed blocks, a truncated
// end and a hole past the disk's end.
TEST_F(OverlayAgainstHostTest, WideReadsAnswerAsTheHostDoes) {
  constexpr std::size_t kBig = 3 * static_cast<std::size_t>(ChangeOverlay::kDirectReadBytes) + 77;
  const Bytes big = testing::randomBytes(kBig, 11);
  testing::writeFile(host("db/BIG.DAT"), big);
  testing::writeFile(dir.file("disk/db/BIG.DAT"), big);
  ASSERT_EQ(overlay.addDiskEntry("BIG.DAT", false), "");
  diskBefore = diskSnapshot();
  const int onHost = posix->open(host("db/BIG.DAT"), OpenMode::ReadWriteCreate);
  const int inOverlay = overlay.open("db/BIG.DAT", OpenMode::ReadWriteCreate);
  ASSERT_GE(onHost, 0);
  ASSERT_GE(inOverlay, 0);
  const auto wide = static_cast<std::size_t>(ChangeOverlay::kDirectReadBytes);
  const std::vector<IoStep> steps = {
      {IoStep::Read, 0, kBig},         {IoStep::Write, 5, 3},     {IoStep::Write, 130, 64},
      {IoStep::Write, 300000, 200},    {IoStep::Read, 0, kBig},   {IoStep::Read, 7, wide},
      {IoStep::Read, 131, wide + 1},   {IoStep::Read, 299990, wide},
      {IoStep::Write, static_cast<std::int64_t>(kBig) - 10, 40},  // past the disk's end
      {IoStep::Read, static_cast<std::int64_t>(kBig) - wide, wide + 100},
      {IoStep::Truncate, 400000, 0},   {IoStep::Write, 500000, 8},  // a hole of zeros
      {IoStep::Read, 1, kBig + 50},    {IoStep::Read, 399999, wide},
  };
  std::uint8_t fill = 0x20;
  for (const IoStep& step : steps) {
    SCOPED_TRACE(std::to_string(step.kind) + " at " + std::to_string(step.offset) + " of " +
                 std::to_string(step.size));
    Bytes hostData(step.size, ++fill);
    Bytes overlayData = hostData;
    if (step.kind == IoStep::Read) {
      EXPECT_EQ(overlay.readAt(inOverlay, overlayData.data(), step.size, step.offset),
                posix->readAt(onHost, hostData.data(), step.size, step.offset));
      EXPECT_TRUE(overlayData == hostData);
    } else if (step.kind == IoStep::Truncate) {
      EXPECT_EQ(overlay.truncate(inOverlay, step.offset), posix->truncate(onHost, step.offset));
    } else {
      EXPECT_EQ(overlay.writeAt(inOverlay, overlayData.data(), step.size, step.offset),
                posix->writeAt(onHost, hostData.data(), step.size, step.offset));
    }
  }
  EXPECT_EQ(overlay.close(inOverlay), posix->close(onHost));
}

// What the overlay keeps: only blocks that differ from the disk, and lengths.
TEST_F(OverlayAgainstHostTest, KeepsOnlyTheBlocksThatDifferFromTheDisk) {
  const int handle = overlay.open("db/INDIV2.DAT", OpenMode::ReadWriteCreate);
  ASSERT_GE(handle, 0);
  Bytes bytes = indiv();
  // Every record written back as it is: nothing is kept.
  for (std::int64_t at = 0; at + 92 <= 300; at += 92) {
    ASSERT_EQ(overlay.writeAt(handle, bytes.data() + at, 92, at), 92);
  }
  EXPECT_EQ(overlay.blocksHeld(), 0u);
  std::optional<ChangeOverlay::FileState> state = overlay.fileState("db/INDIV2.DAT");
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->onDisk);
  EXPECT_EQ(state->size, 300);
  EXPECT_TRUE(state->changed.empty());

  // One byte changed, then two more across the next block boundary: two blocks, one range.
  std::uint8_t changed = static_cast<std::uint8_t>(bytes[70] ^ 0xFF);
  ASSERT_EQ(overlay.writeAt(handle, &changed, 1, 70), 1);
  EXPECT_EQ(overlay.blocksHeld(), 1u);
  const std::uint8_t across[2] = {static_cast<std::uint8_t>(bytes[127] ^ 1),
                                  static_cast<std::uint8_t>(bytes[128] ^ 1)};
  ASSERT_EQ(overlay.writeAt(handle, across, 2, 127), 2);
  EXPECT_EQ(overlay.blocksHeld(), 2u);
  state = overlay.fileState("db/INDIV2.DAT");
  using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
  EXPECT_EQ(state->changed, (Ranges{{kBlock, 3 * kBlock}}));
  // Put back as they were: kept no longer.
  ASSERT_EQ(overlay.writeAt(handle, bytes.data() + 70, 1, 70), 1);
  ASSERT_EQ(overlay.writeAt(handle, bytes.data() + 127, 2, 127), 2);
  EXPECT_EQ(overlay.blocksHeld(), 0u);

  // Zeros past the end lengthen the file and keep nothing; other bytes there are kept.
  const Bytes zeros(100, 0);
  ASSERT_EQ(overlay.writeAt(handle, zeros.data(), zeros.size(), 350), 100);
  EXPECT_EQ(overlay.blocksHeld(), 0u);
  const std::uint8_t tail = 9;
  ASSERT_EQ(overlay.writeAt(handle, &tail, 1, 449), 1);
  state = overlay.fileState("db/INDIV2.DAT");
  EXPECT_EQ(state->diskSize, 300);
  EXPECT_EQ(state->size, 450);
  EXPECT_EQ(state->changed, (Ranges{{7 * kBlock, 450}}));
  overlay.close(handle);

  // A file the job creates is no file of the disk.
  const int made = overlay.open("db/MARR2.DAT", OpenMode::ReadWriteCreate);
  ASSERT_GE(made, 0);
  overlay.close(made);
  state = overlay.fileState("db/MARR2.DAT");
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->onDisk);
  EXPECT_EQ(state->size, 0);
  EXPECT_FALSE(overlay.fileState("db/sub"));
  EXPECT_FALSE(overlay.fileState("db/INDIV2.DAT/"));
  EXPECT_FALSE(overlay.fileState("db/NOTES.TXT"));
}

// A truncate drops the blocks past the new end; the disk's bytes it cut off count as changed
// where the file grows again, as they now read as zeros.
TEST_F(OverlayAgainstHostTest, ATruncateCutsTheDisksBytesOffForGood) {
  using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
  const int handle = overlay.open("db/INDIV2.DAT", OpenMode::ReadWriteCreate);
  ASSERT_GE(handle, 0);
  const std::uint8_t changed[2] = {static_cast<std::uint8_t>(indiv()[10] ^ 1),
                                   static_cast<std::uint8_t>(indiv()[200] ^ 1)};
  ASSERT_EQ(overlay.writeAt(handle, &changed[0], 1, 10), 1);
  ASSERT_EQ(overlay.writeAt(handle, &changed[1], 1, 200), 1);
  EXPECT_EQ(overlay.blocksHeld(), 2u);
  ASSERT_EQ(overlay.truncate(handle, 150), 0);
  EXPECT_EQ(overlay.blocksHeld(), 1u) << "the block past the end is gone";
  std::optional<ChangeOverlay::FileState> state = overlay.fileState("db/INDIV2.DAT");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->size, 150);
  EXPECT_EQ(state->changed, (Ranges{{0, kBlock}}));
  ASSERT_EQ(overlay.truncate(handle, 400), 0);
  state = overlay.fileState("db/INDIV2.DAT");
  EXPECT_EQ(state->size, 400);
  EXPECT_EQ(state->changed, (Ranges{{0, kBlock}, {150, 300}}));
  // Cut back to the length it had, with its own bytes back: nothing differs.
  ASSERT_EQ(overlay.writeAt(handle, indiv().data() + 10, 1, 10), 1);
  ASSERT_EQ(overlay.truncate(handle, 150), 0);
  state = overlay.fileState("db/INDIV2.DAT");
  EXPECT_TRUE(state->changed.empty());
  EXPECT_EQ(overlay.blocksHeld(), 0u);
  EXPECT_EQ(overlay.truncate(handle, -1), -EINVAL);
  overlay.close(handle);
  const int reader = overlay.open("db/INDIV2.DAT", OpenMode::ReadOnly);
  EXPECT_EQ(overlay.truncate(reader, 1), -EINVAL);
  overlay.close(reader);
  EXPECT_EQ(overlay.truncate(reader, 1), -EBADF);
}

// Far past the end of a file, a write holds one block: memory follows what is written.
TEST_F(OverlayAgainstHostTest, AWriteFarPastTheEndHoldsOnlyItsBlock) {
  const int handle = overlay.open("db/name2.dat", OpenMode::ReadWriteCreate);
  ASSERT_GE(handle, 0);
  const std::uint8_t byte = 5;
  const std::int64_t far = std::int64_t{1} << 40;
  ASSERT_EQ(overlay.writeAt(handle, &byte, 1, far), 1);
  EXPECT_EQ(overlay.size(handle), far + 1);
  EXPECT_EQ(overlay.blocksHeld(), 1u);
  std::uint8_t read[4] = {1, 1, 1, 1};
  EXPECT_EQ(overlay.readAt(handle, read, 4, far - 3), 4);
  EXPECT_EQ((Bytes{read, read + 4}), (Bytes{0, 0, 0, 5}));
  overlay.close(handle);
}

TEST_F(OverlayAgainstHostTest, DirectoriesAnswerAsTheHostDoes) {
  // A file created on both sides is listed, with its directory, like the disk's own.
  for (pafdb::FileSystem* fs :
       {static_cast<pafdb::FileSystem*>(posix.get()), static_cast<pafdb::FileSystem*>(&overlay)}) {
    const At at = fs == posix.get() ? hostAt() : overlayAt();
    const int handle = fs->open(at("db/MARR2.DAT"), OpenMode::ReadWriteCreate);
    ASSERT_GE(handle, 0);
    fs->close(handle);
  }
  for (const char* path :
       {"", ".", "db", "db/", "db/sub", "db/sub/..", "db/sub/../sub/", "nodir", "db/INDIV2.DAT",
        "db/INDIV2.DAT/", "db/MARR2.DAT", "db/name2.dat/x", "db/NOTES.TXT", "db/./name2.dat"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(overlay.isDirectory(path), posix->isDirectory(host(path)));
    EXPECT_EQ(overlay.kindOf(path), posix->kindOf(host(path)));
    std::vector<std::string> hostNames{"stale"};
    std::vector<std::string> overlayNames{"stale"};
    EXPECT_EQ(overlay.listDirectory(path, overlayNames),
              posix->listDirectory(host(path), hostNames));
    std::sort(hostNames.begin(), hostNames.end());
    EXPECT_EQ(overlayNames, hostNames);
  }
  EXPECT_EQ(treeOf(overlay, overlayAt()), treeOf(*posix, hostAt()));
}

// Locks live in the overlay alone: which paths can be locked, and a second lock on one file
// refused until the first is released, as on the host; the disk sees no lock (TearDown).
TEST_F(OverlayAgainstHostTest, LocksAnswerAsTheHostDoes) {
  for (const char* path :
       {"db/INDIV2.DAT", "db/indiv2.dat", "db/MISSING.DAT", "nodir/X.DAT", "db/name2.dat/X.DAT",
        "db/INDIV2.DAT/", "db", "db/sub/", "db/sub/../INDIV2.DAT"}) {
    SCOPED_TRACE(path);
    const int onHost = posix->lock(host(path));
    const int inOverlay = overlay.lock(path);
    EXPECT_EQ(outcome(inOverlay), outcome(onHost));
    if (onHost >= 0) {
      EXPECT_EQ(posix->unlock(onHost), 0);
    }
    if (inOverlay >= 0) {
      EXPECT_EQ(overlay.unlock(inOverlay), 0);
    }
  }
  const int hostFirst = posix->lock(host("db/INDIV2.DAT"));
  const int overlayFirst = overlay.lock("db/INDIV2.DAT");
  ASSERT_GE(hostFirst, 0);
  ASSERT_GE(overlayFirst, 0);
  EXPECT_EQ(overlay.lock("db/./INDIV2.DAT"), posix->lock(host("db/./INDIV2.DAT")));
  const int hostOther = posix->lock(host("db/name2.dat"));
  const int overlayOther = overlay.lock("db/name2.dat");
  EXPECT_EQ(outcome(overlayOther), outcome(hostOther));
  EXPECT_EQ(overlay.unlock(overlayOther), posix->unlock(hostOther));
  EXPECT_EQ(overlay.unlock(overlayFirst), posix->unlock(hostFirst));
  EXPECT_EQ(overlay.unlock(overlayFirst), -EBADF);
  const int again = overlay.lock("db/INDIV2.DAT");
  EXPECT_GE(again, 0);
  EXPECT_EQ(overlay.unlock(again), 0);
  // Making, renaming, removing and flushing a directory, modes and links are no job's calls:
  // refused, and nothing reaches the disk.
  EXPECT_EQ(overlay.createDirectory("db/new"), -ENOSYS);
  EXPECT_EQ(overlay.rename("db/INDIV2.DAT", "db/X"), -ENOSYS);
  EXPECT_EQ(overlay.remove("db/INDIV2.DAT"), -ENOSYS);
  EXPECT_EQ(overlay.syncDirectory("db"), -ENOSYS);
  pafdb::FileMode mode;
  EXPECT_EQ(overlay.modeOf("db/INDIV2.DAT", mode), -ENOSYS);
  std::string target;
  EXPECT_EQ(overlay.linkTarget("db/INDIV2.DAT", target), -ENOSYS);
  const int handle = overlay.open("db/INDIV2.DAT", OpenMode::ReadWriteCreate);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(overlay.setMode(handle, pafdb::FileMode{0600, 0, 0}), -ENOSYS);
  EXPECT_EQ(overlay.close(handle), 0);
}

// A failure of the disk under a read or a write fails that call with the disk's errno and is
// kept, worded, for the preview to report; the disk is still never written.
TEST_F(OverlayAgainstHostTest, AFailingDiskFailsTheCallAndIsReported) {
  const int handle = overlay.open("db/INDIV2.DAT", OpenMode::ReadWriteCreate);
  ASSERT_GE(handle, 0);
  testfs::Fault failingReads;
  failingReads.op = testfs::FileOp::Read;
  failingReads.nth = 1;
  failingReads.error = EIO;
  failingReads.sticky = true;
  disk.setFault(failingReads);
  std::uint8_t byte = 1;
  EXPECT_EQ(overlay.readAt(handle, &byte, 1, 10), -EIO);
  EXPECT_EQ(overlay.writeAt(handle, &byte, 1, 10), -EIO);
  EXPECT_EQ(overlay.diskProblem(), "INDIV2.DAT cannot be read: Input/output error");
  // Past the disk's end nothing is read from it.
  EXPECT_EQ(overlay.writeAt(handle, &byte, 1, 400), 1);
  disk.clearFault();
  overlay.close(handle);

  // A disk file that has become shorter than it was ends early.
  ChangeOverlay other{disk, dir.file("disk/db/"), "db"};
  ASSERT_EQ(other.addDiskEntry("name2.dat", false), "");
  std::filesystem::resize_file(dir.file("disk/db/name2.dat"), 10);
  diskBefore = diskSnapshot();
  const int shorter = other.open("db/name2.dat", OpenMode::ReadOnly);
  Bytes bytes(42);
  EXPECT_EQ(other.readAt(shorter, bytes.data(), bytes.size(), 0), -EIO);
  EXPECT_EQ(other.diskProblem(),
            "name2.dat cannot be read: it ended early, while it was being read");
  other.close(shorter);

  // A file the disk will not open is reported when it is added.
  ChangeOverlay third{disk, dir.file("disk/db"), "db"};
  testfs::Fault refusedOpen;
  refusedOpen.op = testfs::FileOp::Open;
  refusedOpen.nth = 1;
  refusedOpen.error = EACCES;
  disk.setFault(refusedOpen);
  EXPECT_EQ(third.addDiskEntry("INDIV2.DAT", false), "Permission denied");
  EXPECT_EQ(third.open("db/INDIV2.DAT", OpenMode::ReadOnly), -ENOENT);
  disk.clearFault();
}

}  // namespace
}  // namespace toposhift::companion
