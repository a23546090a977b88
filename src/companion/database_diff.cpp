#include "companion/database_diff.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "companion/report_text.h"
#include "pafdb/data_files.h"
#include "pafdb/file_io.h"
#include "pafdb/individual_file.h"
#include "pafdb/marriage_file.h"
#include "pafdb/name_file.h"
#include "pafdb/name_tree.h"
#include "pafdb/records.h"

namespace toposhift::companion {
namespace {

using pafdb::DatabaseFile;
using pafdb::RecordCount;
using pafdb::RecordNumber;

// Both sides are read in pieces of about this many bytes.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
// A place level holds a name index of 16 bits: no level can name a record above this one.
constexpr RecordNumber kLastNameRecord = 65536;

std::string number(std::int64_t value) { return std::to_string(value); }

std::string quotedName(std::string_view text) { return "\"" + shownText(text) + "\""; }

std::size_t fileIndex(DatabaseFile file) { return pafdb::indexOf(file); }

// A whole name record of a block that was read.
pafdb::RecordBytes nameRecord(const std::uint8_t* record) {
  return {record, static_cast<std::size_t>(pafdb::kNameRecordLength)};
}

std::string_view nameText(const std::uint8_t* record) {
  return pafdb::storedName(nameRecord(record));
}

std::uint16_t linkOf(const std::uint8_t* record, pafdb::Side side) {
  return pafdb::nameLink(nameRecord(record), side, pafdb::Step::None);
}

// "position 5", "positions 1-14, 70"
std::string positionsText(const std::vector<int>& positions) {
  std::string text = positions.size() == 1 ? "position " : "positions ";
  for (std::size_t i = 0; i < positions.size();) {
    std::size_t j = i;
    while (j + 1 < positions.size() && positions[j + 1] == positions[j] + 1) ++j;
    if (i > 0) text += ", ";
    text += number(positions[i]);
    if (j > i) text += "-" + number(positions[j]);
    i = j + 1;
  }
  return text;
}

// The names of one side's name file that a place level can refer to.
struct NameTable {
  bool readable = false;
  RecordCount records = 0;            // whole records of the file
  std::vector<char> texts;            // kNameFieldLength bytes per record, from record 2
  std::vector<std::uint8_t> lengths;  // by record, from record 2
  std::vector<std::array<std::uint16_t, 2>> links;  // left and right, by record, from record 2

  void add(RecordNumber n, const std::uint8_t* record) {
    if (n < 2 || n > kLastNameRecord) return;
    const std::string_view text = nameText(record);
    const auto at = static_cast<std::size_t>(n - 2);
    if (lengths.size() <= at) {
      lengths.resize(at + 1, 0);
      links.resize(at + 1);
      texts.resize((at + 1) * pafdb::kNameFieldLength, 0);
    }
    lengths[at] = static_cast<std::uint8_t>(text.size());
    links[at] = {linkOf(record, pafdb::Side::Left), linkOf(record, pafdb::Side::Right)};
    std::copy(text.begin(), text.end(),
              texts.begin() + static_cast<std::ptrdiff_t>(at) * pafdb::kNameFieldLength);
  }

  LevelName name(std::uint16_t index) const {
    LevelName level;
    level.index = index;
    if (index == 0) return level;
    const RecordNumber record = RecordNumber{index} + 1;
    const auto at = static_cast<std::size_t>(record - 2);
    if (!readable) {
      level.kind = LevelName::Kind::Unknown;
    } else if (record > records || at >= lengths.size()) {
      level.kind = LevelName::Kind::Missing;
    } else {
      level.kind = LevelName::Kind::Name;
      level.text = std::string_view(texts.data() + at * pafdb::kNameFieldLength, lengths[at]);
    }
    return level;
  }
};

// A link that leads to an added name record: an append's own only where a walk for that name
// leaves the tree.
struct AppendLink {
  RecordNumber parent = 0;
  int side = 0;  // 0 left, 1 right
  RecordNumber target = 0;
};

struct Context {
  std::array<pafdb::FileSystem*, 2> fs;
  DatabaseDiff& diff;
  const PlaceChangeSink& onChange;
  std::array<NameTable, 2> names;
  std::vector<AppendLink> appendLinks;
  const DiffSources& sources;
};

void addUnexpected(DatabaseDiff& diff, DatabaseFile file, RecordNumber record, std::string text) {
  ++diff.unexpectedCount;
  if (static_cast<std::int64_t>(diff.unexpected.size()) >= kUnexpectedKept) return;
  diff.unexpected.push_back(UnexpectedChange{file, record, std::move(text)});
}

// Opens one side's file for reading only: a handle, or -1 when it is missing or unreadable (said
// in the side).
int openSide(pafdb::FileSystem& fs, const std::string& dataPath, std::string_view name,
             int recordLength, DiffSide& side) {
  int listError = 0;
  side.path = pafdb::hostPath(fs, dataPath, name, listError);
  if (listError != 0) {
    side.present = true;  // unknown: the directory could not be listed
    side.problem = "the directory cannot be listed: " + pafdb::errnoText(-listError);
    return -1;
  }
  if (fs.isDirectory(side.path)) {
    side.present = true;
    side.problem = "it is a directory";
    return -1;
  }
  const int handle =
      pafdb::retryInterrupted([&] { return fs.open(side.path, pafdb::OpenMode::ReadOnly); });
  if (handle < 0) {
    side.present = handle != -ENOENT;
    if (side.present) side.problem = pafdb::errnoText(handle);
    return -1;
  }
  side.present = true;
  const std::int64_t length = pafdb::retryInterrupted([&] { return fs.size(handle); });
  if (length < 0) {
    side.problem = pafdb::errnoText(length);
    fs.close(handle);
    return -1;
  }
  side.readable = true;
  side.bytes = length;
  side.records = length / recordLength;
  return handle;
}

// Reads size bytes at offset into data: false when they could not all be read (said in the
// side, which is then no longer readable).
bool readBytes(pafdb::FileSystem& fs, int handle, DiffSide& side, std::uint8_t* data,
               std::int64_t size, std::int64_t offset) {
  const auto want = static_cast<std::size_t>(size);
  const std::int64_t got = pafdb::readFully(fs, handle, data, want, offset);
  if (got < 0 || static_cast<std::size_t>(got) < want) {
    side.readable = false;
    side.problem = got < 0 ? pafdb::errnoText(got) : "it ended early, while it was being read";
    return false;
  }
  return true;
}

// Reads count whole records from record first into buffer: false when they could not all be
// read (said in the side, which is then no longer readable).
bool readRecords(pafdb::FileSystem& fs, int handle, DiffSide& side, int recordLength,
                 RecordNumber first, RecordCount count, std::vector<std::uint8_t>& buffer) {
  const std::int64_t size = count * recordLength;
  buffer.resize(static_cast<std::size_t>(size));
  return readBytes(fs, handle, side, buffer.data(), size, (first - 1) * recordLength);
}

// ---- Data records -----------------------------------------------------------------------------

struct PlaceAt {
  PlaceEvent event;
  int start;  // 1-based position of level 1
};

std::vector<PlaceAt> placesOf(DatabaseFile file) {
  if (file == DatabaseFile::Marriages) return {{PlaceEvent::Marriage, pafdb::kMarriagePlace}};
  return {{PlaceEvent::Birth, pafdb::kBirthPlace},
          {PlaceEvent::Christening, pafdb::kChristeningPlace},
          {PlaceEvent::Death, pafdb::kDeathPlace},
          {PlaceEvent::Burial, pafdb::kBurialPlace}};
}

// The parts of a data record outside its places, as runs [first, second) of byte offsets, and
// the record's length.
struct OutsidePlaces {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::size_t length = 0;
};

OutsidePlaces outsidePlaces(DatabaseFile file, int recordLength) {
  std::vector<bool> place(static_cast<std::size_t>(recordLength), false);
  for (const PlaceAt& at : placesOf(file)) {
    for (int p = at.start; p < at.start + 8; ++p) place[static_cast<std::size_t>(p - 1)] = true;
  }
  OutsidePlaces outside;
  outside.length = place.size();
  for (std::size_t i = 0; i < place.size();) {
    if (place[i]) {
      ++i;
      continue;
    }
    const std::size_t first = i;
    while (i < place.size() && !place[i]) ++i;
    outside.runs.emplace_back(first, i);
  }
  return outside;
}

std::string recordLabel(DatabaseFile file, RecordNumber n) {
  return recordText(file, n) + (n == 1 ? " (the file's own first record)" : "");
}

void compareDataRecord(Context& ctx, FileDiff& fileDiff, DatabaseFile file,
                       const std::vector<PlaceAt>& places, const OutsidePlaces& outside,
                       RecordNumber n, const std::uint8_t* before, const std::uint8_t* after) {
  const auto length = outside.length;
  std::vector<int> others;
  const auto collect = [&](std::size_t first, std::size_t end) {
    if (std::memcmp(before + first, after + first, end - first) == 0) return;
    for (std::size_t i = first; i < end; ++i) {
      if (before[i] != after[i]) others.push_back(static_cast<int>(i + 1));
    }
  };
  if (n == 1) {
    collect(0, length);  // record 1 is no person's: every byte of it counts
  } else {
    for (const auto& [first, end] : outside.runs) collect(first, end);
  }
  if (!others.empty()) {
    addUnexpected(ctx.diff, file, n,
                  std::string(pafdb::fileNameOf(file)) + " " + recordLabel(file, n) + ": " +
                      positionsText(others) +
                      (n == 1 ? " changed" : " changed outside the places"));
  }
  if (n == 1) return;
  bool changed = false;
  for (const PlaceAt& place : places) {
    const pafdb::PlaceLevels wasPlace =
        pafdb::placeLevels({before, length}, place.start, pafdb::Step::None);
    const pafdb::PlaceLevels nowPlace =
        pafdb::placeLevels({after, length}, place.start, pafdb::Step::None);
    if (wasPlace == nowPlace) continue;
    for (int level = 1; level <= 4; ++level) {
      const int position = place.start + pafdb::levelOffset(level);
      const std::uint16_t was = pafdb::getIndex({before, length}, position, pafdb::Step::None);
      const std::uint16_t now = pafdb::getIndex({after, length}, position, pafdb::Step::None);
      if (was == now) continue;
      changed = true;
      ++fileDiff.levelsChanged;
      const LevelName named = ctx.names[kAfter].name(now);
      // A job writes only names it found in the name file or appended to it.
      if (named.kind == LevelName::Kind::Missing) {
        addUnexpected(ctx.diff, file, n,
                      std::string(pafdb::fileNameOf(file)) + " " + recordLabel(file, n) + ", " +
                          eventName(place.event) + " place, level " + number(level) +
                          ": now name " + number(now) + ", which " +
                          std::string(pafdb::kNameFileName) +
                          " does not hold: no job writes a name that is not in the name file");
      }
      if (ctx.onChange) {
        ctx.onChange(PlaceLevelChange{file, n, place.event, level, ctx.names[kBefore].name(was),
                                      named, wasPlace, nowPlace});
      }
    }
  }
  if (changed) ++fileDiff.recordsChanged;
}

// ---- Name records -----------------------------------------------------------------------------

std::string headerDigits(const std::uint8_t* header) {
  std::string digits;
  for (int p = pafdb::kNameCountPosition; p <= pafdb::kNameRecordLength; ++p) {
    const auto byte = header[p - 1];
    if (byte < '0' || byte > '9') break;
    digits.push_back(static_cast<char>(byte));
  }
  return digits;
}

std::string nameLabel(RecordNumber n, std::string_view text, bool added = false) {
  return std::string(pafdb::kNameFileName) + (added ? " the added " : " ") +
         recordText(DatabaseFile::Names, n) + " " + quotedName(text);
}

// Whether the name field of a record was written anew as a respell writes it: the new text over
// exactly the bytes of the old, of the same key, every byte after the text as it was.
bool isRespelling(const std::uint8_t* before, const std::uint8_t* after) {
  const std::string_view oldText = nameText(before);
  const std::string_view newText = nameText(after);
  if (oldText.size() != newText.size() || pafdb::foldName(oldText) != pafdb::foldName(newText)) {
    return false;
  }
  const std::size_t rest = pafdb::kNameFieldLength - oldText.size();
  const std::size_t at = pafdb::kNameField - 1 + oldText.size();
  return std::memcmp(before + at, after + at, rest) == 0;
}

void compareNameRecord(Context& ctx, RecordNumber n, const std::uint8_t* before,
                       const std::uint8_t* after) {
  const FileDiff& names = ctx.diff.files[fileIndex(DatabaseFile::Names)];
  const RecordCount oldCount = names.sides[kBefore].records;
  const RecordCount newCount = names.sides[kAfter].records;
  if (n == 1) {
    // An append rewrites exactly as many digits of the header as the new count has.
    const std::size_t digits = newCount > oldCount ? number(newCount - 1).size() : 0;
    std::vector<int> others;
    bool count = false;
    for (int p = 1; p <= pafdb::kNameRecordLength; ++p) {
      if (before[p - 1] == after[p - 1]) continue;
      const bool inDigits = p >= pafdb::kNameCountPosition &&
                            static_cast<std::size_t>(p - pafdb::kNameCountPosition) < digits;
      if (inDigits) {
        count = true;
      } else {
        others.push_back(p);
      }
    }
    if (count) {
      ctx.diff.nameCountChanged = true;
      ctx.diff.nameCountDigits = {headerDigits(before), headerDigits(after)};
    }
    if (!others.empty()) {
      addUnexpected(ctx.diff, DatabaseFile::Names, 1,
                    std::string(pafdb::kNameFileName) +
                        " the header: " + positionsText(others) +
                        " changed, outside the name count an append writes");
    }
    return;
  }
  const std::string_view oldText = nameText(before);
  if (std::memcmp(before + pafdb::kNameField - 1, after + pafdb::kNameField - 1,
                  pafdb::kNameFieldLength) != 0) {
    const std::string_view newText = nameText(after);
    if (isRespelling(before, after)) {
      ctx.diff.respelledNames.push_back(
          RespelledName{n, std::string(oldText), std::string(newText)});
    } else {
      addUnexpected(ctx.diff, DatabaseFile::Names, n,
                    nameLabel(n, oldText) + ": its name field changed" +
                        (newText != oldText ? " to " + quotedName(newText)
                                            : std::string(" behind the name")));
    }
  }
  for (const auto& [link, side] :
       {std::pair<pafdb::Side, const char*>{pafdb::Side::Left, "left"},
        std::pair<pafdb::Side, const char*>{pafdb::Side::Right, "right"}}) {
    const std::uint16_t was = linkOf(before, link);
    const std::uint16_t now = linkOf(after, link);
    if (was == now) continue;
    // An append links its new node into the one empty link where its walk left the tree.
    const RecordNumber target = RecordNumber{now} + 1;
    if (was == 0 && target > oldCount && target <= newCount) {
      ctx.appendLinks.push_back(AppendLink{n, link == pafdb::Side::Left ? 0 : 1, target});
      continue;
    }
    addUnexpected(ctx.diff, DatabaseFile::Names, n,
                  nameLabel(n, oldText) + ": its " + side + " link changed from " + number(was) +
                      " to " + number(now));
  }
}

// Holds each link to an added name against the tree after: it must be the one empty link where a
// walk for that name leaves the tree, found by walking the tree from the root with the bounds
// each node's ancestors set. Every added name must be hung from exactly one such link.
void checkAppendLinks(Context& ctx) {
  const NameTable& after = ctx.names[kAfter];
  const FileDiff& names = ctx.diff.files[fileIndex(DatabaseFile::Names)];
  const RecordCount oldCount = names.sides[kBefore].records;
  const RecordNumber last = std::min<RecordNumber>(
      names.sides[kAfter].records, static_cast<RecordNumber>(after.lengths.size()) + 1);
  if (last < 2) return;
  const auto slot = [](RecordNumber r) { return static_cast<std::size_t>(r - 2); };
  const auto textOf = [&](RecordNumber r) {
    return r >= 2 && r <= last ? after.name(static_cast<std::uint16_t>(r - 1)).text
                               : std::string_view();
  };
  std::vector<pafdb::NameKey> keys(slot(last) + 1);
  for (RecordNumber r = 2; r <= last; ++r) keys[slot(r)] = pafdb::foldName(textOf(r));
  const auto below = [&](RecordNumber a, RecordNumber b) {
    return pafdb::compareKeys(keys[slot(a)], keys[slot(b)]) == pafdb::KeyOrder::Below;
  };
  // The bounds of every node a walk from the root reaches: the nearest ancestors it lies right
  // and left of (0: none).
  std::vector<std::array<RecordNumber, 2>> bounds(slot(last) + 1, {0, 0});
  std::vector<bool> reached(slot(last) + 1, false);
  std::vector<RecordNumber> stack = {2};
  reached[slot(2)] = true;
  while (!stack.empty()) {
    const RecordNumber r = stack.back();
    stack.pop_back();
    for (const int side : {0, 1}) {
      const RecordNumber child =
          RecordNumber{after.links[slot(r)][static_cast<std::size_t>(side)]} + 1;
      if (child < 2 || child > last || child > pafdb::kLastReachableNameRecord ||
          reached[slot(child)]) {
        continue;
      }
      reached[slot(child)] = true;
      bounds[slot(child)] = side == 0 ? std::array<RecordNumber, 2>{bounds[slot(r)][0], r}
                                      : std::array<RecordNumber, 2>{r, bounds[slot(r)][1]};
      stack.push_back(child);
    }
  }
  std::vector<int> hung(slot(last) + 1, 0);
  if (oldCount <= 1) hung[slot(2)] = 1;  // the first name of an empty tree is its root
  for (const AppendLink& link : ctx.appendLinks) {
    const RecordNumber p = link.parent;
    const RecordNumber t = link.target;
    bool sound = t > oldCount && t <= last && p <= last && reached[slot(p)] && hung[slot(t)] == 0;
    if (sound) {
      const RecordNumber lower = link.side == 0 ? bounds[slot(p)][0] : p;
      const RecordNumber upper = link.side == 0 ? p : bounds[slot(p)][1];
      sound = (lower == 0 || below(lower, t)) && (upper == 0 || below(t, upper));
    }
    if (sound) {
      ++hung[slot(t)];
      continue;
    }
    const bool added = t > oldCount && t <= last;
    addUnexpected(ctx.diff, DatabaseFile::Names, p,
                  nameLabel(p, textOf(p), p > oldCount) + ": its " +
                      (link.side == 0 ? "left" : "right") + " link now leads to " +
                      recordText(DatabaseFile::Names, t) +
                      (added ? ", the added " + quotedName(textOf(t)) +
                                   ", but no walk for that name leaves the tree there"
                             : ", which holds no added name"));
  }
  for (RecordNumber t = std::max<RecordNumber>(oldCount + 1, 2); t <= last; ++t) {
    if (hung[slot(t)] != 0) continue;
    addUnexpected(ctx.diff, DatabaseFile::Names, t,
                  nameLabel(t, textOf(t), true) +
                      " hangs from no link where a walk for it would go: no walk finds it");
  }
}

// ---- Whole files ------------------------------------------------------------------------------

// The bytes after the last whole record, or "" when the side has none.
bool readTail(pafdb::FileSystem& fs, int handle, DiffSide& side, int recordLength,
              std::vector<std::uint8_t>& tail) {
  tail.assign(static_cast<std::size_t>(side.bytes % recordLength), 0);
  if (tail.empty()) return true;
  const std::int64_t got =
      pafdb::readFully(fs, handle, tail.data(), tail.size(), side.records * recordLength);
  if (got < 0 || static_cast<std::size_t>(got) < tail.size()) {
    side.readable = false;
    side.problem = got < 0 ? pafdb::errnoText(got) : "it ended early, while it was being read";
    return false;
  }
  return true;
}

// Whether bytes [start, end) may differ, by the changed ranges a caller knows (every byte may
// when it knows none); range is the first of them not wholly before an earlier block, for blocks
// asked about in order.
bool mayDiffer(const std::optional<DiffSources::Ranges>& known, std::size_t& range,
               std::int64_t start, std::int64_t end) {
  if (!known) return true;
  while (range < known->size() && (*known)[range].second <= start) ++range;
  return range < known->size() && (*known)[range].first < end;
}

// One file of the two sides compared: the records both hold (all of them, or only those the
// changed ranges meet), the records only one side holds, and the partial record at the end.
class FileComparison {
 public:
  FileComparison(Context& ctx, DatabaseFile file, const std::array<int, 2>& handles)
      : ctx_(ctx),
        file_(file),
        handles_(handles),
        fileDiff_(ctx.diff.files[fileIndex(file)]),
        before_(fileDiff_.sides[kBefore]),
        after_(fileDiff_.sides[kAfter]),
        length_(pafdb::recordLengthOf(file)),
        stride_(static_cast<std::size_t>(length_)),
        isNames_(file == DatabaseFile::Names),
        places_(placesOf(file)),
        outside_(outsidePlaces(file, length_)),
        common_(std::min(before_.records, after_.records)),
        longest_(std::max(before_.records, after_.records)),
        perBlock_(static_cast<RecordCount>(
            std::max<std::size_t>(1, kBlockBytes / static_cast<std::size_t>(length_)))),
        known_(changedRangesOf(ctx, file)) {}

  void run() {
    if (!compareCommonRecords() || !readRecordsOfOneSide()) return;
    countRecordsAddedOrRemoved();
    if (!compareTails()) return;
    fileDiff_.compared = true;
  }

 private:
  // The ranges of the file that its caller knows to hold every change (none for the name file,
  // whose every record is read for the names' texts).
  static const std::optional<DiffSources::Ranges>& changedRangesOf(const Context& ctx,
                                                                   DatabaseFile file) {
    static const std::optional<DiffSources::Ranges> none;
    return file == DatabaseFile::Names ? none : ctx.sources.changedRanges[fileIndex(file)];
  }

  // The records both sides hold, a block at a time; false when a side could not be read.
  bool compareCommonRecords() {
    std::size_t range = 0;
    for (RecordNumber first = 1; first <= common_; first += perBlock_) {
      const RecordCount count = std::min(perBlock_, common_ - first + 1);
      if (!mayDiffer(known_, range, (first - 1) * length_, (first - 1 + count) * length_)) {
        continue;
      }
      if (!readRecords(*ctx_.fs[kBefore], handles_[kBefore], before_, length_, first, count,
                       blocks_[kBefore])) {
        return false;
      }
      if (!known_) {
        if (!readRecords(*ctx_.fs[kAfter], handles_[kAfter], after_, length_, first, count,
                         blocks_[kAfter])) {
          return false;
        }
        if (isNames_) addNames(first, count);
        for (RecordCount k = 0; k < count; ++k) {
          compare(first, k, blocks_[kAfter].data() + static_cast<std::size_t>(k) * stride_);
        }
      } else if (!compareChangedRuns(first, count, range)) {
        return false;
      }
    }
    return true;
  }

  void addNames(RecordNumber first, RecordCount count) {
    for (RecordCount k = 0; k < count; ++k) {
      const auto at = static_cast<std::size_t>(k) * stride_;
      ctx_.names[kBefore].add(first + k, blocks_[kBefore].data() + at);
      ctx_.names[kAfter].add(first + k, blocks_[kAfter].data() + at);
    }
  }

  // Record k of the block that starts at record first, against its bytes after, at now.
  void compare(RecordNumber first, RecordCount k, const std::uint8_t* now) {
    const std::uint8_t* was = blocks_[kBefore].data() + static_cast<std::size_t>(k) * stride_;
    if (std::memcmp(was, now, stride_) == 0) return;
    fileDiff_.bytesDiffer = true;
    if (isNames_) {
      compareNameRecord(ctx_, first + k, was, now);
    } else {
      compareDataRecord(ctx_, fileDiff_, file_, places_, outside_, first + k, was, now);
    }
  }

  // Only the records of the block that the changed ranges meet, each once. Outside the ranges
  // the after side holds the before side's bytes: a run of those records is the before side's
  // bytes with only the ranges read from the after side over them.
  bool compareChangedRuns(RecordNumber first, RecordCount count, std::size_t range) {
    const DiffSources::Ranges& known = *known_;
    const std::int64_t blockStart = (first - 1) * length_;
    const std::int64_t blockEnd = blockStart + count * length_;
    const auto recordOf = [&](std::int64_t offset) { return (offset - blockStart) / length_; };
    RecordCount next = 0;  // the first record of the block not compared yet
    for (std::size_t r = range; r < known.size() && known[r].first < blockEnd;) {
      // The ranges whose records run on from those of range r.
      const RecordCount from = std::max(next, recordOf(std::max(blockStart, known[r].first)));
      RecordCount upto = recordOf(std::min(blockEnd, known[r].second) - 1) + 1;
      std::size_t last = r + 1;
      for (; last < known.size() && known[last].first < blockEnd &&
             recordOf(known[last].first) < upto;
           ++last) {
        upto = std::max(upto, recordOf(std::min(blockEnd, known[last].second) - 1) + 1);
      }
      if (from < upto) {
        const std::int64_t runStart = blockStart + from * length_;
        const std::int64_t runEnd = blockStart + upto * length_;
        std::vector<std::uint8_t>& run = blocks_[kAfter];
        run.assign(blocks_[kBefore].begin() + static_cast<std::ptrdiff_t>(from) * length_,
                   blocks_[kBefore].begin() + static_cast<std::ptrdiff_t>(upto) * length_);
        for (std::size_t q = r; q < last; ++q) {
          const std::int64_t at = std::max(runStart, known[q].first);
          const std::int64_t end = std::min(runEnd, known[q].second);
          if (end > at && !readBytes(*ctx_.fs[kAfter], handles_[kAfter], after_,
                                     run.data() + (at - runStart), end - at, at)) {
            return false;
          }
        }
        for (RecordCount k = from; k < upto; ++k) {
          compare(first, k, run.data() + static_cast<std::size_t>(k - from) * stride_);
        }
        next = upto;
      }
      r = last;
    }
    return true;
  }

  // The records only one side holds: names appended to the name file are read for their text.
  bool readRecordsOfOneSide() {
    if (longest_ > common_) fileDiff_.bytesDiffer = true;
    if (!isNames_) return true;
    const auto longer = static_cast<std::size_t>(after_.records > before_.records ? kAfter
                                                                                   : kBefore);
    DiffSide& longSide = fileDiff_.sides[longer];
    for (RecordNumber first = common_ + 1; first <= longest_; first += perBlock_) {
      const RecordCount count = std::min(perBlock_, longest_ - first + 1);
      if (!readRecords(*ctx_.fs[longer], handles_[longer], longSide, length_, first, count,
                       blocks_[0])) {
        return false;
      }
      for (RecordCount k = 0; k < count; ++k) {
        const RecordNumber n = first + k;
        const std::uint8_t* record = blocks_[0].data() + static_cast<std::size_t>(k) * stride_;
        ctx_.names[longer].add(n, record);
        if (longer == kAfter && n >= 2) noteAddedName(n, record);
      }
    }
    return true;
  }

  void noteAddedName(RecordNumber n, const std::uint8_t* record) {
    ctx_.diff.addedNames.push_back(AddedName{n, std::string(nameText(record))});
    for (const int side : {0, 1}) {
      const std::uint16_t link = linkOf(record, side == 0 ? pafdb::Side::Left : pafdb::Side::Right);
      if (link != 0) ctx_.appendLinks.push_back(AppendLink{n, side, RecordNumber{link} + 1});
    }
  }

  void countRecordsAddedOrRemoved() {
    if (after_.records > before_.records) {
      fileDiff_.recordsAdded = after_.records - before_.records;
      if (isNames_ && before_.records == 0) {
        addUnexpected(ctx_.diff, file_, 1,
                      std::string(pafdb::fileNameOf(file_)) +
                          ": records added to a file without its header, which takes no append");
      }
    } else if (before_.records > after_.records) {
      fileDiff_.recordsRemoved = before_.records - after_.records;
    }
  }

  // The partial record at the end of each side; false when a side could not be read.
  bool compareTails() {
    std::array<std::vector<std::uint8_t>, 2> tails;
    if (!readTail(*ctx_.fs[kBefore], handles_[kBefore], before_, length_, tails[kBefore]) ||
        !readTail(*ctx_.fs[kAfter], handles_[kAfter], after_, length_, tails[kAfter])) {
      return false;
    }
    const bool tailsDiffer =
        tails[kBefore] != tails[kAfter] ||
        (before_.records != after_.records && (!tails[kBefore].empty() || !tails[kAfter].empty()));
    if (tailsDiffer) {
      fileDiff_.bytesDiffer = true;
      addUnexpected(ctx_.diff, file_, longest_ + 1,
                    std::string(pafdb::fileNameOf(file_)) +
                        ": the partial record at its end changed: " +
                        number(static_cast<std::int64_t>(tails[kBefore].size())) +
                        " bytes before, " +
                        number(static_cast<std::int64_t>(tails[kAfter].size())) + " after");
    }
    return true;
  }

  Context& ctx_;
  const DatabaseFile file_;
  const std::array<int, 2>& handles_;
  FileDiff& fileDiff_;
  DiffSide& before_;
  DiffSide& after_;
  const int length_;
  const std::size_t stride_;
  const bool isNames_;
  const std::vector<PlaceAt> places_;
  const OutsidePlaces outside_;
  const RecordCount common_;
  const RecordCount longest_;
  const RecordCount perBlock_;
  const std::optional<DiffSources::Ranges>& known_;
  std::array<std::vector<std::uint8_t>, 2> blocks_;
};

void compareFile(Context& ctx, DatabaseFile file, const std::array<int, 2>& handles) {
  FileComparison(ctx, file, handles).run();
}

// The names of a name file that only one side holds.
void readNameTable(Context& ctx, int s, int handle) {
  DiffSide& side =
      ctx.diff.files[fileIndex(DatabaseFile::Names)].sides[static_cast<std::size_t>(s)];
  const RecordCount last = std::min(side.records, kLastNameRecord);
  const RecordCount perBlock = static_cast<RecordCount>(kBlockBytes / pafdb::kNameRecordLength);
  std::vector<std::uint8_t> block;
  for (RecordNumber first = 1; first <= last; first += perBlock) {
    const RecordCount count = std::min(perBlock, last - first + 1);
    if (!readRecords(*ctx.fs[static_cast<std::size_t>(s)], handle, side, pafdb::kNameRecordLength,
                     first, count, block)) {
      return;
    }
    for (RecordCount k = 0; k < count; ++k) {
      ctx.names[static_cast<std::size_t>(s)].add(
          first + k, block.data() + static_cast<std::size_t>(k) * pafdb::kNameRecordLength);
    }
  }
}

// Presence on one side only: said, and unexpected unless it is the empty marriage file a job's
// open creates.
void comparePresence(DatabaseDiff& diff, DatabaseFile file) {
  FileDiff& fileDiff = diff.files[fileIndex(file)];
  const DiffSide& before = fileDiff.sides[kBefore];
  const DiffSide& after = fileDiff.sides[kAfter];
  fileDiff.compared = true;
  if (before.present == after.present) return;
  fileDiff.bytesDiffer = true;
  if (!before.present && file == DatabaseFile::Marriages && after.bytes == 0) {
    fileDiff.createdEmpty = true;
    return;
  }
  const std::string name(pafdb::fileNameOf(file));
  addUnexpected(diff, file, 0,
                before.present
                    ? name + ": " + number(before.bytes) + " bytes before, missing after"
                    : name + ": missing before, " + number(after.bytes) + " bytes after");
}

std::string dataPathOf(const std::string& directory) {
  std::string dataPath = directory;
  if (dataPath.empty() || (dataPath.back() != '/' && dataPath.back() != '\\')) dataPath += '/';
  return dataPath;
}

}  // namespace

DatabaseDiff diffDatabases(pafdb::FileSystem& fs, const std::string& before,
                           const std::string& after, const PlaceChangeSink& onChange) {
  DiffSources sources;
  sources.fs = {&fs, &fs};
  return diffDatabases(sources, before, after, onChange);
}

DatabaseDiff diffDatabases(const DiffSources& sources, const std::string& before,
                           const std::string& after, const PlaceChangeSink& onChange) {
  DatabaseDiff diff;
  diff.directories = {before, after};
  for (std::size_t i = 0; i < diff.files.size(); ++i) {
    diff.files[i].name = pafdb::fileNameOf(pafdb::kDatabaseFiles[i]);
  }
  std::array<std::string, 2> dataPaths = {dataPathOf(before), dataPathOf(after)};
  for (int s : {kBefore, kAfter}) {
    std::string host = dataPaths[static_cast<std::size_t>(s)];
    std::replace(host.begin(), host.end(), '\\', '/');
    diff.directoryFound[static_cast<std::size_t>(s)] =
        sources.fs[static_cast<std::size_t>(s)]->isDirectory(host);
  }
  if (!diff.directoryFound[kBefore] || !diff.directoryFound[kAfter]) return diff;

  Context ctx{sources.fs, diff, onChange, {}, {}, sources};
  std::array<std::array<int, 2>, pafdb::kDatabaseFileCount> handles{};
  for (std::size_t i = 0; i < handles.size(); ++i) {
    for (int s : {kBefore, kAfter}) {
      const auto side = static_cast<std::size_t>(s);
      const DatabaseFile file = pafdb::kDatabaseFiles[i];
      const std::string_view name =
          sources.fileNames[i].empty() ? pafdb::fileNameOf(file) : sources.fileNames[i];
      handles[i][side] = openSide(*sources.fs[side], dataPaths[side], name,
                                  pafdb::recordLengthOf(file), diff.files[i].sides[side]);
    }
  }
  // A missing name file holds no name.
  for (int s : {kBefore, kAfter}) {
    const DiffSide& side =
        diff.files[fileIndex(DatabaseFile::Names)].sides[static_cast<std::size_t>(s)];
    ctx.names[static_cast<std::size_t>(s)].readable = !side.present || side.readable;
    ctx.names[static_cast<std::size_t>(s)].records = side.readable ? side.records : 0;
  }
  // The name files first: the place levels are shown by the names each side holds.
  for (const DatabaseFile file :
       {DatabaseFile::Names, DatabaseFile::Individuals, DatabaseFile::Marriages}) {
    const std::size_t i = fileIndex(file);
    FileDiff& fileDiff = diff.files[i];
    const bool bothThere = fileDiff.sides[kBefore].present && fileDiff.sides[kAfter].present;
    const bool bothRead = handles[i][kBefore] >= 0 && handles[i][kAfter] >= 0;
    if (bothThere && bothRead) {
      compareFile(ctx, file, handles[i]);
      if (file == DatabaseFile::Names && fileDiff.compared) checkAppendLinks(ctx);
    } else if (fileDiff.sides[kBefore].problem.empty() && fileDiff.sides[kAfter].problem.empty()) {
      comparePresence(diff, file);
    }
    if (file == DatabaseFile::Names && !(bothThere && bothRead)) {
      for (int s : {kBefore, kAfter}) {
        if (handles[i][static_cast<std::size_t>(s)] >= 0) {
          readNameTable(ctx, s, handles[i][static_cast<std::size_t>(s)]);
        }
      }
    }
    if (file == DatabaseFile::Names) {
      // A name file that could not be read to its end leaves its names unknown.
      for (int s : {kBefore, kAfter}) {
        const DiffSide& side = fileDiff.sides[static_cast<std::size_t>(s)];
        if (side.present && !side.readable) ctx.names[static_cast<std::size_t>(s)].readable = false;
      }
    }
  }
  // Read-only handles: a failing close loses nothing.
  for (const auto& pair : handles) {
    for (int s : {kBefore, kAfter}) {
      const int handle = pair[static_cast<std::size_t>(s)];
      if (handle >= 0) sources.fs[static_cast<std::size_t>(s)]->close(handle);
    }
  }
  return diff;
}

std::int64_t recordsAddedOrRemoved(const DatabaseDiff& diff) {
  std::int64_t records = 0;
  for (const FileDiff& file : diff.files) {
    records += file.recordsRemoved + (file.name == pafdb::kNameFileName ? 0 : file.recordsAdded);
  }
  return records;
}

DiffStatus diffStatus(const DatabaseDiff& diff) {
  if (!diff.directoryFound[kBefore] || !diff.directoryFound[kAfter]) return DiffStatus::Unreadable;
  bool differ = false;
  for (const FileDiff& file : diff.files) {
    if (!file.compared) return DiffStatus::Unreadable;
    differ = differ || file.bytesDiffer;
  }
  if (diff.unexpectedCount > 0 || recordsAddedOrRemoved(diff) > 0) return DiffStatus::Unexpected;
  return differ ? DiffStatus::JobChanges : DiffStatus::Identical;
}

int diffExitStatus(DiffStatus status) {
  switch (status) {
    case DiffStatus::Identical:
    case DiffStatus::JobChanges:
      return 0;
    case DiffStatus::Unexpected:
      return 1;
    case DiffStatus::Unreadable:
      break;
  }
  return 2;
}

}  // namespace toposhift::companion
