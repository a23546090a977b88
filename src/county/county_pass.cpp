/*
 * Runs through the individual file and then the marriage file, putting the county's name index
 * into places whose city and state words both match. The names arrive as resolved slots of the
 * pair table and are turned once into a fixed target, which both visits share. An empty county
 * word is filled at once, while one that holds another name goes by the chosen policy, which may
 * ask the user. The dialog must have run first, since it fills the request and the table and
 * leaves the individual file in the pass slot.
 */
#include "county/county_pass.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "pafdb/individual_file.h"
#include "pafdb/marriage_file.h"
#include "pafdb/name_file.h"
#include "pafdb/name_tree.h"
#include "pafdb/records.h"
#include "pafdb/run_error.h"

namespace toposhift::county {

namespace {

// The column where both progress labels end and the record number's sign blank falls.
constexpr int kCounterColumn = 48;
// How much of the two question rows is blanked after each conflict.
constexpr std::size_t kQuestionBlankWidth = 76;

// What stays fixed for the whole pass: the three names as typed and as name indices.
struct CountyTarget {
  // These are name indices as stored in a place, one less than the record number in the name file.
  std::uint16_t city = 0;
  std::uint16_t state = 0;
  std::uint16_t county = 0;
  int countyLevel = 2;
  ConflictPolicy policy = ConflictPolicy::Bypass;
  // The three views point into the strings of the pair table, so the table must outlive the target
  // and keep its names unchanged during the pass.
  std::string_view cityText;
  std::string_view stateText;
  std::string_view countyText;
};

// One of the two files the pass visits.
struct PassPhase {
  // Position in the record of the first place's first level; the words of a place follow it two
  // positions apart.
  int firstPlace;
  int placesPerRecord;
  int progressRow;
  pafdb::Step countStep;
  pafdb::Step readStep;
  pafdb::Step wordsStep;
  pafdb::Step writeStep;
};

// An individual record holds four places, visited kPlaceStride apart. Questions appear two rows
// below the counter, here on rows 12 and 13, and are blanked before the marriage label takes over
// row 12.
constexpr PassPhase kIndividualPhase{.firstPlace = pafdb::kBirthPlace,
                                     .placesPerRecord = 4,
                                     .progressRow = 10,
                                     .countStep = pafdb::Step::CountyCountIndiv,
                                     .readStep = pafdb::Step::CountyReadIndiv,
                                     .wordsStep = pafdb::Step::CountyWordsIndiv,
                                     .writeStep = pafdb::Step::CountyWriteIndiv};
constexpr PassPhase kMarriagePhase{.firstPlace = pafdb::kMarriagePlace,
                                   .placesPerRecord = 1,
                                   .progressRow = 12,
                                   .countStep = pafdb::Step::CountyCountMarr,
                                   .readStep = pafdb::Step::CountyReadMarr,
                                   .wordsStep = pafdb::Step::CountyWordsMarr,
                                   .writeStep = pafdb::Step::CountyWriteMarr};

// The name index of a resolved slot. Only a record the tree walk can reach is a name; anything
// else would write a meaningless index into every matching place, so the pass refuses it.
std::uint16_t resolvedIndex(const pafdb::NamePair& pair) {
  // Record 1 would give index 0, which marks an empty level, and the 0 a slot holds before
  // resolution would wrap to 65535. The lowest usable record is therefore 2, giving index 1.
  if (pair.toRecord < 2 || pair.toRecord > pafdb::kLastReachableNameRecord) {
    pafdb::raise(pafdb::ErrorCode::IllegalFunctionCall, pafdb::Step::CountyCheckRequest);
  }
  return static_cast<std::uint16_t>(pair.toRecord - 1);
}

// Checks the whole request before the screen or a record is changed, so a bad level or unresolved
// name stops the job with both files as they were.
CountyTarget targetOf(const CountyRequest& request, const pafdb::PairTable& pairs) {
  // A level other than 2 or 3 would put the words outside the place.
  if (request.countyLevel != 2 && request.countyLevel != 3) {
    pafdb::raise(pafdb::ErrorCode::IllegalFunctionCall, pafdb::Step::CountyCheckRequest);
  }
  const pafdb::NamePair& city = pairs.slot(pafdb::kCitySlot);
  const pafdb::NamePair& state = pairs.slot(pafdb::kStateSlot);
  const pafdb::NamePair& countyName = pairs.slot(pafdb::kCountySlot);
  CountyTarget target;
  target.city = resolvedIndex(city);
  target.state = resolvedIndex(state);
  target.county = resolvedIndex(countyName);
  target.countyLevel = request.countyLevel;
  target.policy = request.policy;
  target.cityText = city.toName;
  target.stateText = state.toName;
  target.countyText = countyName.toName;
  return target;
}

void showProgressScreen(console::Console& con, const CountyTarget& target) {
  console::clearScreen(con);
  console::moveCursor(con, 5, 28);
  console::writeLine(con, "******  STANDBY  *******");
  console::moveCursor(con, 7, 24);
  console::writeText(con, "Inserting County Name ");
  console::writeText(con, "\"");
  console::writeText(con, target.countyText);
  console::writeLine(con, "\"");
  console::moveCursor(con, 8, 24);
  console::writeText(con, "Between ");
  console::writeText(con, "\"");
  console::writeText(con, target.cityText);
  console::writeText(con, "\"");
  console::writeText(con, " and ");
  console::writeText(con, "\"");
  console::writeText(con, target.stateText);
  console::writeLine(con, "\"");
  console::moveCursor(con, 10, 24);
  console::writeLine(con, "Checking/Correcting RIN# ");
}

// Shows the place and asks whether its county is to be replaced; true for "Y" or "y".
bool askToReplace(console::Console& con, pafdb::Files& files, const CountyTarget& target,
                  std::uint16_t existing, int progressRow) {
  // Turns the index back into a record number, so index 1 reads record 2. The caller has already
  // ruled out 0. The read goes through the name file's slot, which leaves the record being edited
  // in the pass slot's buffer undisturbed.
  pafdb::readRecord(files, pafdb::Slot::NameFile, pafdb::RecordNumber{existing} + 1,
                    pafdb::Step::CountyQueryRead);
  const std::string existingText =
      pafdb::storedNameText(pafdb::slotFile(files, pafdb::Slot::NameFile).buffer);
  console::tone(con, 1000, 8.0F);

  console::moveCursor(con, progressRow + 2, 1);
  console::writeText(con, "                    Place is now ");
  std::string place;
  place.reserve(target.cityText.size() + existingText.size() + target.stateText.size() + 4);
  place.append(target.cityText).append(", ").append(existingText).append(", ");
  place.append(target.stateText);
  console::writeLine(con, place);
  console::writeText(con, "                Do you want to replace ");
  console::writeText(con, existingText);
  console::writeText(con, " with ");
  console::writeText(con, target.countyText);
  console::writeLine(con, " ?  [Y/N] ");
  return console::isYesKey(console::waitKeyFrom(con, "YyNn"));
}

// Leaves the counter row above alone; only the two rows used by the question are overwritten.
void blankQuestionRows(console::Console& con, int progressRow) {
  static const std::string blank(kQuestionBlankWidth, ' ');
  console::moveCursor(con, progressRow + 2, 1);
  console::writeLine(con, blank);
  console::writeLine(con, blank);
}

// One place of the held record whose city and state match and whose county level holds a name.
void settleCountyConflict(console::Console& con, pafdb::Files& files, const CountyTarget& target,
                          const PassPhase& phase, pafdb::RecordBuffer& record, int p) {
  const std::uint16_t existing = pafdb::getIndex(record, p + 2, phase.wordsStep);
  bool replace = false;
  // A place that already holds the wanted county needs no change, so even the Query policy asks
  // nothing about it.
  if (existing != target.county) {
    switch (target.policy) {
      case ConflictPolicy::Bypass:
        break;
      case ConflictPolicy::Overwrite:
        replace = true;
        break;
      case ConflictPolicy::Query:
        replace = askToReplace(con, files, target, existing, phase.progressRow);
        break;
    }
  }
  if (replace) pafdb::putIndex(record, p + 2, target.county, phase.wordsStep);
  // Runs after every conflict, asked or not, so an answered question is gone before the next place
  // is looked at.
  blankQuestionRows(con, phase.progressRow);
}

void visitCountyFile(console::Console& con, pafdb::Files& files, const CountyTarget& target,
                     const PassPhase& phase) {
  // Counted once before the loop. Visiting starts at record 2, so a file with fewer than two
  // records passes through without a read or write.
  const pafdb::RecordCount count =
      pafdb::recordCount(files, pafdb::Slot::PassFile, phase.countStep);
  // The city sits one level before the county. For county level 2 the offset is 0, so city, county
  // and state are at firstPlace, +2 and +4; for level 3 it is 2, and they are at +2, +4 and +6.
  const int firstCityWord = phase.firstPlace + 2 * (target.countyLevel - 2);
  try {
    for (pafdb::RecordNumber n = 2; n <= count; ++n) {
      // A stop is noticed here between records, when the previous one has been written back and
      // the next not yet read.
      console::checkStop();
      console::writeCounterLine(con, phase.progressRow, kCounterColumn, n);
      pafdb::readRecord(files, pafdb::Slot::PassFile, n, phase.readStep);
      // This is a reference to the slot's own buffer, so the index changes below land directly in
      // what writeRecord sends to the file. A copy would lose them.
      pafdb::RecordBuffer& record = pafdb::slotFile(files, pafdb::Slot::PassFile).buffer;
      int p = firstCityWord;
      for (int place = 0; place < phase.placesPerRecord; ++place, p += pafdb::kPlaceStride) {
        // Both neighbours must match; a place with the right city but another state, or none, is
        // skipped.
        if (pafdb::getIndex(record, p, phase.wordsStep) != target.city ||
            pafdb::getIndex(record, p + 4, phase.wordsStep) != target.state) {
          continue;
        }
        if (pafdb::getIndex(record, p + 2, phase.wordsStep) == 0) {
          pafdb::putIndex(record, p + 2, target.county, phase.wordsStep);
        } else {
          settleCountyConflict(con, files, target, phase, record, p);
        }
      }
      // The record goes back under its own number whether or not a place changed, and before the
      // next read replaces the buffer.
      pafdb::writeRecord(files, pafdb::Slot::PassFile, n, phase.writeStep);
    }
  } catch (...) {
    // A failure or a stop leaves the record number in hand on the screen.
    console::settleCounter(con);
    throw;
  }
  console::settleCounter(con);
}

}  // namespace

// The target is built first because it can refuse the request. Closing the individual file before
// opening the marriage file matters, as both use the pass slot. The marriage file is still open
// there on return.
void countyPass(console::Console& con, pafdb::Files& files, std::string_view dataPath,
                const CountyRequest& request, const pafdb::PairTable& pairs) {
  const CountyTarget target = targetOf(request, pairs);
  showProgressScreen(con, target);
  visitCountyFile(con, files, target, kIndividualPhase);
  pafdb::closeDataFile(files, pafdb::Slot::PassFile, pafdb::Step::CountyCloseIndiv);
  pafdb::openDataFile(files, pafdb::Slot::PassFile, dataPath, pafdb::kMarriageFileNameLower,
                      pafdb::kMarriageRecordLength, pafdb::Step::CountyOpenMarr);
  // This label is one letter longer than the one for individuals, so it starts one column earlier:
  // 26 characters from column 23 end at column 48, just as 25 from column 24 do.
  console::moveCursor(con, kMarriagePhase.progressRow, 23);
  console::writeLine(con, "Checking/Correcting MRIN# ");
  visitCountyFile(con, files, target, kMarriagePhase);
}

// The dialog fills request and pairs, and the pass then reads them. Giving up returns before the
// pass, so no place is changed.
CountyJobOutcome runCountyJob(console::Console& con, pafdb::Files& files,
                              std::string_view dataPath, CountyRequest& request,
                              pafdb::PairTable& pairs, int& missingFromCount) {
  if (countyDialog(con, files, dataPath, request, pairs, missingFromCount) ==
      CountyDialogOutcome::GaveUp) {
    return CountyJobOutcome::BackToMenu;
  }
  countyPass(con, files, dataPath, request, pairs);
  return CountyJobOutcome::EndOfJob;
}

}  // namespace toposhift::county
