#include "support/damaged_databases.h"

#include "pafdb/name_resolution.h"
#include "support/paf_fixture.h"

namespace toposhift::testing {
namespace {

void setLink(Bytes& names, std::size_t record, bool left, std::uint16_t link) {
  setWordAt(names, kNameLength, record, left ? 1 : 20, link);
}

const std::string kDamaged(pafdb::kNameFileDamaged);

}  // namespace

DatabaseImage standardDatabase(const std::vector<std::string>& names) {
  Bytes indiv = dataFile(kIndivLength, 4, 41);
  Bytes marr = dataFile(kMarrLength, 3, 42);
  const auto place = [](Bytes& file, std::size_t length, std::size_t record, std::size_t start,
                        std::uint16_t city, std::uint16_t county, std::uint16_t state) {
    setLevelAt(file, length, record, start, 1, city);
    setLevelAt(file, length, record, start, 2, county);
    setLevelAt(file, length, record, start, 3, state);
  };
  place(indiv, kIndivLength, 2, 16, kCity, 0, kState);              // county filled in
  place(indiv, kIndivLength, 2, 40, kCity, kOtherCounty, kState);   // a question
  place(indiv, kIndivLength, 3, 16, kState, 0, 0);                  // moved by the second pair
  place(indiv, kIndivLength, 3, 28, kCity, kWood, 0);               // moved by the first pair
  place(marr, kMarrLength, 2, 11, kCity, kWood, kState);            // a question
  place(marr, kMarrLength, 3, 11, kState, kOtherCounty, kCity);     // no match for the county
  return DatabaseImage{indiv, marr, nameFile(names)};
}

std::vector<DamageCase> damageCases() {
  std::vector<DamageCase> cases;
  const auto add = [&](DamageCase c) { cases.push_back(std::move(c)); };

  // Cycles: the first to-name's walk goes round below the City, the County's below the State.
  add({.name = "CycleInTree",
       .damage = [](DatabaseImage& db) {
         setLink(*db.names, kCityRecord, false, 1);   // back to the root
         setLink(*db.names, kStateRecord, true, 3);   // back to its parent
       },
       .moveLine = "Dayton City" + kDamaged,
       .countyEnd = JobEnd::BackToMenu,
       .countyLine = "Montgomery" + kDamaged});
  add({.name = "SelfLoop",
       .damage = [](DatabaseImage& db) {
         setLink(*db.names, kCityRecord, false, 2);
         setLink(*db.names, kStateRecord, true, 4);
       },
       .moveLine = "Dayton City" + kDamaged,
       .countyEnd = JobEnd::BackToMenu,
       .countyLine = "Montgomery" + kDamaged});
  add({.name = "Link32767",
       .damage = [](DatabaseImage& db) {
         setLink(*db.names, kCityRecord, false, 32767);
         setLink(*db.names, kStateRecord, true, 32767);
       },
       .moveLine = "Dayton City" + kDamaged,
       .countyEnd = JobEnd::BackToMenu,
       .countyLine = "Montgomery" + kDamaged});
  add({.name = "LinksAbove32767",
       .damage = [](DatabaseImage& db) {
         setLink(*db.names, kCityRecord, false, 65535);
         setLink(*db.names, kStateRecord, true, 40000);
       },
       .moveLine = "Dayton City" + kDamaged,
       .countyEnd = JobEnd::BackToMenu,
       .countyLine = "Montgomery" + kDamaged});
  // Links a walk may follow but to no record of the file: an empty node, and no append there.
  add({.name = "LinksPastTheEnd",
       .damage = [](DatabaseImage& db) {
         setLink(*db.names, kCityRecord, false, 100);
         setLink(*db.names, kStateRecord, true, 32766);
       },
       .moveLine = "Dayton City" + kDamaged,
       .countyEnd = JobEnd::BackToMenu,
       .countyLine = "Montgomery" + kDamaged});

  // A partial trailing record: never visited, never written, and no append behind it.
  add({.name = "PartialIndividualRecord",
       .damage = [](DatabaseImage& db) {
         const Bytes tail = randomBytes(50, 43);
         db.individuals->insert(db.individuals->end(), tail.begin(), tail.end());
       }});
  add({.name = "PartialMarriageRecord",
       .damage = [](DatabaseImage& db) {
         const Bytes tail = randomBytes(10, 44);
         db.marriages->insert(db.marriages->end(), tail.begin(), tail.end());
       }});
  add({.name = "PartialNameRecord",
       .damage = [](DatabaseImage& db) {
         const Bytes tail = {1, 0, 'Z', 'e', 'd', 0, 0};
         db.names->insert(db.names->end(), tail.begin(), tail.end());
       },
       .moveLine = "Dayton City" + kDamaged,
       .countyEnd = JobEnd::BackToMenu,
       .countyLine = "Montgomery" + kDamaged});

  // A name file without even its header is no name file: the database counts as not found.
  add({.name = "EmptyNameFile",
       .damage = [](DatabaseImage& db) { db.names = Bytes{}; },
       .moveEnd = JobEnd::NotFound,
       .countyEnd = JobEnd::NotFound});
  // A name file with no names: nothing is found, so the move pass only rewrites record 2.
  add({.name = "NameFileWithOnlyItsHeader",
       .damage = [](DatabaseImage& db) { db.names = nameFile({}); },
       .moveLine = "Ohio not found. ",
       .countyEnd = JobEnd::BackToMenu,
       .countyLine = "Dayton  not found"});
  // Empty names find nothing in a file without its header either.
  add({.name = "EmptyNameFileAndEmptyNames",
       .typed = {"", "", "", "", "", ""},
       .damage = [](DatabaseImage& db) { db.names = Bytes{}; },
       .moveEnd = JobEnd::NotFound,
       .countyEnd = JobEnd::NotFound});

  // Data files without data records: record 1 is never read or written.
  add({.name = "OnlyFirstRecords",
       .damage = [](DatabaseImage& db) {
         db.individuals->resize(kIndivLength);
         db.marriages->resize(kMarrLength);
       }});
  // A county word far past the name file: another county, whose name reads as empty.
  add({.name = "CountyWordAbove32767",
       .damage = [](DatabaseImage& db) {
         setLevelAt(*db.individuals, kIndivLength, 2, 40, 2, 65535);
         setLevelAt(*db.marriages, kMarrLength, 2, 11, 2, 40000);
       }});

  // A missing pass file is created empty by the random-access open; a missing name file is not
  // created: the database counts as not found, and nothing is left behind.
  add({.name = "NoMarriageFile", .damage = [](DatabaseImage& db) { db.marriages.reset(); }});
  add({.name = "NoNameFile",
       .damage = [](DatabaseImage& db) { db.names.reset(); },
       .moveEnd = JobEnd::NotFound,
       .countyEnd = JobEnd::NotFound});
  add({.name = "IndividualsRemovedBetweenJobs", .removeIndividualsBetweenJobs = true});

  // Names that fill the 17-byte field, and a to-name one byte longer.
  add({.name = "SeventeenByteNames",
       .names = {"Marion", "Montgomery County", "Toledo", "Ohio", "Butler", "Wood"},
       .firstToName = "Greene County Ohi",
       .secondToName = "Cuyahoga County OH",
       .countyName = "Hamilton County O",
       .moveLine = "Cuyahoga County OH" + std::string(pafdb::kNameTooLong)});

  // Stored names holding control bytes and bytes above 127, one with bytes behind its NUL;
  // typed names with bytes above 127, found and appended; the stored control bytes shown in a
  // question as they are.
  add({.name = "ControlAndHighBytesInNames",
       .names = {"Paris", "K\x94ln", "Toledo", "Z\x81rich", "\x01\x1f\x7f" "Ctl", "Wood"},
       .firstToName = "M\x81nchen",
       .countyName = "\x8eland",
       .damage = [](DatabaseImage& db) {
         for (std::size_t p = 9; p <= 19; ++p) {  // behind "Paris" and its NUL in record 2
           (*db.names)[kNameLength + p - 1] = static_cast<std::uint8_t>(0xF0 + p % 16);
         }
       }});
  return cases;
}

}  // namespace toposhift::testing
