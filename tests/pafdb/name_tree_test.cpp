#include "pafdb/name_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "pafdb/name_file.h"
#include "pafdb/name_test_support.h"
#include "pafdb/records.h"
#include "pafdb/run_error.h"
#include "support/paf_fixture.h"
#include "support/run_error_text.h"

namespace toposhift::pafdb {
namespace {

using testfs::Fault;
using testfs::FileOp;
using testing::Bytes;
using testing::NameFileOnDisk;
using testing::nameFile;
using testing::paddedNameFile;
using testing::recordOf;
using testing::setWordAt;
using testing::wordAt;

std::string hex(std::string_view text) {
  std::string out;
  char cell[4];
  for (char c : text) {
    std::snprintf(cell, sizeof cell, "%02X ", static_cast<unsigned char>(c));
    out += cell;
  }
  return out;
}

// The text with its ASCII letters in upper or in lower case.
std::string withCase(std::string text, bool upper) {
  for (char& c : text) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Names in sorted order form a chain in which every node is the right child of the one before.
std::vector<std::string> chainOfNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string digits = std::to_string(i);
    names.push_back("N" + std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + digits);
  }
  return names;
}

TEST(NameTreeFold, LowersEveryByteAboveZOnce) {
  struct Case {
    std::string text;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"Z", "Z"},            // 0x5A is the last byte left alone
      {"@AY", "@AY"},        // capitals and the byte before them stay
      {"\x5B", "\x3B"},      // the first byte lowered
      {"\x60", "\x40"},
      {"a", "A"},
      {"z", "Z"},
      {"clark", "CLARK"},
      {"\x7B", "\x5B"},      // lowered into the range above Z, and not again
      {"\x7F", "\x5F"},
      {"\x80", "\x60"},
      {"\x9A", "\x7A"},      // lowered once only, although 0x7A is above Z again
      {"\xFF", "\xDF"},
      {" 0-9,. ", " 0-9,. "},  // spaces, digits and punctuation stay, length kept
      {"  Mc Kay ", "  MC KAY "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.text));
    EXPECT_EQ(hex(foldName(c.text)), hex(c.key));
  }
}

TEST(NameTreeCompare, UnsignedBytesThenLength) {
  struct Case {
    std::string a;
    std::string b;
    KeyOrder order;
  };
  const std::vector<Case> cases = {
      {"", "", KeyOrder::Equal},
      {"LYON", "LYON", KeyOrder::Equal},
      {"A", "B", KeyOrder::Below},
      {"B", "A", KeyOrder::Above},
      {"", "A", KeyOrder::Below},        // the empty key is below every other
      {"A", "", KeyOrder::Above},
      {"PARI", "PARIS", KeyOrder::Below},  // a shorter key below a longer one it begins
      {"PARIS", "PARI", KeyOrder::Above},
      {"AZ", "B", KeyOrder::Below},      // the first differing byte decides, not the length
      {"B", "AZ", KeyOrder::Above},
      {"\x7F", "\x80", KeyOrder::Below},  // bytes compare unsigned
      {"\xFF", "\x01", KeyOrder::Above},
      {"A\xE0", "A\x20", KeyOrder::Above},
      {std::string("A\0B", 3), std::string("A\0C", 3), KeyOrder::Below},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.a) + "vs " + hex(c.b));
    EXPECT_EQ(compareKeys(c.a, c.b), c.order);
  }
}

TEST(NameTreeStoredText, BytesBeforeTheFirstNul) {
  RecordBuffer buffer(kNameRecordLength, 0);
  EXPECT_EQ(storedNameText(buffer), "");

  const std::string seventeen = "ABCDEFGHIJKLMNOPQ";
  for (std::size_t i = 0; i < seventeen.size(); ++i) buffer[2 + i] = seventeen[i];
  buffer[0] = 'x';  // links never belong to the name
  buffer[19] = 'y';
  buffer[20] = 'z';
  EXPECT_EQ(storedNameText(buffer), seventeen);

  buffer[2 + 5] = 0;  // a NUL ends the name even with bytes behind it
  EXPECT_EQ(storedNameText(buffer), "ABCDE");

  buffer.assign(kNameRecordLength, 0);
  buffer[2] = ' ';
  buffer[3] = '\xE9';
  EXPECT_EQ(storedNameText(buffer), " \xE9");
}

struct FindCase {
  std::vector<std::string> names;
  std::string typed;
  bool dropLeadingSpaces;
  WalkStatus status;
  RecordNumber record;  // Found
  InsertPoint point;    // NotFound
};

void expectWalk(const WalkResult& got, const FindCase& c) {
  ASSERT_EQ(got.status, c.status);
  if (c.status == WalkStatus::Found) {
    EXPECT_EQ(got.record, c.record);
  }
  if (c.status == WalkStatus::NotFound) {
    EXPECT_EQ(got.insertPoint.record, c.point.record);
    EXPECT_EQ(got.insertPoint.side, c.point.side);
  }
}

TEST(NameTreeFind, WalksByFoldedKey) {
  // Records: Lyon 2 (root), Clark 3, Paris 4, "  Spaced" 5, Zurich 6, the 17-byte name 7, "[x" 8.
  // Lyon: left Clark, right Paris. Clark: left "  Spaced". "  Spaced": right 7. 7: left "[x".
  // Paris: right Zurich.
  const std::vector<std::string> tree = {"Lyon",   "Clark", "Paris",           "  Spaced",
                                         "Zurich", "ABCDEFGHIJKLMNOPQ", "[x"};
  const std::vector<std::string> spacedRoot = {"  Paris"};
  const auto found = [](std::vector<std::string> names, std::string typed, bool drop,
                        RecordNumber record) {
    return FindCase{std::move(names), std::move(typed), drop, WalkStatus::Found, record, {}};
  };
  const auto missing = [](std::vector<std::string> names, std::string typed, bool drop,
                          RecordNumber record, Side side) {
    return FindCase{std::move(names), std::move(typed), drop, WalkStatus::NotFound, 0,
                    InsertPoint{record, side}};
  };
  const std::vector<FindCase> cases = {
      found(tree, "Lyon", false, 2),
      found(tree, "Clark", false, 3),
      found(tree, "CLARK", false, 3),
      found(tree, "clark", false, 3),
      found(tree, "clark", true, 3),
      found(tree, "ZURICH", false, 6),
      // bytes that fold alike are the same key
      found(tree, "[X", false, 8),
      found(tree, ";x", false, 8),
      // a stored name of 17 bytes without NUL compares whole
      found(tree, "ABCDEFGHIJKLMNOPQ", false, 7),
      found(tree, "abcdefghijklmnopq", false, 7),
      missing(tree, "ABCDEFGHIJKLMNOP", false, 8, Side::Right),
      // a typed name of 18 bytes never matches
      missing(tree, "ABCDEFGHIJKLMNOPQR", false, 7, Side::Right),
      // the empty key goes left at every node
      missing(tree, "", false, 5, Side::Left),
      missing(tree, "Mmm", false, 4, Side::Left),
      missing(tree, "zzz", false, 6, Side::Right),
      // leading spaces of a stored name: kept in other walks ...
      found(tree, "  Spaced", false, 5),
      found(tree, "  SPACED", false, 5),
      missing(tree, "Spaced", false, 6, Side::Left),
      // ... dropped in a from-name walk, where the typed spaces stay in the key
      missing(tree, "  Spaced", true, 5, Side::Left),
      // a from-name walk compares the spaced node as SPACED, and turns off the branch there
      missing(tree, "ABCDEFGHIJKLMNOPQ", true, 5, Side::Left),
      found(spacedRoot, "Paris", true, 2),
      found(spacedRoot, "paris", true, 2),
      missing(spacedRoot, "Paris", false, 2, Side::Right),
      missing(spacedRoot, " Paris", true, 2, Side::Left),
      found(spacedRoot, "  paris", false, 2),
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE("typed '" + c.typed + "' drop " + std::to_string(c.dropLeadingSpaces) +
                 " root '" + c.names.front() + "'");
    NameFileOnDisk disk(nameFile(c.names));
    expectWalk(findName(disk.files, foldName(c.typed), c.dropLeadingSpaces), c);
    EXPECT_TRUE(disk.calls("write").empty());
  }
}

// With no node in the file, every name is missing and belongs at the root, the empty name too:
// a name "found" in a record the file does not hold would be written into places as a name
// that does not exist.
TEST(NameTreeFind, HeaderOnlyAndEmptyFilesHoldNoNameAtAll) {
  for (const Bytes& image : {nameFile({}), Bytes{}}) {
    SCOPED_TRACE("file of " + std::to_string(image.size()) + " bytes");
    NameFileOnDisk disk(image);
    expectWalk(findName(disk.files, foldName("Paris"), false),
               FindCase{{}, "", false, WalkStatus::NotFound, 0, {2, Side::Right}});
    expectWalk(findName(disk.files, foldName(""), true),
               FindCase{{}, "", false, WalkStatus::NotFound, 0, {2, Side::Right}});
    EXPECT_EQ(disk.bytes(), image);
  }
}

TEST(NameTreeFind, LinkValuesDecideFollowEndOrBreak) {
  struct Case {
    int position;  // the root's link that the key takes
    std::uint16_t link;
    WalkStatus status;
    RecordNumber insertRecord;
  };
  const std::vector<Case> cases = {
      {kRightLink, 0, WalkStatus::NotFound, 2},
      {kLeftLink, 0, WalkStatus::NotFound, 2},
      // a link past the last whole record leads to no node: the file is damaged there
      {kRightLink, 2, WalkStatus::BrokenLink, 0},
      {kRightLink, 32766, WalkStatus::BrokenLink, 0},
      {kLeftLink, 32766, WalkStatus::BrokenLink, 0},
      {kRightLink, 32767, WalkStatus::BrokenLink, 0},
      {kRightLink, 32768, WalkStatus::BrokenLink, 0},
      {kLeftLink, 32768, WalkStatus::BrokenLink, 0},
      {kRightLink, 65534, WalkStatus::BrokenLink, 0},
      {kRightLink, 65535, WalkStatus::BrokenLink, 0},
      {kLeftLink, 65535, WalkStatus::BrokenLink, 0},
      // a link to the root itself
      {kRightLink, 1, WalkStatus::BrokenLink, 0},
      {kLeftLink, 1, WalkStatus::BrokenLink, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("link " + std::to_string(c.link) + " at position " + std::to_string(c.position));
    Bytes image = nameFile({"Lyon"});
    setWordAt(image, testing::kNameLength, 2, c.position, c.link);
    NameFileOnDisk disk(image);
    const bool right = c.position == kRightLink;
    const WalkResult got = findName(disk.files, foldName(right ? "Paris" : "Abbey"), false);
    ASSERT_EQ(got.status, c.status);
    if (c.status == WalkStatus::NotFound) {
      EXPECT_EQ(got.insertPoint.record, c.insertRecord);
      // past the end the empty name is below every key
      EXPECT_EQ(got.insertPoint.side, c.insertRecord == 2 && !right ? Side::Left : Side::Right);
    }
  }
}

TEST(NameTreeFind, CyclesEndBrokenWithinTheRecordCount) {
  struct Case {
    std::string what;
    std::size_t record;  // whose link is bent back
    int position;
    std::uint16_t link;
    std::string typed;
  };
  // Lyon 2; Paris 3 right of Lyon; Zurich 4 right of Paris.
  const std::vector<Case> cases = {
      {"self-loop deep in the tree", 4, kRightLink, 3, "Zzz"},
      {"back to the root on the same side", 4, kRightLink, 1, "Zzz"},
      {"back to the root across sides", 3, kLeftLink, 1, "Mmm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = nameFile({"Lyon", "Paris", "Zurich"});
    setWordAt(image, testing::kNameLength, c.record, c.position, c.link);
    NameFileOnDisk disk(image);
    EXPECT_EQ(findName(disk.files, foldName(c.typed), false).status, WalkStatus::BrokenLink);
    EXPECT_LE(disk.calls("read").size(), image.size() / testing::kNameLength);
  }
}

TEST(NameTreeFind, TheDeepestNodeOfAChainIsStillReached) {
  const std::vector<std::string> names = chainOfNames(100);
  NameFileOnDisk disk(nameFile(names));
  expectWalk(findName(disk.files, foldName("n099"), false),
             FindCase{{}, "", false, WalkStatus::Found, 101, {}});
  expectWalk(findName(disk.files, foldName("N100"), false),
             FindCase{{}, "", false, WalkStatus::NotFound, 0, {101, Side::Right}});
}

// Appends through the walk, as resolution does.
InsertResult appendName(NameFileOnDisk& disk, const std::string& text) {
  const WalkResult walk = findName(disk.files, foldName(text), false);
  EXPECT_EQ(walk.status, WalkStatus::NotFound) << text;
  return insertName(disk.files, text, walk.insertPoint);
}

TEST(NameTreeInsert, AppendedTreeMatchesOneBuiltWithTheName) {
  const std::vector<std::string> base = {"Lyon", "Clark", "Paris", "Zurich"};
  const std::vector<std::string> added = {"Berlin", "Madrid", "zagreb", "Aaaaaaaaaaaaaaaaa",
                                          "", " Lyon", "\x80\x9A"};
  for (const std::string& text : added) {
    SCOPED_TRACE("appending '" + text + "'");
    NameFileOnDisk disk(nameFile(base));
    const InsertResult got = appendName(disk, text);
    ASSERT_EQ(got.status, InsertStatus::Inserted);
    EXPECT_EQ(got.record, static_cast<RecordNumber>(base.size() + 2));

    std::vector<std::string> all = base;
    all.push_back(text);
    EXPECT_EQ(disk.bytes(), nameFile(all));

    // found afterwards whatever the case it is typed in, stored as typed
    for (const std::string& typed : {text, withCase(text, true), withCase(text, false)}) {
      const WalkResult again = findName(disk.files, foldName(typed), false);
      EXPECT_EQ(again.status, WalkStatus::Found);
      EXPECT_EQ(again.record, got.record);
    }
  }
}

TEST(NameTreeInsert, NewNodeAndParentLinkBytes) {
  // Madrid goes left of Paris (record 4); the file has 5 records.
  const Bytes before = nameFile({"Lyon", "Clark", "Paris", "Zurich"});
  NameFileOnDisk disk(before);
  ASSERT_EQ(appendName(disk, "madrid").record, 6);
  const Bytes after = disk.bytes();
  ASSERT_EQ(after.size(), before.size() + testing::kNameLength);

  const Bytes node = recordOf(after, 6);
  const Bytes expectedNode = {0, 0, 'm', 'a', 'd', 'r', 'i', 'd', 0, 0, 0,
                              0, 0, 0,   0,   0,   0,   0,   0,   0, 0};
  EXPECT_EQ(node, expectedNode);
  EXPECT_EQ(wordAt(after, testing::kNameLength, 4, kLeftLink), 5);

  // Every other byte of the old records stays as it was.
  Bytes oldPart(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before.size()));
  Bytes expected = before;
  setWordAt(expected, testing::kNameLength, 4, kLeftLink, 5);
  expected[1] = '5';
  EXPECT_EQ(oldPart, expected);
}

TEST(NameTreeInsert, SeventeenByteNameFillsTheFieldWithoutNul) {
  NameFileOnDisk disk(nameFile({"Lyon"}));
  ASSERT_EQ(appendName(disk, "Seventeen-Letters").record, 3);
  const Bytes node = recordOf(disk.bytes(), 3);
  EXPECT_EQ(std::string(node.begin() + 2, node.begin() + 19), "Seventeen-Letters");
  EXPECT_EQ(wordAt(node, testing::kNameLength, 1, kRightLink), 0);
}

TEST(NameTreeInsert, HeaderDigitsReplaceOnlyTheirOwnBytes) {
  struct Case {
    int namesBefore;
    std::string digitsAfter;
  };
  const std::vector<Case> cases = {{0, "1"}, {9, "10"}, {99, "100"}, {100, "101"}, {250, "251"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.namesBefore) + " names");
    const std::vector<std::string> names = chainOfNames(c.namesBefore);
    Bytes image = nameFile(names);
    // A header whose bytes around the count are not zero.
    const std::size_t digitsBefore = std::to_string(c.namesBefore).size();
    image[0] = 0xEE;
    for (std::size_t at = 1 + digitsBefore; at < testing::kNameLength; ++at) {
      image[at] = static_cast<std::uint8_t>(0xA0 + at);
    }
    NameFileOnDisk disk(image);
    ASSERT_EQ(appendName(disk, "Zz").status, InsertStatus::Inserted);

    const Bytes after = disk.bytes();
    Bytes header = recordOf(image, 1);
    for (std::size_t i = 0; i < c.digitsAfter.size(); ++i) header[1 + i] = c.digitsAfter[i];
    EXPECT_EQ(recordOf(after, 1), header);

    std::vector<std::string> all = names;
    all.push_back("Zz");
    const Bytes built = nameFile(all);
    EXPECT_EQ(Bytes(after.begin() + testing::kNameLength, after.end()),
              Bytes(built.begin() + testing::kNameLength, built.end()));
  }
}

TEST(NameTreeInsert, FirstNameOfAHeaderOnlyFileBecomesTheRoot) {
  NameFileOnDisk disk(nameFile({}));
  const InsertResult got = appendName(disk, "paris");
  ASSERT_EQ(got.status, InsertStatus::Inserted);
  EXPECT_EQ(got.record, 2);
  const Bytes after = disk.bytes();
  EXPECT_EQ(after, nameFile({"paris"}));
  EXPECT_EQ(wordAt(after, testing::kNameLength, 2, kLeftLink), 0);
  EXPECT_EQ(wordAt(after, testing::kNameLength, 2, kRightLink), 0);
  EXPECT_EQ(after[1], '1');
  // The root is written once, never linked to itself.
  EXPECT_EQ(disk.calls("write"),
            (std::vector<std::string>{"write NAME2.DAT 21 21", "write NAME2.DAT 0 21"}));
  EXPECT_EQ(findName(disk.files, foldName("PARIS"), false).record, 2);
}

TEST(NameTreeInsert, NodeIsWrittenBeforeAnyLinkToIt) {
  NameFileOnDisk disk(nameFile({"Lyon", "Clark", "Paris", "Zurich"}));
  ASSERT_EQ(appendName(disk, "Madrid").status, InsertStatus::Inserted);
  // node (record 6), parent (Paris, record 4), header
  EXPECT_EQ(disk.calls("write"),
            (std::vector<std::string>{"write NAME2.DAT 105 21", "write NAME2.DAT 63 21",
                                      "write NAME2.DAT 0 21"}));
}

TEST(NameTreeInsert, RefusalsWriteNothing) {
  const std::vector<std::string> base = {"Lyon", "Clark", "Paris"};
  Bytes trailing = nameFile(base);
  trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
  struct Case {
    std::string what;
    Bytes image;
    std::string text;
    InsertPoint point;
    InsertStatus status;
  };
  const std::vector<Case> cases = {
      {"18 bytes", nameFile(base), "ABCDEFGHIJKLMNOPQR", {4, Side::Right}, InsertStatus::NameTooLong},
      {"empty file", Bytes{}, "Paris", {2, Side::Right}, InsertStatus::NoHeader},
      {"partial header", Bytes(10, 'N'), "Paris", {2, Side::Right}, InsertStatus::NoHeader},
      {"trailing partial record", trailing, "Zurich", {4, Side::Right}, InsertStatus::Damaged},
      {"insert point past the end", nameFile(base), "Zurich", {50, Side::Right},
       InsertStatus::Damaged},
      {"insert point at the header", nameFile(base), "Zurich", {1, Side::Left},
       InsertStatus::Damaged},
      {"insert point 0", nameFile(base), "Zurich", {0, Side::Left},
       InsertStatus::Damaged},
      {"new record 32768", paddedNameFile({"Lyon"}, 32767), "Paris", {2, Side::Right},
       InsertStatus::TreeFull},
      {"new record far beyond", paddedNameFile({"Lyon"}, 40000), "Paris", {2, Side::Right},
       InsertStatus::TreeFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NameFileOnDisk disk(c.image);
    EXPECT_EQ(insertName(disk.files, c.text, c.point).status, c.status);
    EXPECT_TRUE(disk.calls("write").empty());
    EXPECT_EQ(disk.bytes(), c.image);
  }
}

TEST(NameTreeInsert, LastReachableRecordIsAppendedAndFound) {
  const Bytes image = paddedNameFile({"Lyon"}, 32766);
  NameFileOnDisk disk(image);
  const InsertResult got = insertName(disk.files, "Paris", {2, Side::Right});
  ASSERT_EQ(got.status, InsertStatus::Inserted);
  EXPECT_EQ(got.record, 32767);
  const Bytes after = disk.bytes();
  EXPECT_EQ(wordAt(after, testing::kNameLength, 2, kRightLink), 32766);
  EXPECT_EQ(std::string(after.begin() + 1, after.begin() + 6), "32766");
  const WalkResult walk = findName(disk.files, foldName("PARIS"), false);
  EXPECT_EQ(walk.status, WalkStatus::Found);
  EXPECT_EQ(walk.record, 32767);
}

TEST(NameTreeFaults, EachFailingCallNamesItsStep) {
  struct Case {
    FileOp op;
    int nth;
    Step step;
    bool inWalk;
  };
  const std::vector<Case> cases = {
      {FileOp::Size, 1, Step::TreeWalkCount, true},
      {FileOp::Read, 1, Step::TreeWalkRead, true},
      {FileOp::Read, 2, Step::TreeWalkRead, true},
      {FileOp::Size, 1, Step::AppendCount, false},
      {FileOp::Size, 2, Step::AppendLength, false},
      {FileOp::Write, 1, Step::AppendWriteNode, false},
      {FileOp::Read, 1, Step::AppendReadParent, false},
      {FileOp::Write, 2, Step::AppendWriteParent, false},
      {FileOp::Read, 2, Step::AppendReadHeader, false},
      {FileOp::Write, 3, Step::AppendWriteHeader, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("step " + std::to_string(number(c.step)) + " call " + std::to_string(c.nth));
    NameFileOnDisk disk(nameFile({"Lyon", "Clark", "Paris", "Zurich"}));
    Fault fault;
    fault.op = c.op;
    fault.nth = c.nth;
    fault.error = EIO;
    try {
      if (c.inWalk) {
        disk.fs.setFault(fault);
        findName(disk.files, foldName("Madrid"), false);
      } else {
        const WalkResult walk = findName(disk.files, foldName("Madrid"), false);
        disk.fs.setFault(fault);
        insertName(disk.files, "Madrid", walk.insertPoint);
      }
      ADD_FAILURE() << "no RunError";
    } catch (const RunError& e) {
      EXPECT_EQ(e.code, ErrorCode::DeviceIoError);
      EXPECT_EQ(e.step, c.step);
    }
  }
}

// The bytes of the name file after a clean append of the text.
Bytes appendedCleanly(const Bytes& before, const std::string& text) {
  NameFileOnDisk disk(before);
  EXPECT_EQ(appendName(disk, text).status, InsertStatus::Inserted);
  return disk.bytes();
}

// Every call of an append after its first write, failed once (as an I/O error or a full disk):
// the append raises what it raised before, having put the name file back byte for byte and cut
// it back to its old length. Madrid goes left of Paris, Zwolle right of Zurich.
TEST(NameTreeFaults, AFailedAppendLeavesTheNameFileAsItWas) {
  const std::vector<std::string> base = {"Lyon", "Clark", "Paris", "Zurich"};
  const Bytes before = nameFile(base);
  struct Case {
    FileOp op;
    int nth;
    Step step;
  };
  const std::vector<Case> calls = {
      {FileOp::Write, 1, Step::AppendWriteNode},   {FileOp::Read, 1, Step::AppendReadParent},
      {FileOp::Write, 2, Step::AppendWriteParent}, {FileOp::Read, 2, Step::AppendReadHeader},
      {FileOp::Write, 3, Step::AppendWriteHeader},
  };
  for (const std::string text : {"Madrid", "Zwolle"}) {
    for (const Case& c : calls) {
      for (const int error : {EIO, ENOSPC}) {
        SCOPED_TRACE(text + ", step " + std::to_string(number(c.step)) + ", errno " +
                     std::to_string(error));
        NameFileOnDisk disk(before);
        const WalkResult walk = findName(disk.files, foldName(text), false);
        Fault fault;
        fault.op = c.op;
        fault.nth = c.nth;
        fault.error = error;
        disk.fs.setFault(fault);
        try {
          insertName(disk.files, text, walk.insertPoint);
          ADD_FAILURE() << "no RunError";
        } catch (const RunError& e) {
          EXPECT_EQ(e.code, error == ENOSPC ? ErrorCode::DiskFull : ErrorCode::DeviceIoError);
          EXPECT_EQ(e.step, c.step);
        }
        EXPECT_TRUE(disk.fs.faultFired());
        disk.fs.clearFault();
        EXPECT_EQ(disk.bytes(), before);
        for (std::size_t i = 0; i < base.size(); ++i) {
          const WalkResult old = findName(disk.files, foldName(base[i]), false);
          EXPECT_EQ(old.status, WalkStatus::Found);
          EXPECT_EQ(old.record, static_cast<RecordNumber>(i + 2));
        }
        // The name can be appended again, as on a disk that has room once more.
        const WalkResult again = findName(disk.files, foldName(text), false);
        ASSERT_EQ(again.status, WalkStatus::NotFound);
        EXPECT_EQ(insertName(disk.files, text, again.insertPoint).status, InsertStatus::Inserted);
        EXPECT_EQ(disk.bytes(), appendedCleanly(before, text));
      }
    }
  }
}

// A write that fails part way, after which the disk takes no write at all: the name file is
// never left holding a partial record. A torn node is cut off; a record that cannot be written
// back keeps what the append gave it, and then so does everything it may link to, so every link
// still leads to a whole node.
TEST(NameTreeFaults, AWriteThatFailsPartWayNeverLeavesAPartialRecord) {
  const std::vector<std::string> base = {"Lyon", "Clark", "Paris", "Zurich"};
  const Bytes before = nameFile(base);
  struct Case {
    std::string text;
    int tornWrite;
    Step step;
    // What the file holds afterwards: as before, as after the whole append, or the new node
    // with its parent's link but the old header.
    enum class After { AsBefore, Appended, LinkedWithOldHeader } after;
  };
  using After = Case::After;
  const std::vector<Case> cases = {
      {"Madrid", 1, Step::AppendWriteNode, After::AsBefore},
      {"Zwolle", 1, Step::AppendWriteNode, After::AsBefore},
      // The first half of Paris holds its left link: it now leads to the whole new node.
      {"Madrid", 2, Step::AppendWriteParent, After::LinkedWithOldHeader},
      // The first half of Zurich is as it was, its right link untouched: all is undone.
      {"Zwolle", 2, Step::AppendWriteParent, After::AsBefore},
      // The first half of the header holds all of its new digits.
      {"Madrid", 3, Step::AppendWriteHeader, After::Appended},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + ", write " + std::to_string(c.tornWrite) + " torn");
    NameFileOnDisk disk(before);
    const WalkResult walk = findName(disk.files, foldName(c.text), false);
    Fault fault;
    fault.op = FileOp::Write;
    fault.nth = c.tornWrite;
    fault.shortWrite = true;
    disk.fs.setFault(fault);
    try {
      insertName(disk.files, c.text, walk.insertPoint);
      ADD_FAILURE() << "no RunError";
    } catch (const RunError& e) {
      EXPECT_EQ(e.code, ErrorCode::DiskFull);
      EXPECT_EQ(e.step, c.step);
    }
    disk.fs.clearFault();
    const Bytes appended = appendedCleanly(before, c.text);
    Bytes expected = before;
    if (c.after == After::Appended) expected = appended;
    if (c.after == After::LinkedWithOldHeader) {
      expected = appended;
      std::copy_n(before.begin(), testing::kNameLength, expected.begin());
    }
    EXPECT_EQ(disk.bytes(), expected);
    EXPECT_EQ(disk.bytes().size() % testing::kNameLength, 0U);
    const WalkResult added = findName(disk.files, foldName(c.text), false);
    EXPECT_EQ(added.status, c.after == After::AsBefore ? WalkStatus::NotFound : WalkStatus::Found);
  }
}

}  // namespace
}  // namespace toposhift::pafdb
