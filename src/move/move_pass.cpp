#include "move/move_pass.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "pafdb/individual_file.h"
#include "pafdb/marriage_file.h"
#include "pafdb/name_file.h"
#include "pafdb/records.h"
#include "pafdb/run_error.h"

namespace toposhift::move {
namespace {

using pafdb::RecordCount;
using pafdb::RecordNumber;
using pafdb::Slot;

// A record number the name tree can yield: a name record, never the header.
bool isNameRecord(RecordNumber record) {
  return record >= 2 && record <= pafdb::kLastReachableNameRecord;
}

bool isLevelOffset(int offset) { return offset == 0 || offset == 2 || offset == 4 || offset == 6; }

// A request the pass cannot carry out without writing outside a place, or without writing a
// name the file does not hold, is refused before any file is touched.
void checkRequest(const MoveRequest& request, const pafdb::PairTable& pairs) {
  bool sound = isLevelOffset(request.fromOffset) && isLevelOffset(request.toOffset) &&
               pairs.usedSlots >= 0 && pairs.usedSlots <= pafdb::kMaxPairs;
  for (int j = 1; sound && j <= pairs.usedSlots; ++j) {
    const pafdb::NamePair& pair = pairs.slot(j);
    if (pair.fromRecord != 0) sound = isNameRecord(pair.fromRecord) && isNameRecord(pair.toRecord);
  }
  if (!sound) pafdb::raise(pafdb::ErrorCode::IllegalFunctionCall, pafdb::Step::MoveCheckRequest);
}

// What differs between the individuals' and the marriages' half of the pass.
struct Phase {
  pafdb::DatabaseFile file;
  pafdb::Step readStep;
  pafdb::Step applyStep;
  pafdb::Step writeStep;
};

// The places of one file that the request treats, in the order they are edited.
struct Places {
  std::array<int, 4> positions{};
  std::size_t count = 0;
};

Places individualPlaces(const MoveRequest& request) {
  const std::array<bool, 4> excluded = {request.excludeBirth, request.excludeChristening,
                                        request.excludeDeath, request.excludeBurial};
  Places places;
  for (std::size_t k = 0; k < excluded.size(); ++k) {
    if (!excluded[k]) places.positions[places.count++] = pafdb::kIndividualPlaces[k];
  }
  return places;
}

Places marriagePlaces() {
  Places places;
  places.positions[places.count++] = pafdb::kMarriagePlace;
  return places;
}

// Reads, edits and writes back records 2..N of the pass file, one at a time.
void visitRecords(MovePassView& view, pafdb::Files& files, RecordCount recordTotal,
                  const Phase& phase, const Places& places, const MoveRequest& request,
                  const pafdb::PairTable& pairs, int missingFromCount) {
  pafdb::RecordBuffer& buffer = pafdb::slotFile(files, Slot::PassFile).buffer;
  const bool firstRecordOnly = missingFromCount == pairs.usedSlots;
  try {
    for (RecordNumber c = 1; c < recordTotal;) {
      view.visiting(phase.file, c + 1);
      pafdb::readRecord(files, Slot::PassFile, c + 1, phase.readStep);
      for (int j = 1; j <= pairs.usedSlots; ++j) {
        const pafdb::NamePair& pair = pairs.slot(j);
        if (pair.fromRecord == 0) continue;
        for (std::size_t k = 0; k < places.count; ++k) {
          applyPair(buffer, places.positions[k], request.fromOffset, request.toOffset,
                    pair.fromRecord, pair.toRecord, phase.applyStep);
        }
      }
      pafdb::writeRecord(files, Slot::PassFile, c + 1, phase.writeStep);
      ++c;
      if (firstRecordOnly) break;
    }
  } catch (...) {
    // A failure or a stop leaves the record number in hand on the screen.
    view.fileDone(phase.file);
    throw;
  }
  view.fileDone(phase.file);
}

}  // namespace

void applyPair(std::span<std::uint8_t> record, int p, int fromOffset, int toOffset,
               RecordNumber fromRecord, RecordNumber toRecord, pafdb::Step step) {
  // An empty level (0) never holds a name, so only a name record can match.
  if (!isNameRecord(fromRecord)) return;
  const std::uint16_t value = pafdb::getIndex(record, p + fromOffset, step);
  if (static_cast<RecordNumber>(value) != fromRecord - 1) return;
  if (!isNameRecord(toRecord)) pafdb::raise(pafdb::ErrorCode::IllegalFunctionCall, step);
  pafdb::putIndex(record, p + fromOffset, 0, step);
  pafdb::putIndex(record, p + toOffset, static_cast<std::uint16_t>(toRecord - 1), step);
}

void movePass(MovePassView& view, pafdb::Files& files, std::string_view dataPath,
              const MoveRequest& request, const pafdb::PairTable& pairs, int missingFromCount) {
  checkRequest(request, pairs);

  pafdb::closeDataFile(files, Slot::PassFile, pafdb::Step::MoveClosePassStart);
  pafdb::openDataFile(files, Slot::PassFile, dataPath, pafdb::kIndividualFileName,
                      pafdb::kIndividualRecordLength, pafdb::Step::MoveOpenIndiv);
  const RecordCount individuals =
      pafdb::recordCount(files, Slot::PassFile, pafdb::Step::MoveCountIndiv);
  view.passBegun();
  visitRecords(view, files, individuals,
               Phase{pafdb::DatabaseFile::Individuals, pafdb::Step::MoveReadIndiv,
                     pafdb::Step::MoveApplyIndiv, pafdb::Step::MoveWriteIndiv},
               individualPlaces(request), request, pairs, missingFromCount);
  pafdb::closeDataFile(files, Slot::PassFile, pafdb::Step::MoveCloseIndiv);

  pafdb::openDataFile(files, Slot::PassFile, dataPath, pafdb::kMarriageFileName,
                      pafdb::kMarriageRecordLength, pafdb::Step::MoveOpenMarr);
  const RecordCount marriages =
      pafdb::recordCount(files, Slot::PassFile, pafdb::Step::MoveCountMarr);
  view.marriagesBegun();
  visitRecords(view, files, marriages,
               Phase{pafdb::DatabaseFile::Marriages, pafdb::Step::MoveReadMarr,
                     pafdb::Step::MoveApplyMarr, pafdb::Step::MoveWriteMarr},
               marriagePlaces(), request, pairs, missingFromCount);
  pafdb::closeDataFile(files, Slot::PassFile, pafdb::Step::MoveCloseMarr);
}

bool runAgainFinishes(const MoveRequest& request, const pafdb::PairTable& pairs) {
  if (request.fromOffset != request.toOffset) return true;
  const int used = std::clamp(pairs.usedSlots, 0, pafdb::kMaxPairs);
  // A level's name through every pair in turn, as applyPair leaves it.
  const auto renamed = [&](RecordNumber name) {
    for (int j = 1; j <= used; ++j) {
      const pafdb::NamePair& pair = pairs.slot(j);
      if (isNameRecord(pair.fromRecord) && pair.fromRecord == name) name = pair.toRecord;
    }
    return name;
  };
  // Only a pair's old name changes at all; each must come out of a second pass as the first
  // left it.
  for (int j = 1; j <= used; ++j) {
    const pafdb::NamePair& pair = pairs.slot(j);
    if (!isNameRecord(pair.fromRecord)) continue;
    const RecordNumber once = renamed(pair.fromRecord);
    if (renamed(once) != once) return false;
  }
  return true;
}

void checkMovePassFiles(pafdb::Files& files, std::string_view dataPath) {
  pafdb::checkPassFile(files, dataPath, pafdb::kIndividualFileName, pafdb::kIndividualRecordLength,
                       pafdb::Step::MoveCheckIndiv);
  pafdb::checkPassFile(files, dataPath, pafdb::kMarriageFileName, pafdb::kMarriageRecordLength,
                       pafdb::Step::MoveCheckMarr);
}

pafdb::Resolution resolveMoveRequest(pafdb::Files& files, std::string_view dataPath,
                                     pafdb::PairTable& pairs, pafdb::ResolutionView& view) {
  checkMovePassFiles(files, dataPath);
  return pafdb::resolveMoveNames(files, dataPath, pairs, view);
}

}  // namespace toposhift::move
