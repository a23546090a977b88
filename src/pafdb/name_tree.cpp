#include "pafdb/name_tree.h"
#include "pafdb/name_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>


namespace toposhift::pafdb {
namespace {

constexpr std::uint8_t kFoldAbove = 0x5A;  // 'Z'
constexpr std::uint8_t kFoldBy = 0x20;

// The record a link leads to: the link read as a signed 16-bit value plus 1, in 16 bits.
// Links 1..32766 give records 2..32767; 0 gives 1 (no child); 32767 and above give 0 or less.
int linkTarget(std::uint16_t link) {
  auto sum = static_cast<std::uint16_t>(link + 1U);
  return static_cast<std::int16_t>(sum);
}

std::string_view withoutLeadingSpaces(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && text[first] == ' ') ++first;
  return text.substr(first);
}

// What an append has changed, so that a step that fails leaves the name file as it was: each
// record it rewrote gets its old bytes back, latest first, then the file is cut back to its old
// length. A record that cannot be put back (a disk that takes no write at all) stops the undoing
// there, so that a link it may hold still leads to a whole node.
struct AppendUndo {
  Files& files;
  std::int64_t oldLength;
  std::vector<std::pair<RecordNumber, RecordBuffer>> rewritten;

  // Record n, as it is in the buffer now, is about to be rewritten.
  void keep(RecordNumber n) { rewritten.emplace_back(n, slotFile(files, Slot::NameFile).buffer); }

  // Never raises: the failure that called it is the one the caller raises.
  void undo(Step step) {
    for (auto record = rewritten.rbegin(); record != rewritten.rend(); ++record) {
      if (!putBack(record->first, record->second, step)) return;
    }
    try {
      setFileLength(files, Slot::NameFile, oldLength, step);
    } catch (const RunError&) {
      // Nothing more can be done: what the failed write left stays behind the whole records.
    }
  }

  // Writes the old bytes back; where the write fails, the record may still hold them.
  bool putBack(RecordNumber n, const RecordBuffer& old, Step step) {
    RecordBuffer& buffer = slotFile(files, Slot::NameFile).buffer;
    try {
      buffer = old;
      writeRecord(files, Slot::NameFile, n, step);
      return true;
    } catch (const RunError&) {
    }
    try {
      readRecord(files, Slot::NameFile, n, step);
      return buffer == old;
    } catch (const RunError&) {
      return false;
    }
  }
};

}  // namespace

NameKey foldName(std::string_view text) {
  NameKey key(text);
  for (char& c : key) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte > kFoldAbove) c = static_cast<char>(byte - kFoldBy);
  }
  return key;
}

KeyOrder compareKeys(std::string_view a, std::string_view b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < shorter; ++i) {
    const auto x = static_cast<std::uint8_t>(a[i]);
    const auto y = static_cast<std::uint8_t>(b[i]);
    if (x != y) return x < y ? KeyOrder::Below : KeyOrder::Above;
  }
  if (a.size() == b.size()) return KeyOrder::Equal;
  return a.size() < b.size() ? KeyOrder::Below : KeyOrder::Above;
}

WalkResult findName(Files& files, std::string_view key, bool dropLeadingSpaces) {
  // A sound tree never visits a node twice, so it visits fewer nodes than the file has records;
  // a walk that gets that far is going round a cycle. Record 2 is always visited, even in a file
  // that holds no node yet (it reads as an empty node past the end).
  const RecordCount records = recordCount(files, Slot::NameFile, Step::TreeWalkCount);
  const RecordCount limit = std::max<RecordCount>(records, 1);
  DataFile& file = slotFile(files, Slot::NameFile);

  WalkResult result;
  RecordCount visited = 0;
  int current = 2;
  InsertPoint noted;
  while (true) {
    if (current == 1) {
      result.status = WalkStatus::NotFound;
      result.insertPoint = noted;
      return result;
    }
    if (current < 1 || visited >= limit) {
      result.status = WalkStatus::BrokenLink;
      return result;
    }
    // Only whole records of the file are nodes. A root past the end is an empty tree, where
    // every name, the empty one too, is missing and belongs at the root; any other link past
    // the end leads nowhere, and a name "found" there would be a record that does not exist.
    if (current > records) {
      if (current != 2) {
        result.status = WalkStatus::BrokenLink;
        return result;
      }
      result.status = WalkStatus::NotFound;
      result.insertPoint = InsertPoint{2, Side::Right};
      return result;
    }
    ++visited;
    readRecord(files, Slot::NameFile, current, Step::TreeWalkRead);
    const std::string_view stored = storedName(file.buffer);
    const NameKey nodeKey = foldName(dropLeadingSpaces ? withoutLeadingSpaces(stored) : stored);
    const KeyOrder order = compareKeys(key, nodeKey);
    if (order == KeyOrder::Equal) {
      result.status = WalkStatus::Found;
      result.record = current;
      return result;
    }
    const Side side = order == KeyOrder::Below ? Side::Left : Side::Right;
    noted = InsertPoint{current, side};
    current = linkTarget(nameLink(file.buffer, side, Step::TreeWalkIndex));
  }
}

InsertResult insertName(Files& files, std::string_view text, const InsertPoint& point) {
  InsertResult result;
  if (text.size() > static_cast<std::size_t>(kNameFieldLength)) {
    result.status = InsertStatus::NameTooLong;
    return result;
  }
  // A stored name ends at its first NUL byte, so a text holding one could never be found again.
  if (text.find('\0') != std::string_view::npos) {
    result.status = InsertStatus::Unstorable;
    return result;
  }

  const RecordCount c = recordCount(files, Slot::NameFile, Step::AppendCount);
  if (c < 1) {
    result.status = InsertStatus::NoHeader;
    return result;
  }
  // The append must land on a record boundary: bytes of a trailing partial record would be
  // overwritten by it, so such a file is left as it is.
  DataFile& file = slotFile(files, Slot::NameFile);
  if (fileLength(files, Slot::NameFile, Step::AppendLength) != c * file.recordLength) {
    result.status = InsertStatus::Damaged;
    return result;
  }
  const RecordNumber newRecord = c + 1;
  if (newRecord > kLastReachableNameRecord) {
    result.status = InsertStatus::TreeFull;
    return result;
  }
  // The parent must be a node of the file; the one exception is the root of a file that holds
  // only its header, which the walk read as an empty node past the end and which the new node
  // itself becomes.
  const bool newRoot = c == 1 && point.record == 2;
  if (!newRoot && (point.record < 2 || point.record > c)) {
    result.status = InsertStatus::Damaged;
    return result;
  }

  // The new node goes to the disk before any link to it, and the header's count after both, so
  // that a node is linked only when it is whole. A step that fails undoes the steps before it.
  AppendUndo undo{files, c * file.recordLength, {}};
  try {
    const auto index = static_cast<std::uint16_t>(c);
    file.buffer.assign(static_cast<std::size_t>(file.recordLength), 0);
    std::copy(text.begin(), text.end(),
              file.buffer.begin() + static_cast<std::ptrdiff_t>(kNameField - 1));
    writeRecord(files, Slot::NameFile, newRecord, Step::AppendWriteNode);

    if (!newRoot) {
      readRecord(files, Slot::NameFile, point.record, Step::AppendReadParent);
      undo.keep(point.record);
      putIndex(file.buffer, linkPosition(point.side), index, Step::AppendLinkParent);
      writeRecord(files, Slot::NameFile, point.record, Step::AppendWriteParent);
    }

    readRecord(files, Slot::NameFile, 1, Step::AppendReadHeader);
    undo.keep(1);
    const std::string digits = std::to_string(c);
    std::copy(digits.begin(), digits.end(),
              file.buffer.begin() + static_cast<std::ptrdiff_t>(kNameCountPosition - 1));
    writeRecord(files, Slot::NameFile, 1, Step::AppendWriteHeader);
  } catch (const RunError& failure) {
    undo.undo(failure.step);
    throw;
  }

  result.status = InsertStatus::Inserted;
  result.record = newRecord;
  return result;
}

}  // namespace toposhift::pafdb
