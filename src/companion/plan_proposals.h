#pragma once
// The rows a plan proposes from a database's own evidence: counties that the other places of the
// same city and state give, names written two ways at one level, names at an odd level, and
// names in lower case. Each row is tried alone on an overlay of the database by the plan engine
// before it is proposed, so that its note gives what applying it would do to the database as it
// stands; a row that would do nothing, or could not find its names, is not proposed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "companion/database_files.h"
#include "companion/name_likeness.h"
#include "companion/plan_engine.h"
#include "companion/plan_rows.h"
#include "pafdb/file_system.h"

namespace toposhift::companion {

enum class ProposalKind {
  CountyInsertion,  // apply yes: a county the other places of the city and state agree on
  NearDuplicate,    // a rename of the rarer spelling to the more used
  OddLevel,         // a move to the level the name stands at in most places, bypassing
  LowerCase,        // a respelling to the capitalised form
};

struct PlanProposal {
  ProposalKind kind = ProposalKind::CountyInsertion;
  bool apply = false;   // what the apply column says
  PlanChange change;    // names in CP437
  std::string note;     // UTF-8: the evidence and what the row would do, in counts
  RowOutcome preview;   // what the row alone would do to the database as it stands
};

struct PlanProposals {
  std::string problem;             // the database could not be read ("" when it was)
  std::vector<std::string> notes;  // damage found on the way, worded for a person
  DatabaseView view;               // the files found, closed again (for --output's checks)
  std::vector<PlanProposal> rows;  // county insertions, near-duplicates, odd levels, lower case
};

// Reads the database in `directory` on the disk (reading only) and proposes rows, each previewed
// on an overlay of it.
PlanProposals proposePlan(pafdb::FileSystem& disk, const std::string& directory);

// Two names of a list that the likeness rules pair, by their places in the list (first < second).
struct LikeNames {
  std::size_t first = 0;
  std::size_t second = 0;
  NameLikeness likeness = NameLikeness::None;
};
// Every pair of the names that nameLikeness pairs, in order of (first, second). Names are
// bucketed by fingerprint and by each Daitch-Mokotoff code, and for one edit by a deletion index
// (each folded name and every text one byte shorter): only names that share a bucket are
// compared, so a name file of tens of thousands of names takes no quadratic time.
std::vector<LikeNames> likeNamePairs(const std::vector<std::string>& names);

// The capitalised form of a name written in lower case: the first letter of each word (after a
// blank, a hyphen or a full stop) in capitals, when that keeps the name's key;
// "" when the name is not in lower case (no ASCII letter a to z, or any capital letter).
std::string capitalisedName(const std::string& cp437);

}  // namespace toposhift::companion
