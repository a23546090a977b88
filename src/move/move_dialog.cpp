/*
 * Runs the console questions of a move job in order: levels, exclusions, then name pairs. The
 * helpers return their answers by value; moveDialog puts the pairs into the caller's table and
 * combines the rest into the returned request. What counts as a valid level or pair line is
 * decided by moveLevels and readPairLine, and the loops here repeat a question until the input
 * passes.
 */
#include "move/move_dialog.h"

#include <string>
#include <string_view>
#include <vector>

namespace toposhift::move {
namespace {

// Asks for the two levels until both are place levels.
MoveLevels readLevels(console::Console& con) {
  for (;;) {
    const console::TwoNumbers typed = console::readTwoNumbers(con, "");
    if (const std::optional<MoveLevels> levels = moveLevels(typed.first, typed.second)) {
      return *levels;
    }
    console::writeLine(con, kLevelsRefused);
  }
}

ExcludedEvents askExclusions(console::Console& con) {
  ExcludedEvents excluded{};
  console::writeLine(con, "");
  console::writeLine(con, "Do you wish to exclude any events from these changes ? [Y/N] ");
  // A no returns the zeroed array, so no event is left out.
  if (console::isNoKey(console::waitKeyFrom(con, "YyNn"))) return excluded;

  static constexpr std::string_view kQuestions[] = {
      "Do you wish to exclude the BIRTH field ? [Y/N] ",
      "Do you wish to exclude the CHRISTENING field ? [Y/N ",
      "Do you wish to exclude the DEATH field ? [Y/N] ",
      "Do you wish to exclude the BURIAL field ? [Y/N] ",
  };
  console::writeLine(con, "");
  // Question k sets flag k, so the questions must stay in the order in which moveRequestOf reads
  // the flags.
  for (std::size_t k = 0; k < excluded.size(); ++k) {
    console::writeLine(con, kQuestions[k]);
    // A key that isYesKey does not accept counts as no and keeps the event in the job.
    excluded[k] = console::isYesKey(console::waitAnyKey(con));
  }
  return excluded;
}

// Reads one pair line: an end mark or a line holding a comma.
PairLine readPair(console::Console& con) {
  PairLine pair = readPairLine(console::readLine(con, ""));
  while (pair.kind == PairLineKind::NoComma) {
    console::writeLine(con, kReEnter);
    pair = readPairLine(console::readLine(con, ""));
  }
  return pair;
}

std::vector<PairLine> readPairs(console::Console& con) {
  console::writeLine(con, "");
  console::writeLine(con, "Enter name to move and name to enter separated by a comma");
  console::writeLine(con, "Examples:   Clark,Clarke    or     Douglas,Douglas");
  console::writeLine(con, " Enter up to 10 moves.  Enter END (no comma) if less than ten.");
  std::vector<PairLine> pairs;
  // The number shown counts accepted pairs, since readPair repeats a line without a comma within
  // the same turn. END at the first prompt gives an empty list.
  for (int i = 1; i <= kMaxPairs; ++i) {
    console::writeNumber(con, i);
    console::writeText(con, ": ");
    PairLine pair = readPair(con);
    if (pair.kind == PairLineKind::EndMark) break;
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

}  // namespace

MoveRequest moveDialog(console::Console& con, pafdb::PairTable& pairs) {
  console::writeLine(con, "");
  console::writeLine(con, "Enter levels to move from and to separated by a comma");
  console::writeLine(con, "To change a name without moving it enter the same level twice.");
  console::writeLine(con, "Examples:   2,3     or   3,3");
  const MoveLevels levels = readLevels(con);
  const ExcludedEvents excluded = askExclusions(con);
  // readPairs stops at kMaxPairs, so putPairs cannot refuse the list and its result is not
  // checked.
  putPairs(pairs, readPairs(con));
  return moveRequestOf(levels, excluded);
}

}  // namespace toposhift::move
