/*
 * Carries out plan rows as separate move jobs and reports each in the plan engine's result types.
 * All rows are checked before the first one runs. Each row then takes images of both data files,
 * opens the individuals, resolves its one pair of names, runs the pass and closes its files; new
 * images are compared with the old ones to count changed places. Rows share the file system, so
 * each works on what the rows before it left.
 */
#include "support/move_rows_runner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <variant>

#include "companion/database_files.h"
#include "move/move_pass.h"
#include "move/move_request.h"
#include "pafdb/data_files.h"
#include "pafdb/individual_file.h"
#include "pafdb/marriage_file.h"
#include "pafdb/name_resolution.h"

namespace toposhift::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Ignores the reports as they arrive; the runner reads them from the returned resolution instead.
class Reports final : public pafdb::ResolutionView {
 public:
  void nameReported(const pafdb::NameReport&) override {}
};

class Unwatched final : public move::MovePassView {
 public:
  void passBegun() override {}
  void marriagesBegun() override {}
  void visiting(pafdb::DatabaseFile, pafdb::RecordNumber) override {}
  void fileDone(pafdb::DatabaseFile) noexcept override {}
};

Bytes fileBytes(pafdb::FileSystem& fs, const std::string& dataPath, std::string_view name) {
  Bytes bytes;
  companion::readWholeFile(fs, pafdb::hostPath(fs, dataPath, name), bytes);
  return bytes;
}

// Event places whose eight bytes differ between the two images of a data file.
std::int64_t placesDiffering(const Bytes& before, const Bytes& after, int length,
                             const std::vector<int>& starts) {
  std::int64_t count = 0;
  // Only records whole in both images are compared, so a difference in size alone counts nothing.
  const std::size_t records =
      std::min(before.size(), after.size()) / static_cast<std::size_t>(length);
  // Here n is 0-based, so starting at 1 skips record 1.
  for (std::size_t n = 1; n < records; ++n) {
    for (const int start : starts) {
      // Starts are 1-based positions: with length 92 and start 16, record 2 gives 92 + 15 = 107.
      const std::size_t at =
          n * static_cast<std::size_t>(length) + static_cast<std::size_t>(start - 1);
      // All four levels are compared at once, so a move that changes two levels of a place counts
      // it once.
      if (std::memcmp(before.data() + at, after.data() + at, 8) != 0) ++count;
    }
  }
  return count;
}

}  // namespace

companion::PlanRun runMoveRowsAsJobs(pafdb::FileSystem& fs, const std::string& directory,
                                     const std::vector<companion::PlanRow>& rows) {
  companion::PlanRun run;
  // A separate loop, so that an unsuitable row further down stops the run before an earlier row
  // has changed the files.
  for (const companion::PlanRow& row : rows) {
    const auto* change = std::get_if<companion::MoveChange>(&row.change);
    if (change == nullptr || change->policy != companion::PlanPolicy::Overwrite ||
        !change->where.empty()) {
      ADD_FAILURE() << "line " << row.line << " is no plain move";
      return {};
    }
  }
  const std::string dataPath = directory + "\\";
  const std::vector<int> individualPlaces(pafdb::kIndividualPlaces.begin(),
                                          pafdb::kIndividualPlaces.end());
  for (const companion::PlanRow& row : rows) {
    const auto& change = std::get<companion::MoveChange>(row.change);
    companion::RowOutcome outcome;
    outcome.line = row.line;
    const Bytes indivBefore = fileBytes(fs, dataPath, pafdb::kIndividualFileName);
    const Bytes marrBefore = fileBytes(fs, dataPath, pafdb::kMarriageFileName);
    // A new set of files for each row, so no open slot carries over from one job to the next.
    pafdb::Files files(fs);
    try {
      pafdb::openDataFile(files, pafdb::Slot::PassFile, dataPath, pafdb::kIndividualFileName,
                          pafdb::kIndividualRecordLength, pafdb::Step::None);
      const std::optional<move::MoveLevels> levels = move::moveLevels(
          static_cast<float>(change.fromLevel), static_cast<float>(change.toLevel));
      const move::MoveRequest request = move::moveRequestOf(
          levels.value_or(move::MoveLevels{}), {change.excludeBirth, change.excludeChristening,
                                                change.excludeDeath, change.excludeBurial});
      pafdb::PairTable pairs;
      // The names are joined into one line, as in "Ogden,Weber", and go through the job's own pair
      // reader.
      move::putPairs(pairs, {move::readPairLine(change.oldName + "," + change.newName)});
      Reports reports;
      const pafdb::Resolution resolution =
          move::resolveMoveRequest(files, dataPath, pairs, reports);
      for (const pafdb::NameReport& report : resolution.reports) {
        if (report.problem == pafdb::NameProblem::NotFound && !report.toName) {
          outcome.missing.emplace_back("old name", report.name);
        } else {
          outcome.unusable = report.name + std::string(pafdb::refusalText(report.problem));
        }
      }
      outcome.added = resolution.added;
      Unwatched pass;
      // The pass runs even when the name was not resolved; the count of missing names tells it so.
      move::movePass(pass, files, dataPath, request, pairs, resolution.missingFromCount);
      // Both slots are closed before the files are read again for the comparison below.
      pafdb::closeDataFile(files, pafdb::Slot::PassFile, pafdb::Step::None);
      pafdb::closeDataFile(files, pafdb::Slot::NameFile, pafdb::Step::None);
    } catch (const pafdb::RunError& error) {
      run.failed = true;
      run.failure = "the move job stopped with " + std::to_string(pafdb::number(error.code)) +
                    " at step " + std::to_string(pafdb::number(error.step));
      return run;
    }
    outcome.placesChanged =
        placesDiffering(indivBefore, fileBytes(fs, dataPath, pafdb::kIndividualFileName),
                        pafdb::kIndividualRecordLength, individualPlaces) +
        placesDiffering(marrBefore, fileBytes(fs, dataPath, pafdb::kMarriageFileName),
                        pafdb::kMarriageRecordLength, {pafdb::kMarriagePlace});
    run.rows.push_back(std::move(outcome));
  }
  return run;
}

}  // namespace toposhift::testing
