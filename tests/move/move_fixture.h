#pragma once
// Database images for the move tests; what a move does to them comes from the tests' own move
// model (support/move_model.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "move/move_pass.h"
#include "move/move_screen.h"
#include "support/database_image.h"
#include "support/move_model.h"
#include "support/paf_fixture.h"

namespace toposhift::move::fixture {

using toposhift::testing::Bytes;

inline constexpr std::size_t kIndiv = toposhift::testing::kIndivLength;
inline constexpr std::size_t kMarr = toposhift::testing::kMarrLength;
inline constexpr std::size_t kBirth = toposhift::testing::kBirthPlace;
inline constexpr std::size_t kChristening = toposhift::testing::kChristeningPlace;
inline constexpr std::size_t kDeath = toposhift::testing::kDeathPlace;
inline constexpr std::size_t kBurial = toposhift::testing::kBurialPlace;
inline constexpr std::size_t kMarriage = toposhift::testing::kMarriagePlace;
inline const std::vector<std::size_t> kEventPlaces = {kBirth, kChristening, kDeath, kBurial};

// Name indexes (record number - 1) that the fixture places refer to.
inline constexpr std::uint16_t kClark = 5;
inline constexpr std::uint16_t kClarke = 9;
inline constexpr std::uint16_t kClerk = 12;
inline constexpr std::uint16_t kSmith = 20;
inline constexpr std::uint16_t kJones = 33;

using Levels = std::array<std::uint16_t, 4>;

Levels levelsOf(const Bytes& file, std::size_t length, std::size_t n, std::size_t place);
void setLevels(Bytes& file, std::size_t length, std::size_t n, std::size_t place,
               const Levels& levels);

// Random records whose places, and the words around them, hold the fixture names at every level,
// record 1 included. Record 2 has hand-picked places (see the .cpp) for spot checks.
Bytes individuals(std::size_t count, std::uint32_t seed,
                  const std::vector<std::uint16_t>& palette = {0, kClark, kClarke, kClerk, kSmith,
                                                               0x1234, kClark});
Bytes marriages(std::size_t count, std::uint32_t seed,
                const std::vector<std::uint16_t>& palette = {0, kClark, kClarke, kClerk, kSmith,
                                                             0x1234, kClark});

// The move pass as the program runs it: on its progress screen.
inline void movePassOnScreen(console::Console& con, pafdb::Files& files, std::string_view dataPath,
                             const MoveRequest& request, const pafdb::PairTable& pairs,
                             int missingFromCount) {
  MovePassScreen screen(con);
  movePass(screen, files, dataPath, request, pairs, missingFromCount);
}

using toposhift::testing::ModelPair;
using toposhift::testing::moved;
using toposhift::testing::spliced;

}  // namespace toposhift::move::fixture
