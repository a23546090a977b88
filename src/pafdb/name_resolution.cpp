#include "pafdb/name_resolution.h"

#include <algorithm>

#include "pafdb/name_file.h"
#include "pafdb/name_tree.h"
#include "pafdb/run_error.h"

namespace toposhift::pafdb {
namespace {

constexpr std::string_view kFromNotFound = " not found. ";
constexpr std::string_view kCountyNotFound = "  not found";
constexpr std::string_view kGiveUpReason =
    "Both City and State must already exist in name file before a County name can be "
    "inserted. ";
constexpr std::string_view kPressAnyKey = "Press any key to continue...";

// A used slot count the table can hold.
int usedCount(const PairTable& pairs) { return std::clamp(pairs.usedSlots, 0, kMaxPairs); }

// One line: the name as typed, then what is wrong with it.
void reportName(console::Console& con, std::string_view name, std::string_view what) {
  console::writeText(con, name);
  console::writeLine(con, what);
}

std::string_view refusalText(WalkStatus walk, InsertStatus insert) {
  if (walk == WalkStatus::BrokenLink || insert == InsertStatus::Damaged) {
    return kNameFileDamaged;
  }
  if (insert == InsertStatus::NameTooLong) return kNameTooLong;
  if (insert == InsertStatus::Unstorable) return kNameUnstorable;
  return kNameFileFull;
}

// Ends a county job after the line that said why: the job goes back to the menu once the user
// has read it. Only a City or State that is not there is blamed on the two names.
ResolveOutcome giveUp(console::Console& con, Files& files, bool cityOrStateMissing) {
  if (cityOrStateMissing) {
    console::writeLine(con, "");
    console::writeLine(con, kGiveUpReason);
  }
  console::writeLine(con, "");
  console::writeLine(con, kPressAnyKey);
  console::waitAnyKey(con);
  closeDataFile(files, Slot::PassFile, Step::GiveUpClosePass);
  closeDataFile(files, Slot::NameFile, Step::GiveUpCloseName);
  return ResolveOutcome::GaveUp;
}

// A name file without even its header record holds no names and can take none: it is not the
// database the user meant, and the job stops on the not-found screen before it writes anything.
void requireHeader(Files& files) {
  if (recordCount(files, Slot::NameFile, Step::ResolveHeaderCheck) < 1) {
    raise(ErrorCode::FileNotFound, Step::ResolveHeaderCheck);
  }
}

}  // namespace

int resolveFromNames(console::Console& con, Files& files, std::string_view dataPath,
                     PairTable& pairs) {
  openExistingDataFile(files, Slot::NameFile, dataPath, kNameFileName, kNameRecordLength,
                       Step::ResolveOpenNameFile);
  requireHeader(files);
  int missingFromCount = 0;
  pairs.reportedCount = 0;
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
    reportName(con, pair.fromName,
               walk.status == WalkStatus::NotFound ? kFromNotFound : kNameFileDamaged);
    ++pairs.reportedCount;
    ++missingFromCount;
  }
  return missingFromCount;
}

ResolveOutcome resolveToNames(console::Console& con, Files& files, PairTable& pairs,
                              JobMode mode, int& missingFromCount) {
  const int used = usedCount(pairs);
  for (int j = 1; j <= used; ++j) pairs.slot(j).toRecord = 0;
  requireHeader(files);

  for (int j = 1; j <= used; ++j) {
    NamePair& pair = pairs.slot(j);
    if (pair.fromRecord == 0) continue;

    const WalkResult walk = findName(files, foldName(pair.toName), false);
    if (walk.status == WalkStatus::Found) {
      pair.toRecord = walk.record;
      continue;
    }

    const bool county = mode == JobMode::County;
    if (walk.status == WalkStatus::NotFound && county && j != kCountySlot) {
      console::writeLine(con, "");
      reportName(con, pair.toName, kCountyNotFound);
      return giveUp(con, files, true);
    }

    InsertStatus insert = InsertStatus::Inserted;
    if (walk.status == WalkStatus::NotFound) {
      const InsertResult added = insertName(files, pair.toName, walk.insertPoint);
      if (added.status == InsertStatus::Inserted) {
        pair.toRecord = added.record;
        continue;
      }
      // A file without its header cannot be the database the user meant.
      if (added.status == InsertStatus::NoHeader) {
        raise(ErrorCode::FileNotFound, Step::ResolveHeaderCheck);
      }
      insert = added.status;
    }

    // The name cannot be resolved: a broken walk, or an append the file cannot take.
    const std::string_view why = refusalText(walk.status, insert);
    if (county) {
      console::writeLine(con, "");
      reportName(con, pair.toName, why);
      return giveUp(con, files, false);
    }
    reportName(con, pair.toName, why);
    pair.fromRecord = 0;
    ++pairs.reportedCount;
    ++missingFromCount;
  }
  return ResolveOutcome::Resolved;
}

}  // namespace toposhift::pafdb
