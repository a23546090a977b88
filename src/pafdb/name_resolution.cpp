#include "pafdb/name_resolution.h"

#include <algorithm>
#include <utility>

#include "pafdb/name_tree.h"
#include "pafdb/run_error.h"

namespace toposhift::pafdb {
namespace {

// A used slot count the table can hold.
int usedCount(const PairTable& pairs) { return std::clamp(pairs.usedSlots, 0, kMaxPairs); }

void report(Resolution& resolution, ResolutionView& view, NameReport found) {
  view.nameReported(found);
  resolution.reports.push_back(std::move(found));
}

NameProblem problemOf(InsertStatus insert) {
  switch (insert) {
    case InsertStatus::NameTooLong:
      return NameProblem::TooLong;
    case InsertStatus::Unstorable:
      return NameProblem::Unstorable;
    case InsertStatus::TreeFull:
      return NameProblem::TreeFull;
    case InsertStatus::Inserted:
    case InsertStatus::NoHeader:
    case InsertStatus::Damaged:
      break;
  }
  return NameProblem::Damaged;
}

// A to-name found, or appended where its walk left the tree: its record, or 0 with the reason it
// cannot be used. Reading or writing the file may raise; a file without its header raises 53.
struct ToName {
  RecordNumber record = 0;
  NameProblem problem = NameProblem::NotFound;
};

ToName addToName(Files& files, const std::string& name, const WalkResult& walk,
                 Resolution& resolution) {
  if (walk.status == WalkStatus::BrokenLink) return {0, NameProblem::Damaged};
  const InsertResult added = insertName(files, name, walk.insertPoint);
  if (added.status == InsertStatus::Inserted) {
    resolution.added.push_back(AddedName{added.record, name});
    return {added.record, NameProblem::NotFound};
  }
  // A file without its header cannot be the database the user meant.
  if (added.status == InsertStatus::NoHeader) {
    raise(ErrorCode::FileNotFound, Step::ResolveHeaderCheck);
  }
  return {0, problemOf(added.status)};
}

}  // namespace

// A name file without even its header record holds no names and can take none: it is not the
// database the user meant, and the job stops on the not-found screen before it writes anything.
void requireNameHeader(Files& files) {
  if (recordCount(files, Slot::NameFile, Step::ResolveHeaderCheck) < 1) {
    raise(ErrorCode::FileNotFound, Step::ResolveHeaderCheck);
  }
}

std::string_view refusalText(NameProblem problem) {
  switch (problem) {
    case NameProblem::TooLong:
      return kNameTooLong;
    case NameProblem::Unstorable:
      return kNameUnstorable;
    case NameProblem::TreeFull:
      return kNameFileFull;
    case NameProblem::Empty:
      return kNameEmpty;
    case NameProblem::NotFound:
    case NameProblem::Damaged:
      break;
  }
  return kNameFileDamaged;
}

Resolution resolveFromNames(Files& files, std::string_view dataPath, PairTable& pairs,
                            ResolutionView& view) {
  openExistingDataFile(files, Slot::NameFile, dataPath, kNameFileName, kNameRecordLength,
                       Step::ResolveOpenNameFile);
  requireNameHeader(files);
  Resolution resolution;
  for (int j = 1; j <= usedCount(pairs); ++j) {
    NamePair& pair = pairs.slot(j);
    pair.fromRecord = 0;
    pair.toRecord = 0;
    const WalkResult walk = findName(files, foldName(pair.fromName), true);
    if (walk.status == WalkStatus::Found) {
      pair.fromRecord = walk.record;
      continue;
    }
    // A broken walk is skipped like a missing name, so no pass acts on an old record number.
    report(resolution, view,
           NameReport{j, false, pair.fromName,
                      walk.status == WalkStatus::NotFound ? NameProblem::NotFound
                                                          : NameProblem::Damaged});
    ++resolution.missingFromCount;
  }
  return resolution;
}

Resolution resolveToNames(Files& files, PairTable& pairs, ResolutionView& view,
                          Resolution fromNames) {
  Resolution resolution = std::move(fromNames);
  const int used = usedCount(pairs);
  for (int j = 1; j <= used; ++j) pairs.slot(j).toRecord = 0;
  requireNameHeader(files);

  for (int j = 1; j <= used; ++j) {
    NamePair& pair = pairs.slot(j);
    if (pair.fromRecord == 0) continue;
    // An empty name would empty the source level of every place and write nothing in its stead.
    if (pair.toName.empty()) {
      report(resolution, view, NameReport{j, true, pair.toName, NameProblem::Empty});
      pair.fromRecord = 0;
      ++resolution.missingFromCount;
      continue;
    }
    const WalkResult walk = findName(files, foldName(pair.toName), false);
    if (walk.status == WalkStatus::Found) {
      pair.toRecord = walk.record;
      continue;
    }
    const ToName added = addToName(files, pair.toName, walk, resolution);
    if (added.record != 0) {
      pair.toRecord = added.record;
      continue;
    }
    report(resolution, view, NameReport{j, true, pair.toName, added.problem});
    pair.fromRecord = 0;
    ++resolution.missingFromCount;
  }
  return resolution;
}

Resolution resolveMoveNames(Files& files, std::string_view dataPath, PairTable& pairs,
                            ResolutionView& view) {
  return resolveToNames(files, pairs, view, resolveFromNames(files, dataPath, pairs, view));
}

Resolution resolveCountyNames(Files& files, PairTable& pairs, ResolutionView& view) {
  Resolution resolution;
  for (const int j : {kCitySlot, kStateSlot, kCountySlot}) pairs.slot(j).toRecord = 0;
  requireNameHeader(files);

  for (const int j : {kCitySlot, kStateSlot, kCountySlot}) {
    NamePair& pair = pairs.slot(j);
    // The mark that makes resolution treat a slot: the county job sets it on all three.
    if (pair.fromRecord == 0) continue;
    // An empty County would be a blank written into every matching place.
    if (j == kCountySlot && pair.toName.empty()) {
      report(resolution, view, NameReport{j, true, pair.toName, NameProblem::Empty});
      resolution.gaveUp = CountyGiveUp::NameUnusable;
      return resolution;
    }
    const WalkResult walk = findName(files, foldName(pair.toName), false);
    if (walk.status == WalkStatus::Found) {
      pair.toRecord = walk.record;
      continue;
    }
    // Only the County is added; a City or a State that is not there ends the job.
    if (walk.status == WalkStatus::NotFound && j != kCountySlot) {
      report(resolution, view, NameReport{j, true, pair.toName, NameProblem::NotFound});
      resolution.gaveUp = CountyGiveUp::CityOrStateMissing;
      return resolution;
    }
    const ToName added = addToName(files, pair.toName, walk, resolution);
    if (added.record != 0) {
      pair.toRecord = added.record;
      continue;
    }
    report(resolution, view, NameReport{j, true, pair.toName, added.problem});
    resolution.gaveUp = CountyGiveUp::NameUnusable;
    return resolution;
  }
  return resolution;
}

}  // namespace toposhift::pafdb
