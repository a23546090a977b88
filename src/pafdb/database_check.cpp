/*
 * Examines the three data files of a database directory through read-only handles, gathers what is
 * wrong into a DatabaseReport, and turns that report into text lines and an exit status.
 * checkDatabase drives the work: it opens the files, checks the name file's header and tree, then
 * walks the individual and marriage records and compares their place references with the name
 * file's record count, so the name file has to be handled before the other two. Problems are
 * recorded through addFinding, which counts them in full but keeps a limited number of texts per
 * kind. checkStatus and reportLines work from the finished report alone and touch no file.
 */
#include "pafdb/database_check.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <string_view>

#include "console/locale_text.h"
#include "pafdb/file_io.h"
#include "pafdb/individual_file.h"
#include "pafdb/marriage_file.h"
#include "pafdb/name_file.h"
#include "pafdb/name_tree.h"
#include "pafdb/records.h"

namespace toposhift::pafdb {
namespace {

// The position is the numeric value of a PlaceEvent in tallyRecord and the table row in
// reportLines. The order must therefore match the enum, and the four events of an individual must
// stay ahead of marriage, because reportLines picks the tally by e < 4.
constexpr std::array<std::string_view, kPlaceEventCount> kEventNames = {
    "birth", "christening", "death", "burial", "marriage"};

// Data files are streamed in pieces of about this many bytes.
constexpr std::size_t kStreamBytes = std::size_t{1} << 20;
// Used by appendWrapped alone; the table rows and file lines are built without wrapping.
constexpr std::size_t kLineWidth = 80;

std::string number(std::int64_t value) { return std::to_string(value); }

std::string plural(std::int64_t count, std::string_view one, std::string_view many) {
  return number(count) + " " + std::string(count == 1 ? one : many);
}

// The count goes up even when the text is dropped, so counts holds the true total and findings a
// sample from the start of the run. appendFindings prints the difference as "... and N more", and
// checkStatus relies on the counts, not on the list.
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

// Can be called after a file was opened and measured, when a later read fails. The bytes and
// records already in the FileReport are then kept, and fileLine still shows them.
void markUnreadable(DatabaseReport& report, FileReport& file, const std::string& why) {
  file.readable = false;
  addFinding(report, Problem::UnreadableFile, file.name + " cannot be read: " + why);
}

// Opens the file for reading only and takes its length: a handle, or -1 when it is missing or
// cannot be opened (said in the report).
int openForCheck(FileSystem& fs, const std::string& dataPath, DatabaseReport& report,
                 FileReport& file) {
  file.path = hostPath(fs, dataPath, file.name);
  // Only a regular file holds records; anything else is named for what it is rather than left
  // to the open's refusal, which even root meets.
  const FileKind kind = fs.kindOf(file.path);
  // Missing and Unknown go on to the open, whose errno then tells an absent file from one that is
  // there but refused.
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
    // The open gives a negative errno on failure. ENOENT alone means the file is absent; any other
    // error means it exists but cannot be used. An absent file gets no finding here, since
    // checkDatabase first has to know whether all three are absent.
    file.present = handle != -ENOENT;
    if (file.present) markUnreadable(report, file, errnoText(handle));
    return -1;
  }
  file.present = true;
  const std::int64_t length = retryInterrupted([&] { return fs.size(handle); });
  if (length < 0) {
    markUnreadable(report, file, errnoText(length));
    // The caller sees only -1 from here on and closes handles of 0 or more, so the handle has to
    // be given back now.
    fs.close(handle);
    return -1;
  }
  file.readable = true;
  file.bytes = length;
  // Whole records and the remainder are kept apart: with records of 21 bytes, a length of 50 gives
  // 2 records and 8 trailing bytes. The remainder becomes a PartialRecord finding in
  // reportFileShape.
  file.records = length / file.recordLength;
  file.trailingBytes = length % file.recordLength;
  return handle;
}

// ---- the name tree ----------------------------------------------------------------------------

enum class Visit : std::uint8_t { Unseen, Pending, Active, Done };

// Working state of the tree check. The vectors other than image have held + 1 elements so that a
// record number is its own index; elements 0 and 1 stand for no name, as record 1 is the header.
struct TreeNodes {
  RecordNumber held = 0;             // records 1..held are in image
  std::vector<std::uint8_t> image;   // the file's first held records
  std::vector<std::string> texts;    // by record number: the stored name text
  std::vector<NameKey> keys;         // by record number: its folded key
  std::vector<Visit> visits;         // by record number
  std::vector<RecordNumber> parent;  // by record number: the node whose link first reached it
};

// Record numbers start at 1, so record n begins at byte (n - 1) * kNameRecordLength: record 3 of
// 21-byte records starts at byte 42. n must lie in 1..held.
RecordBytes recordAt(const TreeNodes& nodes, RecordNumber n) {
  return RecordBytes(nodes.image).subspan(static_cast<std::size_t>(n - 1) * kNameRecordLength,
                                          kNameRecordLength);
}

// Needs texts to be filled, so it is for records 2..held once checkNameFile has decoded them.
std::string nodeText(const TreeNodes& nodes, RecordNumber n) {
  return "record " + number(n) + " " + shownName(nodes.texts[static_cast<std::size_t>(n)]);
}

// Compares the folded keys, not the stored texts, so two texts that differ can still be Equal
// here.
KeyOrder keyOrder(const TreeNodes& nodes, RecordNumber a, RecordNumber b) {
  return compareKeys(nodes.keys[static_cast<std::size_t>(a)], nodes.keys[static_cast<std::size_t>(b)]);
}

// Needs only the image and tree.names, so it runs before the check for an empty tree and a file
// with nothing but a header is still tested against a count of 0.
void checkHeader(DatabaseReport& report, const TreeNodes& nodes) {
  TreeReport& tree = report.tree;
  tree.headerDigits = std::string(headerDigits(recordAt(nodes, 1)));
  constexpr auto kSaturated = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (const char c : tree.headerDigits) {
    const int digit = c - '0';
    // The header may hold more digits than an int64 can. The test comes before the multiplication,
    // so nothing overflows, and once the value has reached the maximum it stays there. For "12"
    // the value goes 0, 1, 12.
    value = value > (kSaturated - digit) / 10 ? kSaturated : value * 10 + digit;
  }
  if (tree.headerDigits.empty()) {
    addFinding(report, Problem::HeaderCountMissing,
               "the header holds no name count: no digits from its position 2", 1);
    return;
  }
  tree.headerCount = value;
  if (value != tree.names) {
    addFinding(report, Problem::HeaderCountWrong,
               "the header counts " + tree.headerDigits + " names, but the file holds " +
                   number(tree.names),
               1);
  }
}

// One step of the depth-first walk. lower and upper are record numbers, not names, so a finding
// can say which ancestor sets the bound that was broken.
struct Frame {
  RecordNumber record = 0;
  RecordNumber lower = 0;  // the node whose name this one must be above (0: none)
  RecordNumber upper = 0;  // the node whose name this one must be below (0: none)
  int depth = 0;
  // Set when the node's links have been followed. The frame stays on the stack below its children
  // until they are finished, and is popped the second time it comes to the top.
  bool expanded = false;
};

// Checks one node on its first visit against the bounds its ancestors set. An equal name is left
// to the duplicate check.
void checkOrder(DatabaseReport& report, const TreeNodes& nodes, const Frame& frame) {
  // The two bounds are tried in turn and the first one broken is reported, so a node gives at most
  // one OutOfOrder finding.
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
  // A link holds a name number, which is one less than the record number because record 1 is the
  // header: link 1 leads to record 2, the root. A link of 0 means no child.
  const std::uint16_t link = nameLink(recordAt(nodes, record), side, Step::None);
  if (link == 0) return 0;
  const std::string which = nodeText(nodes, record) + (side == Side::Left ? ": left" : ": right") +
                            " link " + number(link);
  // The largest link followed is kLastReachableNameRecord - 1, which leads to record
  // kLastReachableNameRecord itself. Together with the test against the file's record count below,
  // this keeps the target within 2..held, so it can index visits and parent.
  if (link >= kLastReachableNameRecord) {
    addFinding(report, Problem::LinkOutOfRange,
               which + " is out of range: no walk follows a link of " +
                   number(kLastReachableNameRecord) + " or more",
               record);
    return 0;
  }
  const RecordNumber target = RecordNumber{link} + 1;
  if (target > report.files[static_cast<std::size_t>(DatabaseFile::Names)].records) {
    addFinding(report, Problem::LinkBeyondFile,
               which + " leads to record " + number(target) + ", beyond the file's last record " +
                   number(report.files[static_cast<std::size_t>(DatabaseFile::Names)].records),
               record, target);
    return 0;
  }
  const auto at = static_cast<std::size_t>(target);
  // Only an Unseen node is handed back to the walk, so no record is put on the stack twice and the
  // walk ends even when links form a loop. Active means the target is an ancestor of this node or
  // the node itself, because such frames are still open on the stack.
  switch (nodes.visits[at]) {
    case Visit::Unseen:
      // Marked at once, before the node is walked. When both links of a node lead to the same
      // record, the left one claims it here and the right one finds it Pending, which is a second
      // arrival and not a cycle.
      nodes.visits[at] = Visit::Pending;
      nodes.parent[at] = record;
      return target;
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
  // The parent is never 0 here: the root is the one node without a parent, and it stays Active
  // until the walk is over, so a link to it is reported as a cycle instead.
  const RecordNumber first = nodes.parent[at];
  addFinding(report, Problem::ReachedTwice,
             nodeText(nodes, target) + " is reached twice: " +
                 (first == record ? "by both links of record " + number(record)
                                  : "from record " + number(first) + " and from record " +
                                        number(record)),
             target, record);
  return 0;
}

// Walks from record 2 with an explicit stack instead of recursion, so a tree that has degenerated
// into one long chain does not use up the call stack. Requires held to be at least 2. The nodes
// met are appended to reached for the duplicate check, each one once.
void walkTree(DatabaseReport& report, TreeNodes& nodes, std::vector<RecordNumber>& reached) {
  TreeReport& tree = report.tree;
  std::vector<Frame> stack;
  nodes.visits[2] = Visit::Pending;
  stack.push_back(Frame{2, 0, 0, 1, false});
  while (!stack.empty()) {
    if (stack.back().expanded) {
      // Both subtrees are finished, so the node is no ancestor of what follows. A later link to it
      // is a second arrival and must not be called a cycle.
      nodes.visits[static_cast<std::size_t>(stack.back().record)] = Visit::Done;
      stack.pop_back();
      continue;
    }
    stack.back().expanded = true;
    // A copy, not a reference: the pushes below can reallocate the stack and would leave a
    // reference dangling.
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
    // Matters when the node itself is out of order. If M's left child is Z, a walk that reaches Z
    // is for a name below M, so Z's left child is still bounded above by M and not by the looser
    // Z. Z's right child takes Z as its lower bound and keeps M as its upper one, which no name
    // can satisfy.
    const bool tighterLower = frame.lower == 0 || keyOrder(nodes, r, frame.lower) == KeyOrder::Above;
    // The left link is followed first, so when both links lead to one record that record is walked
    // as the left child.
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

// Takes the list by value because it sorts it. Only nodes the walk reached are compared, so a name
// that is repeated in an unreached record is not reported here.
void checkDuplicates(DatabaseReport& report, const TreeNodes& nodes,
                     std::vector<RecordNumber> reached) {
  // Equal names are ordered by record number, so the lowest record of a run is the one the others
  // are compared with. For a name in records 12, 5 and 9 the order is 5, 9, 12, and the findings
  // pair 9 with 5 and 12 with 5.
  std::sort(reached.begin(), reached.end(), [&](RecordNumber a, RecordNumber b) {
    const KeyOrder order = keyOrder(nodes, a, b);
    return order == KeyOrder::Below || (order == KeyOrder::Equal && a < b);
  });
  for (std::size_t i = 1; i < reached.size(); ++i) {
    // Compared with the first of a run of equal names, so a name held three times gives two lines.
    std::size_t first = i - 1;
    while (first > 0 && keyOrder(nodes, reached[first - 1], reached[i]) == KeyOrder::Equal) --first;
    if (keyOrder(nodes, reached[first], reached[i]) != KeyOrder::Equal) continue;
    addFinding(report, Problem::DuplicateName,
               nodeText(nodes, reached[i]) + " holds the same name as " +
                   nodeText(nodes, reached[first]) + ": a walk finds only one of them",
               reached[i], reached[first]);
  }
}

// Must run after walkTree, when a node still Unseen has had no usable link leading to it. If a
// whole subtree is cut off, each of its records gives its own finding, not just the topmost one.
void checkUnreached(DatabaseReport& report, const TreeNodes& nodes, RecordCount records) {
  for (RecordNumber n = 2; n <= nodes.held; ++n) {
    if (nodes.visits[static_cast<std::size_t>(n)] != Visit::Unseen) continue;
    addFinding(report, Problem::Unreachable,
               nodeText(nodes, n) + " is not reached by any walk from the root", n);
  }
  // These records were not loaded, so no names can be shown and the whole range gives one finding.
  // With a last reachable record of 32767 and 32800 records in the file, the range is 32768 to
  // 32800, which is 33 names.
  if (records > kLastReachableNameRecord) {
    const RecordNumber first = kLastReachableNameRecord + 1;
    addFinding(report, Problem::BeyondReach,
               "records " + number(first) + " to " + number(records) + " (" +
                   plural(records - first + 1, "name", "names") +
                   ") lie beyond record " + number(kLastReachableNameRecord) +
                   ", the last one a link can lead to",
               first);
  }
}

void checkNameFile(FileSystem& fs, int handle, DatabaseReport& report) {
  FileReport& file = fileOf(report, DatabaseFile::Names);
  TreeReport& tree = report.tree;
  if (file.records == 0) {
    addFinding(report, Problem::NoHeader,
               "NAME2.DAT has no header: it holds " + plural(file.bytes, "byte", "bytes") +
                   ", less than one record, and no job can run on it");
    // The check is complete although there is no tree: hasHeader stays false, so reportLines
    // prints the NoHeader finding without a "not checked" line.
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
  // The size was taken when the file was opened. A shorter read means the file has shrunk since,
  // and the rest of the image would be zero bytes that look like records without links.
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
    nodes.keys[n] = foldName(nodes.texts[n]);
  }

  std::vector<RecordNumber> reached;
  reached.reserve(held);
  walkTree(report, nodes, reached);
  // reached is given away here and is not used again.
  checkDuplicates(report, nodes, std::move(reached));
  checkUnreached(report, nodes, file.records);
}

// ---- the places -------------------------------------------------------------------------------

struct PlaceSource {
  DatabaseFile file;
  std::vector<std::pair<PlaceEvent, int>> places;  // event, first position of its place
};

// Counts the filled place levels of one data record and reports those whose name lies past the end
// of the name file. Levels are counted even when the name file could not be read; only the
// comparison is left out then.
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
      // Name v is stored in record v + 1. A name file of 10 records thus holds names 1 to 9: a
      // value of 9 needs record 10 and passes, a value of 10 needs record 11 and is reported. Only
      // the record count is compared, so a name that no walk reaches still counts as present.
      if (!report.missingNamesChecked || RecordNumber{value} + 1 <= nameRecords) continue;
      ++tally.missingNames[e];
      addFinding(report, Problem::MissingName,
                 std::string(fileNameOf(source.file)) + " record " + number(n) + ", " +
                     std::string(kEventNames[e]) + " place, level " +
                     number(level) + ": name " + number(value) + " would be record " +
                     number(RecordNumber{value} + 1) + " of NAME2.DAT, which holds " +
                     plural(nameRecords, "record", "records"),
                 n, RecordNumber{value} + 1);
    }
  }
}

// Streams the data records in pieces and tallies each one. A file with no record after its record
// 1 skips the loop and counts as checked with zero totals. After a read failure the findings made
// so far stay in the report, but checked stays false and the table shows no numbers for it.
void checkPlaces(FileSystem& fs, int handle, DatabaseReport& report, const PlaceSource& source) {
  FileReport& file = fileOf(report, source.file);
  PlaceTally& tally = report.places[source.file == DatabaseFile::Individuals ? 0 : 1];
  const auto length = static_cast<std::size_t>(file.recordLength);
  // Whole records per piece, so none straddles two reads: records of 100 bytes give 10485 per
  // piece, or 1048500 bytes. The minimum of 1 keeps the loop moving for a record longer than a
  // piece.
  const std::size_t perPiece = std::max<std::size_t>(1, kStreamBytes / length);
  std::vector<std::uint8_t> piece(perPiece * length);
  // Record 1 is no data record; the data records are 2 to the count.
  RecordNumber n = 2;
  while (n <= file.records) {
    // The last piece asks only for the records that are left, so a partial trailing record is
    // never read.
    const auto want = static_cast<std::size_t>(
        std::min<RecordCount>(static_cast<RecordCount>(perPiece), file.records - n + 1));
    const std::int64_t offset = (n - 1) * file.recordLength;
    const std::int64_t got = readFully(fs, handle, piece.data(), want * length, offset);
    if (got < 0) {
      markUnreadable(report, file, errnoText(got));
      return;
    }
    const std::size_t whole = static_cast<std::size_t>(got) / length;
    // n advances with every record tallied and is what carries the outer loop forward. A piece
    // that gives fewer whole records than asked for ends the check below.
    for (std::size_t i = 0; i < whole; ++i, ++n) {
      tallyRecord(report, source, tally, RecordBytes(piece).subspan(i * length, length), n);
      ++tally.records;
    }
    if (whole < want) {
      markUnreadable(report, file, "it ended early, while it was being read");
      return;
    }
  }
  tally.checked = true;
}

void reportFileShape(DatabaseReport& report, const FileReport& file) {
  if (file.trailingBytes != 0) {
    addFinding(report, Problem::PartialRecord,
               file.name + " ends in a partial record: " +
                   plural(file.trailingBytes, "byte", "bytes") + " after its record " +
                   number(file.records),
               file.records + 1);
  }
  // An empty name file is left out because checkNameFile already reports it as NoHeader, which is
  // damage, while EmptyFile is only a note.
  if (file.bytes == 0 && file.name != kNameFileName) {
    addFinding(report, Problem::EmptyFile,
               file.name + " is empty: it holds no record at all, not even its record 1");
  }
}

std::string missingFileText(DatabaseFile file) {
  switch (file) {
    case DatabaseFile::Individuals:
      return "INDIV2.DAT is missing: the program will not open this database";
    case DatabaseFile::Marriages:
      return "MARR2.DAT is missing: a job would create it empty and treat no marriage";
    case DatabaseFile::Names:
      return "NAME2.DAT is missing: no job can run on this database";
  }
  return {};
}

// Wraps a text into lines of at most kLineWidth columns at spaces; a word longer than a line is
// split.
void appendWrapped(std::vector<std::string>& lines, std::string_view text, std::string_view first,
                   std::string_view next) {
  // first starts the first line and next each line after it. Both must be shorter than kLineWidth,
  // or a word that has to be split would have no room to go into.
  std::string line(first);
  std::size_t lineStart = line.size();  // where the text begins in `line`, after its indent
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size()) break;
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    at = end;
    while (!word.empty()) {
      // The separating space counts only when the line already holds text after its indent.
      const std::size_t needed = (line.size() > lineStart ? 1 : 0) + word.size();
      if (line.size() + needed <= kLineWidth) {
        if (line.size() > lineStart) line.push_back(' ');
        line.append(word);
        word = {};
      } else if (line.size() > lineStart) {
        lines.push_back(line);
        line.assign(next);
        lineStart = line.size();
      } else {
        // The line holds nothing but its indent, so the word cannot fit on any line and is cut.
        // With an indent of 6, a word of 100 characters gives 74 on this line and 26 on the next.
        // The loop then goes round again with the rest.
        const std::size_t room = kLineWidth - line.size();
        line.append(word.substr(0, room));
        word.remove_prefix(room);
        lines.push_back(line);
        line.assign(next);
        lineStart = line.size();
      }
    }
  }
  // An empty text adds a line with just the indent when the list is empty, and nothing otherwise.
  if (line.size() > lineStart || lines.empty()) lines.push_back(line);
}

std::string_view severityWord(Severity severity) {
  switch (severity) {
    case Severity::Note:
      return "  note: ";
    case Severity::Damage:
      return "  damage: ";
    case Severity::Unreadable:
      return "  not checked: ";
  }
  return "  ";
}

enum class Section { Files, Tree, Places };

// A Problem that is not listed here is shown under Files, so a new kind for the tree or the places
// needs its own case.
Section sectionOf(Problem problem) {
  switch (problem) {
    case Problem::NoHeader:
    case Problem::HeaderCountMissing:
    case Problem::HeaderCountWrong:
    case Problem::LinkOutOfRange:
    case Problem::LinkBeyondFile:
    case Problem::Cycle:
    case Problem::ReachedTwice:
    case Problem::OutOfOrder:
    case Problem::DuplicateName:
    case Problem::Unreachable:
    case Problem::BeyondReach:
      return Section::Tree;
    case Problem::MissingName:
      return Section::Places;
    default:
      return Section::Files;
  }
}

// Goes by kind in the order of the enum, not in the order the problems were found, so findings of
// one kind stand together with their "more" line after them.
void appendFindings(std::vector<std::string>& lines, const DatabaseReport& report, Section section) {
  for (int p = 0; p < kProblemCount; ++p) {
    const auto problem = static_cast<Problem>(p);
    if (sectionOf(problem) != section) continue;
    for (const Finding& finding : report.findings) {
      if (finding.problem == problem) {
        appendWrapped(lines, finding.text, severityWord(finding.severity), "      ");
      }
    }
    const std::int64_t more = report.counts[static_cast<std::size_t>(p)] - kFindingsKeptPerProblem;
    if (more > 0) lines.push_back("      ... and " + number(more) + " more like this");
  }
}

std::string padLeft(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padRight(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// head: what record 1 is; one, many: what the records after it are.
std::string fileLine(const FileReport& file, std::string_view head, std::string_view one,
                     std::string_view many) {
  std::string line = "  " + padRight(file.name, 12);
  if (!file.present) return line + "missing";
  // Zero sizes mean that the open or the size failed. A file that failed later, during its check,
  // still has its measured sizes and gets the normal line; the UnreadableFile finding tells the
  // rest.
  if (!file.readable && file.bytes == 0 && file.records == 0) return line + "cannot be read";
  line += plural(file.records, "record", "records");
  if (file.records >= 2) {
    line += ": " + std::string(head) + " and " + plural(file.records - 1, one, many);
  } else if (file.records == 1) {
    line += ": " + std::string(head) + " only";
  }
  // Shows the name found on the disk when only its case differs, such as "name2.dat" for
  // NAME2.DAT. Without a slash in the path, rfind gives npos, npos + 1 wraps to 0, and the whole
  // path is taken.
  const std::string_view stored = std::string_view(file.path).substr(file.path.rfind('/') + 1);
  if (stored != file.name) line += " (stored as \"" + shownPath(stored) + "\")";
  return line;
}

}  // namespace

// A kind that is not listed counts as damage, so a new Problem affects the exit status unless it
// is given a milder severity here.
Severity severityOf(Problem problem) {
  switch (problem) {
    case Problem::NoDirectory:
    case Problem::NoDatabase:
    case Problem::UnreadableFile:
      return Severity::Unreadable;
    case Problem::EmptyFile:
      return Severity::Note;
    default:
      return Severity::Damage;
  }
}

// Does not throw its findings at the caller but returns them in the report, which is also complete
// enough to print when the directory or all the files are missing.
DatabaseReport checkDatabase(FileSystem& fs, const std::string& directory) {
  DatabaseReport report;
  report.directory = directory;
  for (std::size_t i = 0; i < report.files.size(); ++i) {
    report.files[i].name = std::string(fileNameOf(kDatabaseFiles[i]));
    report.files[i].recordLength = recordLengthOf(kDatabaseFiles[i]);
  }
  std::string dataPath = directory;
  // hostPath joins the directory and the file name as plain text, so the separator has to be
  // there: "db" without it would look for "dbNAME2.DAT".
  if (dataPath.empty() || (dataPath.back() != '/' && dataPath.back() != '\\')) dataPath += '/';
  std::string hostDirectory = dataPath;
  std::replace(hostDirectory.begin(), hostDirectory.end(), '\\', '/');
  if (!fs.isDirectory(hostDirectory)) {
    std::vector<std::string> ignored;
    // Called just for its errno, which says why the directory cannot be used. When the listing
    // does not fail, the plain "not a directory" is used.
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
  // A file that is not present has a handle of -1, so this return leaves nothing open. The single
  // NoDatabase finding replaces three separate ones for missing files.
  if (!any) {
    addFinding(report, Problem::NoDatabase,
               "none of INDIV2.DAT, MARR2.DAT and NAME2.DAT is in this directory");
    return report;
  }
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (!report.files[i].present) {
      addFinding(report, Problem::MissingFile, missingFileText(static_cast<DatabaseFile>(i)));
    }
  }
  // Done before the contents are read, because a failed read later clears readable and the shape
  // findings would be lost.
  for (const FileReport& file : report.files) {
    if (file.readable) reportFileShape(report, file);
  }

  // The name file first: the places are checked against its record count.
  const auto names = static_cast<std::size_t>(DatabaseFile::Names);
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

// Unreadable outranks damage: once something could not be read, the result is incomplete whatever
// else was found. Notes alone leave the database healthy.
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

// The numeric values of CheckStatus are the exit codes, so renumbering the enum changes what a
// calling script sees.
int checkExitStatus(CheckStatus status) { return static_cast<int>(status); }

// Gives printable ASCII for any bytes. A byte outside 0x20..0x7E, a quote or a backslash becomes
// \x and two hex digits, so the byte 0x9A is shown as \x9A, and a quote inside the name cannot be
// taken for its end.
std::string shownName(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown = "\"";
  for (const char c : text) {
    // char may be signed; without the cast, a byte above 127 would be negative and byte >> 4 would
    // index outside kHex.
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
      shown.push_back(c);
    } else {
      shown += "\\x";
      shown.push_back(kHex[byte >> 4]);
      shown.push_back(kHex[byte & 0x0F]);
    }
  }
  shown.push_back('"');
  return shown;
}

std::string shownPath(std::string_view path) { return console::shownLocaleText(path); }

// Builds the report from top to bottom: directory, files, name tree, places, result. The tree and
// place sections are left out when there was no directory or no database, and the result line is
// there in every case.
std::vector<std::string> reportLines(const DatabaseReport& report) {
  std::vector<std::string> lines;
  appendWrapped(lines, "\"" + shownPath(report.directory) + "\"", "Database check of ", "  ");
  lines.emplace_back();

  if (report.directoryFound) {
    lines.emplace_back("Files");
    lines.push_back(fileLine(report.files[0], "record 1", "individual", "individuals"));
    lines.push_back(fileLine(report.files[1], "record 1", "marriage", "marriages"));
    lines.push_back(fileLine(report.files[2], "the header", "name", "names"));
  }
  appendFindings(lines, report, Section::Files);

  const bool anyFile = report.counts[static_cast<std::size_t>(Problem::NoDatabase)] == 0 &&
                       report.directoryFound;
  if (anyFile) {
    const TreeReport& tree = report.tree;
    lines.emplace_back();
    lines.emplace_back("Name tree");
    if (!tree.checked) {
      lines.emplace_back("  not checked");
    } else if (tree.hasHeader) {
      if (!tree.headerDigits.empty()) {
        lines.push_back("  the header counts " + tree.headerDigits + " names; the file holds " +
                        number(tree.names));
      }
      std::string reached = "  " + plural(tree.reached, "name", "names") + " reached from the root";
      if (tree.reached > 0) {
        reached += "; the longest walk reads " + plural(tree.depth, "node", "nodes");
      }
      lines.push_back(reached);
    }
    appendFindings(lines, report, Section::Tree);

    lines.emplace_back();
    // 14 columns match the two spaces and the 12-column event name that begin each row, so the
    // numbers line up under their headings.
    std::string heading = padRight("Places", 14);
    for (const char* level : {"level 1", "level 2", "level 3", "level 4"}) {
      heading += padLeft(level, 10);
    }
    lines.push_back(heading + padLeft("missing name", 14));
    for (std::size_t e = 0; e < kEventNames.size(); ++e) {
      const PlaceTally& tally = report.places[e < 4 ? 0 : 1];
      std::string row = "  " + padRight(std::string(kEventNames[e]), 12);
      if (!tally.checked) {
        lines.push_back(row + "  not checked");
        continue;
      }
      for (const std::int64_t count : tally.levels[e]) row += padLeft(number(count), 10);
      // A dash and not 0 when the references could not be judged, as 0 would say that none is
      // missing.
      row += padLeft(report.missingNamesChecked ? number(tally.missingNames[e]) : "-", 14);
      lines.push_back(row);
    }
    if (!report.missingNamesChecked) {
      lines.emplace_back("  references to names not checked: NAME2.DAT cannot be read");
    }
    appendFindings(lines, report, Section::Places);
  }

  lines.emplace_back();
  std::int64_t problems = 0;
  for (int p = 0; p < kProblemCount; ++p) {
    if (severityOf(static_cast<Problem>(p)) == Severity::Damage) {
      // Adds up the full counts, not the kept findings, so problems beyond the limit per kind are
      // included. Notes and unreadable files are not counted as problems.
      problems += report.counts[static_cast<std::size_t>(p)];
    }
  }
  switch (checkStatus(report)) {
    case CheckStatus::Healthy:
      lines.emplace_back("Result: healthy");
      break;
    case CheckStatus::Damaged:
      lines.push_back("Result: DAMAGED, " + plural(problems, "problem", "problems") + " found");
      break;
    case CheckStatus::Unreadable:
      lines.push_back(problems == 0
                          ? std::string("Result: NOT CHECKED, as not everything could be read")
                          : "Result: INCOMPLETE, as not everything could be read; " +
                                plural(problems, "problem", "problems") + " found");
      break;
  }
  return lines;
}

}  // namespace toposhift::pafdb
