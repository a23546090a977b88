#pragma once
// Database images for the move tests and an independent model of what a move does to them,
// worked out on the image bytes with the fixture helpers only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "move/move_pass.h"
#include "move/move_screen.h"
#include "support/paf_fixture.h"

namespace toposhift::move::fixture {

using toposhift::testing::Bytes;

inline constexpr std::size_t kIndiv = toposhift::testing::kIndivLength;
inline constexpr std::size_t kMarr = toposhift::testing::kMarrLength;
inline constexpr std::size_t kBirth = 16;
inline constexpr std::size_t kChristening = 28;
inline constexpr std::size_t kDeath = 40;
inline constexpr std::size_t kBurial = 52;
inline constexpr std::size_t kMarriage = 11;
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

struct ModelPair {
  std::uint16_t from;  // name index looked for at the source level
  std::uint16_t to;    // name index written at the target level
};

// The image after a move: records 2 to the last whole one (or record 2 only), each pair in turn
// on each given place, the source level emptied and then the target level written.
Bytes moved(Bytes file, std::size_t length, const std::vector<std::size_t>& places, int fromLevel,
            int toLevel, const std::vector<ModelPair>& pairs, bool secondRecordOnly = false);

// Records first..last (1-based, inclusive) taken from changed and every other byte from
// unchanged: the image a pass leaves when it stops after record last.
Bytes spliced(const Bytes& unchanged, const Bytes& changed, std::size_t length, std::size_t first,
              std::size_t last);

}  // namespace toposhift::move::fixture
