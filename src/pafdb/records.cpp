#include "pafdb/records.h"

namespace toposhift::pafdb {

// Out of line, so that the checks of getIndex and putIndex stay small enough to inline.
void refusePosition(Step step) { raise(ErrorCode::IllegalFunctionCall, step); }

}  // namespace toposhift::pafdb
