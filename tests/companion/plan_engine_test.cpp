// The plan engine against what its rows mean: a table of plans, each run through the engine on
// an overlay of a fixture database, and run again two other ways on the same fixture -- row by
// row as the program's jobs, typed at their dialogs on a scripted keyboard over real files (for
// plans of rows the program can be asked for), and through the tests' own plan model (every plan,
// the where, bypass and respell rows included). The files must come out identical, byte for
// byte, and each row's counts must be the model's.

#include "companion/plan_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "companion/database_diff.h"
#include "companion/database_files.h"
#include "companion/plan_file.h"
#include "companion/plan_rows.h"
#include "county/county_job.h"
#include "move/move_job.h"
#include "pafdb/data_files.h"
#include "pafdb/name_resolution.h"
#include "support/county_model.h"
#include "support/move_model.h"
#include "support/paf_fixture.h"
#include "support/plan_model.h"
#include "support/temp_dir.h"
#include "support/test_console.h"
#include "testfs/faulty_file_system.h"
#include "testfs/memory_file_system.h"

namespace toposhift::companion {
namespace {

namespace fx = toposhift::testing;
using fx::Bytes;
using fx::DatabaseImage;

// ---- the fixture ----------------------------------------------------------------------------

const std::vector<std::string> kNames = {
    "Salem",   "Essex",    "Massachusetts", "USA",      "Suffolk",    "Dayton",  "Ohio",
    "Montgomery", "Boston", "Lynn",         "Portland", "Maine",      "Cumberland",
    "Z\x81rich", "Kent",   "dover",         "Lancaster", "Virginia",  "Richmond", "Henrico",
    "  Spaced", "England"};
std::uint16_t ix(const std::string& name) { return fx::nameIndexOf(kNames, name); }

// A name file whose root is a name stored with leading blanks: a move's walk drops them from the
// names it visits, so it finds "  Spaced" by "Spaced" (and, the tree being ordered by the whole
// key, no name below "SPACED"; the names here all lie above it).
const std::vector<std::string> kSpacedNames = {"  Spaced", "Troy", "Utica", "York", "Vermont",
                                               "Windsor"};

// Places as a genealogy program holds them, with the gaps and misplaced towns plans are for, a
// value naming no record, and (one pick in palette + 1) the random bytes the record was made of.
std::vector<PlaceLevels> placePalette() {
  const auto p = [](const char* city, const char* county, const char* state, const char* country) {
    const auto value = [](const char* name) -> std::uint16_t {
      return *name == '\0' ? 0 : ix(name);
    };
    return PlaceLevels{value(city), value(county), value(state), value(country)};
  };
  return {p("Salem", "", "Massachusetts", "USA"),     p("Salem", "Essex", "Massachusetts", "USA"),
          p("Salem", "Suffolk", "Massachusetts", "USA"), p("", "Dayton", "Ohio", "USA"),
          p("Dayton", "", "Ohio", "USA"),             p("Dayton", "Montgomery", "Ohio", "USA"),
          p("Boston", "Dayton", "Ohio", "USA"),       p("Boston", "Suffolk", "Massachusetts", "USA"),
          p("Lynn", "", "Massachusetts", ""),         p("", "Salem", "Massachusetts", "USA"),
          p("Portland", "", "Maine", "USA"),          p("", "Portland", "Maine", "USA"),
          p("Portland", "Cumberland", "Maine", "USA"), p("", "", "", ""),
          {ix("Salem"), 0, 500, ix("USA")},           p("Z\x81rich", "", "Z\x81rich", ""),
          p("", "Dayton", "USA", ""),                 p("dover", "Kent", "", "England"),
          p("Richmond", "", "Virginia", "USA"),       p("Richmond", "Henrico", "Virginia", "USA"),
          p("", "Richmond", "Virginia", "USA"),       p("Lancaster", "Lancaster", "Massachusetts", "USA"),
          p("  Spaced", "", "Ohio", "USA"),           p("Salem", "", "Ohio", "USA")};
}

std::vector<PlaceLevels> spacedPalette() {
  const auto n = [](const char* name) { return fx::nameIndexOf(kSpacedNames, name); };
  return {{n("  Spaced"), 0, n("Vermont"), 0}, {n("Troy"), n("  Spaced"), n("Vermont"), 0},
          {n("Utica"), 0, n("York"), 0}, {0, n("Windsor"), n("Vermont"), 0}};
}

enum class Fixture { Standard, NoMarriages, SpacedRoot };

DatabaseImage fixture(Fixture kind = Fixture::Standard) {
  const bool withMarriages = kind != Fixture::NoMarriages;
  DatabaseImage db;
  db.individuals = fx::dataFile(fx::kIndivLength, 71, 401);
  if (withMarriages) db.marriages = fx::dataFile(fx::kMarrLength, 31, 402);
  db.names = fx::nameFile(kind == Fixture::SpacedRoot ? kSpacedNames : kNames);
  const std::vector<PlaceLevels> palette =
      kind == Fixture::SpacedRoot ? spacedPalette() : placePalette();
  std::uint32_t state = 4242;
  const auto set = [&](Bytes& file, std::size_t length, std::size_t n, std::size_t start) {
    state = state * 1103515245u + 12345u;
    const std::size_t pick = (state >> 16) % (palette.size() + 1);
    if (pick == palette.size()) return;
    for (int level = 1; level <= 4; ++level) {
      fx::setLevelAt(file, length, n, start, level, palette[pick][level - 1]);
    }
  };
  for (std::size_t n = 2; n <= 71; ++n) {
    for (std::size_t start : fx::kIndividualPlaces) set(*db.individuals, fx::kIndivLength, n, start);
  }
  if (withMarriages) {
    for (std::size_t n = 2; n <= 31; ++n) set(*db.marriages, fx::kMarrLength, n, fx::kMarriagePlace);
  }
  return db;
}

void writeImage(const fx::TempDir& dir, const DatabaseImage& image) {
  if (image.individuals) fx::writeFile(dir.file("INDIV2.DAT"), *image.individuals);
  if (image.marriages) fx::writeFile(dir.file("MARR2.DAT"), *image.marriages);
  if (image.names) fx::writeFile(dir.file("NAME2.DAT"), *image.names);
}

// The three files as a file system shows them in a directory, each found whatever its case.
DatabaseImage readImage(pafdb::FileSystem& fs, const std::string& directory) {
  DatabaseImage image;
  for (const auto& [id, name] : {std::pair{fx::DataFileId::Individuals, "INDIV2.DAT"},
                                 std::pair{fx::DataFileId::Marriages, "MARR2.DAT"},
                                 std::pair{fx::DataFileId::Names, "NAME2.DAT"}}) {
    const std::string path = pafdb::hostPath(fs, directory + "/", name);
    std::vector<std::uint8_t> bytes;
    if (fs.kindOf(path) == pafdb::FileKind::Missing) continue;
    EXPECT_EQ(readWholeFile(fs, path, bytes), "") << path;
    image.file(id) = bytes;
  }
  return image;
}

// Where two images first differ, or "" when they are the same.
std::string firstDifference(const DatabaseImage& a, const DatabaseImage& b) {
  for (const fx::DataFileId id :
       {fx::DataFileId::Individuals, fx::DataFileId::Marriages, fx::DataFileId::Names}) {
    const std::optional<Bytes>& x = a.file(id);
    const std::optional<Bytes>& y = b.file(id);
    const std::string name = fx::fileNameOf(id);
    if (x.has_value() != y.has_value()) return name + " is there on one side only";
    if (!x) continue;
    if (x->size() != y->size()) {
      return name + ": " + std::to_string(x->size()) + " bytes against " +
             std::to_string(y->size());
    }
    const auto at = std::mismatch(x->begin(), x->end(), y->begin());
    if (at.first != x->end()) {
      return name + " differs at offset " + std::to_string(at.first - x->begin());
    }
  }
  return {};
}

// ---- the plans ------------------------------------------------------------------------------

// Rows of a plan file, in UTF-8 as a spreadsheet saves them (the fixture's u-umlaut is ü).
std::string moveRow(const std::string& levels, const std::string& from, const std::string& to,
                    const std::string& policy = "", const std::string& exclude = "",
                    const std::string& where = "") {
  return "yes,move,\"" + levels + "\"," + from + "," + to + ",,,," + policy + "," + exclude + "," +
         where + ",";
}
std::string countyRow(const std::string& level, const std::string& city, const std::string& name,
                      const std::string& state, const std::string& policy = "",
                      const std::string& where = "") {
  return "yes,county," + level + ",,," + city + "," + name + "," + state + "," + policy + ",," +
         where + ",";
}
std::string respellRow(const std::string& from, const std::string& to) {
  return "yes,respell,," + from + "," + to + ",,,,,,,";
}

struct PlanCase {
  std::string what;
  std::vector<std::string> rows;
  bool plain = false;  // every row is a job the program's dialogs take as it is
  Fixture fixture = Fixture::Standard;
};

void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.what; }

std::vector<PlanCase> planCases() {
  return {
      {"a city at the county level moved to the city level",
       {moveRow("2,1", "Dayton", "Dayton"), moveRow("2,1", "Portland", "Portland")},
       true},
      {"counties inserted, bypassing and overwriting",
       {countyRow("2", "Salem", "Essex", "Massachusetts"),
        countyRow("2", "Richmond", "Henrico", "Virginia", "overwrite")},
       true},
      {"a name appended by one row and used by the next",
       {moveRow("1,1", "Lynn", "Lynnfield"), countyRow("2", "Lynnfield", "Essex", "Massachusetts")},
       true},
      {"a move, then a county insertion on the moved name",
       {moveRow("2,1", "Portland", "Portland"),
        countyRow("2", "Portland", "Cumberland", "Maine", "overwrite")},
       true},
      {"names not found, and names appended",
       {moveRow("1,1", "Nowhere", "Somewhere"), countyRow("2", "Salem", "Essex", "Atlantis"),
        countyRow("2", "Nowhere", "Essex", "Maine"), countyRow("3", "Dayton", "Greene", "USA"),
        moveRow("1,1", "", "Empty")},
       true},
      {"renames in a chain with events left out",
       {moveRow("1,1", "Salem", "Salam", "", "birth;death"), moveRow("1,1", "Salam", "Boston"),
        moveRow("3,3", "Massachusetts", "MA")},
       true},
      {"a move over a taken level, then the level renamed",
       {moveRow("3,4", "Ohio", "Ohio"), moveRow("4,4", "USA", "US"),
        countyRow("3", "Dayton", "Montgomery", "US", "overwrite")},
       true},
      {"a stored name with leading blanks, found by a move's old name",
       {moveRow("1,1", "Spaced", "Spacey"), moveRow("1,2", "Spacey", "Spacey"),
        moveRow("2,1", "Windsor", "Windsor"), countyRow("2", "Windsor", "Essex", "Vermont")},
       true,
       Fixture::SpacedRoot},
      {"a missing marriage file, created by the first job to reach its pass",
       {countyRow("2", "Atlantis", "Essex", "Massachusetts"), countyRow("2", "Salem", "Essex", "Massachusetts"),
        moveRow("1,1", "Lynn", "Lynnfield")},
       true,
       Fixture::NoMarriages},
      {"bypass: a move leaves a taken target level alone",
       {moveRow("2,1", "Dayton", "Dayton", "bypass"), moveRow("1,1", "Salem", "Boston", "bypass"),
        moveRow("2,3", "Dayton", "Dayton", "bypass")}},
      {"where: conditions on the other levels",
       {moveRow("1,1", "Salem", "Salem2", "", "", "level3=Massachusetts;level4=USA"),
        countyRow("2", "Portland", "Cumberland", "Maine", "", "level4=USA"),
        countyRow("3", "Dayton", "Greene", "USA", "", "level1=Boston"),
        moveRow("1,1", "Z\xC3\xBCrich", "Zurich", "", "", "level3=Z\xC3\xBCrich")}},
      {"where names not found: the row does nothing and adds nothing",
       {moveRow("1,1", "Salem", "Nowhereville", "", "", "level3=Atlantis"),
        countyRow("2", "Salem", "Newfolk", "Massachusetts", "", "level4=Nowhere"),
        countyRow("2", "Atlantis", "Newfolk", "Massachusetts", "", "level4=Nowhere"),
        countyRow("2", "Salem", "Essex", "Massachusetts", "overwrite")}},
      {"respellings, and the rows after them",
       {respellRow("lynn", "LYNN"), moveRow("1,1", "LYNN", "Lynnfield"), respellRow("DOVER", "Dover"),
        respellRow("usa", "USA"), respellRow("Atlantis", "ATLANTIS"), respellRow("kent", "KENT"),
        moveRow("2,3", "KENT", "KENT")}},
      {"everything at once",
       {respellRow("OHIO", "OHIO"), moveRow("2,3", "Dayton", "Dayton", "", "burial", "level4=USA"),
        countyRow("2", "Salem", "Essex", "Massachusetts", "overwrite", "level4=USA"),
        moveRow("2,1", "Richmond", "Richmond", "bypass"),
        countyRow("2", "Richmond", "Henrico", "Virginia", "bypass"),
        moveRow("1,1", "Salem", "Boston", "", "", "level2=Essex"), respellRow("boston", "BOSTON"),
        moveRow("4,4", "USA", "United States")}},
  };
}

std::vector<PlanRow> parsed(const PlanCase& c) {
  std::string text = planHeaderText() + "\r\n";
  for (const std::string& row : c.rows) text += row + "\r\n";
  const Plan plan = parsePlan(text);
  EXPECT_TRUE(plan.accepted()) << c.what << ": " << refusalText(plan.refusals.front());
  EXPECT_EQ(plan.rows.size(), c.rows.size()) << c.what;
  return plan.rows;
}

fx::PlanModelRow modelRow(const PlanRow& row) {
  fx::PlanModelRow out;
  if (const auto* m = std::get_if<MoveChange>(&row.change)) {
    out.job = fx::PlanJob::Move;
    out.fromLevel = m->fromLevel;
    out.toLevel = m->toLevel;
    out.oldName = m->oldName;
    out.newName = m->newName;
    out.bypass = m->policy == PlanPolicy::Bypass;
    out.excluded = {m->excludeBirth, m->excludeChristening, m->excludeDeath, m->excludeBurial};
    for (const LevelCondition& c : m->where) out.where.emplace_back(c.level, c.name);
  } else if (const auto* c = std::get_if<CountyChange>(&row.change)) {
    out.job = fx::PlanJob::County;
    out.city = c->city;
    out.county = c->county;
    out.state = c->state;
    out.countyLevel = c->countyLevel;
    out.overwrite = c->policy == PlanPolicy::Overwrite;
    for (const LevelCondition& w : c->where) out.where.emplace_back(w.level, w.name);
  } else {
    const auto& r = std::get<RespellChange>(row.change);
    out.job = fx::PlanJob::Respell;
    out.oldName = r.oldName;
    out.newName = r.newName;
  }
  return out;
}

// ---- the engine on an overlay -----------------------------------------------------------------

struct EngineRun {
  PlanRun run;
  DatabaseImage after;
  std::vector<std::string> entries;  // the overlay's directory after the plan
};

EngineRun runEngine(pafdb::FileSystem& disk, const fx::TempDir& dir,
                    const std::vector<PlanRow>& rows) {
  EngineRun out;
  PlanOverlay made = overlayOfDatabase(disk, dir.path());
  EXPECT_EQ(made.problem, "");
  if (!made.overlay) return out;
  out.run = runPlan(*made.overlay, kPlanOverlayDirectory, rows);
  out.after = readImage(*made.overlay, kPlanOverlayDirectory);
  made.overlay->listDirectory(kPlanOverlayDirectory, out.entries);
  std::sort(out.entries.begin(), out.entries.end());
  EXPECT_EQ(made.overlay->openHandles(), 0) << "the plan leaves its files closed";
  return out;
}

// ---- the program's jobs, one row after another ------------------------------------------------

// Each row typed at its job's dialog, on the files the rows before it left. The keys after the
// dialog (the one that reads the lines resolution wrote) are those the tests' own job models say
// the job waits for.
DatabaseImage runAsProgramJobs(const DatabaseImage& start, const std::vector<PlanRow>& rows,
                               std::vector<std::string>& entries) {
  fx::TempDir dir;
  writeImage(dir, start);
  auto posix = pafdb::makeHostFileSystem();
  const std::string dataPath = dir.path() + "\\";
  for (const PlanRow& row : rows) {
    const DatabaseImage now = readImage(*posix, dir.path());
    fx::TestConsole tc;
    pafdb::Files files(*posix);
    pafdb::probeDataFile(files, dataPath, "INDIV2.DAT", pafdb::Step::ProbeOpen,
                         pafdb::Step::ProbeClose);
    pafdb::openDataFile(files, pafdb::Slot::PassFile, dataPath, "INDIV2.DAT", 92,
                        pafdb::Step::OpenDatabase);
    pafdb::PairTable pairs;
    fx::ScriptedKeyboard& keys = tc.keys;
    if (const auto* m = std::get_if<MoveChange>(&row.change)) {
      keys.line(std::to_string(m->fromLevel) + "," + std::to_string(m->toLevel));
      const std::array<bool, 4> excluded = {m->excludeBirth, m->excludeChristening,
                                            m->excludeDeath, m->excludeBurial};
      const bool any = std::find(excluded.begin(), excluded.end(), true) != excluded.end();
      keys.type(any ? "y" : "n");
      if (any) {
        for (const bool e : excluded) keys.type(e ? "y" : "n");
      }
      keys.line(m->oldName + "," + m->newName);
      keys.line("END");
      fx::MoveJobRequest request{m->fromLevel, m->toLevel, excluded, {{m->oldName, m->newName}}};
      if (fx::predictMoveJob(now, request).waitsForKey) keys.type(" ");
      move::runMoveJob(tc.con, files, dataPath, pairs);
    } else {
      const auto& c = std::get<CountyChange>(row.change);
      keys.line(c.city);
      keys.line(c.county);
      keys.line(c.state);
      keys.type(std::to_string(c.countyLevel));
      keys.type(c.policy == PlanPolicy::Overwrite ? "2" : "1");
      fx::CountyJobRequest request{c.city, c.county, c.state, c.countyLevel,
                                   c.policy == PlanPolicy::Overwrite ? fx::CountyPolicy::Overwrite
                                                                     : fx::CountyPolicy::Bypass,
                                   {}};
      if (fx::predictCountyJob(now, request).end == fx::JobEnd::BackToMenu) keys.type(" ");
      county::runCountyJob(tc.con, files, dataPath, pairs);
    }
    EXPECT_EQ(keys.pending(), 0u) << "the job took fewer keys than its model says";
    pafdb::closeDataFile(files, pafdb::Slot::PassFile, pafdb::Step::EndOfJobClosePass);
    pafdb::closeDataFile(files, pafdb::Slot::NameFile, pafdb::Step::EndOfJobCloseName);
  }
  posix->listDirectory(dir.path(), entries);
  std::sort(entries.begin(), entries.end());
  return readImage(*posix, dir.path());
}

// ---- the table --------------------------------------------------------------------------------

class PlanAgreement : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanAgreement, TheEngineLeavesTheFilesTheRowsOneAfterAnotherLeave) {
  const PlanCase& c = GetParam();
  const DatabaseImage before = fixture(c.fixture);
  const std::vector<PlanRow> rows = parsed(c);
  fx::TempDir dir;
  writeImage(dir, before);
  auto posix = pafdb::makeHostFileSystem();
  const EngineRun engine = runEngine(*posix, dir, rows);
  ASSERT_FALSE(engine.run.failed) << engine.run.failure;
  ASSERT_EQ(engine.run.rows.size(), rows.size());
  // Nothing reached the disk.
  EXPECT_EQ(firstDifference(readImage(*posix, dir.path()), before), "");

  // The model: the files and each row's counts.
  std::vector<fx::PlanModelRow> model;
  for (const PlanRow& row : rows) model.push_back(modelRow(row));
  const fx::PlanPrediction predicted = fx::predictPlan(before, model);
  EXPECT_EQ(firstDifference(engine.after, predicted.after), "") << c.what;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const RowOutcome& got = engine.run.rows[i];
    const fx::PlanModelOutcome& want = predicted.rows[i];
    const std::string row = c.what + ", row " + std::to_string(i + 1);
    EXPECT_EQ(got.line, rows[i].line) << row;
    EXPECT_EQ(got.missing, want.missing) << row;
    std::vector<std::string> added;
    for (const pafdb::AddedName& name : got.added) added.push_back(name.text);
    EXPECT_EQ(added, want.added) << row;
    EXPECT_EQ(got.unusable, want.unusable) << row;
    EXPECT_EQ(got.placesChanged, want.changed) << row;
    EXPECT_EQ(got.placesBypassed, want.bypassed) << row;
    EXPECT_EQ(got.overwritten, want.overwritten) << row;
    EXPECT_EQ(got.respelled, want.respelled) << row;
  }
  if (c.fixture == Fixture::NoMarriages) {
    ASSERT_FALSE(predicted.createdMarriages.empty());
    EXPECT_NE(std::find(engine.entries.begin(), engine.entries.end(), predicted.createdMarriages),
              engine.entries.end())
        << "MARR2.DAT is created under the spelling of the job that first reaches its pass";
  }

  // The program's jobs, one row after another.
  if (c.plain) {
    std::vector<std::string> entries;
    const DatabaseImage program = runAsProgramJobs(before, rows, entries);
    EXPECT_EQ(firstDifference(engine.after, program), "") << c.what;
    EXPECT_EQ(engine.entries, entries) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Plans, PlanAgreement, ::testing::ValuesIn(planCases()));

// The table's plans do work: each changes a place or the name file somewhere, and the model and
// the engine are not agreeing on nothing.
TEST(PlanAgreementTable, EveryPlanChangesTheDatabase) {
  for (const PlanCase& c : planCases()) {
    std::vector<fx::PlanModelRow> model;
    for (const PlanRow& row : parsed(c)) model.push_back(modelRow(row));
    const DatabaseImage before = fixture(c.fixture);
    EXPECT_NE(firstDifference(fx::predictPlan(before, model).after, before), "") << c.what;
  }
}

// Each row tried alone (as the plan subcommand previews its proposals) gives what a plan of that
// row alone gives, however the rows before it would have changed the database.
TEST(PlanPreview, EachRowAloneIsAPlanOfThatRow) {
  auto posix = pafdb::makeHostFileSystem();
  for (const PlanCase& c : planCases()) {
    const DatabaseImage before = fixture(c.fixture);
    const std::vector<PlanRow> rows = parsed(c);
    fx::TempDir dir;
    writeImage(dir, before);
    PlanOverlay made = overlayOfDatabase(*posix, dir.path());
    ASSERT_TRUE(made.overlay) << made.problem;
    const PlanRun alone = previewPlanRows(*made.overlay, kPlanOverlayDirectory, rows);
    ASSERT_FALSE(alone.failed) << alone.failure;
    ASSERT_EQ(alone.rows.size(), rows.size());
    // Nothing of the data files was written, and the name file is as it was.
    const DatabaseImage after = readImage(*made.overlay, kPlanOverlayDirectory);
    EXPECT_TRUE(after.individuals == before.individuals) << c.what;
    EXPECT_TRUE(after.names == before.names) << c.what;
    if (c.fixture != Fixture::NoMarriages) {
      EXPECT_TRUE(after.marriages == before.marriages) << c.what;
    } else if (after.marriages) {
      EXPECT_TRUE(after.marriages->empty()) << c.what;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const EngineRun one = runEngine(*posix, dir, {rows[i]});
      const RowOutcome& a = alone.rows[i];
      const RowOutcome& b = one.run.rows.front();
      const std::string row = c.what + ", row " + std::to_string(i + 1);
      EXPECT_EQ(a.line, b.line) << row;
      EXPECT_EQ(a.missing, b.missing) << row;
      EXPECT_EQ(a.added.size(), b.added.size()) << row;
      EXPECT_EQ(a.unusable, b.unusable) << row;
      EXPECT_EQ(a.placesChanged, b.placesChanged) << row;
      EXPECT_EQ(a.placesBypassed, b.placesBypassed) << row;
      EXPECT_EQ(a.overwritten, b.overwritten) << row;
      EXPECT_EQ(a.respelled, b.respelled) << row;
    }
  }
}

// The diff of the database and the plan's overlay, as apply's change log is made: the place
// levels, the names added and the respelled ones, and nothing unexpected.
TEST(PlanEngine, TheDiffOfAPlanHoldsNothingUnexpected) {
  const PlanCase everything = planCases().back();
  fx::TempDir dir;
  writeImage(dir, fixture());
  auto posix = pafdb::makeHostFileSystem();
  PlanOverlay made = overlayOfDatabase(*posix, dir.path());
  ASSERT_TRUE(made.overlay) << made.problem;
  const PlanRun run = runPlan(*made.overlay, kPlanOverlayDirectory, parsed(everything));
  ASSERT_FALSE(run.failed) << run.failure;
  DiffSources sources;
  sources.fs = {posix.get(), made.overlay.get()};
  std::int64_t levels = 0;
  const DatabaseDiff diff = diffDatabases(sources, dir.path(), kPlanOverlayDirectory,
                                          [&](const PlaceLevelChange&) { ++levels; });
  EXPECT_EQ(diffStatus(diff), DiffStatus::JobChanges);
  EXPECT_EQ(diff.unexpectedCount, 0) << diff.unexpected.front().text;
  EXPECT_GT(levels, 0);
  std::vector<std::pair<std::string, std::string>> respelled;
  for (const RespelledName& name : diff.respelledNames) respelled.emplace_back(name.before, name.after);
  EXPECT_EQ(respelled, (std::vector<std::pair<std::string, std::string>>{{"Ohio", "OHIO"},
                                                                         {"Boston", "BOSTON"}}));
  std::vector<std::string> added;
  for (const AddedName& name : diff.addedNames) added.push_back(name.text);
  EXPECT_EQ(added, std::vector<std::string>{"United States"});
}

// However many rows a plan has, each data file is read once: the rows go through the places
// together, not one pass each.
TEST(PlanEngine, ReadsEachDataFileOnceHoweverManyRows) {
  DatabaseImage db = fixture();
  // Large enough for many of the overlay's read windows, and of the pass's blocks.
  db.individuals = fx::dataFile(fx::kIndivLength, 30000, 403);
  for (std::size_t n = 2; n <= 30000; n += 7) {
    fx::setPlace(*db.individuals, fx::kIndivLength, n, fx::kBirthPlace,
                 {ix("Salem"), 0, ix("Massachusetts"), ix("USA")});
  }
  fx::TempDir dir;
  writeImage(dir, db);
  auto posix = pafdb::makeHostFileSystem();
  std::vector<PlanRow> all;
  for (const PlanCase& c : planCases()) {
    if (c.fixture != Fixture::Standard) continue;
    for (PlanRow& row : parsed(c)) all.push_back(std::move(row));
  }
  const auto bytesRead = [&](const std::vector<PlanRow>& rows) {
    testfs::FaultyFileSystem disk(*posix);
    PlanOverlay made = overlayOfDatabase(disk, dir.path());
    EXPECT_TRUE(made.overlay) << made.problem;
    disk.keepLog(true);
    const PlanRun run = runPlan(*made.overlay, kPlanOverlayDirectory, rows);
    EXPECT_FALSE(run.failed) << run.failure;
    std::int64_t bytes = 0;
    for (const std::string& entry : disk.log()) {
      std::istringstream words(entry);
      std::string verb, name;
      std::int64_t offset = 0, size = 0;
      words >> verb >> name >> offset >> size;
      if (verb == "read" && name == "INDIV2.DAT") bytes += size;
    }
    return bytes;
  };
  const std::int64_t fileBytes = 30000 * 92;
  const std::int64_t one = bytesRead({all.front()});
  const std::int64_t many = bytesRead(all);
  EXPECT_GE(all.size(), 40u);
  EXPECT_GE(one, fileBytes - 92);
  EXPECT_LE(many, fileBytes + fileBytes / 10) << "rows: " << all.size();
}

// A data file that fails under the pass fails the run, with the file named; a name file that is
// not there fails it at the first row, as the job would stop.
TEST(PlanEngine, AFileThatCannotBeReadFailsTheRun) {
  fx::TempDir dir;
  writeImage(dir, fixture());
  auto posix = pafdb::makeHostFileSystem();
  {
    testfs::FaultyFileSystem disk(*posix);
    PlanOverlay made = overlayOfDatabase(disk, dir.path());
    ASSERT_TRUE(made.overlay) << made.problem;
    testfs::Fault fault;
    fault.op = testfs::FileOp::Read;
    fault.nth = 1;
    fault.error = EIO;
    fault.sticky = true;
    fault.pathContains = "INDIV2";
    disk.setFault(fault);
    const PlanRun run = runPlan(*made.overlay, kPlanOverlayDirectory,
                                parsed(planCases().front()));
    EXPECT_TRUE(run.failed);
    EXPECT_EQ(run.failure.rfind("INDIV2.DAT cannot be read: ", 0), 0u) << run.failure;
    EXPECT_EQ(made.overlay->openHandles(), 0);
  }
  // No individuals: the database does not open, before any row.
  {
    testfs::MemoryFileSystem memory;
    memory.makeDirectory("paf");
    memory.setFile("paf/NAME2.DAT", *fixture().names);
    const PlanRun run = runPlan(memory, "paf", parsed(planCases().front()));
    EXPECT_TRUE(run.failed);
    EXPECT_TRUE(run.rows.empty());
    EXPECT_EQ(run.failure,
              "a data file is missing, or NAME2.DAT lacks its header record (error 53 at step 1)");
  }
  std::filesystem::remove(dir.file("NAME2.DAT"));
  PlanOverlay made = overlayOfDatabase(*posix, dir.path());
  ASSERT_TRUE(made.overlay) << made.problem;
  const PlanRun run = runPlan(*made.overlay, kPlanOverlayDirectory, parsed(planCases().front()));
  EXPECT_TRUE(run.failed);
  EXPECT_EQ(run.failure,
            "the row on line 2: a data file is missing, or NAME2.DAT lacks its header record "
            "(error 53 at step 20)");
}

}  // namespace
}  // namespace toposhift::companion
