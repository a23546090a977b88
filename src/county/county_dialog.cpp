#include "county/county_dialog.h"

#include <stdexcept>

namespace toposhift::county {
CountyDialogOutcome countyDialog(console::Console&, pafdb::Files&, std::string_view, CountyRequest&, pafdb::PairTable&, int&) { throw std::logic_error("unbuilt"); }
}  // namespace toposhift::county
