#pragma once
// The database the benchmarks run over: a few thousand made-up names in a few thousand places,
// and as many individuals and marriages as asked for, with places that give both jobs work.
// Its NAME2.DAT is grown through the system's own tree code (tools/paf_generator.h).

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "console/console.h"
#include "pafdb/database_layout.h"
#include "pafdb/individual_file.h"
#include "pafdb/marriage_file.h"
#include "pafdb/name_file.h"
#include "tools/paf_generator.h"

namespace toposhift::bench {

using tools::PlaceLevels;
using tools::PlaceNames;
using tools::Random;

inline constexpr std::uint64_t kSeed = 20240601;

// ---- The database ---------------------------------------------------------------------------

// The names the two passes look for, as resolution would have found or added them.
struct Targets {
  pafdb::RecordNumber moveFrom[2] = {0, 0};
  pafdb::RecordNumber moveTo[2] = {0, 0};
  pafdb::RecordNumber city = 0;
  pafdb::RecordNumber state = 0;
  pafdb::RecordNumber county = 0;
};

inline constexpr std::string_view kMoveFrom[2] = {"Oldbridge", "Eastfield"};
inline constexpr std::string_view kMoveTo[2] = {"Newbridge", "Westfield"};
inline constexpr std::string_view kCity = "Millbrook";
inline constexpr std::string_view kState = "Vermont";
inline constexpr std::string_view kCounty = "Addison";

// Places that give the passes work: towns one level too far right (moved), the same towns where
// they belong (left alone), the city without its county (filled), with another county
// (overwritten) and in another state (left alone).
inline const std::vector<PlaceNames>& targetPlaces() {
  static const std::vector<PlaceNames> places = {
      {"", kMoveFrom[0], kState, "USA"},        {"", kMoveFrom[1], "Ohio", "USA"},
      {kMoveFrom[0], "Windsor", kState, "USA"}, {kCity, "", kState, "USA"},
      {kCity, "Rutland", kState, "USA"},        {kCity, "", "Maine", "USA"},
  };
  return places;
}

// A made-up place name of two or three syllables, now and then with an accented letter.
inline std::string madeUpName(Random& random, std::string_view suffix) {
  static constexpr std::string_view kOnsets = "bcdfghklmnprstvwz";
  static constexpr std::string_view kVowels = "aeiouy";
  static constexpr char kAccented[] = {'\x81', '\x82', '\x84', '\x94'};
  std::string name;
  const std::uint32_t syllables = 2 + tools::randomBelow(random, 2);
  for (std::uint32_t s = 0; s < syllables; ++s) {
    name += kOnsets[tools::randomBelow(random, static_cast<std::uint32_t>(kOnsets.size()))];
    name +=
        tools::randomChance(random, 4)
            ? kAccented[tools::randomBelow(random, static_cast<std::uint32_t>(sizeof kAccented))]
            : kVowels[tools::randomBelow(random, static_cast<std::uint32_t>(kVowels.size()))];
    if (tools::randomChance(random, 30)) {
      name += kOnsets[tools::randomBelow(random, static_cast<std::uint32_t>(kOnsets.size()))];
    }
  }
  name[0] = static_cast<char>(name[0] - 32);
  name += suffix;
  if (name.size() > pafdb::kNameFieldLength) name.resize(pafdb::kNameFieldLength);
  return name;
}

struct Catalogue {
  std::vector<PlaceLevels> common;
  std::vector<PlaceLevels> targets;
  std::int64_t names = 0;
};

// A few thousand names in a few thousand places, in NAME2.DAT through the system's tree code.
inline Catalogue writeNameFile(const std::filesystem::path& dir, Targets& targets,
                               tools::CreatedFiles& created) {
  tools::NameFileBuilder builder;
  tools::startNameFile(builder, dir, created);
  Random random{kSeed};
  static constexpr std::string_view kTownSuffixes[] = {"",     "",      "",     "ton",   "ville",
                                                       "burg", "field", "ford", " Falls"};
  auto namesOf = [&](std::size_t count, bool town) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view suffix =
          town ? kTownSuffixes[tools::randomBelow(
                     random, static_cast<std::uint32_t>(std::size(kTownSuffixes)))]
               : "";
      names.push_back(madeUpName(random, suffix));
    }
    return names;
  };
  const std::vector<std::string> towns = namesOf(3000, true);
  const std::vector<std::string> counties = namesOf(400, false);
  const std::vector<std::string> states = namesOf(60, false);
  const std::vector<std::string> countries = namesOf(12, false);
  auto pick = [&](const std::vector<std::string>& names) -> std::string_view {
    return names[tools::randomBelow(random, static_cast<std::uint32_t>(names.size()))];
  };

  Catalogue catalogue;
  for (int i = 0; i < 4000; ++i) {
    PlaceNames place = {pick(towns), tools::randomChance(random, 75) ? pick(counties) : "",
                        tools::randomChance(random, 95) ? pick(states) : "",
                        tools::randomChance(random, 97) ? pick(countries) : ""};
    if (tools::randomChance(random, 10)) place = {"", place[0], place[2], place[3]};
    catalogue.common.push_back(tools::placeLevels(builder, place));
  }
  for (const PlaceNames& place : targetPlaces()) {
    catalogue.targets.push_back(tools::placeLevels(builder, place));
  }
  for (int k = 0; k < 2; ++k) {
    targets.moveFrom[k] = tools::nameIndex(builder, kMoveFrom[k]) + 1;
    targets.moveTo[k] = tools::nameIndex(builder, kMoveTo[k]) + 1;
  }
  targets.city = tools::nameIndex(builder, kCity) + 1;
  targets.state = tools::nameIndex(builder, kState) + 1;
  targets.county = tools::nameIndex(builder, kCounty) + 1;
  catalogue.names = tools::finishNameFile(builder);
  return catalogue;
}

struct Database {
  std::filesystem::path dir;       // what the passes edit
  std::filesystem::path pristine;  // the data files as generated, copied over before each run
  std::int64_t individuals = 0;
  std::int64_t marriages = 0;
  std::int64_t names = 0;
  Targets targets;
};

inline Database generate(const std::filesystem::path& dir, std::int64_t individuals,
                         std::int64_t marriages) {
  Database db;
  db.dir = dir;
  db.pristine = dir / "pristine";
  db.individuals = individuals;
  db.marriages = marriages;
  std::filesystem::create_directories(db.pristine);
  tools::CreatedFiles created;
  const Catalogue catalogue = writeNameFile(dir, db.targets, created);
  db.names = catalogue.names;

  auto choosePlace = [&](Random& random) -> const PlaceLevels& {
    if (tools::randomChance(random, 6)) {
      return catalogue.targets[tools::randomBelow(
          random, static_cast<std::uint32_t>(catalogue.targets.size()))];
    }
    return catalogue
        .common[tools::randomBelow(random, static_cast<std::uint32_t>(catalogue.common.size()))];
  };
  Random random{kSeed + 1};
  tools::writeDataFiles(db.pristine, individuals, marriages, random, choosePlace, created,
                        [] { console::checkStop(); });
  return db;
}

// The database in a directory of its own, as a user's would stand: all three files together.
inline Database generateWhole(const std::filesystem::path& dir, std::int64_t individuals,
                              std::int64_t marriages) {
  Database db = generate(dir, individuals, marriages);
  for (std::string_view name : {pafdb::kIndividualFileName, pafdb::kMarriageFileName}) {
    std::filesystem::copy_file(db.pristine / name, db.dir / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::filesystem::remove_all(db.pristine);
  db.pristine.clear();
  return db;
}

// The bytes of the three files of the database.
inline std::int64_t databaseBytes(const Database& db) {
  std::int64_t bytes = 0;
  for (const pafdb::DatabaseFile file : pafdb::kDatabaseFiles) {
    const std::string_view name = pafdb::fileNameOf(file);
    bytes += static_cast<std::int64_t>(std::filesystem::file_size(db.dir / name));
  }
  return bytes;
}

// The floor of every report and plan: every byte of the three files read once, a megabyte at a
// time.
inline double readFloor(const Database& db) {
  const auto start = Clock::now();
  std::vector<char> block(std::size_t{1} << 20);
  for (const pafdb::DatabaseFile file : pafdb::kDatabaseFiles) {
    readOnce(db.dir / pafdb::fileNameOf(file), block);
  }
  return secondsSince(start);
}

}  // namespace toposhift::bench
