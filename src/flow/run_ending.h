#pragma once
// How a run ended, as far as its final screen cannot say it in words: the fatal stop shows two
// numbers, the not-found screen the same text for a missing file and a read-only disk, and a pass
// stopped by Ctrl+C its progress screen. The host writes these lines on standard error after the
// final screen has been printed into the normal terminal.

#include <optional>
#include <string>
#include <vector>

#include "pafdb/database_layout.h"
#include "pafdb/run_error.h"

namespace toposhift::flow {

// Where a pass stood when it was stopped or failed.
struct PassReached {
  pafdb::RecordAt at;  // the record in hand, which the pass had not written
  // Whether the same job run again leaves every record as one whole run would (it does unless
  // a rename at one level writes a name that a later pair renames).
  bool runAgainFinishes = true;
};

struct RunEnding {
  // The failure the final screen stands for: the fatal stop's, or the not-found screen's when
  // the user left it with Q (or stopped the program there). Empty for every other end.
  std::optional<pafdb::RunError> error;
  // Where the pass stood: with an error, when the pass failed; alone, when it was stopped.
  std::optional<PassReached> pass;
};

// The one or two lines that say why the run ended, each beginning "toposhift: "; none for a
// normal end (Q after a job, Esc at the title, Quit at the menu) nor for a stop outside a pass.
std::vector<std::string> endingLines(const RunEnding& ending);

// The failure in words: the file the step works on, what it could not do, and why (the host's
// errno where the file layer kept it, else the error number's meaning). The pass tells the RIN or
// MRIN of a failed record step, and which file a stop's close was closing.
std::string failureText(const pafdb::RunError& error, const std::optional<PassReached>& pass);

}  // namespace toposhift::flow
