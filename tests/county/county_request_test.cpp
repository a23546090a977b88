// The rules that make a county request of what is typed, and the pass's rule for one place.

#include "county/county_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "county/county_pass.h"

namespace toposhift::county {
namespace {

TEST(CountyRequestRules, OnlyTheKeysTwoAndThreeGiveALevel) {
  EXPECT_EQ(countyLevelOfKey("2"), 2);
  EXPECT_EQ(countyLevelOfKey("3"), 3);
  const std::vector<std::string> others = {"1", "4", "0", "a", "", "23", "\r",
                                           std::string("\0\x3b", 2)};
  for (const std::string& key : others) {
    EXPECT_FALSE(countyLevelOfKey(key).has_value()) << key;
  }
  EXPECT_TRUE(isCountyLevel(2));
  EXPECT_TRUE(isCountyLevel(3));
  EXPECT_FALSE(isCountyLevel(1));
  EXPECT_FALSE(isCountyLevel(4));
}

TEST(CountyRequestRules, TheKeysOneToThreeGiveThePolicies) {
  EXPECT_EQ(policyOfKey("1"), ConflictPolicy::Bypass);
  EXPECT_EQ(policyOfKey("2"), ConflictPolicy::Overwrite);
  EXPECT_EQ(policyOfKey("3"), ConflictPolicy::Query);
  for (const std::string key : {"0", "4", "Y", "", "12"}) {
    EXPECT_FALSE(policyOfKey(key).has_value()) << key;
  }
}

TEST(CountyRequestRules, TheNamesGoIntoSlotsOneToThreeMarkedForResolution) {
  pafdb::PairTable pairs;
  // As a move job of ten pairs left the table.
  for (int j = 1; j <= pafdb::kMaxPairs; ++j) pairs.slot(j) = {"From", "To", 5, 6};
  pairs.usedSlots = pafdb::kMaxPairs;
  CountyRequest request;
  request.city = "Salem";
  request.county = "";
  request.state = "Massachusetts";
  putCountyNames(pairs, request);
  EXPECT_EQ(pairs.usedSlots, 3);
  EXPECT_EQ(pairs.slot(pafdb::kCitySlot).toName, "Salem");
  EXPECT_EQ(pairs.slot(pafdb::kStateSlot).toName, "Massachusetts");
  EXPECT_EQ(pairs.slot(pafdb::kCountySlot).toName, "");
  for (int j = 1; j <= 3; ++j) {
    EXPECT_EQ(pairs.slot(j).fromRecord, 1) << j;
    EXPECT_EQ(pairs.slot(j).toRecord, 0) << j;
  }
  EXPECT_EQ(pairs.slot(4).fromName, "From");
  EXPECT_EQ(pairs.slot(4).toRecord, 6);
}

TEST(CountyPassRule, WhatThePassDoesWithOnePlace) {
  const CountyIndices target{.city = 10, .state = 20, .county = 30};
  struct Case {
    std::uint16_t city, county, state;
    ConflictPolicy policy;
    CountyAction action;
  };
  const std::vector<Case> cases = {
      // Not the place: the county level plays no part, whatever the policy.
      {10, 0, 21, ConflictPolicy::Overwrite, CountyAction::Leave},
      {11, 0, 20, ConflictPolicy::Overwrite, CountyAction::Leave},
      {20, 0, 10, ConflictPolicy::Query, CountyAction::Leave},
      {0, 0, 0, ConflictPolicy::Query, CountyAction::Leave},
      // An empty county level is filled under every policy.
      {10, 0, 20, ConflictPolicy::Bypass, CountyAction::Fill},
      {10, 0, 20, ConflictPolicy::Overwrite, CountyAction::Fill},
      {10, 0, 20, ConflictPolicy::Query, CountyAction::Fill},
      // The County already there is kept, and nothing is asked.
      {10, 30, 20, ConflictPolicy::Query, CountyAction::Keep},
      {10, 30, 20, ConflictPolicy::Overwrite, CountyAction::Keep},
      // Another county: by the policy; a large index is another county too.
      {10, 31, 20, ConflictPolicy::Bypass, CountyAction::Keep},
      {10, 31, 20, ConflictPolicy::Overwrite, CountyAction::Replace},
      {10, 31, 20, ConflictPolicy::Query, CountyAction::Ask},
      {10, 40000, 20, ConflictPolicy::Query, CountyAction::Ask},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(countyAction(c.city, c.county, c.state, target, c.policy), c.action)
        << c.city << " " << c.county << " " << c.state;
  }
  // Every place whose county level held a name is settled, whether asked about or not.
  EXPECT_FALSE(settlesConflict(CountyAction::Leave));
  EXPECT_FALSE(settlesConflict(CountyAction::Fill));
  EXPECT_TRUE(settlesConflict(CountyAction::Keep));
  EXPECT_TRUE(settlesConflict(CountyAction::Replace));
  EXPECT_TRUE(settlesConflict(CountyAction::Ask));
}

}  // namespace
}  // namespace toposhift::county
