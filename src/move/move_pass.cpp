#include "move/move_pass.h"

#include <stdexcept>

namespace toposhift::move {
void applyPair(pafdb::RecordBuffer&, int, int, int, pafdb::RecordNumber, pafdb::RecordNumber, int) { throw std::logic_error("unbuilt"); }
void movePass(console::Console&, pafdb::Files&, std::string_view, const MoveRequest&, const pafdb::PairTable&, int) { throw std::logic_error("unbuilt"); }
void runMoveJob(console::Console&, pafdb::Files&, std::string_view, MoveRequest&, pafdb::PairTable&, int&) { throw std::logic_error("unbuilt"); }
}  // namespace toposhift::move
