#include "flow/program_flow.h"

#include <stdexcept>

namespace toposhift::flow {
int runProgram(console::Console&, pafdb::FileSystem&) { throw std::logic_error("unbuilt"); }
}  // namespace toposhift::flow
