/*
 * Asks the questions of a county job and prepares the files and the pair table that the pass works
 * from. The answers leave through the caller's request and pairs: level and policy in the first,
 * the three names in the second, where resolution finds their records. All questions come before
 * any file is touched. The steps after them must keep their order, because resolution needs the
 * name file open and the pass expects the individual file in the pass slot.
 */
#include "county/county_dialog.h"

#include <string>
#include <utility>

#include "pafdb/individual_file.h"
#include "pafdb/marriage_file.h"
#include "pafdb/name_file.h"
#include "pafdb/run_error.h"

namespace toposhift::county {

namespace {

// Any answer but "2" counts as 3, so the level stays within the two values the pass accepts.
int askCountyLevel(console::Console& con) {
  console::writeLine(con, "");
  console::writeLine(con, "       Enter Place Level your County is in <2> or <3> : ");
  return console::waitKeyFrom(con, "23") == "2" ? 2 : 3;
}

ConflictPolicy askPolicy(console::Console& con) {
  console::writeLine(con, "");
  console::writeLine(con, "          Would you like to:  ");
  console::writeLine(con, "");
  console::writeLine(con, "             1> Bypass if county name already entered.");
  console::writeLine(con, "             2> Overwrite if county name already entered.");
  console::writeLine(con, "             3> Be queried on Bypass or Overwrite.");
  console::writeLine(con, "");
  console::writeLine(con, "          Select by number...");
  // Keys "1" and "2" are tested by name and "3" falls through to Query, so a further choice needs
  // its own test above the last return.
  const console::KeyText key = console::waitKeyFrom(con, "123");
  if (key == "1") return ConflictPolicy::Bypass;
  if (key == "2") return ConflictPolicy::Overwrite;
  return ConflictPolicy::Query;
}

// Marks one county slot for resolution. Its record number is cleared first, so that nothing a
// move job left in the shared table can reach the pass.
void markCountySlot(pafdb::NamePair& pair, std::string name) {
  pair.toName = std::move(name);
  pair.fromRecord = 1;
  pair.toRecord = 0;
}

}  // namespace

CountyDialogOutcome countyDialog(console::Console& con, pafdb::Files& files,
                                 std::string_view dataPath, CountyRequest& request,
                                 pafdb::PairTable& pairs, int& missingFromCount) {
  console::writeLine(con, "");
  std::string city = console::readLine(con, "          Enter name of City: ");
  std::string countyName = console::readLine(con, "          Enter name of County: ");
  std::string state = console::readLine(con, "          Enter name of State: ");
  request.countyLevel = askCountyLevel(con);
  request.policy = askPolicy(con);

  // Resolution may append the County and the pass rewrites both files: a file the pass could
  // not write would leave the database half changed, so the job stops before it writes anything.
  pafdb::checkPassFile(files, dataPath, pafdb::kIndividualFileNameLower,
                       pafdb::kIndividualRecordLength, pafdb::Step::CountyCheckIndiv);
  pafdb::checkPassFile(files, dataPath, pafdb::kMarriageFileNameLower, pafdb::kMarriageRecordLength,
                       pafdb::Step::CountyCheckMarr);
  pafdb::openExistingDataFile(files, pafdb::Slot::NameFile, dataPath, pafdb::kNameFileNameLower,
                              pafdb::kNameRecordLength, pafdb::Step::CountyOpenNameFile);
  // The typed strings are moved into the table, so city, state and countyName hold nothing useful
  // from here on. The pass later reads the same text back from these slots for its screen.
  markCountySlot(pairs.slot(pafdb::kCitySlot), std::move(city));
  markCountySlot(pairs.slot(pafdb::kStateSlot), std::move(state));
  markCountySlot(pairs.slot(pafdb::kCountySlot), std::move(countyName));
  pairs.usedSlots = 3;
  if (pafdb::resolveToNames(con, files, pairs, pafdb::JobMode::County, missingFromCount) ==
      pafdb::ResolveOutcome::GaveUp) {
    return CountyDialogOutcome::GaveUp;
  }

  // The individual and marriage files take turns in one slot, so it is freed before the individual
  // file is opened for the first half of the pass.
  pafdb::closeDataFile(files, pafdb::Slot::PassFile, pafdb::Step::CountyClosePass);
  pafdb::openDataFile(files, pafdb::Slot::PassFile, dataPath, pafdb::kIndividualFileNameLower,
                      pafdb::kIndividualRecordLength, pafdb::Step::CountyOpenIndiv);
  return CountyDialogOutcome::ToPass;
}

}  // namespace toposhift::county
