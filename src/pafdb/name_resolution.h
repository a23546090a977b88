#pragma once
// Turns the names of a request into record numbers of the name file, between a job's dialog and
// its pass. Resolution works on the files and the pair table and says what it found; it shows
// nothing. What a person is to see of it comes through a ResolutionView, told of each name that
// does nothing as soon as it is found, so that a failure later in the job still finds it shown.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "pafdb/data_files.h"
#include "pafdb/name_file.h"

namespace toposhift::pafdb {

struct NamePair {
  std::string fromName;
  std::string toName;
  RecordNumber fromRecord = 0;
  RecordNumber toRecord = 0;
};

inline constexpr int kMaxPairs = 10;
inline constexpr int kCitySlot = 1;
inline constexpr int kStateSlot = 2;
inline constexpr int kCountySlot = 3;

// The request table both jobs share: a request overwrites the slots it uses and leaves the rest.
struct PairTable {
  std::array<NamePair, kMaxPairs> slots;  // slot J is slots[J - 1]
  int usedSlots = 0;
  NamePair& slot(int j) { return slots[static_cast<std::size_t>(j - 1)]; }
  const NamePair& slot(int j) const { return slots[static_cast<std::size_t>(j - 1)]; }
};

// Why a name of a request does nothing.
enum class NameProblem {
  NotFound,    // no stored name has its key
  Damaged,     // the name file is damaged where the name's walk or its append goes
  TooLong,     // a name to add holds more than the 17 bytes of a name field
  Unstorable,  // a name to add holds a byte no stored name can hold
  TreeFull,    // the tree cannot take another name
  Empty,       // a name to write is empty: it would blank every place it went to
};

// One name that does nothing, as the job's screen reports it.
struct NameReport {
  int slot = 0;         // its slot of the pair table
  bool toName = false;  // the slot's to-name (City, State or County), else its from-name
  std::string name;     // as typed
  NameProblem problem = NameProblem::NotFound;
};

// Why a county job gives up, when it does.
enum class CountyGiveUp {
  None,
  CityOrStateMissing,  // the City or the State is not in the name file
  NameUnusable,        // a name cannot be used for another reason (its report says which)
};

// What a resolution found.
struct Resolution {
  std::vector<NameReport> reports;  // every name that does nothing, in the order met
  std::vector<AddedName> added;     // the names appended, in the order appended
  // Move job: the pairs that do nothing (from-name not found, or a name that cannot be used);
  // when it equals usedSlots, the pass visits the first record of each file only.
  int missingFromCount = 0;
  CountyGiveUp gaveUp = CountyGiveUp::None;  // county job
};

class ResolutionView {
 public:
  virtual ~ResolutionView() = default;
  // A name that does nothing, told as soon as it is found (and kept in the result as well).
  virtual void nameReported(const NameReport& report) = 0;
};

// How each job's line words a name it cannot use for a reason other than its absence.
inline constexpr std::string_view kNameFileDamaged = " -- name file is damaged here. ";
inline constexpr std::string_view kNameTooLong =
    " -- too long: a name holds at most 17 characters. ";
inline constexpr std::string_view kNameUnstorable = " -- holds a byte no stored name can hold. ";
inline constexpr std::string_view kNameFileFull =
    " -- name file is full: no room for another name. ";
inline constexpr std::string_view kNameEmpty = " -- empty: a name cannot be empty. ";
// The wording of a problem other than NotFound, which each job words its own way.
std::string_view refusalText(NameProblem problem);

// Raises 53 (at the header check) when the name file in slot 2 lacks even its header record: it
// holds no names and can take none, so it is not the database meant. Every resolution checks it
// before its first walk.
void requireNameHeader(Files& files);

// Opens "NAME2.DAT" in slot 2 (a missing one is not created: 53; one without its header: 53) and
// looks up each from-name of slots 1..usedSlots: fromRecord is its record, or 0 with a report
// when it is not found or its walk breaks. Clears every used slot's toRecord.
Resolution resolveFromNames(Files& files, std::string_view dataPath, PairTable& pairs,
                            ResolutionView& view);
// Goes on from resolveFromNames: looks up the to-name of every slot whose fromRecord is not 0,
// appending one that is missing. A to-name that cannot be resolved (empty, broken walk,
// over-long, full or damaged file) skips its pair: fromRecord 0, a report, counted in
// missingFromCount. An empty to-name is neither looked up nor appended.
Resolution resolveToNames(Files& files, PairTable& pairs, ResolutionView& view,
                          Resolution fromNames);
// Both, as the move job resolves its pairs.
Resolution resolveMoveNames(Files& files, std::string_view dataPath, PairTable& pairs,
                            ResolutionView& view);

// The county job's names in slots 1 to 3, with the name file open in slot 2: City, State and
// County in that order, the County appended when it is missing. Gives up at the first name that
// cannot be used, with its report: a missing City or State (the State is then not looked up), an
// empty County, or any of the three that cannot be resolved for another reason. Nothing is appended
// before it gives up. A name file without its header raises 53 before anything is written.
Resolution resolveCountyNames(Files& files, PairTable& pairs, ResolutionView& view);

}  // namespace toposhift::pafdb
