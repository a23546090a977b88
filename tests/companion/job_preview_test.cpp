// The preview of a job must agree with the job itself, record for record: each request of the
// table runs once through the program's job code, typed at its dialog on a scripted keyboard
// over real files, and once through the preview, on the same database; the changed places and
// the added names must be the same. The preview itself must write nothing.

#include "companion/job_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "county/county_job.h"
#include "move/move_job.h"
#include "pafdb/name_resolution.h"
#include "pafdb/run_error.h"
#include "support/paf_fixture.h"
#include "support/run_error_text.h"
#include "support/temp_dir.h"
#include "support/test_console.h"
#include "support/whole_job.h"
#include "testfs/faulty_file_system.h"

namespace toposhift::companion {
namespace {

using testing::Bytes;
namespace fx = toposhift::testing;

// The order is part of the fixture: names go into NAME2.DAT in this order, and an index here plus
// one is the record number the tests expect, so Salem is index 1 in record 2. With 14 names the
// last is record 15 and the first appended name lands in record 16. The last name carries a byte
// above 0x7F.
const std::vector<std::string> kNames = {
    "Salem",      "Essex",  "Massachusetts", "USA",      "Suffolk", "Dayton",     "Ohio",
    "Montgomery", "Boston", "Lynn",          "Portland", "Maine",   "Cumberland", "Z\x81rich"};
std::uint16_t ix(const std::string& name) { return fx::nameIndexOf(kNames, name); }

// Places as a genealogy program would hold them, with the gaps and misplaced towns the jobs are
// for, a value naming no record and a place of random levels.
std::vector<PlaceLevels> placePalette() {
  // Builds a place from level 1 to level 4, so the arguments run from city to country. An empty
  // string stands for an unused level.
  const auto p = [](const char* city, const char* county, const char* state, const char* country) {
    const auto value = [](const char* name) -> std::uint16_t {
      // Index 0 marks an empty level and is never looked up. The lookup is only for names that
      // kNames holds.
      return *name == '\0' ? 0 : ix(name);
    };
    return PlaceLevels{value(city), value(county), value(state), value(country)};
  };
  // Sixteen places; fixture() draws from them by position, so adding, removing or reordering one
  // changes the whole generated database. The 500 is far past the 14 names, so that level names no
  // record.
  return {p("Salem", "", "Massachusetts", "USA"),
          p("Salem", "Essex", "Massachusetts", "USA"),
          p("Salem", "Suffolk", "Massachusetts", "USA"),
          p("", "Dayton", "Ohio", "USA"),
          p("Dayton", "", "Ohio", "USA"),
          p("Dayton", "Montgomery", "Ohio", "USA"),
          p("Boston", "Suffolk", "Massachusetts", "USA"),
          p("Lynn", "", "Massachusetts", ""),
          p("", "Salem", "Massachusetts", "USA"),
          p("Portland", "", "Maine", "USA"),
          p("", "Portland", "Maine", "USA"),
          p("Portland", "Cumberland", "Maine", "USA"),
          p("", "", "", ""),
          {ix("Salem"), 0, 500, ix("USA")},
          p("Z\x81rich", "", "Z\x81rich", ""),
          p("", "Dayton", "USA", "")};
}

struct Database {
  Bytes indiv;
  Bytes marr;
  Bytes names;
};

// Random bytes throughout, then every place set from the palette by a fixed sequence.
Database fixture() {
  // The counts include record 1, which is not a person or a marriage: 61 and 26 records give the
  // 60 individuals and 25 marriages the preview is expected to count.
  Database db{fx::dataFile(fx::kIndivLength, 61, 301), fx::dataFile(fx::kMarrLength, 26, 302),
              fx::nameFile(kNames)};
  const std::vector<PlaceLevels> palette = placePalette();
  std::uint32_t state = 12345;
  // A linear congruential step on 32 bits, where the unsigned wrap is intended. The upper 16 bits
  // are reduced modulo 17, the palette size plus one. From 12345 the first upper half is 54236,
  // and 54236 % 17 = 6, so the first place set is Boston, Suffolk, Massachusetts, USA.
  const auto next = [&] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % (palette.size() + 1);
  };
  // Draws before it looks at the file, so each call uses exactly one number of the sequence. The
  // order of the calls below therefore decides which place gets which palette entry.
  const auto set = [&](Bytes& file, std::size_t length, std::size_t n, std::size_t start) {
    const std::size_t pick = next();
    // One pick in palette.size() + 1 keeps the random bytes the file was made of.
    if (pick == palette.size()) return;
    // Levels count from 1 and the array from 0, hence the level - 1.
    for (int level = 1; level <= 4; ++level) {
      fx::setLevelAt(file, length, n, start, level, palette[pick][level - 1]);
    }
  };
  // Starts at record 2, as record 1 holds no person; individuals are filled before marriages,
  // which go on with the same number sequence.
  for (std::size_t n = 2; n <= 61; ++n) {
    for (std::size_t start : fx::kIndividualPlaces) set(db.indiv, fx::kIndivLength, n, start);
  }
  for (std::size_t n = 2; n <= 26; ++n) set(db.marr, fx::kMarrLength, n, fx::kMarriagePlace);
  return db;
}

// ---- what a job did, worked out from the files before and after ----------------------------

using ChangeKey =
    std::tuple<DatabaseFile, pafdb::RecordNumber, PlaceEvent, PlaceLevels, PlaceLevels>;

// Compares the place fields of two copies of one data file and returns a key for each place that
// differs, with its four levels before and after. Other bytes of a record are not looked at. A
// place altered several times by a job still yields one key, from its first state to its last, and
// none if it ends as it began.
std::vector<ChangeKey> placeChanges(const Bytes& before, const Bytes& after, DatabaseFile file) {
  std::vector<ChangeKey> changes;
  const std::size_t length = file == DatabaseFile::Individuals ? fx::kIndivLength : fx::kMarrLength;
  // The order of this list is the order of the keys within a record. The agreement test compares
  // lists without sorting them on the N side, so it must match the order in which the preview
  // lists the events.
  const std::vector<std::pair<PlaceEvent, std::size_t>> places =
      file == DatabaseFile::Individuals
          ? std::vector<std::pair<PlaceEvent, std::size_t>>{{PlaceEvent::Birth, 16},
                                                            {PlaceEvent::Christening, 28},
                                                            {PlaceEvent::Death, 40},
                                                            {PlaceEvent::Burial, 52}}
          : std::vector<std::pair<PlaceEvent, std::size_t>>{{PlaceEvent::Marriage, 11}};
  EXPECT_EQ(before.size(), after.size());
  // The bound n * length keeps to whole records: a partial record at the end is not read.
  for (std::size_t n = 2; n * length <= before.size(); ++n) {
    for (const auto& [event, start] : places) {
      PlaceLevels old{};
      PlaceLevels now{};
      for (int level = 1; level <= 4; ++level) {
        old[level - 1] = fx::levelAt(before, length, n, start, level);
        now[level - 1] = fx::levelAt(after, length, n, start, level);
      }
      if (old != now) {
        changes.emplace_back(file, static_cast<pafdb::RecordNumber>(n), event, old, now);
      }
    }
  }
  return changes;
}

// Takes the records past the old end of the name file as the added ones, so it relies on the old
// file being whole records and on names being appended, never inserted or rewritten.
std::vector<std::string> addedNames(const Bytes& before, const Bytes& after) {
  std::vector<std::string> names;
  for (std::size_t at = before.size(); at + fx::kNameLength <= after.size();
       at += fx::kNameLength) {
    std::string name;
    // The text starts at byte 2 of a record and takes at most 17 bytes, 2 to 18, the same limit
    // that the "too long" line states. A zero byte ends a shorter name; trailing spaces are kept.
    for (std::size_t k = 2; k < 19 && after[at + k] != 0; ++k) {
      name.push_back(static_cast<char>(after[at + k]));
    }
    names.push_back(name);
  }
  return names;
}

// What a real run did, read back from its files, in a form that can be compared directly with the
// preview: changes for individuals first, then marriages, and names in the order they were
// appended.
struct JobResult {
  std::vector<ChangeKey> changes;
  std::vector<std::string> added;
};

// Reduces the preview's changes to the tuples placeChanges() builds, keeping their order, so that
// the two sides can be compared with a plain ==.
std::vector<ChangeKey> keysOf(const std::vector<PlaceChange>& changes) {
  std::vector<ChangeKey> keys;
  for (const PlaceChange& c : changes) {
    keys.emplace_back(c.file, c.record, c.event, c.before, c.after);
  }
  return keys;
}

// ---- the table ------------------------------------------------------------------------------

enum class Job { Move, County };

// One row of the table. job says which of move and county is used; the other stays at its defaults
// and must not be read. The remaining fields are the expected outcome, and their defaults describe
// a job that runs to its end, writes no lines, adds no names and changes some place.
struct Request {
  std::string label;
  Job job = Job::Move;
  MovePreviewRequest move;
  CountyPreviewRequest county;
  // What the preview must say besides the changes.
  PreviewEnd end = PreviewEnd::Done;
  std::vector<std::string> lines;  // the screen rows resolution writes
  std::vector<std::string> added;
  bool changes = true;  // some place changes
};

// GoogleTest finds this by argument-dependent lookup and prints the label in failures instead of
// the raw bytes of the struct.
void PrintTo(const Request& r, std::ostream* out) { *out << r.label; }

// levels is the text typed at the dialog, "from,to", and excluded follows the order birth,
// christening, death, burial.
Request moveRequest(std::string label, std::string levels, std::vector<std::string> pairs,
                    std::array<bool, 4> excluded = {}) {
  Request r;
  r.label = std::move(label);
  r.move.levels = std::move(levels);
  r.move.pairs = std::move(pairs);
  r.move.excluded = excluded;
  return r;
}

// The parameters follow the order of the dialog's questions, while the request is an aggregate
// that starts with level and policy, so the two orders differ in the assignment below.
Request countyRequest(std::string label, std::string city, std::string county, std::string state,
                      int level, county::ConflictPolicy policy) {
  Request r;
  r.label = std::move(label);
  r.job = Job::County;
  r.county = {level, policy, std::move(city), std::move(county), std::move(state)};
  return r;
}

std::vector<Request> requests() {
  using county::ConflictPolicy;
  // The variable r is replaced as a whole by each moveRequest() or countyRequest(), so
  // expectations set for one row do not leak into the next. The labels become test names and must
  // stay unique and free of spaces and punctuation.
  std::vector<Request> table;
  Request r = moveRequest("MoveTownsDown", "2,1", {"Dayton,Dayton", "Portland,Portland"});
  table.push_back(r);
  // Names match without regard to case, so "salem" in the third pair finds Salem. By then the
  // first pair has renamed those places, yet X is still appended, as names are added when pairs
  // are resolved. Smith is not, because its from-name was not found.
  r = moveRequest("RenameAndAppend", "1,1", {"Salem,Salem Town", "Nobody,Smith", "salem,X"});
  r.lines = {"Nobody not found."};
  r.added = {"Salem Town", "X"};
  table.push_back(r);
  // Maine becomes Ohio, and then Mass, as the second pair sees what the first wrote.
  r = moveRequest("ChainedRenamesBirthAndBurialLeftOut", "3,3",
                  {"Maine,Ohio", "Ohio,Mass", "Massachusetts,Mass"}, {true, false, false, true});
  // Two pairs name Mass but it is added once: the later one finds the record the earlier one
  // appended.
  r.added = {"Mass"};
  table.push_back(r);
  // With the four individual events left out, the changes this row still expects can only come
  // from marriage places that hold Lynn at level 1.
  r = moveRequest("EveryIndividualEventLeftOut", "1,2", {"Lynn,Lynn"}, {true, true, true, true});
  table.push_back(r);
  // "Dayton Township Ohio" has 20 characters, over the limit of 17. Only that pair is dropped; the
  // Boston pair still runs, and its to-name already exists, so nothing is added.
  r = moveRequest("TooLongToName", "1,1", {"Dayton,Dayton Township Ohio", "Boston,Z\x81rich"});
  r.lines = {"Dayton Township Ohio -- too long: a name holds at most 17 characters."};
  table.push_back(r);
  // An empty to-name is refused, not written: only the other pair acts.
  r = moveRequest("EmptyToName", "1,1", {"Salem,", "Boston,Salem"});
  // The line begins with the refused name, which is empty here, and so starts with a space.
  r.lines = {" -- empty: a name cannot be empty."};
  table.push_back(r);
  r = moveRequest("NothingFound", "4,4", {"Atlantis,USA", "Lemuria,USA"});
  r.lines = {"Atlantis not found.", "Lemuria not found."};
  r.changes = false;
  table.push_back(r);
  // Ten pairs fill the dialog's table, so this is the row for which runProgram() types no END. E
  // to J include names for from-names such as Maine and USA, which no palette place holds at level
  // 1: a name is added even if its pair changes no place.
  r = moveRequest("TenPairs", "1,1",
                  {"Salem,A", "Dayton,B", "Boston,C", "Lynn,D", "Portland,E", "Maine,F", "Ohio,G",
                   "Essex,H", "Suffolk,I", "USA,J"});
  r.added = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
  table.push_back(r);

  table.push_back(
      countyRequest("CountyBypass", "Salem", "Essex", "Massachusetts", 2, ConflictPolicy::Bypass));
  table.push_back(countyRequest("CountyOverwrite", "Salem", "Essex", "Massachusetts", 2,
                                ConflictPolicy::Overwrite));
  // City and state are typed in another case than the name file has. The palette place Salem,
  // Essex, Massachusetts already holds a different county, which is what gives this row something
  // to ask about.
  table.push_back(
      countyRequest("CountyQuery", "SALEM", "Suffolk", "massachusetts", 2, ConflictPolicy::Query));
  r = countyRequest("CountyAppendedUnderQuery", "Portland", "York", "Maine", 2,
                    ConflictPolicy::Query);
  r.added = {"York"};
  table.push_back(r);
  // At level 3 the city is looked for at level 2 and the state at level 4. The palette place with
  // Dayton, Ohio, USA at levels 2 to 4 fits, but Ohio fills the county's level, so the row yields
  // questions and no plain change.
  r = countyRequest("CountyAtLevel3", "Dayton", "Montgomery", "USA", 3, ConflictPolicy::Query);
  r.changes = false;  // no place holds Dayton and USA around an empty level 3
  table.push_back(r);
  // A missing city ends the county job before any place is looked at, although Essex and
  // Massachusetts exist. The job then waits for one key, which runProgram() supplies for GaveUp
  // rows.
  r = countyRequest("CityNotFound", "Nowhere", "Essex", "Massachusetts", 2, ConflictPolicy::Bypass);
  r.end = PreviewEnd::GaveUp;
  r.lines = {"",
             "Nowhere  not found",
             "",
             "Both City and State must already exist in name file before a County name can be",
             "inserted.",
             "",
             "Press any key to continue..."};
  r.changes = false;
  table.push_back(r);
  // The name has 26 characters. Unlike a move pair, which is skipped alone, a refused county name
  // ends the whole job.
  r = countyRequest("CountyTooLong", "Salem", "Essex County Massachusetts", "Massachusetts", 2,
                    ConflictPolicy::Bypass);
  r.end = PreviewEnd::GaveUp;
  r.lines = {"",
             "Essex County Massachusetts -- too long: a name holds at most 17 characters.",
             "",
             "Press any key to continue..."};
  r.changes = false;
  table.push_back(r);
  return table;
}

// ---- the program's own run ----------------------------------------------------------------------

struct ProgramRun {
  fx::TempDir dir;
  std::unique_ptr<pafdb::FileSystem> posix = pafdb::makeHostFileSystem();
  pafdb::Files files{*posix};
  fx::TestConsole tc;
  std::string dataPath = dir.path() + "\\";
};

// Types the request at the job's dialog as a user would, answering every question of the county
// pass with the same key, and runs the job from the menu to its end.
JobResult runProgram(const Database& db, const Request& r, std::size_t questions, char answer,
                     bool keyAfterResolution) {
  // A new directory for each run, so the N and the Y run both start from the same bytes. In
  // ProgramRun, posix is declared before files because files is built from it; swapping them would
  // use an unset pointer.
  ProgramRun run;
  fx::writeDatabase(run.dir, db.indiv, db.marr, db.names);
  pafdb::probeDataFile(run.files, run.dataPath, "INDIV2.DAT", pafdb::Step::ProbeOpen,
                       pafdb::Step::ProbeClose);
  // The job is entered with INDIV2.DAT already open in the pass slot, so this has to come before
  // the runWhole call, just as the probe comes before the opening.
  pafdb::openDataFile(run.files, pafdb::Slot::PassFile, run.dataPath, "INDIV2.DAT", 92,
                      pafdb::Step::OpenDatabase);
  // All keys are queued before the job starts, in the exact order the dialog asks for them. One
  // key too many or too few would shift the answers to later questions.
  fx::ScriptedKeyboard& keys = run.tc.keys;
  pafdb::PairTable pairs;
  if (r.job == Job::Move) {
    keys.line(r.move.levels);
    const bool excluding =
        std::find(r.move.excluded.begin(), r.move.excluded.end(), true) != r.move.excluded.end();
    keys.type(excluding ? "y" : "n");
    if (excluding) {
      // The four events are asked about only after a "y" to the question before, so these keys
      // depend on the same flag.
      for (const bool excluded : r.move.excluded) keys.type(excluded ? "y" : "n");
    }
    for (const std::string& pair : r.move.pairs) keys.line(pair);
    // The dialog stops by itself after the tenth pair; an END typed then would stay unread and
    // fail the pending check below.
    if (r.move.pairs.size() < 10) keys.line("END");
    if (keyAfterResolution) keys.type(" ");
    toposhift::testing::runWholeMoveJob(run.tc.con, run.files, run.dataPath, pairs);
  } else {
    keys.line(r.county.city);
    keys.line(r.county.county);
    keys.line(r.county.state);
    keys.type(std::to_string(r.county.countyLevel));
    // The policy is chosen by one digit: 1 for Bypass, 2 for Overwrite, 3 for Query.
    keys.type(r.county.policy == county::ConflictPolicy::Bypass      ? "1"
              : r.county.policy == county::ConflictPolicy::Overwrite ? "2"
                                                                     : "3");
    if (r.end == PreviewEnd::GaveUp) keys.type(" ");
    // The number of answers comes from the preview, so the run also tests that the job asks as
    // many questions as the preview lists.
    for (std::size_t q = 0; q < questions; ++q) keys.type(std::string(1, answer));
    toposhift::testing::runWholeCountyJob(run.tc.con, run.files, run.dataPath, pairs);
  }
  EXPECT_EQ(keys.pending(), 0u) << "the job took fewer keys than the preview expects";
  // Both files are closed before they are read back, so the comparison sees what the job leaves
  // behind once it is done. The name file was opened by the job, not here.
  pafdb::closeDataFile(run.files, pafdb::Slot::PassFile, pafdb::Step::None);
  pafdb::closeDataFile(run.files, pafdb::Slot::NameFile, pafdb::Step::None);

  JobResult result;
  const Bytes indiv = fx::readFile(run.dir.file("INDIV2.DAT"));
  const Bytes marr = fx::readFile(run.dir.file("MARR2.DAT"));
  const Bytes names = fx::readFile(run.dir.file("NAME2.DAT"));
  // Individuals before marriages: the preview's list has to come in the same order, as the N side
  // is compared unsorted.
  result.changes = placeChanges(db.indiv, indiv, DatabaseFile::Individuals);
  const std::vector<ChangeKey> marriages = placeChanges(db.marr, marr, DatabaseFile::Marriages);
  result.changes.insert(result.changes.end(), marriages.begin(), marriages.end());
  result.added = addedNames(db.names, names);
  return result;
}

class PreviewAgreement : public ::testing::TestWithParam<Request> {};

// Runs the preview on a logging file system, checks what it says and that the disk is untouched,
// and only then runs the real job on separate copies of the same database. The preview comes first
// because its questions tell the runs how many answers to type.
TEST_P(PreviewAgreement, ChangesTheRecordsAndAddsTheNamesTheJobDoes) {
  const Request& r = GetParam();
  const Database db = fixture();
  fx::TempDir dir;
  fx::writeDatabase(dir, db.indiv, db.marr, db.names);
  auto posix = pafdb::makeHostFileSystem();
  testfs::FaultyFileSystem disk(*posix);
  disk.keepLog(true);

  const JobPreview preview = r.job == Job::Move ? previewMoveJob(disk, dir.path(), r.move)
                                                : previewCountyJob(disk, dir.path(), r.county);
  // Stops the test here on a problem, as the remaining fields are only worth comparing when the
  // preview ran.
  ASSERT_EQ(preview.problem, "");
  EXPECT_EQ(preview.end, r.end);
  EXPECT_EQ(preview.lines, r.lines);
  EXPECT_FALSE(preview.linesScrolled);
  // The message after << is evaluated only when the check fails, and then the list has a front
  // element.
  EXPECT_TRUE(preview.unexpected.empty()) << preview.unexpected.front();
  EXPECT_TRUE(preview.created.empty());
  std::vector<std::string> added;
  for (const AddedName& name : preview.added) added.push_back(name.text);
  EXPECT_EQ(added, r.added);
  EXPECT_EQ(!preview.changes.empty(), r.changes);
  EXPECT_EQ(preview.individuals, 60);
  EXPECT_EQ(preview.marriages, 25);

  // Nothing on the disk was opened for writing, written or flushed.
  for (const std::string& entry : disk.log()) {
    // A search from position 0 backwards only matches a prefix, so this picks the log's open
    // entries; those for reading end in " ro".
    if (entry.rfind("open ", 0) == 0) {
      EXPECT_EQ(entry.substr(entry.size() - 3), " ro") << entry;
    }
  }
  EXPECT_EQ(disk.callCount(testfs::FileOp::Write), 0);
  EXPECT_EQ(disk.callCount(testfs::FileOp::Sync), 0);
  EXPECT_EQ(fx::readFile(dir.file("INDIV2.DAT")), db.indiv);
  EXPECT_EQ(fx::readFile(dir.file("MARR2.DAT")), db.marr);
  EXPECT_EQ(fx::readFile(dir.file("NAME2.DAT")), db.names);

  // Answering N to every question: the changes the preview lists. Any line resolution writes
  // holds the move job for a key.
  const bool key = std::any_of(r.lines.begin(), r.lines.end(),
                               [](const std::string& line) { return !line.empty(); });
  // One answer is needed per listed question; a row without questions still runs once, with the
  // answer unused.
  const std::size_t questions = preview.questions.size();
  const JobResult no = runProgram(db, r, questions, 'n', key);
  // Order counts here: the preview must list changes by file, then record, then event, as
  // placeChanges() does. N leaves the questioned places alone, so they must not show up.
  EXPECT_EQ(keysOf(preview.changes), no.changes);
  EXPECT_EQ(added, no.added);

  // Answering Y to every question: those changes, and the questions' places as well.
  if (questions > 0) {
    const JobResult yes = runProgram(db, r, questions, 'y', key);
    // Builds the expected result of the Y run: the preview's changes, with each questioned place
    // added in the form the question shows.
    std::vector<ChangeKey> expected = keysOf(preview.changes);
    const std::vector<ChangeKey> asked = keysOf(preview.questions);
    for (const ChangeKey& question : asked) {
      // Two keys mean the same place when file, record and event agree, whatever the levels. The
      // files show a place only once, so a question has to replace an earlier change to that
      // place, not stand beside it.
      const auto same = [&](const ChangeKey& c) {
        return std::get<0>(c) == std::get<0>(question) && std::get<1>(c) == std::get<1>(question) &&
               std::get<2>(c) == std::get<2>(question);
      };
      expected.erase(std::remove_if(expected.begin(), expected.end(), same), expected.end());
      expected.push_back(question);
    }
    // The questions were appended at the end, out of file order, so both lists are sorted before
    // they are compared.
    std::sort(expected.begin(), expected.end());
    std::vector<ChangeKey> got = yes.changes;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, PreviewAgreement, ::testing::ValuesIn(requests()),
                         [](const ::testing::TestParamInfo<Request>& param) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and no duplicates.
                           return param.param.label;
                         });

TEST(PreviewAgreement, TheTableAsksQuestionsAndAppendsUnderQuery) {
  // Guards the table itself: the query rows must really ask, or the Y side tests nothing.
  const Database db = fixture();
  fx::TempDir dir;
  fx::writeDatabase(dir, db.indiv, db.marr, db.names);
  auto fs = pafdb::makeHostFileSystem();
  for (const Request& r : requests()) {
    // The job is tested first because the county part of a move row holds only defaults. One
    // database serves all rows, which works because a preview leaves it unchanged.
    if (r.job != Job::County || r.county.policy != county::ConflictPolicy::Query) continue;
    EXPECT_FALSE(previewCountyJob(*fs, dir.path(), r.county).questions.empty()) << r.label;
  }
}

// ---- what the preview says beside the changes ---------------------------------------------------

TEST(JobPreview, NumbersRecordsAsTheRinAndGroupsTheLargestChangeFirst) {
  const Database db = fixture();
  fx::TempDir dir;
  fx::writeDatabase(dir, db.indiv, db.marr, db.names);
  auto fs = pafdb::makeHostFileSystem();
  MovePreviewRequest request;
  request.levels = "2,1";
  request.pairs = {"Dayton,Dayton", "Portland,Portland"};
  const JobPreview preview = previewMoveJob(*fs, dir.path(), request);
  ASSERT_FALSE(preview.changes.empty());
  const PlaceChange& first = preview.changes.front();
  // Users count from the first person, who is in record 2, so record 2 is shown as number 1.
  EXPECT_EQ(userNumber(first.record), first.record - 1);

  const std::vector<ChangeGroup> groups = groupChanges(preview);
  ASSERT_EQ(groups.size(), 3u);  // Dayton in Ohio and in USA, Portland in Maine
  std::int64_t total = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // Groups must run from the largest count to the smallest; equal counts may stand in either
    // order.
    if (i > 0) {
      EXPECT_GE(groups[i - 1].count, groups[i].count);
    }
    total += groups[i].count;
  }
  // The sum shows that each change is counted in one group and none is lost.
  EXPECT_EQ(total, static_cast<std::int64_t>(preview.changes.size()));
  // The move from level 2 to 1 turns (empty, Dayton, Ohio, USA) into (Dayton, empty, Ohio, USA):
  // the old level is cleared and the rest stays.
  const PlaceLevels dayton{0, ix("Dayton"), ix("Ohio"), ix("USA")};
  const auto found = std::find_if(groups.begin(), groups.end(),
                                  [&](const ChangeGroup& g) { return g.before == dayton; });
  ASSERT_NE(found, groups.end());
  EXPECT_EQ(found->after, (PlaceLevels{ix("Dayton"), 0, ix("Ohio"), ix("USA")}));
  // A record with two changed places counts once here but twice among the changes, so the count
  // can be smaller, never larger.
  EXPECT_LE(changedRecords(preview.changes), static_cast<std::int64_t>(preview.changes.size()));
}

// A rename whose two names are one name, a new name with a space at one end, and a move onto a
// level that holds other names: what the preview notes of each, counted here from the files.
TEST(JobPreview, NotesPairsThatDoNothingSpacedNamesAndNamesOverwritten) {
  const Database db = fixture();
  fx::TempDir dir;
  fx::writeDatabase(dir, db.indiv, db.marr, db.names);
  auto fs = pafdb::makeHostFileSystem();

  MovePreviewRequest rename;
  rename.levels = "1,1";
  // Pairs 1 and 3 name one record on both sides at one level and so do nothing. Pair 2 differs by
  // a trailing space, which makes it a new name. Pair 4 is not found, which is not the same as
  // idle, so only two idle pairs are expected.
  rename.pairs = {"salem,SALEM", "Lynn,Lynn ", "Dayton,Dayton", "Nowhere,Boston"};
  const JobPreview renamed = previewMoveJob(*fs, dir.path(), rename);
  ASSERT_EQ(renamed.problem, "");
  ASSERT_EQ(renamed.idlePairs.size(), 2u);
  // Pairs are numbered from 1, as the user typed them.
  EXPECT_EQ(renamed.idlePairs[0].pair, 1);
  EXPECT_EQ(renamed.idlePairs[0].from, "salem");
  EXPECT_EQ(renamed.idlePairs[0].to, "SALEM");
  EXPECT_EQ(renamed.idlePairs[0].record, ix("Salem") + 1);
  EXPECT_EQ(renamed.idlePairs[1].pair, 3);
  EXPECT_EQ(renamed.idlePairs[1].record, ix("Dayton") + 1);
  ASSERT_EQ(renamed.spacedNames.size(), 1u);
  const SpacedName& lynn = renamed.spacedNames.front();
  EXPECT_EQ(lynn.pair, 2);
  EXPECT_EQ(lynn.text, "Lynn ");
  EXPECT_TRUE(lynn.added);
  // The 14 names fill records 2 to 15, so the name with the space is appended as record 16, while
  // withoutSpaces points to the existing Lynn.
  EXPECT_EQ(lynn.record, static_cast<pafdb::RecordNumber>(kNames.size()) + 2);
  EXPECT_EQ(lynn.withoutSpaces, ix("Lynn") + 1);
  EXPECT_TRUE(renamed.overwritten.empty()) << "a rename at one level overwrites nothing";

  MovePreviewRequest move;
  move.levels = "1,2";
  move.pairs = {"Salem,Salem", "Portland,Portland"};
  const JobPreview moved = previewMoveJob(*fs, dir.path(), move);
  ASSERT_EQ(moved.problem, "");
  EXPECT_TRUE(moved.idlePairs.empty()) << "the same name moved to another level does something";
  EXPECT_EQ(moved.targetLevel, 2);
  // Every treated place whose level 1 holds Salem or Portland loses what its level 2 held.
  std::map<std::uint16_t, std::int64_t> lost;
  // Counts the losses from the raw file, independently of the preview. A level 2 that is empty, or
  // already holds the name being moved, loses nothing and is skipped. Places that kept their
  // random bytes are counted by the same rule.
  const auto count = [&](const Bytes& file, std::size_t length, std::size_t start) {
    for (std::size_t n = 2; n * length <= file.size(); ++n) {
      const std::uint16_t city = fx::levelAt(file, length, n, start, 1);
      const std::uint16_t county = fx::levelAt(file, length, n, start, 2);
      if ((city == ix("Salem") || city == ix("Portland")) && county != 0 && county != city) {
        ++lost[county];
      }
    }
  };
  for (std::size_t start : fx::kIndividualPlaces) count(db.indiv, fx::kIndivLength, start);
  count(db.marr, fx::kMarrLength, fx::kMarriagePlace);
  ASSERT_GE(lost.size(), 2u) << "the fixture has Salem in Essex and in Suffolk, Portland in "
                                "Cumberland";
  // Turned into a map so that the contents compare without regard to order; the order, most places
  // first, is checked separately below.
  std::map<std::uint16_t, std::int64_t> listed;
  for (const OverwrittenName& name : moved.overwritten) listed[name.name] = name.places;
  EXPECT_EQ(listed, lost);
  for (std::size_t i = 1; i < moved.overwritten.size(); ++i) {
    EXPECT_GE(moved.overwritten[i - 1].places, moved.overwritten[i].places);
  }

  // The county dialog has no pairs, so a spaced name found there is reported as pair 0. The
  // leading space keeps " Essex" from matching the Essex in the name file, and it is added as a
  // new name.
  CountyPreviewRequest county;
  county.city = "Salem";
  county.county = " Essex";
  county.state = "Massachusetts";
  county.countyLevel = 2;
  county.policy = county::ConflictPolicy::Bypass;
  const JobPreview inserted = previewCountyJob(*fs, dir.path(), county);
  ASSERT_EQ(inserted.spacedNames.size(), 1u);
  EXPECT_EQ(inserted.spacedNames.front().pair, 0);
  EXPECT_TRUE(inserted.spacedNames.front().added);
  EXPECT_EQ(inserted.spacedNames.front().withoutSpaces, ix("Essex") + 1);
}

// One state of the directory and what the preview should make of it. damage writes the files
// itself, so a file it does not write is missing. When problem is set, the fields after it are not
// checked.
struct DamageCase {
  std::string label;
  std::function<void(const fx::TempDir&, Database&)> damage;
  std::string problem{};  // the start of it; "" for none
  PreviewEnd end = PreviewEnd::Done;
  pafdb::ErrorCode errorCode{};
  bool notFound = false;
  std::vector<std::string> created{};
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.label; }

class PreviewOfDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(PreviewOfDamage, SaysWhereTheJobWouldStop) {
  const DamageCase& c = GetParam();
  Database db = fixture();
  fx::TempDir dir;
  c.damage(dir, db);
  auto fs = pafdb::makeHostFileSystem();
  MovePreviewRequest request;
  request.levels = "1,1";
  request.pairs = {"Salem,Salem Town"};
  const JobPreview preview = previewMoveJob(*fs, dir.path(), request);
  EXPECT_EQ(preview.problem.rfind(c.problem, 0), 0u) << preview.problem;
  // A problem means that the preview did not get as far as running the job, so there is no end,
  // error or created file to compare.
  if (!c.problem.empty()) return;
  EXPECT_EQ(preview.end, c.end);
  EXPECT_EQ(preview.error.code, c.errorCode);
  EXPECT_EQ(preview.notFoundScreen, c.notFound);
  EXPECT_EQ(preview.created, c.created);
  EXPECT_TRUE(preview.unexpected.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Databases, PreviewOfDamage,
    ::testing::Values(
        DamageCase{
            .label = "Healthy",
            .damage = [](const fx::TempDir& dir,
                         Database& db) { fx::writeDatabase(dir, db.indiv, db.marr, db.names); }},
        DamageCase{.label = "NoMarriageFile",
                   .damage =
                       [](const fx::TempDir& dir, Database& db) {
                         // Written in lower case while the job asks for INDIV2.DAT: the preview
                         // has to find it all the same, even where the disk tells the two
                         // spellings apart. The marriage file the job would make is only reported
                         // as created.
                         fx::writeFile(dir.file("indiv2.dat"), db.indiv);
                         fx::writeFile(dir.file("NAME2.DAT"), db.names);
                       },
                   .created = {"MARR2.DAT (empty)"}},
        DamageCase{
            .label = "NameFileWithoutHeader",
            .damage = [](const fx::TempDir& dir,
                         Database& db) { fx::writeDatabase(dir, db.indiv, db.marr, Bytes{}); },
            .end = PreviewEnd::Stopped,
            .errorCode = pafdb::ErrorCode::FileNotFound,
            .notFound = true},
        DamageCase{.label = "NoIndividuals",
                   .damage = [](const fx::TempDir& dir,
                                Database& db) { fx::writeFile(dir.file("MARR2.DAT"), db.marr); },
                   .problem = "INDIV2.DAT is missing"},
        DamageCase{.label = "MarriagesAreADirectory",
                   .damage =
                       [](const fx::TempDir& dir, Database& db) {
                         fx::writeFile(dir.file("INDIV2.DAT"), db.indiv);
                         fx::writeFile(dir.file("NAME2.DAT"), db.names);
                         // The name exists but cannot be opened as a file, which gives an access
                         // error, where a missing marriage file would merely be created.
                         std::filesystem::create_directory(dir.file("MARR2.DAT"));
                       },
                   .end = PreviewEnd::Stopped,
                   .errorCode = pafdb::ErrorCode::PathFileAccessError,
                   .notFound = true},
        DamageCase{.label = "EmptyDirectory",
                   .damage = [](const fx::TempDir&, Database&) {},
                   .problem = "none of INDIV2.DAT"}),
    [](const ::testing::TestParamInfo<DamageCase>& param) { return param.param.label; });

TEST(JobPreview, SaysWhenTheLinesOfResolutionScrollOffTheScreen) {
  const Database db = fixture();
  fx::TempDir dir;
  fx::writeDatabase(dir, db.indiv, db.marr, db.names);
  auto fs = pafdb::makeHostFileSystem();
  MovePreviewRequest request;
  request.levels = "1,1";
  // Ten from-names of 200 characters: ten lines of three rows each, more than the screen holds.
  for (char c = 'a'; c < 'a' + 10; ++c) request.pairs.push_back(std::string(200, c) + ",X");
  // A from-name of 200 characters plus ",X" is 202, within the dialog's 255, so the request is
  // valid and only its output is too long.
  ASSERT_EQ(moveRequestProblem(request), "");
  const JobPreview preview = previewMoveJob(*fs, dir.path(), request);
  EXPECT_TRUE(preview.linesScrolled);
  ASSERT_FALSE(preview.lines.empty());
  // "not found." lines wrap at 80 columns: 200 letters fill two rows and leave 40 for the third,
  // where the message ends. The last pair uses 'j', the tenth letter.
  EXPECT_EQ(preview.lines.back(), std::string(200 - 160, 'j') + " not found.");

  // Two pairs make six rows, which fit, so the lines come back complete from the first row on.
  request.pairs.resize(2);
  const JobPreview fewer = previewMoveJob(*fs, dir.path(), request);
  EXPECT_FALSE(fewer.linesScrolled);
  EXPECT_EQ(fewer.lines,
            (std::vector<std::string>{std::string(80, 'a'), std::string(80, 'a'),
                                      std::string(40, 'a') + " not found.", std::string(80, 'b'),
                                      std::string(80, 'b'), std::string(40, 'b') + " not found."}));
}

TEST(JobPreview, KnowsTheDialogsRefusals) {
  struct Case {
    MovePreviewRequest request;
    std::string problem;  // its start; "" when the dialog takes it
  };
  // Each request is levels, excluded events, pairs. Spaces and the &H prefix are accepted in a
  // level, but 2.5 is refused, not rounded. END counts as a pair without a comma. For the length
  // limit, 255 letters and a comma make 256 and are refused, while 253 letters and ",b" make
  // exactly 255 and pass.
  const std::vector<Case> table = {
      {{"2,3", {}, {"Paris,Lyon"}}, ""},
      {{" &H2 , 3 ", {}, {"a,b"}}, ""},
      {{"2", {}, {"a,b"}}, "LEVELS must be two numbers"},
      {{"0,3", {}, {"a,b"}}, "LEVELS must be whole numbers from 1 to 4"},
      {{"2.5,3", {}, {"a,b"}}, "LEVELS must be whole numbers from 1 to 4"},
      {{"2,5", {}, {"a,b"}}, "LEVELS must be whole numbers from 1 to 4"},
      {{"2,3", {}, {"Paris"}}, "pair 1 has no comma"},
      {{"2,3", {}, {"a,b", "END"}}, "pair 2 has no comma"},
      {{"2,3", {}, std::vector<std::string>(11, "a,b")}, "at most ten pairs"},
      {{"2,3", {}, {std::string(255, 'a') + ","}}, "pair 1 is longer than the 255"},
      {{"2,3", {}, {std::string(253, 'a') + ",b"}}, ""},
      {{"2,3", {}, {"a\x01,b"}}, "pair 1 holds a character the dialog cannot take"},
  };
  for (const Case& c : table) {
    const std::string problem = moveRequestProblem(c.request);
    EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << c.request.levels << ": " << problem;
    // An empty expected text is a prefix of any message, so the check above would pass on an
    // unexpected refusal; this one requires that both are empty or neither is.
    EXPECT_EQ(problem.empty(), c.problem.empty()) << problem;
  }
  // The county needs a level on each side, for the city before it and the state after it, which
  // leaves only 2 and 3.
  EXPECT_EQ(countyRequestProblem({2, {}, "Salem", "Essex", "Massachusetts"}), "");
  EXPECT_EQ(countyRequestProblem({4, {}, "Salem", "Essex", "Massachusetts"}),
            "--level must be 2 or 3");
  EXPECT_EQ(countyRequestProblem({2, {}, "Salem", std::string(256, 'x'), "Massachusetts"})
                .rfind("--county is longer", 0),
            0u);
}

// A file of the disk that fails while the job reads it is no answer the job would meet: the
// preview says which file could not be read, and writes nothing still.
TEST(JobPreview, SaysWhichFileCouldNotBeRead) {
  const Database db = fixture();
  fx::TempDir dir;
  fx::writeDatabase(dir, db.indiv, db.marr, db.names);
  auto posix = pafdb::makeHostFileSystem();
  struct Case {
    testfs::FileOp op;
    const char* file;
  };
  for (const Case& c :
       {Case{testfs::FileOp::Read, "INDIV2.DAT"}, Case{testfs::FileOp::Read, "MARR2.DAT"},
        Case{testfs::FileOp::Read, "NAME2.DAT"}, Case{testfs::FileOp::Open, "INDIV2.DAT"}}) {
    SCOPED_TRACE(c.file);
    // A new wrapper for each case, so that the call counts and the fault start afresh.
    testfs::FaultyFileSystem disk(*posix);
    testfs::Fault fault;
    fault.op = c.op;
    fault.nth = 1;
    fault.error = EIO;
    // The fault fires at the first matching call and stays, so a second attempt at the file cannot
    // succeed and hide it. pathContains limits it to one file; the others read normally.
    fault.sticky = true;
    fault.pathContains = c.file;
    disk.setFault(fault);
    MovePreviewRequest request;
    request.levels = "2,1";
    request.pairs = {"Dayton,Dayton", "Salem,Salem Town"};
    const JobPreview preview = previewMoveJob(disk, dir.path(), request);
    EXPECT_EQ(preview.problem, std::string(c.file) + " cannot be read: Input/output error");
    // Shows that the preview really reached the failing call and did not report the problem for
    // another reason.
    EXPECT_TRUE(disk.faultFired());
    EXPECT_EQ(disk.callCount(testfs::FileOp::Write), 0);
  }
  EXPECT_EQ(fx::readFile(dir.file("INDIV2.DAT")), db.indiv);
  EXPECT_EQ(fx::readFile(dir.file("MARR2.DAT")), db.marr);
  EXPECT_EQ(fx::readFile(dir.file("NAME2.DAT")), db.names);
}

}  // namespace
}  // namespace toposhift::companion
