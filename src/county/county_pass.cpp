#include "county/county_pass.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pafdb/individual_file.h"
#include "pafdb/marriage_file.h"
#include "pafdb/name_file.h"
#include "pafdb/records.h"
#include "pafdb/run_error.h"

namespace toposhift::county {

namespace {

// What stays fixed for the whole pass: the three names as typed and as name indices.
struct CountyTarget {
  CountyIndices indices;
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
  pafdb::DatabaseFile file;
  int firstPlace;
  int placesPerRecord;
  pafdb::Step countStep;
  pafdb::Step readStep;
  pafdb::Step wordsStep;
  pafdb::Step writeStep;
};

constexpr PassPhase kIndividualPhase{.file = pafdb::DatabaseFile::Individuals,
                                     .firstPlace = pafdb::kBirthPlace,
                                     .placesPerRecord = 4,
                                     .countStep = pafdb::Step::CountyCountIndiv,
                                     .readStep = pafdb::Step::CountyReadIndiv,
                                     .wordsStep = pafdb::Step::CountyWordsIndiv,
                                     .writeStep = pafdb::Step::CountyWriteIndiv};
constexpr PassPhase kMarriagePhase{.file = pafdb::DatabaseFile::Marriages,
                                   .firstPlace = pafdb::kMarriagePlace,
                                   .placesPerRecord = 1,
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

CountyTarget targetOf(const CountyRequest& request, const pafdb::PairTable& pairs) {
  // A level other than 2 or 3 would put the words outside the place.
  if (!isCountyLevel(request.countyLevel)) {
    pafdb::raise(pafdb::ErrorCode::IllegalFunctionCall, pafdb::Step::CountyCheckRequest);
  }
  const pafdb::NamePair& city = pairs.slot(pafdb::kCitySlot);
  const pafdb::NamePair& state = pairs.slot(pafdb::kStateSlot);
  const pafdb::NamePair& countyName = pairs.slot(pafdb::kCountySlot);
  CountyTarget target;
  target.indices.city = resolvedIndex(city);
  target.indices.state = resolvedIndex(state);
  target.indices.county = resolvedIndex(countyName);
  target.countyLevel = request.countyLevel;
  target.policy = request.policy;
  target.cityText = city.toName;
  target.stateText = state.toName;
  target.countyText = countyName.toName;
  return target;
}

// Asks whether the place's county is to be replaced; its text is read from the name file.
bool askToReplace(CountyPassView& view, pafdb::Files& files, const CountyTarget& target,
                  const PassPhase& phase, pafdb::RecordNumber record, int place, int p,
                  std::uint16_t existing) {
  const pafdb::RecordBuffer& buffer = pafdb::slotFile(files, pafdb::Slot::PassFile).buffer;
  CountyQuestion question;
  question.file = phase.file;
  question.record = record;
  question.place = place;
  question.levels =
      pafdb::placeLevels(buffer, p - 2 * (target.countyLevel - 2), phase.wordsStep);
  question.county = target.indices.county;
  question.city = target.cityText;
  question.state = target.stateText;
  question.countyText = target.countyText;
  pafdb::readRecord(files, pafdb::Slot::NameFile, pafdb::RecordNumber{existing} + 1,
                    pafdb::Step::CountyQueryRead);
  const std::string existingText =
      pafdb::storedNameText(pafdb::slotFile(files, pafdb::Slot::NameFile).buffer);
  question.existing = existingText;
  return view.replaceCounty(question);
}

void visitCountyFile(CountyPassView& view, pafdb::Files& files, const CountyTarget& target,
                     const PassPhase& phase) {
  const pafdb::RecordCount count =
      pafdb::recordCount(files, pafdb::Slot::PassFile, phase.countStep);
  const int firstCityWord = phase.firstPlace + 2 * (target.countyLevel - 2);
  try {
    for (pafdb::RecordNumber n = 2; n <= count; ++n) {
      view.visiting(phase.file, n);
      pafdb::readRecord(files, pafdb::Slot::PassFile, n, phase.readStep);
      pafdb::RecordBuffer& record = pafdb::slotFile(files, pafdb::Slot::PassFile).buffer;
      int p = firstCityWord;
      for (int place = 0; place < phase.placesPerRecord; ++place, p += pafdb::kPlaceStride) {
        const std::uint16_t countyWord = pafdb::getIndex(record, p + 2, phase.wordsStep);
        const CountyAction action =
            settleCountyPlace(record, p, target.indices, target.policy, phase.wordsStep);
        if (action == CountyAction::Leave) continue;
        if (action == CountyAction::Ask &&
            askToReplace(view, files, target, phase, n, place, p, countyWord)) {
          pafdb::putIndex(record, p + 2, target.indices.county, phase.wordsStep);
        }
        if (settlesConflict(action)) view.conflictSettled(phase.file);
      }
      pafdb::writeRecord(files, pafdb::Slot::PassFile, n, phase.writeStep);
    }
  } catch (...) {
    // A failure or a stop leaves the record number in hand on the screen.
    view.fileDone(phase.file);
    throw;
  }
  view.fileDone(phase.file);
}

}  // namespace

CountyAction settleCountyPlace(std::span<std::uint8_t> record, int p,
                               const CountyIndices& target, ConflictPolicy policy,
                               pafdb::Step step) {
  const CountyAction action =
      countyAction(pafdb::getIndex(record, p, step), pafdb::getIndex(record, p + 2, step),
                   pafdb::getIndex(record, p + 4, step), target, policy);
  if (action == CountyAction::Fill || action == CountyAction::Replace) {
    pafdb::putIndex(record, p + 2, target.county, step);
  }
  return action;
}

void countyPass(CountyPassView& view, pafdb::Files& files, std::string_view dataPath,
                const CountyRequest& request, const pafdb::PairTable& pairs) {
  const CountyTarget target = targetOf(request, pairs);
  view.passBegun(target.cityText, target.stateText, target.countyText);
  visitCountyFile(view, files, target, kIndividualPhase);
  pafdb::closeDataFile(files, pafdb::Slot::PassFile, pafdb::Step::CountyCloseIndiv);
  pafdb::openDataFile(files, pafdb::Slot::PassFile, dataPath, pafdb::kMarriageFileNameLower,
                      pafdb::kMarriageRecordLength, pafdb::Step::CountyOpenMarr);
  view.marriagesBegun();
  visitCountyFile(view, files, target, kMarriagePhase);
}

void checkCountyPassFiles(pafdb::Files& files, std::string_view dataPath) {
  // Resolution may append the County and the pass rewrites both files: a file the pass could
  // not write would leave the database half changed, so the job stops before it writes anything.
  pafdb::checkPassFile(files, dataPath, pafdb::kIndividualFileNameLower,
                       pafdb::kIndividualRecordLength, pafdb::Step::CountyCheckIndiv);
  pafdb::checkPassFile(files, dataPath, pafdb::kMarriageFileNameLower, pafdb::kMarriageRecordLength,
                       pafdb::Step::CountyCheckMarr);
}

pafdb::Resolution resolveCountyRequest(pafdb::Files& files, std::string_view dataPath,
                                       const CountyRequest& request, pafdb::PairTable& pairs,
                                       pafdb::ResolutionView& view) {
  checkCountyPassFiles(files, dataPath);
  pafdb::openExistingDataFile(files, pafdb::Slot::NameFile, dataPath, pafdb::kNameFileNameLower,
                              pafdb::kNameRecordLength, pafdb::Step::CountyOpenNameFile);
  // The county job keeps its names in slots 1 to 3 of the table the move job fills with its
  // pairs, so that one resolution serves both jobs; they are set here, once the name file is
  // open, and the pass reads their texts and records from there.
  putCountyNames(pairs, request);
  pafdb::Resolution resolution = pafdb::resolveCountyNames(files, pairs, view);
  if (resolution.gaveUp != pafdb::CountyGiveUp::None) return resolution;

  pafdb::closeDataFile(files, pafdb::Slot::PassFile, pafdb::Step::CountyClosePass);
  pafdb::openDataFile(files, pafdb::Slot::PassFile, dataPath, pafdb::kIndividualFileNameLower,
                      pafdb::kIndividualRecordLength, pafdb::Step::CountyOpenIndiv);
  return resolution;
}

void closeAfterGivingUp(pafdb::Files& files) {
  pafdb::closeDataFile(files, pafdb::Slot::PassFile, pafdb::Step::GiveUpClosePass);
  pafdb::closeDataFile(files, pafdb::Slot::NameFile, pafdb::Step::GiveUpCloseName);
}

}  // namespace toposhift::county
