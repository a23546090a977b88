#pragma once
// The program's views of a running move job on the console: the lines resolution reports below
// the dialog, written as each name is found, and the pass's progress screen.

#include <optional>

#include "console/console.h"
#include "move/move_pass.h"
#include "pafdb/name_resolution.h"

namespace toposhift::move {

// One line at the cursor for each name that does nothing: the name as typed, then why.
class MoveResolutionScreen final : public pafdb::ResolutionView {
 public:
  explicit MoveResolutionScreen(console::Console& con) : con_(con) {}
  void nameReported(const pafdb::NameReport& report) override;

 private:
  console::Console& con_;
};

// The progress screen: "***** STANDBY *****" and the two labels, with the RIN or MRIN (record
// number minus 1) of the record in hand beside them, written under the console's refresh rule.
// A stop asked for is acted on before each record.
class MovePassScreen final : public MovePassView {
 public:
  explicit MovePassScreen(console::Console& con) : con_(con) {}
  void passBegun() override;
  void marriagesBegun() override;
  void visiting(pafdb::DatabaseFile file, pafdb::RecordNumber record) override;
  void fileDone(pafdb::DatabaseFile file) noexcept override;
  // The record the pass visited last: the one in hand when it stopped or failed, which it had not
  // written; nothing before the pass reached a record.
  std::optional<pafdb::RecordAt> reached() const { return reached_; }

 private:
  console::Console& con_;
  std::optional<pafdb::RecordAt> reached_;
};

}  // namespace toposhift::move
