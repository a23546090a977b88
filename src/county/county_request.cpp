/*
 * Translates answer keys into the level and policy of a county job, and loads its names into the
 * pair table for resolution.
 */
#include "county/county_request.h"

namespace toposhift::county {
namespace {

void markCountySlot(pafdb::NamePair& pair, const std::string& name) {
  pair.toName = name;
  pair.fromRecord = 1;
  // The pass refuses a toRecord below 2, so a slot that was never resolved stops it instead of
  // supplying an index.
  pair.toRecord = 0;
}

}  // namespace

// The whole key must match: "23" or an empty key gives nullopt.
std::optional<int> countyLevelOfKey(std::string_view key) {
  if (key == "2") return 2;
  if (key == "3") return 3;
  return std::nullopt;
}

std::optional<ConflictPolicy> policyOfKey(std::string_view key) {
  if (key == "1") return ConflictPolicy::Bypass;
  if (key == "2") return ConflictPolicy::Overwrite;
  if (key == "3") return ConflictPolicy::Query;
  return std::nullopt;
}

void putCountyNames(pafdb::PairTable& pairs, const CountyRequest& request) {
  markCountySlot(pairs.slot(pafdb::kCitySlot), request.city);
  markCountySlot(pairs.slot(pafdb::kStateSlot), request.state);
  markCountySlot(pairs.slot(pafdb::kCountySlot), request.county);
  pairs.usedSlots = 3;
}

}  // namespace toposhift::county
