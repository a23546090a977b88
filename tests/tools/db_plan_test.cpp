// toposhift-db plan as a user runs it, on the demo database: the faults the demo was made with
// are proposed, each row's note gives the counts the test finds itself in the demo's files, and
// the rows marked yes, carried out by the plan engine on an overlay, do what their notes say.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "companion/database_files.h"
#include "companion/plan_engine.h"
#include "companion/plan_file.h"
#include "companion/plan_rows.h"
#include "pafdb/data_files.h"
#include "support/name_oracle.h"
#include "support/paf_fixture.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace toposhift::testing {
namespace {

using companion::CountyChange;
using companion::MoveChange;
using companion::PlanRow;
using companion::RespellChange;

using Place = std::array<std::uint16_t, 4>;

// Every event place of the demo's files, read with the test's own layout.
std::vector<Place> placesOf(const Bytes& indiv, const Bytes& marr) {
  std::vector<Place> places;
  for (std::size_t n = 2; n * kIndivLength <= indiv.size(); ++n) {
    for (const std::size_t start : kIndividualPlaces) {
      Place p{};
      for (int l = 1; l <= 4; ++l) p[l - 1] = levelAt(indiv, kIndivLength, n, start, l);
      places.push_back(p);
    }
  }
  for (std::size_t n = 2; n * kMarrLength <= marr.size(); ++n) {
    Place p{};
    for (int l = 1; l <= 4; ++l) p[l - 1] = levelAt(marr, kMarrLength, n, kMarriagePlace, l);
    places.push_back(p);
  }
  return places;
}

// The name index of a text in a name file image, by exact text (0 when it is not there).
std::uint16_t indexIn(const Bytes& names, const std::string& text) {
  for (std::size_t r = 2; r * kNameLength <= names.size(); ++r) {
    if (storedTextAt(names, r) == text) return static_cast<std::uint16_t>(r - 1);
  }
  return 0;
}

std::vector<std::int64_t> numbersIn(const std::string& note) {
  std::vector<std::int64_t> numbers;
  for (std::size_t i = 0; i < note.size();) {
    if (std::isdigit(static_cast<unsigned char>(note[i])) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < note.size() && std::isdigit(static_cast<unsigned char>(note[end])) != 0) ++end;
    numbers.push_back(std::stoll(note.substr(i, end - i)));
    i = end;
  }
  return numbers;
}

struct DemoPlan {
  TempDir dir;
  std::string demo;
  std::map<std::string, Entry> made;  // the demo directory as make_demo_db left it
  ToolResult run;
  std::vector<PlanRow> rows;
  std::vector<bool> applied;
};

void makePlan(DemoPlan& plan) {
  plan.demo = plan.dir.file("PAF");
  ASSERT_EQ(runTool(toolPath("make_demo_db"), {plan.demo}).status, 0);
  plan.made = snapshot(plan.demo);
  plan.run = runDbTool({"plan", plan.demo});
  ASSERT_TRUE(plan.run.exited) << plan.run.shown();
  ASSERT_EQ(plan.run.status, 0) << plan.run.shown();
  EXPECT_EQ(plan.run.err, "");
  const companion::PlanFile file = companion::readPlanFile(plan.run.out);
  ASSERT_TRUE(file.headerAccepted);
  for (const companion::PlanRecord& record : file.records) {
    const auto checked = companion::checkPlanRecord(record);
    ASSERT_TRUE(std::holds_alternative<PlanRow>(checked)) << "line " << record.line;
    plan.rows.push_back(std::get<PlanRow>(checked));
    plan.applied.push_back(companion::isAppliedRecord(record));
  }
}

TEST(DbPlan, ProposesTheDemosFaults) {
  DemoPlan plan;
  makePlan(plan);
  // What each proposal is, as the test states it, and whether it is marked yes.
  std::map<std::string, bool> found;
  for (std::size_t i = 0; i < plan.rows.size(); ++i) {
    const companion::PlanChange& change = plan.rows[i].change;
    std::string key;
    if (const auto* m = std::get_if<MoveChange>(&change)) {
      key = "move " + std::to_string(m->fromLevel) + "," + std::to_string(m->toLevel) + " " +
            m->oldName + " -> " + m->newName +
            (m->policy == companion::PlanPolicy::Bypass && m->fromLevel != m->toLevel ? " bypass"
                                                                                     : "");
    } else if (const auto* c = std::get_if<CountyChange>(&change)) {
      key = "county " + std::to_string(c->countyLevel) + " " + c->county + " into " + c->city +
            ", " + c->state;
    } else {
      const auto& r = std::get<RespellChange>(change);
      key = "respell " + r.oldName + " -> " + r.newName;
    }
    found[key] = plan.applied[i];
  }
  const std::vector<std::pair<std::string, bool>> expected = {
      {"county 2 Essex into Salem, Massachusetts", true},
      {"county 2 Sangamon into Springfield, Illinois", true},
      {"county 2 Henrico into Richmond, Virginia", true},
      {"move 1,1 Colchster -> Colchester", false},
      {"move 1,1 Zurich -> Z\x81rich", false},
      {"move 3,3 Massachusets -> Massachusetts", false},
      {"move 2,1 Dayton -> Dayton bypass", false},
      {"move 2,1 Richmond -> Richmond bypass", false},
      {"move 2,1 Portland -> Portland bypass", false},
      {"move 3,4 England -> England bypass", false},
      {"respell peoria -> Peoria", false},
      {"respell lowell -> Lowell", false},
      {"respell dover -> Dover", false},
      {"respell kent -> Kent", false},
  };
  for (const auto& [key, yes] : expected) {
    const auto at = found.find(key);
    ASSERT_NE(at, found.end()) << key << "\n" << plan.run.out;
    EXPECT_EQ(at->second, yes) << key;
  }
  // Only the county insertions are marked yes; the town named as its state (Zürich, Québec)
  // and the names at two levels of one place (Lancaster) are no names at an odd level.
  for (const auto& [key, yes] : found) {
    EXPECT_EQ(yes, key.rfind("county ", 0) == 0) << key;
    EXPECT_EQ(key.find("Lancaster"), std::string::npos) << key;
    EXPECT_EQ(key.find("move 1,3 Z\x81rich"), std::string::npos) << key;
  }

  // The same rows as a table within 80 columns, and the plan as a file.
  const ToolResult text = runDbTool({"plan", plan.demo, "--format", "text"});
  EXPECT_EQ(text.status, 0) << text.shown();
  for (const std::string& line : text.lines) EXPECT_LE(columnsOf(line), 80u) << line;
  const std::string file = plan.dir.file("plan.csv");
  const ToolResult written = runDbTool({"plan", plan.demo, "--output", file});
  EXPECT_EQ(written.status, 0) << written.shown();
  EXPECT_EQ(written.out, "");
  const Bytes bytes = readFile(file);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), plan.run.out);
  // Nothing of the database was written, by any of the runs.
  EXPECT_TRUE(snapshot(plan.demo) == plan.made);
  // A directory without a database cannot be read: 2.
  const ToolResult nowhere = runDbTool({"plan", plan.dir.file("nowhere")});
  EXPECT_EQ(nowhere.status, 2) << nowhere.shown();
  EXPECT_EQ(nowhere.out, "");
}

// Each row's note gives what the row alone does to the demo as it stands, as the test counts it
// in the files itself; carried out together, the yes rows do what their notes say.
TEST(DbPlan, TheNotesCountWhatTheRowsDo) {
  DemoPlan plan;
  makePlan(plan);
  const Bytes indiv = readFile(plan.demo + "/INDIV2.DAT");
  const Bytes marr = readFile(plan.demo + "/MARR2.DAT");
  const Bytes names = readFile(plan.demo + "/NAME2.DAT");
  const std::vector<Place> before = placesOf(indiv, marr);
  const auto count = [&](const std::vector<Place>& places, auto matches) {
    return static_cast<std::int64_t>(std::count_if(places.begin(), places.end(), matches));
  };
  std::vector<PlanRow> yes;
  for (std::size_t i = 0; i < plan.rows.size(); ++i) {
    const PlanRow& row = plan.rows[i];
    const std::vector<std::int64_t> numbers = numbersIn(row.note);
    ASSERT_FALSE(numbers.empty()) << row.note;
    if (const auto* c = std::get_if<CountyChange>(&row.change)) {
      const std::size_t at = static_cast<std::size_t>(c->countyLevel - 1);
      const std::uint16_t city = indexIn(names, c->city);
      const std::uint16_t state = indexIn(names, c->state);
      const std::uint16_t county = indexIn(names, c->county);
      EXPECT_EQ(numbers[0], count(before, [&](const Place& p) {
                  return p[at - 1] == city && p[at] == 0 && p[at + 1] == state;
                }))
          << row.note;
      EXPECT_EQ(numbers[1], count(before, [&](const Place& p) {
                  return p[at - 1] == city && p[at] == county && p[at + 1] == state;
                }))
          << row.note;
    } else if (const auto* m = std::get_if<MoveChange>(&row.change)) {
      const std::size_t from = static_cast<std::size_t>(m->fromLevel - 1);
      const std::size_t to = static_cast<std::size_t>(m->toLevel - 1);
      const std::uint16_t name = indexIn(names, m->oldName);
      const std::uint16_t target = indexIn(names, m->newName);
      if (from == to) {
        EXPECT_EQ(numbers[0], count(before, [&](const Place& p) { return p[from] == name; }))
            << row.note;
        EXPECT_EQ(numbers[2], count(before, [&](const Place& p) { return p[to] == target; }))
            << row.note;
      } else {
        // "Dayton stands at level 1 in 40 places and at level 2 in 14; 14 move to level 1, 0
        // keep their level 1": the places the move takes, and those whose level 1 is taken.
        ASSERT_EQ(numbers.size(), 8u) << row.note;
        EXPECT_EQ(numbers[3], count(before, [&](const Place& p) { return p[from] == name; }));
        EXPECT_EQ(numbers[4], count(before, [&](const Place& p) {
                    return p[from] == name && (p[to] == 0 || p[to] == name);
                  }))
            << row.note;
        EXPECT_EQ(numbers[6], count(before, [&](const Place& p) {
                    return p[from] == name && p[to] != 0 && p[to] != name;
                  }))
            << row.note;
      }
    } else {
      const auto& r = std::get<RespellChange>(row.change);
      const std::uint16_t name = indexIn(names, r.oldName);
      EXPECT_EQ(numbers[0], count(before, [&](const Place& p) {
                  return std::find(p.begin(), p.end(), name) != p.end();
                }))
          << row.note;
    }
    if (plan.applied[i]) yes.push_back(row);
  }

  // The yes rows, applied as apply would: on an overlay, nothing on the disk.
  auto fs = pafdb::makeHostFileSystem();
  companion::PlanOverlay made = companion::overlayOfDatabase(*fs, plan.demo);
  ASSERT_TRUE(made.overlay) << made.problem;
  const companion::PlanRun run = companion::runPlan(*made.overlay, companion::kPlanOverlayDirectory, yes);
  ASSERT_FALSE(run.failed) << run.failure;
  std::vector<std::uint8_t> indivAfter;
  std::vector<std::uint8_t> marrAfter;
  ASSERT_EQ(companion::readWholeFile(*made.overlay, "db/INDIV2.DAT", indivAfter), "");
  ASSERT_EQ(companion::readWholeFile(*made.overlay, "db/MARR2.DAT", marrAfter), "");
  const std::vector<Place> after = placesOf(indivAfter, marrAfter);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < yes.size(); ++i) {
    const auto& c = std::get<CountyChange>(yes[i].change);
    const std::size_t at = static_cast<std::size_t>(c.countyLevel - 1);
    const std::uint16_t city = indexIn(names, c.city);
    const std::uint16_t state = indexIn(names, c.state);
    const std::uint16_t county = indexIn(names, c.county);
    const std::vector<std::int64_t> numbers = numbersIn(yes[i].note);
    EXPECT_TRUE(run.rows[i].missing.empty());
    EXPECT_EQ(run.rows[i].placesChanged, numbers[0]) << yes[i].note;
    EXPECT_EQ(count(after, [&](const Place& p) {
                return p[at - 1] == city && p[at] == 0 && p[at + 1] == state;
              }),
              0)
        << yes[i].note;
    EXPECT_EQ(count(after, [&](const Place& p) {
                return p[at - 1] == city && p[at] == county && p[at + 1] == state;
              }),
              numbers[0] + numbers[1])
        << yes[i].note;
  }
  // Every other place is as it was.
  std::int64_t changed = 0;
  for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i] ? 1 : 0;
  std::int64_t promised = 0;
  for (const PlanRow& row : yes) promised += numbersIn(row.note)[0];
  EXPECT_EQ(changed, promised);
  EXPECT_EQ(readFile(plan.demo + "/INDIV2.DAT"), indiv);
}

}  // namespace
}  // namespace toposhift::testing
