// make_demo_db DIR: writes a small PAF database to try the program on. It holds a few hundred
// individuals and marriages whose places use a few dozen American and European names, with the
// faults a database typed over the years has: a misspelt town and a misspelt state beside their
// right spellings, towns without the county that other places of the same town give them (work
// for the county job), towns typed into the county level and a country at the state level (work
// for the move job), names in lower case, and one town with and without its accent.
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

// A place and how often it is chosen against the others: a right spelling is common, its
// fault rare, as in a real database.
struct DemoPlace {
  PlaceNames names;
  std::uint32_t weight;
};

// City, county, state, country. Accented letters are bytes of the DOS code page: 0x81 u-umlaut,
// 0x82 e-acute, 0x84 a-umlaut, 0x8A e-grave, 0x93 o-circumflex, 0x94 o-umlaut.
const std::vector<DemoPlace>& demoPlaces() {
  static const std::vector<DemoPlace> places = {
      {{"Boston", "Suffolk", "Massachusetts", "USA"}, 4},
      {{"Salem", "Essex", "Massachusetts", "USA"}, 4},
      {{"Salem", "", "Massachusetts", "USA"}, 1},          // without its county
      {{"Boston", "Suffolk", "Massachusets", "USA"}, 1},   // the state misspelt
      {{"Lynn", "Essex", "Massachusetts", "USA"}, 2},
      {{"Concord", "Middlesex", "Massachusetts", "USA"}, 2},
      {{"lowell", "Middlesex", "Massachusetts", "USA"}, 1},  // lower case
      {{"Springfield", "Sangamon", "Illinois", "USA"}, 3},
      {{"Springfield", "", "Illinois", "USA"}, 1},
      {{"peoria", "", "Illinois", "USA"}, 1},
      {{"Dayton", "Montgomery", "Ohio", "USA"}, 3},
      {{"", "Dayton", "Ohio", "USA"}, 1},                  // the city at the county level
      {{"Richmond", "Henrico", "Virginia", "USA"}, 3},
      {{"Richmond", "", "Virginia", "USA"}, 1},
      {{"", "Richmond", "Virginia", "USA"}, 1},
      {{"Portland", "Cumberland", "Maine", "USA"}, 3},
      {{"", "Portland", "Maine", "USA"}, 1},
      {{"Lancaster", "Lancaster", "Pennsylvania", "USA"}, 2},
      {{"Philadelphia", "", "Pennsylvania", "USA"}, 2},
      {{"", "", "Pennsylvania", "USA"}, 1},
      {{"Albany", "Albany", "New York", "USA"}, 2},
      {{"Brooklyn", "Kings", "New York", "USA"}, 2},
      {{"", "", "", "USA"}, 1},
      {{"Montr\x82" "al", "", "Qu\x82" "bec", "Canada"}, 2},
      {{"Qu\x82" "bec", "", "Qu\x82" "bec", "Canada"}, 1},
      {{"Trois-Rivi\x8A" "res", "Saint-Maurice", "Qu\x82" "bec", "Canada"}, 1},
      {{"Z\x81rich", "", "Z\x81rich", "Schweiz"}, 4},
      {{"Zurich", "", "Z\x81rich", "Schweiz"}, 1},          // the same town without its accent
      {{"Winterthur", "", "Z\x81rich", "Schweiz"}, 2},
      {{"Gen\x8A" "ve", "", "Gen\x8A" "ve", "Schweiz"}, 1},
      {{"M\x81nchen", "Oberbayern", "Bayern", "Deutschland"}, 2},
      {{"Stuttgart", "", "Baden-W\x81rttemberg", "Deutschland"}, 1},
      {{"K\x94ln", "", "Rheinprovinz", "Preussen"}, 1},
      {{"Lyon", "Rh\x93ne", "", "France"}, 1},
      {{"Ipswich", "Suffolk", "", "England"}, 2},
      {{"Colchester", "Essex", "", "England"}, 4},
      {{"Colchster", "Essex", "", "England"}, 1},          // the town misspelt
      {{"dover", "kent", "", "England"}, 1},
      {{"Norwich", "Norfolk", "England", ""}, 1},          // the country at the state level
      {{"Malm\x94", "Malm\x94hus l\x84n", "", "Sverige"}, 1},
      {{"", "", "", "Sverige"}, 1},
  };
  return places;
}

struct Written {
  std::int64_t names = 0;
};

Written writeDemo(const std::filesystem::path& dir, CreatedFiles& created) {
  NameFileBuilder names;
  startNameFile(names, dir, created);
  // Each place's levels, once for every unit of its weight: a uniform pick among them is a
  // pick by weight.
  std::vector<PlaceLevels> places;
  for (const DemoPlace& place : demoPlaces()) {
    const PlaceLevels levels = placeLevels(names, place.names);
    places.insert(places.end(), place.weight, levels);
  }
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
