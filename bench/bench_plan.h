#pragma once
// The plan the plan benchmarks run over the benchmark's database: moves (towns renamed in place,
// a few to names the file lacks), county insertions (the cities and states whose places lack a
// county) and respellings, all from the database's own names.

#include <cstddef>
#include <string>
#include <vector>

#include "bench_database.h"
#include "companion/place_usage.h"
#include "companion/plan_rows.h"
#include "pafdb/file_system.h"

namespace toposhift::bench {

// A name in upper case where only ASCII letters change: the same key to the name file.
inline std::string inCapitals(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return name;
}

// A plan of moves (towns renamed in place, a few to names the file lacks), county insertions
// (the cities and states whose places lack a county) and respellings, from the database's names.
inline std::vector<companion::PlanRow> benchPlanRows(pafdb::FileSystem& fs, const Database& db,
                                                     std::size_t count) {
  const companion::PlaceUsage usage = companion::gatherPlaceUsage(fs, db.dir.string());
  std::vector<companion::PlanRow> rows;
  int line = 2;
  const auto add = [&](companion::PlanChange change) {
    rows.push_back(companion::PlanRow{line++, std::move(change), ""});
  };
  std::vector<std::uint16_t> towns;
  for (const companion::NameUse& use : usage.uses) {
    if (!use.missing && use.levels[0] > 0 && use.levels[1] == 0) towns.push_back(use.index);
  }
  for (std::size_t i = 0; i < 40 && i < towns.size(); ++i) {
    companion::MoveChange move;
    move.fromLevel = 1;
    move.toLevel = 1;
    move.oldName = companion::nameOf(usage, towns[i]);
    move.newName = i % 4 == 0 ? "Newtown " + std::to_string(i)
                              : companion::nameOf(usage, towns[towns.size() - 1 - i]);
    add(move);
  }
  const std::vector<companion::CountyHint>& hints = usage.countyHints[0];
  for (std::size_t i = 0; i < 30 && i < hints.size(); ++i) {
    companion::CountyChange county;
    county.city = companion::nameOf(usage, hints[i].city);
    county.state = companion::nameOf(usage, hints[i].state);
    county.county = hints[i].counties.empty()
                        ? std::string("Newcounty")
                        : companion::nameOf(usage, hints[i].counties[0].first);
    county.countyLevel = 2;
    add(county);
  }
  for (std::size_t i = 0; rows.size() < count && i < usage.uses.size(); ++i) {
    const companion::NameUse& use = usage.uses[usage.uses.size() - 1 - i];
    if (use.missing || use.total() == 0) continue;
    const std::string& name = companion::nameOf(usage, use.index);
    if (inCapitals(name) == name) continue;
    add(companion::RespellChange{name, inCapitals(name)});
  }
  return rows;
}

}  // namespace toposhift::bench
