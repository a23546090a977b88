#include "county/county_screen.h"

#include <string>

#include "county/county_lines.h"

namespace toposhift::county {
namespace {

constexpr int kIndividualRow = 10;
constexpr int kMarriageRow = 12;
// The column where both progress labels end and the record number's sign blank falls.
constexpr int kCounterColumn = 48;
// How much of the two question rows is blanked after each conflict.
constexpr std::size_t kQuestionBlankWidth = 76;

int progressRow(pafdb::DatabaseFile file) {
  return file == pafdb::DatabaseFile::Marriages ? kMarriageRow : kIndividualRow;
}

}  // namespace

void CountyResolutionScreen::nameReported(const pafdb::NameReport& report) {
  for (const std::vector<std::string>& line : reportLines(report)) console::writePieces(con_, line);
}

void showGivingUp(console::Console& con, pafdb::CountyGiveUp cause) {
  for (const std::vector<std::string>& line : giveUpLines(cause)) console::writePieces(con, line);
  console::waitAnyKey(con);
}

void CountyPassScreen::passBegun(std::string_view city, std::string_view state,
                                 std::string_view county) {
  console::clearScreen(con_);
  console::moveCursor(con_, 5, 28);
  console::writeLine(con_, "******  STANDBY  *******");
  console::moveCursor(con_, 7, 24);
  console::writeText(con_, "Inserting County Name ");
  console::writeText(con_, "\"");
  console::writeText(con_, county);
  console::writeLine(con_, "\"");
  console::moveCursor(con_, 8, 24);
  console::writeText(con_, "Between ");
  console::writeText(con_, "\"");
  console::writeText(con_, city);
  console::writeText(con_, "\"");
  console::writeText(con_, " and ");
  console::writeText(con_, "\"");
  console::writeText(con_, state);
  console::writeLine(con_, "\"");
  console::moveCursor(con_, kIndividualRow, 24);
  console::writeLine(con_, "Checking/Correcting RIN# ");
}

void CountyPassScreen::marriagesBegun() {
  console::moveCursor(con_, kMarriageRow, 23);
  console::writeLine(con_, "Checking/Correcting MRIN# ");
}

// The number shown is the RIN or MRIN, the record number minus 1: the number the person's
// genealogy program shows for the record, and the one the move job and every report show.
void CountyPassScreen::visiting(pafdb::DatabaseFile file, pafdb::RecordNumber record) {
  reached_ = pafdb::RecordAt{file, record};
  console::checkStop();
  console::writeCounterLine(con_, progressRow(file), kCounterColumn, record - 1);
}

void CountyPassScreen::fileDone(pafdb::DatabaseFile) noexcept { console::settleCounter(con_); }

bool CountyPassScreen::replaceCounty(const CountyQuestion& question) {
  console::tone(con_, 1000, 8.0F);
  console::moveCursor(con_, progressRow(question.file) + 2, 1);
  console::writeText(con_, "                    Place is now ");
  std::string place;
  place.reserve(question.city.size() + question.existing.size() + question.state.size() + 4);
  place.append(question.city).append(", ").append(question.existing).append(", ");
  place.append(question.state);
  console::writeLine(con_, place);
  console::writeText(con_, "                Do you want to replace ");
  console::writeText(con_, question.existing);
  console::writeText(con_, " with ");
  console::writeText(con_, question.countyText);
  console::writeLine(con_, " ?  [Y/N] ");
  // A key typed before the place was shown (a slip, or meant for an earlier question) must not
  // replace its county: only a key pressed after the question appeared answers it.
  return console::isYesKey(console::waitFreshKeyFrom(con_, "YyNn"));
}

void CountyPassScreen::conflictSettled(pafdb::DatabaseFile file) {
  static const std::string blank(kQuestionBlankWidth, ' ');
  console::moveCursor(con_, progressRow(file) + 2, 1);
  console::writeLine(con_, blank);
  console::writeLine(con_, blank);
}

}  // namespace toposhift::county
