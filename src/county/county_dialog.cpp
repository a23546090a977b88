/*
 * Puts the questions of a county job to the console one after another and gathers the answers into
 * one CountyRequest. The names are read as whole lines; the level and the policy are single keys,
 * taken from a fixed set and turned into values by the key rules of county_request.
 */
#include "county/county_dialog.h"

#include <optional>

namespace toposhift::county {
namespace {

int askCountyLevel(console::Console& con) {
  console::writeLine(con, "");
  console::writeLine(con, "       Enter Place Level your County is in <2> or <3> : ");
  // Both accepted keys, 2 and 3, map to a level, so the fallback only covers a key set widened
  // without its rule.
  return countyLevelOfKey(console::waitKeyFrom(con, kCountyLevelKeys)).value_or(2);
}

ConflictPolicy askPolicy(console::Console& con) {
  console::writeLine(con, "");
  console::writeLine(con, "          Would you like to:  ");
  console::writeLine(con, "");
  console::writeLine(con, "             1> Bypass if county name already entered.");
  console::writeLine(con, "             2> Overwrite if county name already entered.");
  console::writeLine(con, "             3> Be queried on Bypass or Overwrite.");
  console::writeLine(con, "");
  console::writeLine(con, "          Select by number...");
  return policyOfKey(console::waitKeyFrom(con, kPolicyKeys)).value_or(ConflictPolicy::Query);
}

}  // namespace

CountyRequest countyDialog(console::Console& con) {
  CountyRequest request;
  console::writeLine(con, "");
  request.city = console::readLine(con, "          Enter name of City: ");
  request.county = console::readLine(con, "          Enter name of County: ");
  request.state = console::readLine(con, "          Enter name of State: ");
  request.countyLevel = askCountyLevel(con);
  request.policy = askPolicy(con);
  return request;
}

}  // namespace toposhift::county
