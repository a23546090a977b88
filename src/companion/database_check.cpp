/*
 * Opens the database's three data files through the given FileSystem for reading only, and turns
 * what it reads into a DatabaseReport of counts, tallies and worded findings. checkDatabase drives
 * the work: it opens the files, reports missing ones and odd lengths, loads and walks the name
 * tree, then streams the other two files for their places. The name file has to come first,
 * because the place check compares references with its record count and needs to know whether it
 * could be read. The helpers share state through the report, and findings enter it through
 * addFinding, which caps the details but not the counts. checkStatus and backupFindings then work
 * from the finished report alone.
 */
#include "companion/database_check.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <string_view>

#include "companion/database_files.h"
#include "companion/report_text.h"
#include "pafdb/file_io.h"
#include "pafdb/individual_file.h"
#include "pafdb/marriage_file.h"
#include "pafdb/name_file.h"
#include "pafdb/name_tree.h"
#include "pafdb/records.h"

namespace toposhift::companion {
namespace {

using pafdb::FileKind;
using pafdb::FileSystem;
using pafdb::KeyOrder;
using pafdb::NameKey;
using pafdb::OpenMode;
using pafdb::RecordBytes;
using pafdb::Side;
using pafdb::Step;
using pafdb::compareKeys;
using pafdb::errnoText;
using pafdb::fileKindName;
using pafdb::foldName;
using pafdb::headerDigits;
using pafdb::kBirthPlace;
using pafdb::kBurialPlace;
using pafdb::kChristeningPlace;
using pafdb::kDatabaseFileCount;
using pafdb::kDatabaseFiles;
using pafdb::kDeathPlace;
using pafdb::kLastReachableNameRecord;
using pafdb::kMarriagePlace;
using pafdb::kNameFileName;
using pafdb::kNameRecordLength;
using pafdb::kPlaceLevelCount;
using pafdb::retryInterrupted;
using pafdb::storedNameText;

// Data files are streamed in pieces of about this many bytes.
constexpr std::size_t kStreamBytes = std::size_t{1} << 20;

std::string number(std::int64_t value) { return countText(value); }

// The count goes up before the cap is tested, so it stays exact when the details stop: with a cap
// of 10, the 11th finding of a problem raises the count to 11 but adds no entry.
void addFinding(DatabaseReport& report, Problem problem, std::string text, RecordNumber record = 0,
                RecordNumber other = 0) {
  auto& count = report.counts[static_cast<std::size_t>(problem)];
  ++count;
  if (count > kFindingsKeptPerProblem) return;
  report.findings.push_back(Finding{problem, severityOf(problem), record, other, std::move(text)});
}

FileReport& fileOf(DatabaseReport& report, DatabaseFile file) {
  return report.files[static_cast<std::size_t>(file)];
}

// Also used after a successful open, when a later read fails. It takes back the readable flag set
// by openForCheck, while the length and record count taken at the open stay in the report.
void markUnreadable(DatabaseReport& report, FileReport& file, const std::string& why) {
  file.readable = false;
  addFinding(report, Problem::UnreadableFile, file.name + " cannot be read: " + why);
}

// Opens the file for reading only and takes its length: a handle, or -1 when it is missing or
// cannot be opened (said in the report).
int openForCheck(FileSystem& fs, const std::string& dataPath, DatabaseReport& report,
                 FileReport& file) {
  // The path is stored even if the open fails, so that a file that is present but unreadable still
  // has a path for backupFindings.
  file.path = hostPath(fs, dataPath, file.name);
  // Only a regular file holds records; anything else is named for what it is rather than left
  // to the open's refusal, which even root meets.
  const FileKind kind = fs.kindOf(file.path);
  // Missing and Unknown go on to the open, whose error code then decides between an absent file
  // and an unreadable one.
  if (kind != FileKind::Regular && kind != FileKind::Missing && kind != FileKind::Unknown) {
    file.present = true;
    markUnreadable(report, file,
                   kind == FileKind::Directory
                       ? std::string("it is a directory")
                       : "it is " + std::string(fileKindName(kind)) + ", not a regular file");
    return -1;
  }
  const int handle = retryInterrupted([&] { return fs.open(file.path, OpenMode::ReadOnly); });
  if (handle < 0) {
    // Only ENOENT counts as absent. After another error, such as a refused permission, the file is
    // present but unreadable, so it yields no MissingFile finding and keeps NoDatabase from being
    // reported.
    file.present = handle != -ENOENT;
    if (file.present) markUnreadable(report, file, errnoText(handle));
    return -1;
  }
  file.present = true;
  const std::int64_t length = retryInterrupted([&] { return fs.size(handle); });
  if (length < 0) {
    markUnreadable(report, file, errnoText(length));
    // The caller gets -1 and will not close this handle, so it has to be closed here.
    fs.close(handle);
    return -1;
  }
  file.readable = true;
  file.bytes = length;
  // Whole records and the rest are split here once for the later checks. With 21-byte records, 100
  // bytes give 4 records and 16 trailing bytes. recordLength must already be set, or this divides
  // by zero.
  file.records = length / file.recordLength;
  file.trailingBytes = length % file.recordLength;
  return handle;
}

// ---- the name tree ----------------------------------------------------------------------------

enum class Visit : std::uint8_t { Unseen, Pending, Active, Done };

// The name file in memory while its tree is checked. The vectors below image have held + 1 slots,
// so that a record number is an index as it stands; slot 0 stands for no record and slot 1 for the
// header, which is not a node.
struct TreeNodes {
  RecordNumber held = 0;             // records 1..held are in image
  std::vector<std::uint8_t> image;   // the file's first held records
  std::vector<std::string> texts;    // by record number: the stored name text
  std::vector<NameKey> keys;         // by record number: its folded key
  // A node goes from Unseen to Pending when a link first leads to it, to Active when the walk
  // opens it, and to Done when both its subtrees are finished. Active nodes are therefore exactly
  // the ancestors of the current node and the node itself.
  std::vector<Visit> visits;         // by record number
  std::vector<RecordNumber> parent;  // by record number: the node whose link first reached it
};

// Record numbers start at 1 and image at 0, so record 2 starts at byte 21. n must lie in 1..held,
// and the bytes belong to nodes.image, which must not be resized while they are in use.
RecordBytes recordAt(const TreeNodes& nodes, RecordNumber n) {
  return RecordBytes(nodes.image).subspan(static_cast<std::size_t>(n - 1) * kNameRecordLength,
                                          kNameRecordLength);
}

std::string nodeText(const TreeNodes& nodes, RecordNumber n) {
  return recordText(DatabaseFile::Names, n) + " " +
         shownName(nodes.texts[static_cast<std::size_t>(n)]);
}

// Tells where a lies relative to b: Below means that a sorts before b. Both must be node records,
// since slots 0 and 1 have no key filled in.
KeyOrder keyOrder(const TreeNodes& nodes, RecordNumber a, RecordNumber b) {
  return compareKeys(nodes.keys[static_cast<std::size_t>(a)], nodes.keys[static_cast<std::size_t>(b)]);
}

// Compares the digits stored in record 1 with the count worked out from the file's length, so
// tree.names must be set and the image loaded first. At most one finding results.
void checkHeader(DatabaseReport& report, const TreeNodes& nodes) {
  TreeReport& tree = report.tree;
  tree.headerDigits = std::string(headerDigits(recordAt(nodes, 1)));
  constexpr auto kSaturated = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (const char c : tree.headerDigits) {
    const int digit = c - '0';
    // Tests for overflow before multiplying. Once saturated the value stays so, because the
    // maximum is above the limit for every digit, and an overlong digit string simply compares as
    // a wrong count.
    value = value > (kSaturated - digit) / 10 ? kSaturated : value * 10 + digit;
  }
  if (tree.headerDigits.empty()) {
    addFinding(report, Problem::HeaderCountMissing,
               "the header holds no name count: no digits from its position 2", 1);
    return;
  }
  // An append writes only as many digits as the new count has; the bytes behind them keep what
  // they held, so a count followed by leftover digits is the program's own writing.
  const std::string count = number(tree.names);
  // With 100 names and the digits 1009, the values differ but the digits begin with 100, so 9 is
  // the leftover. With 100 names and the digits 101 the lengths are equal, and the case falls
  // through to the wrong count below.
  if (value != tree.names && tree.headerDigits.size() > count.size() &&
      tree.headerDigits.compare(0, count.size(), count) == 0) {
    tree.headerLeftover = tree.headerDigits.substr(count.size());
    addFinding(report, Problem::HeaderCountLeftover,
               "the header reads " + tree.headerDigits + ": the count " + count + ", then " +
                   tree.headerLeftover +
                   " left from an older count, which an append does not rewrite: consistent, "
                   "not damage",
               1);
    return;
  }
  if (value != tree.names) {
    addFinding(report, Problem::HeaderCountWrong,
               "the header counts " + tree.headerDigits + " names, but the file holds " +
                   number(tree.names),
               1);
  }
}

// One node waiting on the walk's stack, or being walked. The bounds are record numbers of reached
// nodes rather than copies of names, so a finding can name the node that set the bound.
struct Frame {
  RecordNumber record = 0;
  RecordNumber lower = 0;  // the node whose name this one must be above (0: none)
  RecordNumber upper = 0;  // the node whose name this one must be below (0: none)
  int depth = 0;
  // Tells the two meetings with a frame apart: the first opens the node, the second, after its
  // subtrees are done, closes it.
  bool expanded = false;
};

// Checks one node on its first visit against the bounds its ancestors set. An equal name is left
// to the duplicate check.
void checkOrder(DatabaseReport& report, const TreeNodes& nodes, const Frame& frame) {
  // The lower bound is tested first and the upper only if that holds, so a node outside both
  // bounds gives one finding. The test for 0 must come before the comparison, since record 0 has
  // no name.
  if (frame.lower != 0 && keyOrder(nodes, frame.record, frame.lower) == KeyOrder::Below) {
    addFinding(report, Problem::OutOfOrder,
               nodeText(nodes, frame.record) + " is out of order: it lies right of " +
                   nodeText(nodes, frame.lower) + " but its name is below that one",
               frame.record, frame.lower);
  } else if (frame.upper != 0 && keyOrder(nodes, frame.record, frame.upper) == KeyOrder::Above) {
    addFinding(report, Problem::OutOfOrder,
               nodeText(nodes, frame.record) + " is out of order: it lies left of " +
                   nodeText(nodes, frame.upper) + " but its name is above that one",
               frame.record, frame.upper);
  }
}

// The child a link of the node leads to, or 0 when there is none or it cannot be followed (said
// in the report).
RecordNumber followLink(DatabaseReport& report, TreeNodes& nodes, RecordNumber record, Side side) {
  const std::uint16_t link = nameLink(recordAt(nodes, record), side, Step::None);
  // A stored link of 0 means no child and is no finding.
  if (link == 0) return 0;
  const std::string which = nodeText(nodes, record) + (side == Side::Left ? ": left" : ": right") +
                            " link " + number(link);
  // Links are one less than the record they lead to, so with a limit of 32767 a link of 32766
  // still leads to record 32767, while 32767 would lead past it.
  if (link >= kLastReachableNameRecord) {
    addFinding(report, Problem::LinkOutOfRange,
               which + " is out of range: no walk follows a link of " +
                   number(kLastReachableNameRecord) + " or more",
               record);
    return 0;
  }
  // Link 1 leads to record 2, the root, since record 1 is the header.
  const RecordNumber target = RecordNumber{link} + 1;
  // Together with the range test above, this keeps target within 1..held, which the indexing of
  // visits and parent below relies on.
  if (target > report.files[static_cast<std::size_t>(DatabaseFile::Names)].records) {
    addFinding(report, Problem::LinkBeyondFile,
               which + " leads to " + recordText(DatabaseFile::Names, target) + ", beyond " +
                   recordText(DatabaseFile::Names,
                              report.files[static_cast<std::size_t>(DatabaseFile::Names)].records) +
                   ", the file's last",
               record, target);
    return 0;
  }
  const auto at = static_cast<std::size_t>(target);
  switch (nodes.visits[at]) {
    case Visit::Unseen:
      // The node is claimed as soon as a link leads to it, before it is opened. If both links of a
      // node lead to the same record, the right one finds it Pending and is reported instead of
      // being walked again.
      nodes.visits[at] = Visit::Pending;
      nodes.parent[at] = record;
      return target;
    // The target is still open, so it is the node itself or an ancestor. Returning 0 cuts the
    // link, and since a node is handed out only while Unseen, the walk ends on any input.
    case Visit::Active:
      addFinding(report, Problem::Cycle,
                 target == record ? which + " leads to the node itself: a cycle"
                                  : which + " leads back to its ancestor " +
                                        nodeText(nodes, target) + ": a cycle",
                 record, target);
      return 0;
    case Visit::Pending:
    case Visit::Done:
      break;
  }
  // The root has no parent entry, but it stays Active until the walk ends, so a link to it is
  // always taken as a cycle above and first is never 0 here.
  const RecordNumber first = nodes.parent[at];
  addFinding(report, Problem::ReachedTwice,
             nodeText(nodes, target) + " is reached twice: " +
                 (first == record ? "by both links of " + recordText(DatabaseFile::Names, record)
                                  : "from " + recordText(DatabaseFile::Names, first) + " and from " +
                                        recordText(DatabaseFile::Names, record)),
             target, record);
  return 0;
}

// Walks depth first from record 2 with its own stack instead of recursion, so a tree that has
// degenerated into one long chain cannot exhaust the call stack. It fills visits, parent and
// reached, which the duplicate and unreached checks read afterwards.
void walkTree(DatabaseReport& report, TreeNodes& nodes, std::vector<RecordNumber>& reached) {
  TreeReport& tree = report.tree;
  std::vector<Frame> stack;
  nodes.visits[2] = Visit::Pending;
  stack.push_back(Frame{2, 0, 0, 1, false});
  while (!stack.empty()) {
    if (stack.back().expanded) {
      // The frame is on top again, so everything pushed above it is finished. From here on a link
      // to this record is a second way in, not a cycle.
      nodes.visits[static_cast<std::size_t>(stack.back().record)] = Visit::Done;
      stack.pop_back();
      continue;
    }
    stack.back().expanded = true;
    // A copy, because the pushes below can reallocate the stack and would leave a reference
    // dangling. The expanded flag has to be set on the stacked frame itself, or the node would be
    // opened again without end.
    const Frame frame = stack.back();
    const RecordNumber r = frame.record;
    nodes.visits[static_cast<std::size_t>(r)] = Visit::Active;
    ++tree.reached;
    tree.depth = std::max(tree.depth, frame.depth);
    reached.push_back(r);
    checkOrder(report, nodes, frame);

    // A child's bounds are the tighter of its parent's and the parent's own name, so a node is
    // in order exactly when a walk for its name reaches it.
    const bool tighterUpper = frame.upper == 0 || keyOrder(nodes, r, frame.upper) == KeyOrder::Below;
    // An out-of-order node must not loosen a bound. If the root is M and its left child is T,
    // sorting above M, then T's left child keeps M as its upper bound, and T's right child must
    // lie above T and below M, which no name can, so it is reported too.
    const bool tighterLower = frame.lower == 0 || keyOrder(nodes, r, frame.lower) == KeyOrder::Above;
    // Both links are followed before either subtree is walked, so both children are claimed by
    // this node. A link to one of them from deeper down is then the one reported as the second.
    const RecordNumber left = followLink(report, nodes, r, Side::Left);
    const RecordNumber right = followLink(report, nodes, r, Side::Right);
    // The right child goes on the stack first, so the left subtree is walked first.
    if (right != 0) {
      stack.push_back(Frame{right, tighterLower ? r : frame.lower, frame.upper, frame.depth + 1});
    }
    if (left != 0) {
      stack.push_back(Frame{left, frame.lower, tighterUpper ? r : frame.upper, frame.depth + 1});
    }
  }
}

// Sorting puts equal names side by side, lowest record first, so one pass finds them without
// comparing every pair. Only reached nodes are passed in, so an unreachable node with the same
// name is not reported here.
void checkDuplicates(DatabaseReport& report, const TreeNodes& nodes,
                     std::vector<RecordNumber> reached) {
  std::sort(reached.begin(), reached.end(), [&](RecordNumber a, RecordNumber b) {
    const KeyOrder order = keyOrder(nodes, a, b);
    // The record number breaks ties, which makes the order, and so the wording of the findings,
    // the same on every run.
    return order == KeyOrder::Below || (order == KeyOrder::Equal && a < b);
  });
  for (std::size_t i = 1; i < reached.size(); ++i) {
    // Compared with the first of a run of equal names, so a name held three times gives two lines.
    std::size_t first = i - 1;
    while (first > 0 && keyOrder(nodes, reached[first - 1], reached[i]) == KeyOrder::Equal) --first;
    // With equal names in records 5, 9 and 12, record 9 is reported against 5 and then 12 against
    // 5. If the neighbours differ, the loop above has not moved and the name is skipped here.
    if (keyOrder(nodes, reached[first], reached[i]) != KeyOrder::Equal) continue;
    addFinding(report, Problem::DuplicateName,
               nodeText(nodes, reached[i]) + " holds the same name as " +
                   nodeText(nodes, reached[first]) + ": a walk finds only one of them",
               reached[i], reached[first]);
  }
}

// Must run after walkTree, when a node still Unseen is one that no followed link led to. Links of
// such nodes are not followed, so below a cut link every node of the lost subtree gets its own
// finding.
void checkUnreached(DatabaseReport& report, const TreeNodes& nodes, RecordCount records) {
  for (RecordNumber n = 2; n <= nodes.held; ++n) {
    if (nodes.visits[static_cast<std::size_t>(n)] != Visit::Unseen) continue;
    addFinding(report, Problem::Unreachable,
               nodeText(nodes, n) + " is not reached by any walk from the root", n);
  }
  // Covers the records that were not loaded, in one finding for them all. With 32770 records and a
  // limit of 32767, first is 32768 and the text says names 32767 to 32769, 3 names, as a name's
  // number is one less than its record's.
  if (records > kLastReachableNameRecord) {
    const RecordNumber first = kLastReachableNameRecord + 1;
    addFinding(report, Problem::BeyondReach,
               "names " + number(first - 1) + " to " + number(records - 1) + " (" +
                   countText(records - first + 1, "name", "names") + ") lie beyond " +
                   recordText(DatabaseFile::Names, kLastReachableNameRecord) +
                   ", the last one a link can lead to",
               first);
  }
}

// Expects an open handle and the lengths taken by openForCheck, and leaves the handle open on
// every path for checkDatabase to close. A failed or short read drops the whole tree check, since
// a tree with part of its records would yield false findings.
void checkNameFile(FileSystem& fs, int handle, DatabaseReport& report) {
  FileReport& file = fileOf(report, DatabaseFile::Names);
  TreeReport& tree = report.tree;
  if (file.records == 0) {
    addFinding(report, Problem::NoHeader,
               std::string(kNameFileName) + " has no header: it holds " +
                   countText(file.bytes, "byte", "bytes") +
                   ", less than one record, and no job can run on it");
    // Counts as checked although nothing was walked: the lack of a header is itself the result.
    tree.checked = true;
    return;
  }
  tree.hasHeader = true;
  tree.names = file.records - 1;

  // Only records a link can lead to are held: at most 32767 records of 21 bytes.
  TreeNodes nodes;
  nodes.held = std::min<RecordCount>(file.records, kLastReachableNameRecord);
  const auto held = static_cast<std::size_t>(nodes.held);
  nodes.image.resize(held * static_cast<std::size_t>(kNameRecordLength));
  const std::int64_t got = readFully(fs, handle, nodes.image.data(), nodes.image.size(), 0);
  if (got < 0) {
    markUnreadable(report, file, errnoText(got));
    return;
  }
  // The length was taken at the open, so fewer bytes now mean that the file shrank in between.
  if (static_cast<std::size_t>(got) < nodes.image.size()) {
    markUnreadable(report, file, "it ended early, while it was being read");
    return;
  }
  tree.checked = true;
  checkHeader(report, nodes);
  if (nodes.held < 2) return;  // no node yet: an empty tree

  nodes.texts.resize(held + 1);
  nodes.keys.resize(held + 1);
  nodes.visits.assign(held + 1, Visit::Unseen);
  nodes.parent.assign(held + 1, 0);
  for (std::size_t n = 2; n <= held; ++n) {
    nodes.texts[n] = storedNameText(recordAt(nodes, static_cast<RecordNumber>(n)));
    // Each name is folded once here, because the walk and the sort compare the same keys many
    // times.
    nodes.keys[n] = foldName(nodes.texts[n]);
  }

  std::vector<RecordNumber> reached;
  reached.reserve(held);
  // The order matters: the walk fills reached and visits, and the two checks after it only read
  // them. reached is not needed again, so it is moved.
  walkTree(report, nodes, reached);
  checkDuplicates(report, nodes, std::move(reached));
  checkUnreached(report, nodes, file.records);
}

// ---- the places -------------------------------------------------------------------------------

struct PlaceSource {
  DatabaseFile file;
  std::vector<std::pair<PlaceEvent, int>> places;  // event, first position of its place
};

// Counts the filled place levels of one data record and checks each against the name file. It
// reads missingNamesChecked and the name file's record count from the report, so both must be
// settled before the first call.
void tallyRecord(DatabaseReport& report, const PlaceSource& source, PlaceTally& tally,
                 RecordBytes record, RecordNumber n) {
  const RecordCount nameRecords = fileOf(report, DatabaseFile::Names).records;
  for (const auto& [event, start] : source.places) {
    const auto e = static_cast<std::size_t>(event);
    const PlaceLevels levels = placeLevels(record, start, Step::None);
    for (int level = 1; level <= kPlaceLevelCount; ++level) {
      const std::uint16_t value = levels[static_cast<std::size_t>(level - 1)];
      if (value == 0) continue;
      ++tally.levels[e][static_cast<std::size_t>(level - 1)];
      // Name v is held in record v + 1. With 100 name records, value 99 is the last that exists
      // and 100 is missing. If the name file is absent its record count is 0, so every filled
      // level is missing; if it was unreadable, levels are only counted.
      if (!report.missingNamesChecked || RecordNumber{value} + 1 <= nameRecords) continue;
      ++tally.missingNames[e];
      addFinding(report, Problem::MissingName,
                 std::string(fileNameOf(source.file)) + " " + recordText(source.file, n) + ", " +
                     std::string(eventName(event)) + " place, level " + number(level) +
                     ": name " + number(value) + ", which " + std::string(kNameFileName) +
                     " does not hold " +
                     (nameRecords >= 2 ? "(its last name is " + number(nameRecords - 1) + ")"
                                       : std::string("(it holds no name)")),
                 n, RecordNumber{value} + 1);
    }
  }
}

// Streams one data file in pieces of whole records, so that no record is split between two reads
// and memory use does not grow with the file. The name file must have been dealt with first.
void checkPlaces(FileSystem& fs, int handle, DatabaseReport& report, const PlaceSource& source) {
  FileReport& file = fileOf(report, source.file);
  PlaceTally& tally = report.places[source.file == DatabaseFile::Individuals ? 0 : 1];
  const auto length = static_cast<std::size_t>(file.recordLength);
  // At least one record per piece, or a record longer than a piece would leave the loop without
  // progress.
  const std::size_t perPiece = std::max<std::size_t>(1, kStreamBytes / length);
  std::vector<std::uint8_t> piece(perPiece * length);
  // Record 1 is no data record; the data records are 2 to the count.
  RecordNumber n = 2;
  while (n <= file.records) {
    const auto want = static_cast<std::size_t>(
        std::min<RecordCount>(static_cast<RecordCount>(perPiece), file.records - n + 1));
    const std::int64_t offset = (n - 1) * file.recordLength;
    const std::int64_t got = readFully(fs, handle, piece.data(), want * length, offset);
    if (got < 0) {
      markUnreadable(report, file, errnoText(got));
      return;
    }
    // After a short read the whole records that did arrive are still tallied, and a cut-off one is
    // dropped by the division. The tally then holds real counts, but checked stays false.
    const std::size_t whole = static_cast<std::size_t>(got) / length;
    for (std::size_t i = 0; i < whole; ++i, ++n) {
      tallyRecord(report, source, tally, RecordBytes(piece).subspan(i * length, length), n);
      ++tally.records;
    }
    if (whole < want) {
      markUnreadable(report, file, "it ended early, while it was being read");
      return;
    }
  }
  // Reached only when every read was complete. A file with no data records also gets here, with a
  // tally of zero.
  tally.checked = true;
}

void reportFileShape(DatabaseReport& report, DatabaseFile which, const FileReport& file) {
  if (file.trailingBytes != 0) {
    // The finding carries the number the partial record would have: 4 whole records and some bytes
    // after them give record 5.
    addFinding(report, Problem::PartialRecord,
               file.name + " ends in a partial record: " +
                   (file.records == 0
                        ? "it holds " + countText(file.trailingBytes, "byte", "bytes") +
                              ", less than one record"
                        : countText(file.trailingBytes, "byte", "bytes") + " after " +
                              recordText(which, file.records) +
                              (file.records == 1 ? ", its only whole record"
                                                 : ", its last whole record")),
               file.records + 1);
  }
  // An empty name file is left out because checkNameFile reports it as having no header, which is
  // damage and not a note.
  if (file.bytes == 0 && file.name != kNameFileName) {
    addFinding(report, Problem::EmptyFile,
               file.name + " is empty: it holds no record at all, not even its record 1");
  }
}

std::string missingFileText(DatabaseFile file) {
  switch (file) {
    case DatabaseFile::Individuals:
      return noIndividualsText();
    case DatabaseFile::Marriages:
      return std::string(pafdb::kMarriageFileName) +
             " is missing: a job would create it empty and treat no marriage";
    case DatabaseFile::Names:
      return std::string(kNameFileName) + " is missing: no job can run on this database";
  }
  return {};
}

}  // namespace

// Problems not listed here count as damage, so a new one makes the database damaged unless it is
// given another severity.
Severity severityOf(Problem problem) {
  switch (problem) {
    case Problem::NoDirectory:
    case Problem::NoDatabase:
    case Problem::UnreadableFile:
      return Severity::Unreadable;
    case Problem::EmptyFile:
    case Problem::HeaderCountLeftover:
      return Severity::Note;
    default:
      return Severity::Damage;
  }
}

DatabaseReport checkDatabase(FileSystem& fs, const std::string& directory) {
  DatabaseReport report;
  report.directory = directory;
  // Entries are filled by position in kDatabaseFiles but looked up by enum value in fileOf, so the
  // two orders must agree.
  for (std::size_t i = 0; i < report.files.size(); ++i) {
    report.files[i].name = std::string(fileNameOf(kDatabaseFiles[i]));
    report.files[i].recordLength = recordLengthOf(kDatabaseFiles[i]);
  }
  std::string dataPath = directory;
  // The test for empty comes first because back() on an empty string is undefined.
  if (dataPath.empty() || (dataPath.back() != '/' && dataPath.back() != '\\')) dataPath += '/';
  std::string hostDirectory = dataPath;
  // Only the copy used for the directory tests gets forward slashes; dataPath keeps the caller's
  // spelling for hostPath.
  std::replace(hostDirectory.begin(), hostDirectory.end(), '\\', '/');
  if (!fs.isDirectory(hostDirectory)) {
    std::vector<std::string> ignored;
    // The listing itself is not used. The call is made for its error code, which tells why the
    // directory cannot be used; without an error, the path is simply not a directory.
    const int listed = fs.listDirectory(hostDirectory, ignored);
    addFinding(report, Problem::NoDirectory,
               shownPath(directory) + ": " + (listed < 0 ? errnoText(listed) : "not a directory"));
    return report;
  }
  report.directoryFound = true;

  std::array<int, kDatabaseFileCount> handles{};
  for (std::size_t i = 0; i < handles.size(); ++i) {
    handles[i] = openForCheck(fs, dataPath, report, report.files[i]);
  }
  const bool any = std::any_of(report.files.begin(), report.files.end(),
                               [](const FileReport& file) { return file.present; });
  // Returning here leaks no handle, because openForCheck marks a file present before it returns a
  // valid one.
  if (!any) {
    addFinding(report, Problem::NoDatabase, noDataFilesText());
    return report;
  }
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (!report.files[i].present) {
      addFinding(report, Problem::MissingFile, missingFileText(static_cast<DatabaseFile>(i)));
    }
  }
  for (std::size_t i = 0; i < report.files.size(); ++i) {
    if (report.files[i].readable) reportFileShape(report, kDatabaseFiles[i], report.files[i]);
  }

  // The name file first: the places are checked against its record count.
  const auto names = static_cast<std::size_t>(DatabaseFile::Names);
  // A handle of -1 stands for a missing or unopened file, both already reported, so its content
  // check is skipped while the others still run.
  if (handles[names] >= 0) checkNameFile(fs, handles[names], report);
  // A missing name file holds no name, so every reference is to a missing one; an unreadable
  // one leaves that unknown.
  report.missingNamesChecked = !report.files[names].present || report.files[names].readable;

  const PlaceSource individuals{DatabaseFile::Individuals,
                                {{PlaceEvent::Birth, kBirthPlace},
                                 {PlaceEvent::Christening, kChristeningPlace},
                                 {PlaceEvent::Death, kDeathPlace},
                                 {PlaceEvent::Burial, kBurialPlace}}};
  const PlaceSource marriages{DatabaseFile::Marriages, {{PlaceEvent::Marriage, kMarriagePlace}}};
  for (const PlaceSource* source : {&individuals, &marriages}) {
    const int handle = handles[static_cast<std::size_t>(source->file)];
    if (handle >= 0) checkPlaces(fs, handle, report, *source);
  }
  // Read-only handles: a failing close loses nothing.
  for (const int handle : handles) {
    if (handle >= 0) fs.close(handle);
  }
  return report;
}

// Works from the counts, not the kept findings. Unreadable outranks all else and returns at once,
// but damage is only noted until the loop ends, since a later problem may still be unreadable.
// Notes alone leave the database healthy.
CheckStatus checkStatus(const DatabaseReport& report) {
  bool damaged = false;
  for (int p = 0; p < kProblemCount; ++p) {
    if (report.counts[static_cast<std::size_t>(p)] == 0) continue;
    const Severity severity = severityOf(static_cast<Problem>(p));
    if (severity == Severity::Unreadable) return CheckStatus::Unreadable;
    if (severity == Severity::Damage) damaged = true;
  }
  return damaged ? CheckStatus::Damaged : CheckStatus::Healthy;
}

// The enum's values are the exit statuses themselves, so renumbering CheckStatus changes what the
// process returns.
int checkExitStatus(CheckStatus status) { return static_cast<int>(status); }

pafdb::BackupFindings backupFindings(const DatabaseReport& report) {
  pafdb::BackupFindings found;
  switch (checkStatus(report)) {
    case CheckStatus::Healthy:
      found.health = pafdb::BackupHealth::Healthy;
      break;
    case CheckStatus::Damaged:
      found.health = pafdb::BackupHealth::Damaged;
      break;
    case CheckStatus::Unreadable:
      found.health = pafdb::BackupHealth::Unreadable;
      break;
  }
  for (std::size_t i = 0; i < report.files.size(); ++i) {
    // A file that is present but unreadable keeps its path here; an absent one leaves its entry as
    // constructed.
    if (report.files[i].present) found.paths[i] = report.files[i].path;
  }
  return found;
}

pafdb::BackupFindings checkBackup(FileSystem& fs, const std::string& backup) {
  return backupFindings(checkDatabase(fs, backup));
}

}  // namespace toposhift::companion
