// Damaged and unusual databases, each run through a whole move job and a whole county job: every
// run must end on a clear screen of the system, write nothing outside the places and the name
// tree, and never read or write a data file past its last whole record.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "pafdb/name_resolution.h"
#include "reliability/whole_run.h"
#include "support/job_model.h"
#include "support/paf_fixture.h"

namespace toposhift::testing {
namespace {

enum class Job { Move, County };

void PrintTo(Job job, std::ostream* out) { *out << (job == Job::Move ? "Move" : "County"); }

// The name file's names by role: the City and first from-name, the State and second from-name,
// the existing county of a question, and the second pair's to-name. Name i is record i + 2 and
// has the name index i + 1.
const std::vector<std::string> kStandardNames = {"Marion", "Dayton", "Toledo",
                                                 "Ohio",   "Butler", "Wood"};
constexpr std::size_t kCityName = 1;
constexpr std::size_t kStateName = 3;
constexpr std::size_t kOtherCountyName = 4;
constexpr std::size_t kWoodName = 5;
constexpr std::uint16_t kCity = 2;
constexpr std::uint16_t kState = 4;
constexpr std::uint16_t kOtherCounty = 5;
constexpr std::uint16_t kWood = 6;

// Records of the standard names file, for damage by hand.
constexpr std::size_t kCityRecord = 3;
constexpr std::size_t kStateRecord = 5;

struct DamageCase {
  std::string name;
  std::vector<std::string> names = kStandardNames;  // as stored
  std::vector<std::string> typed{};                 // as typed by role; empty: as stored
  std::string firstToName = "Dayton City";  // missing: appended below the City's node
  std::string secondToName{};               // empty: the Wood name
  std::string countyName = "Montgomery";    // missing: appended below the State's node
  std::function<void(DatabaseImage&)> damage = [](DatabaseImage&) {};
  bool removeIndividualsBetweenJobs = false;
  // What the table says each job must end on, and a line it must show ("" for none).
  JobEnd moveEnd = JobEnd::EndOfJob;
  std::string moveLine{};
  JobEnd countyEnd = JobEnd::EndOfJob;
  std::string countyLine{};
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

void setLink(Bytes& names, std::size_t record, bool left, std::uint16_t link) {
  setWordAt(names, kNameLength, record, left ? 1 : 20, link);
}

const std::string kDamaged(pafdb::kNameFileDamaged);

// Places that hold the names where both jobs act, in otherwise random records.
DatabaseImage standardDatabase(const std::vector<std::string>& names) {
  Bytes indiv = dataFile(kIndivLength, 4, 41);
  Bytes marr = dataFile(kMarrLength, 3, 42);
  const auto place = [](Bytes& file, std::size_t length, std::size_t record, std::size_t start,
                        std::uint16_t city, std::uint16_t county, std::uint16_t state) {
    setLevelAt(file, length, record, start, 1, city);
    setLevelAt(file, length, record, start, 2, county);
    setLevelAt(file, length, record, start, 3, state);
  };
  place(indiv, kIndivLength, 2, 16, kCity, 0, kState);              // county filled in
  place(indiv, kIndivLength, 2, 40, kCity, kOtherCounty, kState);   // a question
  place(indiv, kIndivLength, 3, 16, kState, 0, 0);                  // moved by the second pair
  place(indiv, kIndivLength, 3, 28, kCity, kWood, 0);               // moved by the first pair
  place(marr, kMarrLength, 2, 11, kCity, kWood, kState);            // a question
  place(marr, kMarrLength, 3, 11, kState, kOtherCounty, kCity);     // no match for the county
  return DatabaseImage{indiv, marr, nameFile(names)};
}

const std::string& typedName(const DamageCase& c, std::size_t role) {
  return c.typed.empty() ? c.names[role] : c.typed[role];
}

MoveJobRequest moveRequestFor(const DamageCase& c) {
  MoveJobRequest request;
  request.fromLevel = 1;
  request.toLevel = 2;
  request.pairs = {{typedName(c, kCityName), c.firstToName},
                   {typedName(c, kStateName),
                    c.secondToName.empty() ? typedName(c, kWoodName) : c.secondToName}};
  return request;
}

CountyJobRequest countyRequestFor(const DamageCase& c) {
  CountyJobRequest request;
  request.city = typedName(c, kCityName);
  request.county = c.countyName;
  request.state = typedName(c, kStateName);
  request.countyLevel = 2;
  request.policy = CountyPolicy::Query;
  request.answers = {true, false, true, false, true, false, true, false};
  return request;
}

// The keys of one job up to its last question, as the user would type them.
void typeJob(ScriptKeyboard& keys, Job job, const DamageCase& c, const JobPrediction& p) {
  if (job == Job::Move) {
    const MoveJobRequest request = moveRequestFor(c);
    keys.type("1");
    keys.line(std::to_string(request.fromLevel) + "," + std::to_string(request.toLevel));
    keys.type("n");
    for (const auto& [from, to] : request.pairs) keys.line(from + "," + to);
    keys.line("END");
    if (p.waitsForKey) keys.type("x");
    return;
  }
  const CountyJobRequest request = countyRequestFor(c);
  keys.type("2");
  keys.line(request.city);
  keys.line(request.county);
  keys.line(request.state);
  keys.type(std::to_string(request.countyLevel));
  keys.type("3");  // be asked
  for (std::size_t q = 0; q < p.questions.size(); ++q) keys.type(request.answers[q] ? "y" : "n");
}

// The keys that end the run from where the job left it.
void typeEnd(ScriptKeyboard& keys, JobEnd end) {
  if (end == JobEnd::EndOfJob) keys.type("q");
  if (end == JobEnd::BackToMenu) keys.type("x3");  // any key after the explanation, then quit
  // NotFound: the keyboard answers the not-found screen with Q itself.
}

EndScreen screenOf(JobEnd end) {
  switch (end) {
    case JobEnd::EndOfJob:
      return EndScreen::RunAgain;
    case JobEnd::BackToMenu:
      return EndScreen::Menu;
    case JobEnd::NotFound:
      break;
  }
  return EndScreen::NotFound;
}

// The two rows of a county question, as the pass writes them below its progress rows.
std::vector<std::string> questionRows(const CountyJobRequest& request, const std::string& existing) {
  return {"                    Place is now " + request.city + ", " + existing + ", " +
              request.state,
          "                Do you want to replace " + existing + " with " + request.county +
              " ?  [Y/N] "};
}

std::size_t wholeBytes(const std::optional<Bytes>& file, std::size_t length) {
  return file ? file->size() / length * length : 0;
}

// Every read and write is one whole record at a record boundary; the data files are never read
// or written past their last whole record, the name file never written past its own.
::testing::AssertionResult recordsOnly(const std::vector<LoggedCall>& calls,
                                       const DatabaseImage& before, const DatabaseImage& after) {
  for (const LoggedCall& call : calls) {
    if ((call.verb != "read" && call.verb != "write") || !call.file) continue;
    const std::size_t length = recordLengthOf(*call.file);
    const auto at = static_cast<std::size_t>(call.offset);
    if (at % length != 0 || call.size != static_cast<std::int64_t>(length)) {
      return ::testing::AssertionFailure() << call.verb << " of " << call.size << " bytes at "
                                           << at << " in " << call.name;
    }
    std::size_t end = wholeBytes(before.file(*call.file), length);
    if (*call.file == DataFileId::Names) {
      if (call.verb == "read") continue;  // a link past the end reads an empty node
      end = wholeBytes(after.file(*call.file), length);
    }
    if (at + length > end) {
      return ::testing::AssertionFailure() << call.verb << " at " << at << " in " << call.name
                                           << " is past its last whole record (" << end << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<DamageCase> damageCases() {
  std::vector<DamageCase> cases;
  const auto add = [&](DamageCase c) { cases.push_back(std::move(c)); };

  // Cycles: the first to-name's walk goes round below the City, the County's below the State.
  add({.name = "CycleInTree",
       .damage = [](DatabaseImage& db) {
         setLink(*db.names, kCityRecord, false, 1);   // back to the root
         setLink(*db.names, kStateRecord, true, 3);   // back to its parent
       },
       .moveLine = "Dayton City" + kDamaged,
       .countyEnd = JobEnd::BackToMenu,
       .countyLine = "Montgomery" + kDamaged});
  add({.name = "SelfLoop",
       .damage = [](DatabaseImage& db) {
         setLink(*db.names, kCityRecord, false, 2);
         setLink(*db.names, kStateRecord, true, 4);
       },
       .moveLine = "Dayton City" + kDamaged,
       .countyEnd = JobEnd::BackToMenu,
       .countyLine = "Montgomery" + kDamaged});
  add({.name = "Link32767",
       .damage = [](DatabaseImage& db) {
         setLink(*db.names, kCityRecord, false, 32767);
         setLink(*db.names, kStateRecord, true, 32767);
       },
       .moveLine = "Dayton City" + kDamaged,
       .countyEnd = JobEnd::BackToMenu,
       .countyLine = "Montgomery" + kDamaged});
  add({.name = "LinksAbove32767",
       .damage = [](DatabaseImage& db) {
         setLink(*db.names, kCityRecord, false, 65535);
         setLink(*db.names, kStateRecord, true, 40000);
       },
       .moveLine = "Dayton City" + kDamaged,
       .countyEnd = JobEnd::BackToMenu,
       .countyLine = "Montgomery" + kDamaged});
  // Links a walk may follow but to no record of the file: an empty node, and no append there.
  add({.name = "LinksPastTheEnd",
       .damage = [](DatabaseImage& db) {
         setLink(*db.names, kCityRecord, false, 100);
         setLink(*db.names, kStateRecord, true, 32766);
       },
       .moveLine = "Dayton City" + kDamaged,
       .countyEnd = JobEnd::BackToMenu,
       .countyLine = "Montgomery" + kDamaged});

  // A partial trailing record: never visited, never written, and no append behind it.
  add({.name = "PartialIndividualRecord",
       .damage = [](DatabaseImage& db) {
         const Bytes tail = randomBytes(50, 43);
         db.individuals->insert(db.individuals->end(), tail.begin(), tail.end());
       }});
  add({.name = "PartialMarriageRecord",
       .damage = [](DatabaseImage& db) {
         const Bytes tail = randomBytes(10, 44);
         db.marriages->insert(db.marriages->end(), tail.begin(), tail.end());
       }});
  add({.name = "PartialNameRecord",
       .damage = [](DatabaseImage& db) {
         const Bytes tail = {1, 0, 'Z', 'e', 'd', 0, 0};
         db.names->insert(db.names->end(), tail.begin(), tail.end());
       },
       .moveLine = "Dayton City" + kDamaged,
       .countyEnd = JobEnd::BackToMenu,
       .countyLine = "Montgomery" + kDamaged});

  // A name file without even its header is no name file: the database counts as not found.
  add({.name = "EmptyNameFile",
       .damage = [](DatabaseImage& db) { db.names = Bytes{}; },
       .moveEnd = JobEnd::NotFound,
       .countyEnd = JobEnd::NotFound});
  // A name file with no names: nothing is found, so the move pass only rewrites record 2.
  add({.name = "NameFileWithOnlyItsHeader",
       .damage = [](DatabaseImage& db) { db.names = nameFile({}); },
       .moveLine = "Ohio not found. ",
       .countyEnd = JobEnd::BackToMenu,
       .countyLine = "Dayton  not found"});
  // Empty names find nothing in a file without its header either.
  add({.name = "EmptyNameFileAndEmptyNames",
       .typed = {"", "", "", "", "", ""},
       .damage = [](DatabaseImage& db) { db.names = Bytes{}; },
       .moveEnd = JobEnd::NotFound,
       .countyEnd = JobEnd::NotFound});

  // Data files without data records: record 1 is never read or written.
  add({.name = "OnlyFirstRecords",
       .damage = [](DatabaseImage& db) {
         db.individuals->resize(kIndivLength);
         db.marriages->resize(kMarrLength);
       }});
  // A county word far past the name file: another county, whose name reads as empty.
  add({.name = "CountyWordAbove32767",
       .damage = [](DatabaseImage& db) {
         setLevelAt(*db.individuals, kIndivLength, 2, 40, 2, 65535);
         setLevelAt(*db.marriages, kMarrLength, 2, 11, 2, 40000);
       }});

  // A missing pass file is created empty by the random-access open; a missing name file is not
  // created: the database counts as not found, and nothing is left behind.
  add({.name = "NoMarriageFile", .damage = [](DatabaseImage& db) { db.marriages.reset(); }});
  add({.name = "NoNameFile",
       .damage = [](DatabaseImage& db) { db.names.reset(); },
       .moveEnd = JobEnd::NotFound,
       .countyEnd = JobEnd::NotFound});
  add({.name = "IndividualsRemovedBetweenJobs", .removeIndividualsBetweenJobs = true});

  // Names that fill the 17-byte field, and a to-name one byte longer.
  add({.name = "SeventeenByteNames",
       .names = {"Marion", "Montgomery County", "Toledo", "Ohio", "Butler", "Wood"},
       .firstToName = "Greene County Ohi",
       .secondToName = "Cuyahoga County OH",
       .countyName = "Hamilton County O",
       .moveLine = "Cuyahoga County OH" + std::string(pafdb::kNameTooLong)});

  // Stored names holding control bytes and bytes above 127, one with bytes behind its NUL;
  // typed names with bytes above 127, found and appended; the stored control bytes shown in a
  // question as they are.
  add({.name = "ControlAndHighBytesInNames",
       .names = {"Paris", "K\x94ln", "Toledo", "Z\x81rich", "\x01\x1f\x7f" "Ctl", "Wood"},
       .firstToName = "M\x81nchen",
       .countyName = "\x8eland",
       .damage = [](DatabaseImage& db) {
         for (std::size_t p = 9; p <= 19; ++p) {  // behind "Paris" and its NUL in record 2
           (*db.names)[kNameLength + p - 1] = static_cast<std::uint8_t>(0xF0 + p % 16);
         }
       }});
  return cases;
}

class DamagedDatabase : public ::testing::TestWithParam<std::tuple<DamageCase, Job>> {};

TEST_P(DamagedDatabase, EndsOnAClearScreenAndTouchesOnlyPlacesAndTheTree) {
  const DamageCase& c = std::get<0>(GetParam());
  const Job job = std::get<1>(GetParam());
  DatabaseImage before = standardDatabase(c.names);
  c.damage(before);
  const auto predict = [&](const DatabaseImage& image) {
    return job == Job::Move ? predictMoveJob(image, moveRequestFor(c))
                            : predictCountyJob(image, countyRequestFor(c));
  };
  const JobPrediction first = predict(before);
  const JobEnd tableEnd = job == Job::Move ? c.moveEnd : c.countyEnd;
  const std::string& tableLine = job == Job::Move ? c.moveLine : c.countyLine;
  ASSERT_EQ(first.end, tableEnd) << "the model and the table disagree";


  WholeRun run;
  run.writeDatabase(before);
  run.keys.type("k");
  run.keys.line(run.dir.path());
  typeJob(run.keys, job, c, first);
  JobPrediction last = first;
  if (c.removeIndividualsBetweenJobs) {
    // The same database again after the file went: the open creates it empty.
    DatabaseImage between = first.after;
    between.individuals.reset();
    last = predict(between);
    run.keys.at([&] { std::filesystem::remove(run.dir.file("INDIV2.DAT")); });
    run.keys.type("rs");
    run.keys.at([&] { EXPECT_EQ(run.row(2), fullRow(kMenuTitle)) << run.rows(); });
    typeJob(run.keys, job, c, last);
  }
  typeEnd(run.keys, last.end);

  ASSERT_EQ(run.run(), 0);
  EXPECT_EQ(run.keys.pending(), 0U);
  ASSERT_EQ(run.endScreen(), screenOf(last.end)) << run.rows();
  if (last.end == JobEnd::NotFound) {
    const int cursor = run.con.screen.row;
    EXPECT_EQ(run.row(cursor - 3), fullRow(kNotFoundText + run.dataPath())) << run.rows();
    EXPECT_EQ(run.keys.notFoundAnswers, 1);
  }
  if (!tableLine.empty()) {
    EXPECT_TRUE(run.wasShown({tableLine})) << tableLine;
  }
  EXPECT_TRUE(run.wasShown(first.lines)) << "resolution's lines below the dialog";
  std::vector<std::string> questions = first.questions;
  if (c.removeIndividualsBetweenJobs) {
    questions.insert(questions.end(), last.questions.begin(), last.questions.end());
  }
  for (const std::string& existing : questions) {
    EXPECT_TRUE(run.wasShown(questionRows(countyRequestFor(c), existing))) << existing;
  }

  const DatabaseImage after = run.readDatabase();
  EXPECT_TRUE(sameFiles(after, last.after));
  DatabaseImage kept = before;  // what must come through outside the places
  if (c.removeIndividualsBetweenJobs) kept.individuals.reset();
  EXPECT_TRUE(onlyPlacesChanged(kept, after));
  if (before.names) {
    EXPECT_TRUE(soundNameFile(*before.names, *after.names));
  }
  EXPECT_TRUE(recordsOnly(parseLog(run.faulty.log()), before, after));
}

INSTANTIATE_TEST_SUITE_P(BothJobs, DamagedDatabase,
                         ::testing::Combine(::testing::ValuesIn(damageCases()),
                                            ::testing::Values(Job::Move, Job::County)),
                         [](const auto& param) {
                           return std::get<0>(param.param).name +
                                  (std::get<1>(param.param) == Job::Move ? "Move" : "County");
                         });

}  // namespace
}  // namespace toposhift::testing
