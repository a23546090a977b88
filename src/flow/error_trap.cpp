#include "flow/error_trap.h"

#include <stdexcept>

namespace toposhift::flow {
void armErrorTrap(ProgramState&) { throw std::logic_error("unbuilt"); }
State errorTrap(const pafdb::RunError&) { throw std::logic_error("unbuilt"); }
State notFoundScreen(console::Console&, ProgramState&) { throw std::logic_error("unbuilt"); }
State fatalStop(console::Console&, ProgramState&, const pafdb::RunError&) { throw std::logic_error("unbuilt"); }
}  // namespace toposhift::flow
