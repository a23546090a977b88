#include "county/county_pass.h"

#include <stdexcept>

namespace toposhift::county {
void countyPass(console::Console&, pafdb::Files&, std::string_view, const CountyRequest&, const pafdb::PairTable&) { throw std::logic_error("unbuilt"); }
CountyJobOutcome runCountyJob(console::Console&, pafdb::Files&, std::string_view, CountyRequest&, pafdb::PairTable&, int&) { throw std::logic_error("unbuilt"); }
}  // namespace toposhift::county
