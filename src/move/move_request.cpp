/*
 * Turns typed levels, exclusion flags and pair lines into a move request and a filled pair table,
 * without any input or output. moveLevels and readPairLine judge single answers; moveRequestOf and
 * putPairs then store the accepted ones.
 */
#include "move/move_request.h"

namespace toposhift::move {
namespace {

// The exact comparison refuses 2.5 and NaN, so the cast to int in offsetOfLevel loses nothing.
bool isLevel(float value) {
  return value == 1.0F || value == 2.0F || value == 3.0F || value == 4.0F;
}

int offsetOfLevel(float level) { return pafdb::levelOffset(static_cast<int>(level)); }

// Other spellings, such as "eND" or "END" with a trailing space, are ordinary lines.
bool isEndMark(std::string_view line) { return line == "END" || line == "end" || line == "End"; }

}  // namespace

std::optional<MoveLevels> moveLevels(float from, float to) {
  if (!isLevel(from) || !isLevel(to)) return std::nullopt;
  return MoveLevels{offsetOfLevel(from), offsetOfLevel(to)};
}

MoveRequest moveRequestOf(const MoveLevels& levels, const ExcludedEvents& excluded) {
  MoveRequest request;
  request.fromOffset = levels.fromOffset;
  request.toOffset = levels.toOffset;
  request.excludeBirth = excluded[0];
  request.excludeChristening = excluded[1];
  request.excludeDeath = excluded[2];
  request.excludeBurial = excluded[3];
  return request;
}

PairLine readPairLine(std::string_view line) {
  PairLine pair;
  if (isEndMark(line)) {
    pair.kind = PairLineKind::EndMark;
    return pair;
  }
  const std::size_t comma = line.find(',');
  // The kind is still its default, NoComma.
  if (comma == std::string_view::npos) return pair;
  pair.kind = PairLineKind::Pair;
  pair.fromName = std::string(line.substr(0, comma));
  // "Clark,Clarke,Jr" gives "Clark" and "Clarke,Jr"; after a final comma this is empty.
  pair.toName = std::string(line.substr(comma + 1));
  return pair;
}

bool putPairs(pafdb::PairTable& pairs, const std::vector<PairLine>& lines) {
  if (lines.size() > static_cast<std::size_t>(kMaxPairs)) return false;
  int j = 0;
  for (const PairLine& line : lines) {
    // Slots count from 1, hence the increment before use.
    pafdb::NamePair& pair = pairs.slot(++j);
    pair.fromName = line.fromName;
    pair.toName = line.toName;
    pair.fromRecord = 0;
    pair.toRecord = 0;
  }
  pairs.usedSlots = j;
  return true;
}

}  // namespace toposhift::move
