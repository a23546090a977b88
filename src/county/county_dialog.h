#pragma once
// The questions of a county job: City, County, State, the county's level and the policy for
// places that already hold a county.

#include "console/console.h"
#include "county/county_request.h"

namespace toposhift::county {

// Asks the questions below the menu and returns the request, the names as typed.
CountyRequest countyDialog(console::Console& con);

}  // namespace toposhift::county
