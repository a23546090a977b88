#pragma once
// The program's views of a running county job on the console: the lines resolution reports
// below the dialog and the screen of a job that gives up, and the pass's progress screen with
// its question.

#include <optional>
#include <string_view>

#include "console/console.h"
#include "county/county_pass.h"
#include "pafdb/name_resolution.h"

namespace toposhift::county {

// An empty line, then the name as typed and why, for each name resolution cannot use.
class CountyResolutionScreen final : public pafdb::ResolutionView {
 public:
  explicit CountyResolutionScreen(console::Console& con) : con_(con) {}
  void nameReported(const pafdb::NameReport& report) override;

 private:
  console::Console& con_;
};

// After the lines of a resolution that gave up: why (when the City or the State is missing),
// "Press any key to continue..." and the key, which is discarded.
void showGivingUp(console::Console& con, pafdb::CountyGiveUp cause);

// The progress screen: the standby line, the County between the City and the State, the two
// labels with the RIN or MRIN (record number minus 1) of the record in hand, and each question two
// rows below the label of its file, blanked once the place is settled. A stop asked for is acted on
// before each record.
class CountyPassScreen final : public CountyPassView {
 public:
  explicit CountyPassScreen(console::Console& con) : con_(con) {}
  void passBegun(std::string_view city, std::string_view state, std::string_view county) override;
  void marriagesBegun() override;
  void visiting(pafdb::DatabaseFile file, pafdb::RecordNumber record) override;
  void fileDone(pafdb::DatabaseFile file) noexcept override;
  bool replaceCounty(const CountyQuestion& question) override;
  void conflictSettled(pafdb::DatabaseFile file) override;
  // The record the pass visited last: the one in hand when it stopped (at a question too) or
  // failed, which it had not written; nothing before the pass reached a record.
  std::optional<pafdb::RecordAt> reached() const { return reached_; }

 private:
  console::Console& con_;
  std::optional<pafdb::RecordAt> reached_;
};

}  // namespace toposhift::county
