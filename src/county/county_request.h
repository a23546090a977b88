#pragma once
// The rules that turn what a person types for a county job into its request: the three names,
// the county's level and the policy for places that already hold a county. Pure: the dialog
// applies them to what is typed at it, the companion to its command-line arguments.

#include <optional>
#include <string>
#include <string_view>

#include "pafdb/name_resolution.h"

namespace toposhift::county {

enum class ConflictPolicy { Bypass, Overwrite, Query };

struct CountyRequest {
  int countyLevel = 2;  // 2 or 3
  ConflictPolicy policy = ConflictPolicy::Bypass;
  // As typed: nothing trimmed or folded, an empty line an empty name.
  std::string city{};
  std::string county{};
  std::string state{};
};

// The keys that answer the level question, and the level each gives; any other is ignored.
inline constexpr std::string_view kCountyLevelKeys = "23";
std::optional<int> countyLevelOfKey(std::string_view key);
// The levels a county can stand at: the City is looked for at the level before it, the State at
// the level after it, both inside the place.
constexpr bool isCountyLevel(int level) { return level == 2 || level == 3; }

// The keys that answer the policy question: 1 Bypass, 2 Overwrite, 3 Query.
inline constexpr std::string_view kPolicyKeys = "123";
std::optional<ConflictPolicy> policyOfKey(std::string_view key);

// Puts the City, the State and the County into slots 1 to 3 of the pair table, the slots a move
// job uses for its pairs, each marked for resolution by a fromRecord of 1 and with no record yet
// (so that nothing a move job left there can reach the pass), and sets usedSlots to 3.
void putCountyNames(pafdb::PairTable& pairs, const CountyRequest& request);

}  // namespace toposhift::county
