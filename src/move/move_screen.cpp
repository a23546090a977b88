/*
 * Shows a move job on the console: resolution's reports as lines at the cursor, then the pass as a
 * cleared screen with one counter row per file. The pass calls in through the view methods, and
 * visiting also carries a requested stop back to it.
 */
#include "move/move_screen.h"

#include "move/move_lines.h"

namespace toposhift::move {
namespace {

constexpr int kStandbyRow = 5;
constexpr int kStandbyColumn = 28;
constexpr int kIndividualRow = 8;
constexpr int kIndividualLabelColumn = 24;
constexpr int kMarriageRow = 10;
// One column left of the other label because its text is one character longer; both end at column
// 46, before the counter.
constexpr int kMarriageLabelColumn = 23;
constexpr int kCounterColumn = 48;

void writeAt(console::Console& con, int row, int column, std::string_view text) {
  console::moveCursor(con, row, column);
  console::writeLine(con, text);
}

}  // namespace

void MoveResolutionScreen::nameReported(const pafdb::NameReport& report) {
  console::writePieces(con_, reportLine(report));
}

void MovePassScreen::passBegun() {
  console::clearScreen(con_);
  writeAt(con_, kStandbyRow, kStandbyColumn, "***** STANDBY *****");
  writeAt(con_, kIndividualRow, kIndividualLabelColumn, "Checking/Modifying RIN#");
}

void MovePassScreen::marriagesBegun() {
  writeAt(con_, kMarriageRow, kMarriageLabelColumn, "Checking/Modifying MRIN#");
}

void MovePassScreen::visiting(pafdb::DatabaseFile file, pafdb::RecordNumber record) {
  // Stored before checkStop, which may throw, so that reached() names this record after a stop.
  reached_ = pafdb::RecordAt{file, record};
  console::checkStop();
  const int row = file == pafdb::DatabaseFile::Marriages ? kMarriageRow : kIndividualRow;
  console::writeCounterLine(con_, row, kCounterColumn, record - 1);
}

void MovePassScreen::fileDone(pafdb::DatabaseFile) noexcept { console::settleCounter(con_); }

}  // namespace toposhift::move
