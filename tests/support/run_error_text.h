#pragma once
// How a failed comparison shows a failure's numbers: as the fatal-stop screen shows them, so that
// it reads "error 53" and "step 21" rather than the bytes of an enum.

#include <ostream>

#include "pafdb/run_error.h"

namespace toposhift::pafdb {

inline void PrintTo(ErrorCode code, std::ostream* out) { *out << "error " << number(code); }
inline void PrintTo(Step step, std::ostream* out) { *out << "step " << number(step); }
inline void PrintTo(const RunError& error, std::ostream* out) {
  *out << "RunError{" << number(error.code) << ", " << number(error.step) << "}";
}

}  // namespace toposhift::pafdb
