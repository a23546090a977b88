// The comparison of a database before and after a job: each kind of difference on a small
// fixture, and the whole changes of real jobs (as the independent job model makes them), which
// must come out as place levels and appended names only.

#include "companion/database_diff.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/job_model.h"
#include "support/name_oracle.h"
#include "support/paf_fixture.h"
#include "testfs/memory_file_system.h"

namespace toposhift::companion {
namespace {

using pafdb::DatabaseFile;
using companion::PlaceEvent;
using testing::Bytes;
using testing::DatabaseImage;
using testing::kIndivLength;
using testing::kMarrLength;
using testing::kNameLength;

// A name's index is its place in this list plus one, and index k sits in record k + 1 of the name
// file, behind the header. In the tree, Mason is the root, its left link leads to Dover (2) and
// its right link to Salem (3), so a walk for a later name goes right of Salem or left of Dover.
const std::vector<std::string> kNames = {"Mason", "Dover", "Salem"};
constexpr std::uint16_t kMason = 1;
constexpr std::uint16_t kDover = 2;
constexpr std::uint16_t kSalem = 3;

// Arbitrary bytes, and places that name the three names or nothing.
DatabaseImage fixture() {
  // Four records, but three people: record 1 belongs to the file itself, so record n carries RIN n
  // - 1. The marriages follow the same rule.
  Bytes indiv = testing::dataFile(kIndivLength, 4, 71);
  Bytes marr = testing::dataFile(kMarrLength, 3, 72);
  for (std::size_t n = 2; n <= 4; ++n) {
    for (std::size_t start : {16, 28, 40, 52}) {
      for (int level = 1; level <= 4; ++level) {
        // The four starts are multiples of 4, so the index comes down to (n + level) % 4. Levels 1
        // to 4 hold 3, 0, 1, 2 in record 2, then 0, 1, 2, 3 in record 3 and 1, 2, 3, 0 in record
        // 4, in all four places alike. The old indexes the cases expect come from this.
        testing::setLevelAt(indiv, kIndivLength, n, start, level,
                            static_cast<std::uint16_t>((n + start + level) % 4));
      }
    }
  }
  for (std::size_t n = 2; n <= 3; ++n) {
    for (int level = 1; level <= 4; ++level) {
      // Both marriages hold Mason, Dover, Salem and an empty level, in that order.
      testing::setLevelAt(marr, kMarrLength, n, 11, level, static_cast<std::uint16_t>(level % 4));
    }
  }
  return DatabaseImage{indiv, marr, testing::nameFile(kNames)};
}

// Writes the files an image holds into a directory of their own. A file without a value is left
// out and so is missing from the database, while an empty Bytes value makes a file of length zero;
// the cases about files that come and go rest on that difference.
void put(testfs::MemoryFileSystem& fs, const std::string& dir, const DatabaseImage& image,
         bool lowerCase = false) {
  fs.makeDirectory(dir);
  // The three arrays below share one index, so their entries have to stay in the same order.
  const char* names[] = {"INDIV2.DAT", "MARR2.DAT", "NAME2.DAT"};
  const char* lower[] = {"indiv2.dat", "marr2.dat", "name2.dat"};
  const std::optional<Bytes>* files[] = {&image.individuals, &image.marriages, &image.names};
  for (int i = 0; i < 3; ++i) {
    if (*files[i]) fs.setFile(dir + "/" + (lowerCase ? lower[i] : names[i]), **files[i]);
  }
}

// A changed level as the cases state it: file, record, event, level, old and new name index.
using Change = std::tuple<DatabaseFile, std::int64_t, PlaceEvent, int, int, int>;

// What the callback was given, in the order it came. The three lists grow together, so entry i of
// each describes the same change.
struct Seen {
  std::vector<Change> changes;
  std::vector<std::string> oldNames;  // "" for an empty level, "?k" for a missing name k
  std::vector<std::string> newNames;
};

// Turns a level into a string the tests can compare. The text is copied, so what is recorded
// doesn't depend on the storage that level.text views.
std::string named(const LevelName& level) {
  switch (level.kind) {
    case LevelName::Kind::Empty:
      return "";
    case LevelName::Kind::Name:
      return std::string(level.text);
    case LevelName::Kind::Missing:
      // The question mark keeps an index without a record apart from a real name: index 900 in a
      // short name file gives "?900".
      return "?" + std::to_string(level.index);
    case LevelName::Kind::Unknown:
      // There is no default label, so a compiler that checks enum switches can point out a new
      // kind that isn't handled here.
      break;
  }
  return "unknown";
}

// Runs the comparison and records its place level changes in seen. Nothing is cleared first, so a
// second call with the same Seen adds to what the first one left.
DatabaseDiff compare(pafdb::FileSystem& fs, Seen& seen, const std::string& before = "B",
                     const std::string& after = "A") {
  return diffDatabases(fs, before, after, [&](const PlaceLevelChange& c) {
    // Keeps the indexes rather than the texts, so a change is judged by the words stored in the
    // records. The names go into the two lists below.
    seen.changes.emplace_back(c.file, c.record, c.event, c.level, c.before.index, c.after.index);
    seen.oldNames.push_back(named(c.before));
    seen.newNames.push_back(named(c.after));
  });
}

// One row of the table. The fields are filled by position, and those left off at the end keep
// their empty defaults, which the test checks too: a row without changes states that none may be
// reported.
struct DiffCase {
  std::string name;
  // Gets both images, since some differences need a special state before the job, such as a
  // missing file or a name count of one digit.
  std::function<void(DatabaseImage& before, DatabaseImage& after)> change;
  DiffStatus status;
  std::vector<Change> changes{};
  // Record number and text of the names added. The record is one above the name's index: name 4 is
  // stated as record 5.
  std::vector<std::pair<std::int64_t, std::string>> added{};
  std::vector<std::string> unexpected{};  // the texts, in order
  // Additions and removals summed over the files: two people added and one marriage removed make
  // 3.
  std::int64_t recordsAddedOrRemoved = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the bytes of the parameter.
void PrintTo(const DiffCase& c, std::ostream* out) { *out << c.name; }

class DiffTable : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DiffTable, ReportsEachKindOfDifference) {
  const DiffCase& c = GetParam();
  DatabaseImage before = fixture();
  // Starts as a full copy, so the two sides differ just where the case's change makes them differ.
  DatabaseImage after = before;
  c.change(before, after);
  testfs::MemoryFileSystem fs;
  put(fs, "B", before);
  put(fs, "A", after);
  Seen seen;
  const DatabaseDiff diff = compare(fs, seen);
  EXPECT_EQ(diffStatus(diff), c.status);
  // Vectors compare in order, so this checks the sequence of the callbacks as well as their
  // content.
  EXPECT_EQ(seen.changes, c.changes);
  std::vector<std::pair<std::int64_t, std::string>> added;
  for (const AddedName& name : diff.addedNames) added.emplace_back(name.record, name.text);
  EXPECT_EQ(added, c.added);
  std::vector<std::string> unexpected;
  for (const UnexpectedChange& u : diff.unexpected) unexpected.push_back(u.text);
  EXPECT_EQ(unexpected, c.unexpected);
  // The count and the kept texts are separate results. They agree here because the cases stay
  // below the number of texts that are kept.
  EXPECT_EQ(diff.unexpectedCount, static_cast<std::int64_t>(c.unexpected.size()));
  EXPECT_EQ(recordsAddedOrRemoved(diff), c.recordsAddedOrRemoved);
  // No file may stay open after a comparison, also when one was missing or ended in a partial
  // record.
  EXPECT_EQ(fs.openHandles(), 0);
}

// Record and position both count from 1, as they do in the report's texts. With name records of 21
// bytes, record 3 and position 3 give offset 2 * 21 + 3 - 1 = 44, the first letter of Dover. The
// file must be present and long enough, as nothing is checked here.
void setByte(std::optional<Bytes>& file, std::size_t length, std::size_t record,
             std::size_t position, std::uint8_t value) {
  (*file)[(record - 1) * length + position - 1] = value;
}

void flipByte(std::optional<Bytes>& file, std::size_t length, std::size_t record,
              std::size_t position) {
  auto& byte = (*file)[(record - 1) * length + position - 1];
  // The exclusive or with a value other than zero changes the byte whatever it held, which a fixed
  // value could not promise over arbitrary content. Flipping the same byte twice would restore it.
  byte = static_cast<std::uint8_t>(byte ^ 0x5A);
}

// An empty pair of braces in the middle of a row stands for an empty list that is needed to reach
// a later field. The order is changes, added names, unexpected texts, then the number of records.
INSTANTIATE_TEST_SUITE_P(Cases, DiffTable,
                         ::testing::Values(
                             DiffCase{"Identical", [](DatabaseImage&, DatabaseImage&) {},
                                      DiffStatus::Identical},
                             // Levels emptied, filled and replaced, numbered by record; the partial
                             // words of a level (only its high byte) count as the level. A level
                             // that now names no record is what no job writes.
                             DiffCase{
                                 "PlaceLevels",
                                 [](DatabaseImage&, DatabaseImage& a) {
                                   // Christening, level 2 of record 3 held (3 + 28 + 2) % 4 = 1,
                                   // so Mason gives way to Salem.
                                   testing::setLevelAt(*a.individuals, kIndivLength, 3, 28, 2,
                                                       kSalem);
                                   // Burial, level 4 held 3; writing 0 empties it.
                                   testing::setLevelAt(*a.individuals, kIndivLength, 3, 52, 4, 0);
                                   // The level held 1, or 0x0001, so the low byte stays and just
                                   // the high byte changes, giving 0x0201 = 513. It is reported as
                                   // a changed level and, because the name file has no record for
                                   // 513, as an unexpected change too. Record 4 appears as RIN 3
                                   // in that text.
                                   testing::setLevelAt(*a.individuals, kIndivLength, 4, 16, 1,
                                                       0x0200 | kMason);
                                   testing::setLevelAt(*a.marriages, kMarrLength, 3, 11, 1, kDover);
                                 },
                                 DiffStatus::Unexpected,
                                 {Change{DatabaseFile::Individuals, 3, PlaceEvent::Christening, 2,
                                         1, kSalem},
                                  Change{DatabaseFile::Individuals, 3, PlaceEvent::Burial, 4, 3, 0},
                                  Change{DatabaseFile::Individuals, 4, PlaceEvent::Birth, 1, 1,
                                         0x0201},
                                  Change{DatabaseFile::Marriages, 3, PlaceEvent::Marriage, 1, 1,
                                         kDover}},
                                 {},
                                 {"INDIV2.DAT RIN 3, birth place, level 1: now name 513, which "
                                  "NAME2.DAT does not hold: no job writes a name that is not in "
                                  "the name file"}},
                             // An append: the new record, the one empty link it is hung from, the
                             // header's digits.
                             DiffCase{
                                 "NameAppended",
                                 [](DatabaseImage&, DatabaseImage& a) {
                                   // Zed sorts behind Mason and Salem, so it hangs from Salem's
                                   // right link, which was empty. That link, the new record 5 and
                                   // the count in the header all change, yet nothing unexpected
                                   // may be reported.
                                   a.names = testing::nameFile({"Mason", "Dover", "Salem", "Zed"});
                                   // Birth, level 3 of record 2 held (2 + 16 + 3) % 4 = 1 and now
                                   // names the new record's index, 4. The name must be looked up
                                   // in the file after the job, as the one before ends at 3.
                                   testing::setLevelAt(*a.individuals, kIndivLength, 2, 16, 3, 4);
                                 },
                                 DiffStatus::JobChanges,
                                 {Change{DatabaseFile::Individuals, 2, PlaceEvent::Birth, 3, 1, 4}},
                                 {{5, "Zed"}}},
                             DiffCase{"NameCountGainsADigit",
                                      [](DatabaseImage& b, DatabaseImage& a) {
                                        // Nine names become ten, so the count grows from "9" to
                                        // "10" and takes one more byte of the header. That extra
                                        // byte must still pass as part of the count. J is name 10
                                        // and so record 11, and no place level changes with it.
                                        b.names = testing::nameFile(
                                            {"A", "B", "C", "D", "E", "F", "G", "H", "I"});
                                        a.names = testing::nameFile(
                                            {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"});
                                      },
                                      DiffStatus::JobChanges,
                                      {},
                                      {{11, "J"}}},
                             DiffCase{
                                 "ByteOutsideThePlaces",
                                 [](DatabaseImage&, DatabaseImage& a) {
                                   flipByte(a.individuals, kIndivLength, 2, 1);
                                   flipByte(a.individuals, kIndivLength, 2, 2);
                                   // A place is four words of two bytes, so the birth place that
                                   // starts at 16 ends at 23 and this is the first byte behind it.
                                   // Positions next to each other are reported as one range: 1, 2
                                   // and 24 become "1-2, 24".
                                   flipByte(a.individuals, kIndivLength, 2, 24);
                                   // The marriage place covers 11 to 18, which makes 19 the first
                                   // byte behind it. Record 3 is MRIN 2.
                                   flipByte(a.marriages, kMarrLength, 3, 19);
                                 },
                                 DiffStatus::Unexpected,
                                 {},
                                 {},
                                 {"INDIV2.DAT RIN 1: positions 1-2, 24 changed outside the places",
                                  "MARR2.DAT MRIN 2: position 19 changed outside the places"}},
                             DiffCase{"FirstRecordOfADataFile",
                                      [](DatabaseImage&, DatabaseImage& a) {
                                        // In a person's record this byte would begin the birth
                                        // place. In record 1 it must count as an unexpected change
                                        // and not as a place level.
                                        flipByte(a.individuals, kIndivLength, 1,
                                                 16);  // where a place would be
                                        // The last byte of the record: three marriage records take
                                        // 84 bytes, so one takes 28.
                                        flipByte(a.marriages, kMarrLength, 1, 28);
                                      },
                                      DiffStatus::Unexpected,
                                      {},
                                      {},
                                      {"INDIV2.DAT record 1 (the file's own first record): "
                                       "position 16 changed",
                                       "MARR2.DAT record 1 (the file's own first record): position "
                                       "28 changed"}},
                             DiffCase{
                                 "ExistingNameRecord",
                                 [](DatabaseImage&, DatabaseImage& a) {
                                   // The index of the name stays the same, so the levels that use
                                   // it don't count as changed even though they now read Rover.
                                   setByte(a.names, kNameLength, 3, 3, 'R');  // Dover becomes Rover
                                   // Salem fills positions 3 to 7, and 19 is the last byte of the
                                   // field before the right link at 20. The name reads the same on
                                   // both sides, so the text has to say that the change lies
                                   // behind it.
                                   setByte(a.names, kNameLength, 4, 19, 'x');  // behind Salem's NUL
                                 },
                                 DiffStatus::Unexpected,
                                 {},
                                 {},
                                 {"NAME2.DAT name 2 \"Dover\": its name field changed "
                                  "to \"Rover\"",
                                  "NAME2.DAT name 3 \"Salem\": its name field changed "
                                  "behind the name"}},
                             // A link is an append's only when it was empty and now leads to an
                             // appended record.
                             DiffCase{
                                 "LinksThatNoAppendSets",
                                 [](DatabaseImage&, DatabaseImage& a) {
                                   // The fixture links Zed properly from Salem's right. The two
                                   // changes below are therefore reported for Dover's links alone,
                                   // with no complaint that Zed cannot be found.
                                   a.names = testing::nameFile({"Mason", "Dover", "Salem", "Zed"});
                                   // Was empty, but Salem is an old record and not an added one,
                                   // so no append explains the link.
                                   testing::setWordAt(*a.names, kNameLength, 3, 1,
                                                      3);  // Dover's left: Salem
                                   // Was empty and leads to an added record, which is still not
                                   // enough: a walk for Zed goes right from Mason to Salem and
                                   // doesn't reach Dover.
                                   testing::setWordAt(*a.names, kNameLength, 3, 20,
                                                      4);  // Dover's right: Zed
                                 },
                                 DiffStatus::Unexpected,
                                 {},
                                 {{5, "Zed"}},
                                 {"NAME2.DAT name 2 \"Dover\": its left link changed "
                                  "from 0 to 3",
                                  "NAME2.DAT name 2 \"Dover\": its right link now leads "
                                  "to name 4, "
                                  "the added \"Zed\", but no walk for that name leaves the tree "
                                  "there"}},
                             // An added name that no link leads to, and one linked from an added
                             // one.
                             DiffCase{"AddedNamesOffTheWalk",
                                      [](DatabaseImage&, DatabaseImage& a) {
                                        // Built in order, Zed hangs from Salem's right link and
                                        // Abe from Dover's left one, as Abe sorts before both
                                        // Mason and Dover.
                                        a.names = testing::nameFile(
                                            {"Mason", "Dover", "Salem", "Zed", "Abe"});
                                        // The walk for Zed now ends at an empty link in Salem, so
                                        // Zed is in the file but no walk finds it.
                                        testing::setWordAt(*a.names, kNameLength, 4, 20,
                                                           0);  // Salem lets Zed go
                                        // Zed is record 5 and Abe is name 5 in record 6. Abe is
                                        // still reached through Dover's left link, so just this
                                        // second link to it is out of place, and Abe itself is not
                                        // reported as lost.
                                        testing::setWordAt(*a.names, kNameLength, 5, 1,
                                                           5);  // Zed's left: Abe
                                      },
                                      DiffStatus::Unexpected,
                                      {},
                                      {{5, "Zed"}, {6, "Abe"}},
                                      {"NAME2.DAT the added name 4 \"Zed\": its left "
                                       "link now leads to "
                                       "name 5, the added \"Abe\", but no walk for that name "
                                       "leaves the tree there",
                                       "NAME2.DAT the added name 4 \"Zed\" hangs from "
                                       "no link where a walk "
                                       "for it would go: no walk finds it"}},
                             DiffCase{"HeaderOutsideTheCount",
                                      [](DatabaseImage&, DatabaseImage& a) {
                                        // This byte lies before the count, whose digits start at
                                        // position 2: in NamesRemoved, where the count goes from 3
                                        // to 1, position 2 alone differs.
                                        setByte(a.names, kNameLength, 1, 1, 'X');
                                        // A digit where the count stands is accepted only together
                                        // with an added name, so both bytes are reported as one
                                        // range.
                                        setByte(a.names, kNameLength, 1, 2,
                                                '7');  // digits, but no name appended
                                      },
                                      DiffStatus::Unexpected,
                                      {},
                                      {},
                                      {"NAME2.DAT the header: positions 1-2 changed, "
                                       "outside the name "
                                       "count an append writes"}},
                             DiffCase{"RecordsAddedAndRemoved",
                                      [](DatabaseImage&, DatabaseImage& a) {
                                        // The levels in added records have no counterpart before,
                                        // so they are not listed as changes. They show in the
                                        // number of records, which alone makes the status
                                        // Unexpected here.
                                        const Bytes more = testing::dataFile(kIndivLength, 2, 73);
                                        a.individuals->insert(a.individuals->end(), more.begin(),
                                                              more.end());
                                        // Cuts three records down to two. With the two people
                                        // added above, the total comes to 3.
                                        a.marriages->resize(2 * kMarrLength);
                                      },
                                      DiffStatus::Unexpected,
                                      {},
                                      {},
                                      {},
                                      3},
                             DiffCase{"NamesRemoved",
                                      [](DatabaseImage&, DatabaseImage& a) {
                                        // Dover and Salem are gone, which counts as 2 records
                                        // removed. Mason's links, 2 and 3 before, fall back to 0,
                                        // and neither change can belong to an append. Levels that
                                        // still hold 2 or 3 are not reported, as their words did
                                        // not change.
                                        a.names = testing::nameFile({"Mason"});
                                      },
                                      DiffStatus::Unexpected,
                                      {},
                                      {},
                                      {"NAME2.DAT the header: position 2 changed, "
                                       "outside the name count "
                                       "an append writes",
                                       "NAME2.DAT name 1 \"Mason\": its left link "
                                       "changed from 2 to 0",
                                       "NAME2.DAT name 1 \"Mason\": its right link "
                                       "changed from 3 to 0"},
                                      2},
                             DiffCase{"SamePartialRecordOnBothSides",
                                      [](DatabaseImage& b, DatabaseImage& a) {
                                        // Five bytes are less than a record, so the file ends in a
                                        // partial one.
                                        b.marriages->resize(b.marriages->size() + 5, 9);
                                        // The copy is taken after the resize so that both sides
                                        // carry the same tail. A partial record is no difference
                                        // by itself.
                                        a.marriages = b.marriages;
                                      },
                                      DiffStatus::Identical},
                             DiffCase{"PartialRecordChanged",
                                      [](DatabaseImage& b, DatabaseImage& a) {
                                        // The tails differ in length and in content, 5 bytes of 9
                                        // against 6 of 8, and are reported together in one text.
                                        // Neither is a whole record, so no record counts as added.
                                        b.individuals->resize(b.individuals->size() + 5, 9);
                                        a.individuals->resize(a.individuals->size() + 6, 8);
                                      },
                                      DiffStatus::Unexpected,
                                      {},
                                      {},
                                      {"INDIV2.DAT: the partial record at its end changed: 5 bytes "
                                       "before, 6 after"}},
                             DiffCase{"MarriagesCreatedEmptyByAJob",
                                      [](DatabaseImage& b, DatabaseImage& a) {
                                        // Missing before and of length zero after: creating an
                                        // empty marriage file passes as a job's work. A file that
                                        // appears with content does not, as the next case shows.
                                        b.marriages.reset();
                                        a.marriages = Bytes{};
                                      },
                                      DiffStatus::JobChanges},
                             DiffCase{"FilesThatCameAndWent",
                                      [](DatabaseImage& b, DatabaseImage& a) {
                                        // Both sizes come to 84 bytes by different ways: a header
                                        // and three names of 21 bytes each, and three marriage
                                        // records of 28. With the names gone on one side,
                                        // unchanged levels still count as unchanged.
                                        b.marriages.reset();
                                        a.names.reset();
                                      },
                                      DiffStatus::Unexpected,
                                      {},
                                      {},
                                      {"NAME2.DAT: 84 bytes before, missing after",
                                       "MARR2.DAT: missing before, 84 bytes after"}},
                             DiffCase{"NamesFileWithoutAHeaderGains",
                                      [](DatabaseImage& b, DatabaseImage& a) {
                                        // A file of length zero has no header and so no count to
                                        // raise. Zed is still listed as added, but the change
                                        // cannot pass as an append.
                                        b.names = Bytes{};
                                        a.names = testing::nameFile({"Zed"});
                                      },
                                      DiffStatus::Unexpected,
                                      {},
                                      {{2, "Zed"}},
                                      {"NAME2.DAT: records added to a file without its header, "
                                       "which takes no append"}}),
                         [](const ::testing::TestParamInfo<DiffCase>& param) {
                           // GoogleTest makes this part of the test's name, so it has to be unique
                           // in the table and made of letters, digits and underscores.
                           return param.param.name;
                         });

// A name's stored text written anew over the same bytes, only the case of its letters changed, is
// a respelling a plan makes; any other change of a name field is no job's, nor a plan's.
TEST(DatabaseDiff, ARespellingIsARespelledNameAndNothingElseIs) {
  // One change to the name file and whether it must count as a respelling. The expected texts are
  // not stated here; the test reads them from the two images.
  struct Respelling {
    const char* what;
    std::function<void(std::optional<Bytes>& names)> change;
    bool respelled;
  };
  const std::vector<Respelling> table = {
      {"Dover in capitals", [](auto& n) { setByte(n, kNameLength, 3, 4, 'O'); setByte(n, kNameLength, 3, 5, 'V'); }, true},
      {"mason in lower case", [](auto& n) { setByte(n, kNameLength, 2, 3, 'm'); }, true},
      {"a letter changed: another key", [](auto& n) { setByte(n, kNameLength, 3, 3, 'R'); }, false},
      {"the case, and a byte behind the name", [](auto& n) {
         // This byte alone would be a respelling, Salem to salem. The byte at 19 shows that the
         // whole field must match apart from letter case, not just the text up to its end.
         setByte(n, kNameLength, 4, 3, 's');
         setByte(n, kNameLength, 4, 19, 'x');
       }, false},
      {"a letter added after the name", [](auto& n) { setByte(n, kNameLength, 4, 8, 's'); }, false},
  };
  for (const Respelling& r : table) {
    DatabaseImage before = fixture();
    DatabaseImage after = before;
    r.change(after.names);
    testfs::MemoryFileSystem fs;
    put(fs, "B", before);
    put(fs, "A", after);
    Seen seen;
    const DatabaseDiff diff = compare(fs, seen);
    // The levels keep their indexes, so a new spelling of a name is no change of the places that
    // use it.
    EXPECT_TRUE(seen.changes.empty()) << r.what;
    if (r.respelled) {
      // Must stop the test on failure, as front() below needs an element.
      ASSERT_EQ(diff.respelledNames.size(), 1u) << r.what;
      EXPECT_EQ(diff.unexpectedCount, 0) << r.what;
      EXPECT_EQ(diffStatus(diff), DiffStatus::JobChanges) << r.what;
      const RespelledName& name = diff.respelledNames.front();
      // Reads the text out of the image by the record the diff reports, so a wrong record number
      // fails along with a wrong text.
      EXPECT_EQ(testing::storedTextAt(*before.names, static_cast<std::size_t>(name.record)),
                name.before)
          << r.what;
      EXPECT_EQ(testing::storedTextAt(*after.names, static_cast<std::size_t>(name.record)),
                name.after)
          << r.what;
    } else {
      // A refused respelling has to turn up as an unexpected change, so that it isn't lost between
      // the two lists.
      EXPECT_TRUE(diff.respelledNames.empty()) << r.what;
      EXPECT_EQ(diffStatus(diff), DiffStatus::Unexpected) << r.what;
    }
  }
}

TEST(DatabaseDiff, NamesEachLevelFromItsOwnSidesNameFile) {
  DatabaseImage before = fixture();
  DatabaseImage after = before;
  // The same index names another text after, and one beyond either file reads as missing.
  after.names = testing::nameFile({"Mason", "Dover", "Salem", "Zed"});
  // Writes two bytes at once, the low one first: 'V' at position 3 and 'a' at 4. Name 3 thus reads
  // Valem before the job.
  testing::setWordAt(*before.names, kNameLength, 4, 3, 'V' | ('a' << 8));  // "Valem"
  // Cuts out record 4, Salem, so Zed moves up from record 5 and becomes name 3. Index 3 now reads
  // Valem on one side and Zed on the other.
  after.names->erase(after.names->begin() + 3 * kNameLength,
                     after.names->begin() + 4 * kNameLength);
  // The changed levels are level 1, from 2 to 3, and level 2, from 3 to 900. Index 3 occurs once
  // on each side, so looking names up in the wrong file would show.
  testing::setLevelAt(*after.individuals, kIndivLength, 2, 40, 1, 3);
  testing::setLevelAt(*after.individuals, kIndivLength, 2, 40, 2, 900);
  testing::setLevelAt(*before.individuals, kIndivLength, 2, 40, 1, 2);
  testing::setLevelAt(*before.individuals, kIndivLength, 2, 40, 2, 3);
  testfs::MemoryFileSystem fs;
  put(fs, "B", before);
  put(fs, "A", after, true);  // found without regard to case
  Seen seen;
  compare(fs, seen);
  // Other levels hold index 3 on both sides and read differently before and after. They must not
  // be reported, since a change is one of index and not of text.
  ASSERT_EQ(seen.changes.size(), 2U);
  EXPECT_EQ(seen.oldNames, (std::vector<std::string>{"Dover", "Valem"}));
  EXPECT_EQ(seen.newNames, (std::vector<std::string>{"Zed", "?900"}));
}

TEST(DatabaseDiff, WhatCannotBeReadMakesTheComparisonIncomplete) {
  testfs::MemoryFileSystem fs;
  put(fs, "B", fixture());
  DatabaseImage after = fixture();
  after.individuals.reset();
  put(fs, "A", after);
  // A directory takes the place of the file left out above, so the name is found but cannot be
  // read as a file.
  fs.makeDirectory("A/INDIV2.DAT");
  Seen seen;
  DatabaseDiff diff = compare(fs, seen);
  EXPECT_EQ(diffStatus(diff), DiffStatus::Unreadable);
  // The same status that the command returns for a database that isn't there.
  EXPECT_EQ(diffExitStatus(diffStatus(diff)), 2);
  EXPECT_EQ(diff.files[0].sides[kAfter].problem, "it is a directory");
  EXPECT_TRUE(diff.files[2].compared);  // the others are still compared

  // No directory of this name was made. It is reported through directoryFound, apart from the
  // problems of single files.
  diff = compare(fs, seen, "B", "nowhere");
  EXPECT_EQ(diffStatus(diff), DiffStatus::Unreadable);
  EXPECT_FALSE(diff.directoryFound[kAfter]);
  // Missing on both sides is no difference.
  DatabaseImage bare = fixture();
  bare.marriages.reset();
  put(fs, "C", bare);
  put(fs, "D", bare);
  // The separator at the end of the second path must not keep the directory from being found.
  diff = compare(fs, seen, "C", "D\\");
  EXPECT_EQ(diffStatus(diff), DiffStatus::Identical);
  EXPECT_EQ(fs.openHandles(), 0);
}

TEST(DatabaseDiff, KeepsTheFirstUnexpectedChangesAndCountsTheRest) {
  // No marriages and a name file with its header alone, so the flipped bytes below are the one
  // source of differences.
  DatabaseImage before{testing::dataFile(kIndivLength, 100, 74), Bytes{}, testing::nameFile({})};
  DatabaseImage after = before;
  // The last place starts at 52 and ends at 59, so position 80 lies outside the places. Records 2
  // to 100 give one unexpected change each, 99 in all.
  for (std::size_t n = 2; n <= 100; ++n) flipByte(after.individuals, kIndivLength, n, 80);
  testfs::MemoryFileSystem fs;
  put(fs, "B", before);
  put(fs, "A", after);
  Seen seen;
  const DatabaseDiff diff = compare(fs, seen);
  EXPECT_EQ(diff.unexpectedCount, 99);
  EXPECT_EQ(static_cast<std::int64_t>(diff.unexpected.size()), kUnexpectedKept);
  // The kept changes are the first ones and begin with record 2, so the last of k kept changes
  // belongs to record k + 1.
  EXPECT_EQ(diff.unexpected.back().record, kUnexpectedKept + 1);
}

// Real jobs, as the job model (code of the tests' own) makes them: every change is a place level
// or an append, and each one the model wrote is reported.
struct JobCase {
  std::string name;
  // Chooses the job: the county job when true, the move job otherwise.
  bool county;
};

class JobDiff : public ::testing::TestWithParam<JobCase> {};

TEST_P(JobDiff, AJobsChangesAreNeverUnexpected) {
  // Their indexes are 1 to 5 in this order; the draws below depend on that.
  const std::vector<std::string> names = {"Clark", "Utah", "Salt Lake", "Boston", "Davis"};
  Bytes indiv = testing::dataFile(kIndivLength, 30, 75);
  Bytes marr = testing::dataFile(kMarrLength, 12, 76);
  // Places drawn from the names (and empty levels), so that both jobs find work.
  std::uint32_t draw = 7;
  // A linear congruential generator whose unsigned arithmetic wraps by definition, so the fixture
  // is the same on each run and platform. The upper half is returned because the low bits of such
  // a generator repeat after a short period.
  const auto next = [&] { return (draw = draw * 1103515245U + 12345U) >> 16; };
  for (std::size_t n = 2; n <= 30; ++n) {
    for (std::size_t start : {16, 28, 40, 52}) {
      for (int level = 1; level <= 4; ++level) {
        // The remainder runs from 0 to 5: an empty level or one of the five names.
        testing::setLevelAt(indiv, kIndivLength, n, start, level,
                            static_cast<std::uint16_t>(next() % 6));
      }
    }
  }
  for (std::size_t n = 2; n <= 12; ++n) {
    testing::setLevelAt(marr, kMarrLength, n, 11, 1, 3);
    // Gives 0 or 5, so between Salt Lake at level 1 and Utah at level 3 the county level is either
    // empty or Davis. The county job thus meets both an empty and a filled level.
    testing::setLevelAt(marr, kMarrLength, n, 11, 2, static_cast<std::uint16_t>(next() % 2 * 5));
    testing::setLevelAt(marr, kMarrLength, n, 11, 3, 2);
  }
  const DatabaseImage before{indiv, marr, testing::nameFile(names)};
  testing::JobPrediction job;
  if (GetParam().county) {
    testing::CountyJobRequest request;
    request.city = "Salt Lake";
    request.county = "Summit";
    request.state = "Utah";
    request.policy = testing::CountyPolicy::Overwrite;
    job = testing::predictCountyJob(before, request);
  } else {
    testing::MoveJobRequest request;
    request.fromLevel = 2;
    request.toLevel = 3;
    // None of the new names is in the file, so all three must be appended. Denver is expected too,
    // although the file spells the old name Boston: the match ignores letter case.
    request.pairs = {{"Clark", "Clarke"}, {"boston", "Denver"}, {"Davis", "Zion"}};
    job = testing::predictMoveJob(before, request);
  }
  // A job that stopped early would leave an image that says nothing about whole jobs, so the rest
  // of the test is not run.
  ASSERT_EQ(job.end, testing::JobEnd::EndOfJob);

  testfs::MemoryFileSystem fs;
  put(fs, "B", before);
  put(fs, "A", job.after);
  Seen seen;
  const DatabaseDiff diff = compare(fs, seen);
  EXPECT_EQ(diffStatus(diff), DiffStatus::JobChanges);
  // The message is built only if the expectation fails, so front() is not called on the empty list
  // of a passing run.
  EXPECT_EQ(diff.unexpectedCount, 0) << diff.unexpected.front().text;
  // Every place word that differs, found by comparing the images word by word.
  std::vector<Change> expected;
  // The loops run by file, record, event and level, in that order. The callbacks must come in the
  // same order, because the lists are compared as vectors.
  for (const auto id : {testing::DataFileId::Individuals, testing::DataFileId::Marriages}) {
    const Bytes& was = *before.file(id);
    const Bytes& now = *job.after.file(id);
    const std::size_t length = testing::recordLengthOf(id);
    const bool people = id == testing::DataFileId::Individuals;
    const std::vector<std::size_t> starts =
        people ? std::vector<std::size_t>{16, 28, 40, 52} : std::vector<std::size_t>{11};
    for (std::size_t n = 2; n <= was.size() / length; ++n) {
      for (std::size_t e = 0; e < starts.size(); ++e) {
        for (int level = 1; level <= 4; ++level) {
          const int old = testing::levelAt(was, length, n, starts[e], level);
          const int neu = testing::levelAt(now, length, n, starts[e], level);
          if (old == neu) continue;
          // The cast relies on the first four events being declared in the order of the starts:
          // birth at 16, christening at 28, death at 40, burial at 52.
          expected.emplace_back(people ? DatabaseFile::Individuals : DatabaseFile::Marriages,
                                static_cast<std::int64_t>(n),
                                people ? static_cast<PlaceEvent>(e) : PlaceEvent::Marriage, level,
                                old, neu);
        }
      }
    }
  }
  // Without this, a job that found no work would let two empty lists agree and prove nothing.
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(seen.changes, expected);
  std::vector<std::string> added;
  for (const AddedName& name : diff.addedNames) added.push_back(name.text);
  // Listed in the order of their records. The county job adds Summit alone, since Salt Lake and
  // Utah are already in the file.
  const std::vector<std::string> appended =
      GetParam().county ? std::vector<std::string>{"Summit"}
                        : std::vector<std::string>{"Clarke", "Denver", "Zion"};
  EXPECT_EQ(added, appended);
}

INSTANTIATE_TEST_SUITE_P(BothJobs, JobDiff,
                         ::testing::Values(JobCase{"Move", false}, JobCase{"County", true}),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace toposhift::companion
