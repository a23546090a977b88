/*
 * Reads, changes and checks the three data files as byte vectors cut into fixed-length records.
 * Resolution starts by opening the files, then walks the name tree, and a walk that ends at an
 * empty link hands its parent and side to the append. The data passes and appends log each whole
 * record they write, and that log can be replayed up to a chosen point to get the image of an
 * interrupted run. Records and positions count from 1, while a link holds the target's record
 * number minus one.
 */
#include "support/database_image.h"

#include <algorithm>
#include <utility>

#include "support/name_oracle.h"
#include "support/paf_layout.h"

namespace toposhift::testing {
namespace {

constexpr std::uint16_t kFirstBrokenLink = 32767;  // links from here on lead nowhere

// Writes only the first bytes of record, so a caller can model a write that fell short. A file
// that is too short grows with zeros up to the end of what is written, not to a full record.
void putRecord(Bytes& file, std::size_t length, std::size_t n, const Bytes& record,
               std::size_t bytes) {
  const std::size_t offset = (n - 1) * length;
  if (file.size() < offset + bytes) file.resize(offset + bytes, 0);
  std::copy(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(bytes),
            file.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::size_t wholeRecords(const Bytes& file, std::size_t length) { return file.size() / length; }

// A file the job opens for random access is created empty when it is missing.
Bytes& opened(DatabaseImage& image, DataFileId id) {
  std::optional<Bytes>& file = image.file(id);
  if (!file) file = Bytes{};
  return *file;
}

}  // namespace

// The result is a copy: an edit reaches the file only when the record is put back. n must be at
// least 1, or the offset wraps.
Bytes recordOf(const Bytes& file, std::size_t length, std::size_t n) {
  Bytes record(length, 0);
  const std::size_t offset = (n - 1) * length;
  for (std::size_t i = 0; i < length && offset + i < file.size(); ++i) {
    record[i] = file[offset + i];
  }
  return record;
}

// Position p takes its low byte from index p - 1 and its high byte from index p. A word that does
// not fit in the record throws std::out_of_range through at().
std::uint16_t wordOf(const Bytes& record, std::size_t position) {
  return static_cast<std::uint16_t>(record.at(position - 1) | (record.at(position) << 8));
}

// The inverse of wordOf: 300 is stored as 44, then 1.
void setWordOf(Bytes& record, std::size_t position, std::uint16_t value) {
  record.at(position - 1) = static_cast<std::uint8_t>(value & 0xFF);
  record.at(position) = static_cast<std::uint8_t>(value >> 8);
}

NameWalk walkNames(const Bytes& names, const std::string& key, bool dropLeadingSpaces) {
  // At least 1, so that an empty file still enters the loop once and is reported as NotFound at
  // the root instead of Broken. The header is counted too, so the limit is one above the number of
  // names and cannot cut short a walk through a tree without cycles.
  const std::size_t limit = std::max<std::size_t>(wholeRecords(names, kNameLength), 1);
  // Record 1 is the header, so the root is record 2. Being past the end at record 2 can only
  // happen before any link was followed, which is how an empty tree is told from a bad link.
  std::size_t current = 2;
  const std::size_t whole = wholeRecords(names, kNameLength);
  for (std::size_t visited = 0; visited < limit; ++visited) {
    // Only whole records are nodes: an empty file's root is an empty tree, any other link past
    // the end is broken.
    if (current > whole) return current == 2 ? NameWalk{WalkEnd::NotFound, 2, false} : NameWalk{};
    const Bytes node = recordOf(names, kNameLength, current);
    std::string text = storedText(node);
    // A name of spaces alone gives npos, which min turns into the full length, so the text becomes
    // empty. Only the stored name is trimmed; the key is compared as passed.
    if (dropLeadingSpaces) text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
    // The stored name is folded here, the key is not: callers pass it already folded.
    const int order = compareKeys(key, folded(text));
    if (order == 0) return NameWalk{WalkEnd::Found, current, false};
    const bool left = order < 0;
    const std::uint16_t link = wordOf(node, left ? kLeftLinkPosition : kRightLinkPosition);
    if (link == 0) return NameWalk{WalkEnd::NotFound, current, left};
    if (link >= kFirstBrokenLink) return NameWalk{};
    // Link 5 leads to record 6. Whether that record exists is checked at the top of the next
    // round.
    current = std::size_t{link} + 1;
  }
  return NameWalk{};
}

// The walk must be one that ended NotFound on this same image, because its parent and side decide
// where the new link goes. All refusals come before the first write, and newRecord is set only on
// insertion.
AppendEnd appendName(Bytes& names, const std::string& text, const NameWalk& at,
                     std::vector<RecordWrite>& writes, std::size_t& newRecord) {
  if (text.size() > kNameFieldBytes) return AppendEnd::TooLong;
  const std::size_t count = wholeRecords(names, kNameLength);
  if (count < 1) return AppendEnd::NoHeader;
  // The new record would start at count * kNameLength, on top of the bytes of a partial trailing
  // record.
  if (names.size() != count * kNameLength) return AppendEnd::Damaged;
  if (count + 1 > kLastNameRecord) return AppendEnd::Full;
  // With only a header, the walk reports record 2 as its place. That record is the one about to be
  // written, so there is no parent to link.
  const bool newRoot = count == 1 && at.record == 2;
  // Also catches a broken walk, whose record is 0.
  if (!newRoot && (at.record < 2 || at.record > count)) return AppendEnd::Damaged;

  const auto write = [&](std::size_t n, const Bytes& record) {
    putRecord(names, kNameLength, n, record, kNameLength);
    writes.push_back(RecordWrite{DataFileId::Names, n, record});
  };
  // Zero bytes give the node two empty links, making it a leaf, and fill the rest of the name
  // field.
  Bytes node(kNameLength, 0);
  std::copy(text.begin(), text.end(), node.begin() + static_cast<std::ptrdiff_t>(kNameFieldStart));
  // Written before the parent, so a run stopped between the two leaves a node no link reaches
  // rather than a link past the end.
  write(count + 1, node);
  if (!newRoot) {
    Bytes parent = recordOf(names, kNameLength, at.record);
    // The node is record count + 1, so its link value is count: in a file of 7 records it becomes
    // record 8, reached by link 7.
    setWordOf(parent, at.left ? kLeftLinkPosition : kRightLinkPosition,
              static_cast<std::uint16_t>(count));
    write(at.record, parent);
  }
  Bytes header = recordOf(names, kNameLength, 1);
  // The header is not a name, so the old record count equals the new number of names: 7 records
  // held 6 names and now hold 7.
  const std::string digits = std::to_string(count);
  std::copy(digits.begin(), digits.end(),
            header.begin() + static_cast<std::ptrdiff_t>(kCountPosition - 1));
  write(1, header);
  newRecord = count + 1;
  return AppendEnd::Inserted;
}

std::string refusalLine(AppendEnd end) {
  switch (end) {
    case AppendEnd::TooLong:
      return " -- too long: a name holds at most 17 characters. ";
    case AppendEnd::Full:
      return " -- name file is full: no room for another name. ";
    // Also the line for a walk that broke, for which the county job passes Damaged.
    default:
      return " -- name file is damaged here. ";
  }
}

bool openForResolution(DatabaseImage& image, JobPrediction& out) {
  // Done before the name file is looked at, so even a NotFound prediction has an individuals file,
  // empty if it was missing. The marriages are left alone until their pass.
  opened(image, DataFileId::Individuals);
  if (image.names && image.names->size() >= kNameLength) return true;
  out.end = JobEnd::NotFound;
  out.after = image;
  return false;
}

void passOverFile(DatabaseImage& image, DataFileId id, std::vector<RecordWrite>* writes,
                  bool firstRecordOnly, const std::function<void(Bytes& record)>& edit) {
  // Creates a missing file even when there are no records to visit.
  Bytes& file = opened(image, id);
  const std::size_t length = recordLengthOf(id);
  const std::size_t count = wholeRecords(file, length);
  for (std::size_t n = 2; n <= count; ++n) {
    Bytes record = recordOf(file, length, n);
    edit(record);
    // Every visited record is written back and logged, even if edit changed nothing. It must
    // happen before the line below, which moves the record's bytes into the log.
    putRecord(file, length, n, record, length);
    if (writes != nullptr) writes->push_back(RecordWrite{id, n, std::move(record)});
    if (firstRecordOnly) break;
  }
}

std::optional<Bytes>& DatabaseImage::file(DataFileId id) {
  switch (id) {
    case DataFileId::Individuals:
      return individuals;
    case DataFileId::Marriages:
      return marriages;
    case DataFileId::Names:
      break;
  }
  return names;
}

const std::optional<Bytes>& DatabaseImage::file(DataFileId id) const {
  // The cast only serves to reuse the selection above, which modifies nothing; the caller still
  // gets a const reference.
  return const_cast<DatabaseImage*>(this)->file(id);
}

std::size_t recordLengthOf(DataFileId id) {
  switch (id) {
    case DataFileId::Individuals:
      return kIndivLength;
    case DataFileId::Marriages:
      return kMarrLength;
    case DataFileId::Names:
      break;
  }
  return kNameLength;
}

std::string fileNameOf(DataFileId id) {
  switch (id) {
    case DataFileId::Individuals:
      return "INDIV2.DAT";
    case DataFileId::Marriages:
      return "MARR2.DAT";
    case DataFileId::Names:
      break;
  }
  return "NAME2.DAT";
}

DatabaseImage afterWrites(const DatabaseImage& before, const std::vector<RecordWrite>& writes,
                          std::size_t completed, bool torn) {
  DatabaseImage image = before;
  // With completed = 2 and torn set, writes 0 and 1 go in whole and write 2 by half. Asking for
  // more than the log holds stops at its end.
  for (std::size_t i = 0; i < completed + (torn ? 1 : 0) && i < writes.size(); ++i) {
    const RecordWrite& write = writes[i];
    const std::size_t length = recordLengthOf(write.file);
    putRecord(opened(image, write.file), length, write.record, write.bytes,
              i < completed ? length : length / 2);
  }
  return image;
}

Bytes spliced(const Bytes& unchanged, const Bytes& changed, std::size_t length, std::size_t first,
              std::size_t last) {
  Bytes out = unchanged;
  const std::size_t begin = (first - 1) * length;
  // Records 2 to 3 cover bytes length up to 3 * length, cut at the end of unchanged. changed must
  // reach at least as far, and first must not start beyond the end.
  const std::size_t end = std::min(last * length, out.size());
  std::copy(changed.begin() + static_cast<std::ptrdiff_t>(begin),
            changed.begin() + static_cast<std::ptrdiff_t>(end),
            out.begin() + static_cast<std::ptrdiff_t>(begin));
  return out;
}

std::vector<std::size_t> placeWordPositions(DataFileId id) {
  std::vector<std::size_t> positions;
  const auto add = [&](std::size_t start) {
    for (std::size_t p = start; p < start + kPlaceBytes; ++p) positions.push_back(p);
  };
  if (id == DataFileId::Individuals) {
    for (std::size_t start : kIndividualPlaces) add(start);
  } else if (id == DataFileId::Marriages) {
    add(kMarriagePlace);
  }
  // Empty for the name file, which holds no places.
  return positions;
}

std::vector<std::string> nameTreeFaults(const Bytes& names) {
  std::vector<std::string> faults;
  if (names.size() % kNameLength != 0) faults.push_back("a partial record at the end");
  const std::size_t count = wholeRecords(names, kNameLength);
  if (count < 2) return faults;

  // Depth first from the root, each node with the keys its subtree must lie between.
  struct Visit {
    std::size_t record;
    std::optional<std::string> above;  // every key here is above this one
    std::optional<std::string> below;  // and below this one
  };
  // Indexed by record number directly, hence one slot more than there are records.
  std::vector<bool> seen(count + 1, false);
  std::vector<Visit> stack = {Visit{2, std::nullopt, std::nullopt}};
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    const std::string where = "record " + std::to_string(visit.record);
    // Tested when a node is taken off the stack. Skipping its children the second time is what
    // ends the loop on a cycle.
    if (seen[visit.record]) {
      faults.push_back(where + " is reached twice");
      continue;
    }
    seen[visit.record] = true;
    const Bytes node = recordOf(names, kNameLength, visit.record);
    const std::string key = folded(storedText(node));
    // Equal keys count as a fault as well, so a name stored twice along one path is reported.
    if (visit.above && compareKeys(key, *visit.above) <= 0) {
      faults.push_back(where + " is not above an ancestor on its left");
    }
    if (visit.below && compareKeys(key, *visit.below) >= 0) {
      faults.push_back(where + " is not below an ancestor on its right");
    }
    for (const bool left : {true, false}) {
      const std::uint16_t link = wordOf(node, left ? kLeftLinkPosition : kRightLinkPosition);
      if (link == 0) continue;
      // Must come before the push, because the record number later indexes seen.
      if (link >= kFirstBrokenLink || std::size_t{link} + 1 > count) {
        faults.push_back(where + (left ? " left" : " right") + " link " + std::to_string(link) +
                         " leads to no record");
        continue;
      }
      // Going left, the node's key becomes the upper bound and the lower one is kept; going right,
      // the reverse. With Marion as root and Dayton on its left, whatever hangs right of Dayton
      // must lie between Dayton and Marion.
      stack.push_back(left ? Visit{std::size_t{link} + 1, visit.above, key}
                           : Visit{std::size_t{link} + 1, key, visit.below});
    }
  }
  return faults;
}

bool headerCountMatches(const Bytes& names) {
  const std::size_t count = wholeRecords(names, kNameLength);
  if (count < 1) return false;
  // One less than the records, for the header: a file of 7 records must show 6.
  const std::string digits = std::to_string(count - 1);
  return std::equal(digits.begin(), digits.end(),
                    names.begin() + static_cast<std::ptrdiff_t>(kCountPosition - 1));
}

}  // namespace toposhift::testing
