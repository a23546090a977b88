/*
 * Predicts what a plan does to a database by applying its rows in order to one image, so each row
 * sees the names and places left by those before it. A row is a move, a county insertion or a
 * respelling. Moves and county rows first resolve their names and may append one, then edit every
 * matching place through a shared walk over both data files; a respelling touches the name file
 * alone. Each row yields its own outcome of missing, unusable and added names and of changed,
 * bypassed and overwritten places.
 */
#include "support/plan_model.h"

#include <algorithm>
#include <stdexcept>

#include "support/name_oracle.h"
#include "support/paf_layout.h"

namespace toposhift::testing {
namespace {

const std::string kDamaged = " -- name file is damaged here. ";

// Level 1 gives 0 and level 4 gives 6, counted from the start of the place.
std::size_t offsetOf(int level) { return 2 * static_cast<std::size_t>(level - 1); }

// The text a name index stands for in the name file as it is now.
std::string textOf(const Bytes& names, std::uint16_t index) {
  // Index i stands for record i + 1, which must lie whole in the file. With 84 bytes, or 4
  // records, index 3 is the last that has a text; 0 means an empty level.
  if (index == 0 || std::size_t{index} + 1 > names.size() / kNameLength) {
    return "(missing name " + std::to_string(index) + ")";
  }
  return storedTextAt(names, std::size_t{index} + 1);
}

// The conditions of a row in resolved form. Once all is false the row must edit nothing, even
// though where still holds the names that were found.
struct Found {
  bool all = true;
  std::vector<std::pair<std::size_t, std::uint16_t>> where;  // position offset, index
};

// Each where name looked up: a missing one is reported, a broken walk makes it unusable (its
// line noted after those of the job's own names).
Found lookUpWhere(const Bytes& names, const PlanModelRow& row,
                  std::vector<std::pair<std::string, std::string>>& missing,
                  std::vector<std::string>& unusable) {
  Found found;
  for (const auto& [level, name] : row.where) {
    const NameWalk walk = walkNames(names, folded(name), false);
    if (walk.end == WalkEnd::Found) {
      found.where.emplace_back(offsetOf(level), static_cast<std::uint16_t>(walk.record - 1));
      continue;
    }
    // The loop goes on after a failure, so one row reports every condition name that cannot be
    // resolved.
    found.all = false;
    if (walk.end == WalkEnd::NotFound) {
      missing.emplace_back("name of level " + std::to_string(level) + " in the where column",
                           name);
    } else {
      unusable.push_back(name + kDamaged);
    }
  }
  return found;
}

// The where's reports, after the job's own.
void reportWhere(PlanModelOutcome& out, const std::vector<std::pair<std::string, std::string>>& missing,
                 const std::vector<std::string>& unusable) {
  out.missing.insert(out.missing.end(), missing.begin(), missing.end());
  // An outcome has room for one unusable name; one of the job's own names takes precedence over
  // any from the conditions.
  if (out.unusable.empty() && !unusable.empty()) out.unusable = unusable.front();
}

bool whereHolds(const Bytes& record, std::size_t start, const Found& found) {
  // Without conditions this is true, so a row with an empty where applies to every place its job
  // matches.
  return std::all_of(found.where.begin(), found.where.end(), [&](const auto& condition) {
    return wordOf(record, start + condition.first) == condition.second;
  });
}

using PlaceEdit = std::function<void(Bytes& record, std::size_t start)>;

// Every whole record 2.. of both files, each place of it edited in turn: the individuals' places
// that are not left out, then the marriage places.
void overFiles(DatabaseImage& image, const std::array<bool, 4>& excluded, const PlaceEdit& edit) {
  const auto visit = [&](Bytes& file, std::size_t length, const std::vector<std::size_t>& starts) {
    // Only whole records are visited: with length 28 and 90 bytes, record 3 ends at 84 and is the
    // last. An empty file has none.
    for (std::size_t n = 2; n * length <= file.size(); ++n) {
      Bytes record = recordOf(file, length, n);
      for (const std::size_t start : starts) edit(record, start);
      std::copy(record.begin(), record.end(),
                file.begin() + static_cast<std::ptrdiff_t>((n - 1) * length));
    }
  };
  std::vector<std::size_t> starts;
  for (std::size_t k = 0; k < kIndividualPlaces.size(); ++k) {
    if (!excluded[k]) starts.push_back(kIndividualPlaces[k]);
  }
  // The individuals are used unchecked because predictPlan refuses an image without them; the
  // marriages may be absent.
  visit(*image.individuals, kIndivLength, starts);
  if (image.marriages) visit(*image.marriages, kMarrLength, {kMarriagePlace});
}

std::array<std::uint16_t, 4> placeOf(const Bytes& record, std::size_t start) {
  return {wordOf(record, start), wordOf(record, start + 2), wordOf(record, start + 4),
          wordOf(record, start + 6)};
}

// A row that reaches its job's pass: a missing marriage file is made empty, under its spelling.
void reachPass(PlanPrediction& out, const char* spelling) {
  // An existing file keeps its content, and the spelling is recorded only by the row that creates
  // it. Later rows find the file there and change neither.
  if (out.after.marriages) return;
  out.after.marriages = Bytes{};
  out.createdMarriages = spelling;
}

// Looks a to-name up, appending it when it is missing: its record, or 0 with the reason.
std::size_t toName(Bytes& names, const std::string& name, PlanModelOutcome& out) {
  const NameWalk walk = walkNames(names, folded(name), false);
  if (walk.end == WalkEnd::Found) return walk.record;
  // Stays Damaged when the walk broke, as no append is tried then.
  AppendEnd end = AppendEnd::Damaged;
  if (walk.end == WalkEnd::NotFound) {
    // The list of writes is needed for the call only; this model predicts the resulting files, not
    // the order of their writes.
    std::vector<RecordWrite> writes;
    std::size_t record = 0;
    end = appendName(names, name, walk, writes, record);
    if (end == AppendEnd::Inserted) {
      out.added.push_back(name);
      return record;
    }
  }
  if (out.unusable.empty()) out.unusable = name + refusalLine(end);
  return 0;
}

void move(PlanPrediction& prediction, const PlanModelRow& row, PlanModelOutcome& out) {
  Bytes& names = *prediction.after.names;
  std::vector<std::pair<std::string, std::string>> whereMissing;
  std::vector<std::string> whereUnusable;
  const NameWalk from = walkNames(names, folded(row.oldName), true);
  if (from.end == WalkEnd::NotFound) out.missing.emplace_back("old name", row.oldName);
  if (from.end == WalkEnd::Broken) out.unusable = row.oldName + kDamaged;
  // The conditions are looked up even when the old name is missing, so both are reported; their
  // reports are held back until the job's own are in.
  const Found found = lookUpWhere(names, row, whereMissing, whereUnusable);
  std::size_t to = 0;
  // The new name is appended only when the old name and all condition names were found; otherwise
  // the name file stays unchanged.
  if (from.end == WalkEnd::Found && found.all) to = toName(names, row.newName, out);
  reportWhere(out, whereMissing, whereUnusable);
  // This comes before the return below: a move reaches its pass even when its names did not
  // resolve, so the marriage file is still created.
  reachPass(prediction, "MARR2.DAT");
  if (to == 0) return;
  const auto oldIndex = static_cast<std::uint16_t>(from.record - 1);
  const auto newIndex = static_cast<std::uint16_t>(to - 1);
  const std::size_t source = offsetOf(row.fromLevel);
  const std::size_t target = offsetOf(row.toLevel);
  overFiles(prediction.after, row.excluded, [&](Bytes& record, std::size_t start) {
    if (wordOf(record, start + source) != oldIndex || !whereHolds(record, start, found)) return;
    const auto before = placeOf(record, start);
    const std::uint16_t held = wordOf(record, start + target);
    // A conflict needs two different levels and another name at the target. Within one level the
    // word held is the old name itself, which is meant to be replaced.
    if (source != target && held != 0 && held != newIndex) {
      if (row.bypass) {
        ++out.bypassed;
        // A bypassed place keeps its source level too, so the old name is not lost.
        return;
      }
      ++out.overwritten[textOf(names, held)];
    }
    // Emptied before the target is written, so that a move within one level ends with the new name
    // and not with 0.
    setWordOf(record, start + source, 0);
    setWordOf(record, start + target, newIndex);
    // Compared with the snapshot because a move may write back what was there: the same name at
    // the same level is no change.
    if (placeOf(record, start) != before) ++out.changed;
  });
}

void county(PlanPrediction& prediction, const PlanModelRow& row, PlanModelOutcome& out) {
  Bytes& names = *prediction.after.names;
  std::vector<std::pair<std::string, std::string>> whereMissing;
  std::vector<std::string> whereUnusable;
  const Found found = lookUpWhere(names, row, whereMissing, whereUnusable);
  // City, then State: the first that is not there ends the job.
  std::size_t records[2] = {0, 0};
  const std::pair<const char*, const std::string*> looked[2] = {{"City", &row.city},
                                                                {"State", &row.state}};
  bool gaveUp = false;
  // The loop stops at the first failure, so a missing City means that State is neither looked up
  // nor reported.
  for (std::size_t i = 0; i < 2 && !gaveUp; ++i) {
    const NameWalk walk = walkNames(names, folded(*looked[i].second), false);
    if (walk.end == WalkEnd::Found) {
      records[i] = walk.record;
      continue;
    }
    gaveUp = true;
    if (walk.end == WalkEnd::NotFound) {
      out.missing.emplace_back(looked[i].first, *looked[i].second);
    } else if (out.unusable.empty()) {
      out.unusable = *looked[i].second + kDamaged;
    }
  }
  std::size_t countyRecord = 0;
  if (!gaveUp && found.all) countyRecord = toName(names, row.county, out);
  reportWhere(out, whereMissing, whereUnusable);
  // A county record above 0 implies that City and State were both found, so the subtractions below
  // never start from 0. Unlike a move, a county row that stops here creates no marriage file.
  if (countyRecord == 0) return;
  reachPass(prediction, "marr2.dat");
  const auto city = static_cast<std::uint16_t>(records[0] - 1);
  const auto state = static_cast<std::uint16_t>(records[1] - 1);
  const auto countyIndex = static_cast<std::uint16_t>(countyRecord - 1);
  // The City stands one level before the county and the State one after. County level 2 gives
  // shift 0, so levels 1, 2 and 3 are used; county level 3 gives shift 2 and levels 2, 3 and 4.
  const std::size_t shift = 2 * static_cast<std::size_t>(row.countyLevel - 2);
  overFiles(prediction.after, {}, [&](Bytes& record, std::size_t start) {
    const std::size_t p = start + shift;
    if (wordOf(record, p) != city || wordOf(record, p + 4) != state) return;
    // Conditions are counted from the start of the place, not from the shifted position.
    if (!whereHolds(record, start, found)) return;
    const std::uint16_t held = wordOf(record, p + 2);
    // A place that already holds this county counts neither as changed nor as bypassed.
    if (held == countyIndex) return;
    if (held != 0 && !row.overwrite) {
      ++out.bypassed;
      return;
    }
    if (held != 0) ++out.overwritten[textOf(names, held)];
    setWordOf(record, p + 2, countyIndex);
    ++out.changed;
  });
}

void respell(PlanPrediction& prediction, const PlanModelRow& row, PlanModelOutcome& out) {
  Bytes& names = *prediction.after.names;
  const NameWalk walk = walkNames(names, folded(row.oldName), false);
  if (walk.end == WalkEnd::NotFound) {
    out.missing.emplace_back("respelled name", row.oldName);
    return;
  }
  if (walk.end == WalkEnd::Broken) {
    out.unusable = row.oldName + kDamaged;
    return;
  }
  const std::size_t at = (walk.record - 1) * kNameLength + kNameFieldStart;
  // The comparison is of exact text, although the lookup was by folded key; a name already spelled
  // this way is not marked as respelled.
  if (storedTextAt(names, walk.record) == row.newName) return;
  // Only the text is overwritten and the links stay, so the tree keeps its order only if the new
  // spelling folds to the same key, as "OGDEN" and "Ogden" do.
  std::copy(row.newName.begin(), row.newName.end(), names.begin() + static_cast<std::ptrdiff_t>(at));
  out.respelled = true;
}

}  // namespace

PlanPrediction predictPlan(const DatabaseImage& before, const std::vector<PlanModelRow>& rows) {
  // The name file must hold at least its header record. The marriages are not required, as a row
  // that reaches its pass creates them.
  if (!before.individuals || !before.names || before.names->size() < kNameLength) {
    throw std::invalid_argument("the plan model needs the individuals and a name file");
  }
  PlanPrediction prediction;
  prediction.after = before;
  for (const PlanModelRow& row : rows) {
    PlanModelOutcome out;
    switch (row.job) {
      case PlanJob::Move:
        move(prediction, row, out);
        break;
      case PlanJob::County:
        county(prediction, row, out);
        break;
      case PlanJob::Respell:
        respell(prediction, row, out);
        break;
    }
    prediction.rows.push_back(std::move(out));
  }
  return prediction;
}

}  // namespace toposhift::testing
