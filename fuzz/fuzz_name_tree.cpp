// The name tree over an arbitrary name file: walks for keys taken from the input or from the
// file's own names, and appends at the insert points those walks give (or at any point at all).
// Every walk ends within the file's record count and as a walk of the file's bytes worked out
// here says (so a name reported missing is not in the tree), and an append changes nothing but
// its new record, the one empty link that receives it and the header's digits.
//
// Input: a flag byte, a count byte, that many key choices, then the name file itself.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pafdb/data_files.h"
#include "pafdb/name_file.h"
#include "pafdb/name_tree.h"
#include "pafdb/records.h"
#include "pafdb/run_error.h"
#include "support/name_oracle.h"
#include "testfs/file_system_wrapper.h"
#include "testfs/memory_file_system.h"

namespace toposhift::fuzz {
namespace {

using Bytes = testfs::MemoryFileSystem::Bytes;
using pafdb::InsertPoint;
using pafdb::InsertStatus;
using pafdb::RecordNumber;
using pafdb::Side;
using pafdb::WalkStatus;

constexpr std::size_t kRecord = pafdb::kNameRecordLength;
constexpr pafdb::Step kStep = pafdb::Step::TreeWalkRead;

// Passes every call on, counting the reads that start a record and holding every write to
// whole records.
class WatchingFileSystem final : public testfs::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  std::int64_t readAt(int handle, std::uint8_t* data, std::size_t size,
                      std::int64_t offset) override {
    if (offset % static_cast<std::int64_t>(kRecord) == 0) ++recordReads;
    return FileSystemWrapper::readAt(handle, data, size, offset);
  }
  std::int64_t writeAt(int handle, const std::uint8_t* data, std::size_t size,
                       std::int64_t offset) override {
    FUZZ_CHECK(offset % static_cast<std::int64_t>(kRecord) == 0 && size == kRecord);
    ++writes;
    return FileSystemWrapper::writeAt(handle, data, size, offset);
  }

  int recordReads = 0;
  int writes = 0;
};

// Record n of a file image (1-based), zeros past the end, as a walk reads it.
Bytes recordOf(const Bytes& image, RecordNumber n) {
  Bytes record(kRecord, 0);
  const auto start = static_cast<std::size_t>(n - 1) * kRecord;
  for (std::size_t i = 0; i < kRecord && start + i < image.size(); ++i)
    record[i] = image[start + i];
  return record;
}

using testing::folded;
using testing::storedText;

std::string nodeKey(const Bytes& record, bool dropLeadingSpaces) {
  std::string name = storedText(record);
  if (dropLeadingSpaces) name.erase(0, name.find_first_not_of(' '));
  return folded(name);
}

std::uint16_t linkOf(const Bytes& record, Side side) {
  const std::size_t at = side == Side::Left ? 0 : 19;
  return static_cast<std::uint16_t>(record[at] | (record[at + 1] << 8));
}

// How a walk for a folded key must end, read from the bytes alone: from the root, record 2, go
// left of a node whose key is above it and right of one below it; an empty link ends the walk
// not found at that link, and a link of 32767 or more, one to a record the file does not wholly
// hold, or one back to a node already visited ends it broken. A file without a whole record 2
// is an empty tree, where every name is missing and becomes the root. (std::string orders bytes
// as unsigned values, a key below a longer one that it begins, as the tree is ordered.)
pafdb::WalkResult walkTheBytes(const Bytes& image, const std::string& key,
                               bool dropLeadingSpaces) {
  const RecordNumber count = static_cast<RecordNumber>(image.size() / kRecord);
  pafdb::WalkResult result;
  if (count < 2) {
    result.status = WalkStatus::NotFound;
    result.insertPoint = InsertPoint{2, Side::Right};
    return result;
  }
  std::vector<bool> visited(static_cast<std::size_t>(count) + 1, false);
  RecordNumber node = 2;
  for (;;) {
    if (visited[static_cast<std::size_t>(node)]) break;
    visited[static_cast<std::size_t>(node)] = true;
    const Bytes record = recordOf(image, node);
    const std::string stored = nodeKey(record, dropLeadingSpaces);
    if (key == stored) {
      result.status = WalkStatus::Found;
      result.record = node;
      return result;
    }
    const Side side = key < stored ? Side::Left : Side::Right;
    const std::uint16_t link = linkOf(record, side);
    if (link == 0) {
      result.status = WalkStatus::NotFound;
      result.insertPoint = InsertPoint{node, side};
      return result;
    }
    if (link >= 32767 || link + 1 > count) break;
    node = link + 1;
  }
  result.status = WalkStatus::BrokenLink;
  return result;
}

// A key to walk for: raw bytes, or a stored name with some of its letters in the other case.
std::string keyText(ByteReader& in, const Bytes& image) {
  const std::uint8_t choice = in.byte();
  if ((choice & 0x80U) == 0) return in.text(choice % 24);
  const RecordNumber count = static_cast<RecordNumber>(image.size() / kRecord);
  std::string name = count >= 2 ? storedText(recordOf(image, 2 + in.byte() % (count - 1))) : "";
  const std::uint8_t flips = in.byte();
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (((flips >> (i % 8)) & 1U) == 0) continue;
    if (c >= 'a' && c <= 'z') name[i] = static_cast<char>(c - 32);
    if (c >= 'A' && c <= 'Z') name[i] = static_cast<char>(c + 32);
  }
  if ((choice & 0x40U) != 0) name.insert(0, 1 + choice % 3, ' ');
  return name;
}

struct Rig {
  testfs::MemoryFileSystem memory;
  WatchingFileSystem watch{memory};
  pafdb::Files files{watch};
  std::string path;
  const Bytes& image() const { return *memory.file(path); }
};

void checkWalk(Rig& rig, const std::string& text, bool dropLeadingSpaces,
               pafdb::WalkResult& result) {
  const Bytes before = rig.image();
  const RecordNumber count = static_cast<RecordNumber>(before.size() / kRecord);
  rig.watch.recordReads = 0;
  rig.watch.writes = 0;
  result = pafdb::findName(rig.files, pafdb::foldName(text), dropLeadingSpaces);
  // The walk is bounded by the file's records (at least the root is read) and writes nothing.
  FUZZ_CHECK(rig.watch.recordReads <= std::max<RecordNumber>(count, 1));
  FUZZ_CHECK(rig.watch.writes == 0 && rig.image() == before);
  // The walk ends where the bytes say: a name it misses is really absent, one it finds is the
  // first match on the path, and a walk breaks only where the file is damaged.
  const pafdb::WalkResult expected = walkTheBytes(before, folded(text), dropLeadingSpaces);
  FUZZ_CHECK(result.status == expected.status);
  if (result.status == WalkStatus::Found) FUZZ_CHECK(result.record == expected.record);
  if (result.status == WalkStatus::NotFound) {
    FUZZ_CHECK(result.insertPoint.record == expected.insertPoint.record &&
               result.insertPoint.side == expected.insertPoint.side);
  }
  if (result.status == WalkStatus::Found) {
    // Only a whole record of the file is a node.
    FUZZ_CHECK(result.record >= 2 && result.record <= count);
    FUZZ_CHECK(nodeKey(recordOf(before, result.record), dropLeadingSpaces) == folded(text));
  } else if (result.status == WalkStatus::NotFound) {
    // The walk left the tree through an empty link of a node it read, or found no root: a file
    // without a whole record 2 is an empty tree, whose first name becomes the root.
    const InsertPoint& point = result.insertPoint;
    FUZZ_CHECK(point.record >= 2 && point.record <= pafdb::kLastReachableNameRecord);
    const bool emptyTree = count < 2 && point.record == 2 && point.side == Side::Right;
    FUZZ_CHECK(emptyTree || linkOf(recordOf(before, point.record), point.side) == 0);
  }
}

// An append may change the new record, the one link at the point and the header's digits only.
void checkAppend(Rig& rig, const std::string& text, const InsertPoint& point, bool fromWalk) {
  const Bytes before = rig.image();
  const RecordNumber count = static_cast<RecordNumber>(before.size() / kRecord);
  rig.watch.writes = 0;
  const pafdb::InsertResult result = pafdb::insertName(rig.files, text, point);
  const Bytes& after = rig.image();

  const bool damaged =
      before.size() % kRecord != 0 ||
      !((point.record >= 2 && point.record <= count) || (count == 1 && point.record == 2));
  const bool unstorable = text.find('\0') != std::string::npos;
  const bool refusable = text.size() > 17 || unstorable || count < 1 || damaged ||
                         count + 1 > pafdb::kLastReachableNameRecord;
  if (result.status != InsertStatus::Inserted) {
    FUZZ_CHECK(refusable);
    FUZZ_CHECK(rig.watch.writes == 0 && after == before);
    if (text.size() > 17) FUZZ_CHECK(result.status == InsertStatus::NameTooLong);
    if (text.size() <= 17 && unstorable) FUZZ_CHECK(result.status == InsertStatus::Unstorable);
    return;
  }
  FUZZ_CHECK(!refusable);
  FUZZ_CHECK(result.record == count + 1);
  FUZZ_CHECK(after.size() == before.size() + kRecord);

  Bytes node(kRecord, 0);
  std::copy(text.begin(), text.end(), node.begin() + 2);
  FUZZ_CHECK(recordOf(after, count + 1) == node);

  Bytes expected = before;
  expected.insert(expected.end(), node.begin(), node.end());
  const bool newRoot = count == 1 && point.record == 2;
  if (!newRoot) {
    const std::size_t at =
        static_cast<std::size_t>(point.record - 1) * kRecord + (point.side == Side::Left ? 0 : 19);
    expected[at] = static_cast<std::uint8_t>(count & 0xFF);
    expected[at + 1] = static_cast<std::uint8_t>(count >> 8);
  }
  const std::string digits = std::to_string(count);
  std::copy(digits.begin(), digits.end(), expected.begin() + 1);
  FUZZ_CHECK(after == expected);

  if (fromWalk) {
    // The walk that gave the point now ends at the new node.
    pafdb::WalkResult again;
    checkWalk(rig, text, false, again);
    FUZZ_CHECK(again.status == WalkStatus::Found && again.record == result.record);
  }
}

void run(const std::uint8_t* data, std::size_t size) {
  ByteReader in{data, size};
  const std::uint8_t flags = in.byte();
  const int keys = in.byte() % 5;
  std::vector<std::uint8_t> choices = in.bytes(static_cast<std::size_t>(keys) * 26);
  Rig rig;
  rig.path = (flags & 1U) != 0 ? "PAF/name2.dat" : "PAF/NAME2.DAT";
  rig.memory.setFile(rig.path, in.rest());

  ByteReader keyIn{choices.data(), choices.size()};
  try {
    pafdb::openDataFile(rig.files, pafdb::Slot::NameFile, "PAF\\", "NAME2.DAT", kRecord, kStep);
    for (int k = 0; k < keys; ++k) {
      const std::string text = keyText(keyIn, rig.image());
      pafdb::WalkResult plain;
      pafdb::WalkResult dropped;
      checkWalk(rig, text, false, plain);
      checkWalk(rig, text, true, dropped);
      if (((flags >> (1 + k)) & 1U) == 0) continue;
      if (plain.status == WalkStatus::NotFound) {
        checkAppend(rig, text, plain.insertPoint, true);
      } else {
        // Any point at all: a wrong one is refused or stays inside its own link.
        const InsertPoint anywhere{static_cast<RecordNumber>(keyIn.word()) - 2,
                                   keyIn.flag() ? Side::Left : Side::Right};
        checkAppend(rig, text, anywhere, false);
      }
    }
    pafdb::closeDataFile(rig.files, pafdb::Slot::NameFile, kStep);
  } catch (const pafdb::RunError&) {
    // A refusal of the file layer is a normal ending; nothing above may leave a handle open.
    pafdb::closeDataFile(rig.files, pafdb::Slot::NameFile, kStep);
  }
  FUZZ_CHECK(rig.memory.openHandles() == 0);
}

}  // namespace
}  // namespace toposhift::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  toposhift::fuzz::run(data, size);
  return 0;
}
