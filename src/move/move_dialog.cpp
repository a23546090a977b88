#include "move/move_dialog.h"

#include <stdexcept>

namespace toposhift::move {
void moveDialog(console::Console&, MoveRequest&, pafdb::PairTable&) { throw std::logic_error("unbuilt"); }
}  // namespace toposhift::move
