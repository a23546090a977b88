#include "flow/program_state.h"

#include <stdexcept>

namespace toposhift::flow {
void resetProgramState(ProgramState&) { throw std::logic_error("unbuilt"); }
}  // namespace toposhift::flow
