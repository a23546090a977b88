// make_demo_db DIR: writes a small PAF database to try the program on. It holds a few hundred
// individuals and marriages whose places use a few dozen American and European names, some in
// lower case or with accented letters, some places without their county (work for the county
// job) and some with the town one level too far right (work for the move job).
// An existing database is never touched.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tools/paf_generator.h"

namespace toposhift::tools {
namespace {

constexpr std::int64_t kIndividuals = 400;
constexpr std::int64_t kMarriages = 150;
constexpr std::uint64_t kSeed = 1881;

// City, county, state, country. Accented letters are bytes of the DOS code page: 0x81 u-umlaut,
// 0x82 e-acute, 0x84 a-umlaut, 0x8A e-grave, 0x93 o-circumflex, 0x94 o-umlaut.
const std::vector<PlaceNames>& demoPlaces() {
  static const std::vector<PlaceNames> places = {
      {"Boston", "Suffolk", "Massachusetts", "USA"},
      {"Salem", "Essex", "Massachusetts", "USA"},
      {"Salem", "", "Massachusetts", "USA"},
      {"Lynn", "", "Massachusetts", "USA"},
      {"Concord", "Middlesex", "Massachusetts", "USA"},
      {"lowell", "middlesex", "Massachusetts", "USA"},
      {"Springfield", "Sangamon", "Illinois", "USA"},
      {"Springfield", "", "Illinois", "USA"},
      {"peoria", "", "Illinois", "USA"},
      {"Dayton", "Montgomery", "Ohio", "USA"},
      {"", "Dayton", "Ohio", "USA"},
      {"Richmond", "Henrico", "Virginia", "USA"},
      {"Richmond", "", "Virginia", "USA"},
      {"", "Richmond", "Virginia", "USA"},
      {"Portland", "Cumberland", "Maine", "USA"},
      {"", "Portland", "Maine", "USA"},
      {"Lancaster", "Lancaster", "Pennsylvania", "USA"},
      {"Philadelphia", "", "Pennsylvania", "USA"},
      {"", "", "Pennsylvania", "USA"},
      {"Albany", "Albany", "New York", "USA"},
      {"Brooklyn", "Kings", "New York", "USA"},
      {"", "", "", "USA"},
      {"Montr\x82" "al", "", "Qu\x82" "bec", "Canada"},
      {"Qu\x82" "bec", "", "Qu\x82" "bec", "Canada"},
      {"Trois-Rivi\x8A" "res", "Saint-Maurice", "Qu\x82" "bec", "Canada"},
      {"Z\x81rich", "", "Z\x81rich", "Schweiz"},
      {"Winterthur", "", "Z\x81rich", "Schweiz"},
      {"Gen\x8A" "ve", "", "Gen\x8A" "ve", "Schweiz"},
      {"M\x81nchen", "Oberbayern", "Bayern", "Deutschland"},
      {"Stuttgart", "", "Baden-W\x81rttemberg", "Deutschland"},
      {"K\x94ln", "", "Rheinprovinz", "Preussen"},
      {"Lyon", "Rh\x93ne", "", "France"},
      {"Ipswich", "Suffolk", "", "England"},
      {"Colchester", "Essex", "", "England"},
      {"dover", "kent", "", "England"},
      {"Malm\x94", "Malm\x94hus l\x84n", "", "Sverige"},
      {"", "", "", "Sverige"},
  };
  return places;
}

struct Written {
  std::int64_t names = 0;
};

Written writeDemo(const std::filesystem::path& dir, CreatedFiles& created) {
  NameFileBuilder names;
  startNameFile(names, dir, created);
  std::vector<PlaceLevels> places;
  for (const PlaceNames& place : demoPlaces()) places.push_back(placeLevels(names, place));
  Written written;
  written.names = finishNameFile(names);

  auto choosePlace = [&](Random& random) -> const PlaceLevels& {
    return places[randomBelow(random, static_cast<std::uint32_t>(places.size()))];
  };
  Random random{kSeed};
  writeDataFiles(dir, kIndividuals, kMarriages, random, choosePlace, created);
  return written;
}

// Removes what this run created, so that a failed run leaves nothing half-made behind.
void removeCreated(const CreatedFiles& created, const std::filesystem::path& dir,
                   bool createdDir) {
  std::error_code ignored;
  for (const std::filesystem::path& path : created) std::filesystem::remove(path, ignored);
  if (createdDir) std::filesystem::remove(dir, ignored);  // only while it is empty
}

constexpr const char* kUsage =
    "usage: make_demo_db DIR\n"
    "Writes a small PAF database (INDIV2.DAT, MARR2.DAT, NAME2.DAT) into DIR, made when\n"
    "missing, to try toposhift and toposhift-db on. The same bytes every time; a directory\n"
    "that holds a database already is never written.\n";

int run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  // An option it does not know is a mistake, never the name of a directory to write into.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "make_demo_db: unknown option %s (usage: make_demo_db DIR)\n",
                   argv[i]);
      return 2;
    }
  }
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: make_demo_db DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::string existing = existingDatabaseFile(dir);
  if (!existing.empty()) {
    std::fprintf(stderr, "make_demo_db: %s already holds %s; an existing database is never "
                 "overwritten\n", dir.c_str(), existing.c_str());
    return 1;
  }
  std::error_code error;
  const bool createdDir = std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "make_demo_db: cannot create %s: %s\n", dir.c_str(),
                 error.message().c_str());
    return 1;
  }
  CreatedFiles created;
  try {
    const Written written = writeDemo(dir, created);
    std::printf("make_demo_db: wrote %lld individuals, %lld marriages and %lld names to %s\n",
                static_cast<long long>(kIndividuals), static_cast<long long>(kMarriages),
                static_cast<long long>(written.names), dir.c_str());
    return 0;
  } catch (const std::exception& failure) {
    removeCreated(created, dir, createdDir);
    std::fprintf(stderr, "make_demo_db: %s\n", failure.what());
    return 1;
  }
}

}  // namespace
}  // namespace toposhift::tools

int main(int argc, char** argv) { return toposhift::tools::run(argc, argv); }
