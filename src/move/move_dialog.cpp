/*
 * Asks the user for the settings of a move job and stores the answers in the caller's request and
 * pair table. Control runs from the levels to the exclusions to the name pairs, with all prompts
 * and answers going through the console. Unusable levels and pair lines are asked again, so the
 * caller gets offsets that lie inside a place. Names are only split and stored here, not looked
 * up.
 */
#include "move/move_dialog.h"

#include <string>
#include <string_view>

namespace toposhift::move {
namespace {

constexpr std::string_view kLevelsRefused = "Levels must be whole numbers from 1 to 4.";

// Exact comparison turns away fractions such as 2.5 and also NaN, so offsetOfLevel only casts
// small whole numbers.
bool isLevel(float value) {
  return value == 1.0F || value == 2.0F || value == 3.0F || value == 4.0F;
}

// A level takes two bytes: level 1 gives offset 0 and level 3 gives 2 * 3 - 2 = 4.
int offsetOfLevel(float level) { return 2 * static_cast<int>(level) - 2; }

// Asks for the two levels until both are place levels; any other pair would edit bytes
// outside the place.
console::TwoNumbers readLevels(console::Console& con) {
  for (;;) {
    const console::TwoNumbers levels = console::readTwoNumbers(con, "");
    if (isLevel(levels.first) && isLevel(levels.second)) return levels;
    console::writeLine(con, kLevelsRefused);
  }
}

void askExclusions(console::Console& con, MoveRequest& request) {
  console::writeLine(con, "");
  console::writeLine(con, "Do you wish to exclude any events from these changes ? [Y/N] ");
  if (console::isNoKey(console::waitKeyFrom(con, "YyNn"))) return;

  struct Question {
    std::string_view text;
    // A pointer to member lets one loop set a different flag for each question.
    bool MoveRequest::*flag;
  };
  static constexpr Question kQuestions[] = {
      {"Do you wish to exclude the BIRTH field ? [Y/N] ", &MoveRequest::excludeBirth},
      {"Do you wish to exclude the CHRISTENING field ? [Y/N ", &MoveRequest::excludeChristening},
      {"Do you wish to exclude the DEATH field ? [Y/N] ", &MoveRequest::excludeDeath},
      {"Do you wish to exclude the BURIAL field ? [Y/N] ", &MoveRequest::excludeBurial},
  };
  console::writeLine(con, "");
  for (const Question& question : kQuestions) {
    console::writeLine(con, question.text);
    // A key that isYesKey does not accept leaves the field included, and the question is not
    // repeated.
    request.*question.flag = console::isYesKey(console::waitAnyKey(con));
  }
}

bool isEndMark(const std::string& line) { return line == "END" || line == "end" || line == "End"; }

// Reads one pair line: an end mark or a line holding a comma.
std::string readPairLine(console::Console& con) {
  std::string line = console::readLine(con, "");
  // Another spelling such as eND has no comma either, so it is asked again.
  while (!isEndMark(line) && line.find(',') == std::string::npos) {
    console::writeLine(con, "Re-Enter : ");
    line = console::readLine(con, "");
  }
  return line;
}

void readPairs(console::Console& con, pafdb::PairTable& pairs) {
  console::writeLine(con, "");
  console::writeLine(con, "Enter name to move and name to enter separated by a comma");
  console::writeLine(con, "Examples:   Clark,Clarke    or     Douglas,Douglas");
  console::writeLine(con, " Enter up to 10 moves.  Enter END (no comma) if less than ten.");
  for (int i = 1; i <= pafdb::kMaxPairs; ++i) {
    console::writeNumber(con, i);
    console::writeText(con, ": ");
    const std::string line = readPairLine(con);
    if (isEndMark(line)) {
      // Slot i was not filled: END at the fourth prompt leaves three pairs, and at the first none.
      pairs.usedSlots = i - 1;
      return;
    }
    // readPairLine has made sure of a comma here. The first one splits the line, so A,B,C gives A
    // and B,C; blanks around it stay in the names.
    const std::size_t comma = line.find(',');
    pafdb::NamePair& pair = pairs.slot(i);
    pair.fromName = line.substr(0, comma);
    pair.toName = line.substr(comma + 1);
    // Until resolution looks the names up, the slot refers to no record.
    pair.fromRecord = 0;
    pair.toRecord = 0;
  }
  pairs.usedSlots = pafdb::kMaxPairs;
}

}  // namespace

void moveDialog(console::Console& con, MoveRequest& request, pafdb::PairTable& pairs) {
  // Cleared first because askExclusions can return without touching the flags, and a reused
  // request would keep its old answers.
  request.excludeBirth = false;
  request.excludeChristening = false;
  request.excludeDeath = false;
  request.excludeBurial = false;

  console::writeLine(con, "");
  console::writeLine(con, "Enter levels to move from and to separated by a comma");
  console::writeLine(con, "To change a name without moving it enter the same level twice.");
  console::writeLine(con, "Examples:   2,3     or   3,3");
  const console::TwoNumbers levels = readLevels(con);
  request.fromOffset = offsetOfLevel(levels.first);
  request.toOffset = offsetOfLevel(levels.second);

  askExclusions(con, request);
  readPairs(con, pairs);
}

}  // namespace toposhift::move
