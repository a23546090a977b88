#pragma once
// Writes the County into every place that holds the City just before the county level and the
// State just after it. The pass shows nothing itself: what a person sees of it, and the answer to
// each question, go through a CountyPassView.

#include <cstdint>
#include <span>
#include <string_view>

#include "county/county_request.h"
#include "pafdb/data_files.h"
#include "pafdb/database_layout.h"
#include "pafdb/name_resolution.h"

namespace toposhift::county {

// The name indices (record number minus 1) of the three resolved names.
struct CountyIndices {
  std::uint16_t city = 0;
  std::uint16_t state = 0;
  std::uint16_t county = 0;
};

// What the pass does with one place.
enum class CountyAction {
  Leave,    // the City or the State is not around the county level: not the place
  Fill,     // the county level is empty: the County goes in, with no question
  Keep,     // the county level holds the County already, or another one kept under Bypass
  Replace,  // the county level holds another county, replaced under Overwrite
  Ask,      // the county level holds another county: the person decides (Query)
};

// The per-place rule, from the three words around the county level (the level before, the county
// level, the level after), the resolved names and the policy.
constexpr CountyAction countyAction(std::uint16_t cityWord, std::uint16_t countyWord,
                                    std::uint16_t stateWord, const CountyIndices& target,
                                    ConflictPolicy policy) {
  if (cityWord != target.city || stateWord != target.state) return CountyAction::Leave;
  if (countyWord == 0) return CountyAction::Fill;
  if (countyWord == target.county) return CountyAction::Keep;
  switch (policy) {
    case ConflictPolicy::Bypass:
      break;
    case ConflictPolicy::Overwrite:
      return CountyAction::Replace;
    case ConflictPolicy::Query:
      return CountyAction::Ask;
  }
  return CountyAction::Keep;
}

// Whether the action settles a place whose county level held a name, which the program follows
// by blanking the rows of its question, whether one was asked or not.
constexpr bool settlesConflict(CountyAction action) {
  return action == CountyAction::Keep || action == CountyAction::Replace ||
         action == CountyAction::Ask;
}

// One question of the pass: a place that holds another county, under Query.
struct CountyQuestion {
  pafdb::DatabaseFile file = pafdb::DatabaseFile::Individuals;
  pafdb::RecordNumber record = 0;
  int place = 0;                 // 0..3 birth to burial of an individual; 0 the marriage
  pafdb::PlaceLevels levels{};   // the place as the record holds it
  std::uint16_t county = 0;      // the County's name index, which a yes writes at the level
  std::string_view city;         // as typed
  std::string_view state;        // as typed
  std::string_view countyText;   // the County as typed
  std::string_view existing;     // the county the place holds, as the name file stores it
};

// What a running county pass tells the one watching it.
class CountyPassView {
 public:
  virtual ~CountyPassView() = default;
  // The pass begins, on INDIV2.DAT; the three names as typed.
  virtual void passBegun(std::string_view city, std::string_view state,
                         std::string_view county) = 0;
  // MARR2.DAT has been opened: the marriages begin.
  virtual void marriagesBegun() = 0;
  // Before each record is read, with its record number (2 and above). A stop asked for ends the
  // pass here: the view throws, and the pass leaves the record unread.
  virtual void visiting(pafdb::DatabaseFile file, pafdb::RecordNumber record) = 0;
  // The pass leaves the records of a file: all visited, or on a failure or a stop.
  virtual void fileDone(pafdb::DatabaseFile file) noexcept = 0;
  // A question: true replaces the place's county with the County.
  virtual bool replaceCounty(const CountyQuestion& question) = 0;
  // A place whose county level held a name has been settled, asked about or not.
  virtual void conflictSettled(pafdb::DatabaseFile file) = 0;
};

// Visits records 2.. of the pass file (INDIV2.DAT, opened for it) and then of "marr2.dat", one
// read, edit and write back at a time; both files stay open for the end-of-job prompt. A level
// other than 2 or 3, or a slot that names no record the tree can reach, is refused (code 5)
// before any record is read.
void countyPass(CountyPassView& view, pafdb::Files& files, std::string_view dataPath,
                const CountyRequest& request, const pafdb::PairTable& pairs);

// Makes sure both pass files can be rewritten before anything is written: resolution may append
// the County and the pass rewrites both files, so a file the pass could not write stops the job
// first.
void checkCountyPassFiles(pafdb::Files& files, std::string_view dataPath);

// The county job's per-place rule on one place of a record whose city word (the level before the
// county level) lies at position p: the action countyAction gives, and the County written where
// it is Fill or Replace. Ask is the caller's to settle.
CountyAction settleCountyPlace(std::span<std::uint8_t> record, int p,
                               const CountyIndices& target, ConflictPolicy policy,
                               pafdb::Step step);

// What the county job does between its dialog and its pass: checkCountyPassFiles, opens
// "name2.dat" (never creating it), puts the three names into slots 1 to 3 and
// resolves them, then opens "indiv2.dat" afresh for the pass. A resolution that gives up returns
// at once, both slots as they are: the job shows why and closes them.
pafdb::Resolution resolveCountyRequest(pafdb::Files& files, std::string_view dataPath,
                                       const CountyRequest& request, pafdb::PairTable& pairs,
                                       pafdb::ResolutionView& view);

// Closes both slots after the job gave up, as it goes back to the menu.
void closeAfterGivingUp(pafdb::Files& files);

}  // namespace toposhift::county
