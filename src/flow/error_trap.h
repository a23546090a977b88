#pragma once
// The single error trap: which screen a failure leads to, and the two screens themselves.

#include "console/console.h"
#include "flow/program_flow.h"
#include "flow/program_state.h"
#include "pafdb/run_error.h"

namespace toposhift::flow {

// NotFoundScreen for the probe's open or codes 52, 53, 75, 76; FatalStop for every other.
State errorTrap(const pafdb::RunError& error);
// Shows the not-found message and waits for a key: Exit on Q or q, else reset and re-enter.
State notFoundScreen(console::Console& con, ProgramState& state);
// Shows the error and step numbers, closes both slots, gives up the database and ends.
State fatalStop(console::Console& con, ProgramState& state, const pafdb::RunError& error);

}  // namespace toposhift::flow
