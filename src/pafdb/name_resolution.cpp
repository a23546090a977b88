#include "pafdb/name_resolution.h"

#include <stdexcept>

namespace toposhift::pafdb {
int resolveFromNames(console::Console&, Files&, std::string_view, PairTable&) { throw std::logic_error("unbuilt"); }
ResolveOutcome resolveToNames(console::Console&, Files&, PairTable&, JobMode, int&) { throw std::logic_error("unbuilt"); }
}  // namespace toposhift::pafdb
