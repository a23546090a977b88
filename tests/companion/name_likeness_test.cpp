// The rules that find two spellings of one place: the fingerprint, the Daitch-Mokotoff codes
// (checked against published codes), one edit in a long name, and which rule pairs two names.

#include "companion/name_likeness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace toposhift::companion {
namespace {

// Code page 437 bytes of the accented letters the tables use.
constexpr const char* kZurich = "Z\x81rich";  // u with diaeresis
constexpr const char* kZURICH = "Z\x9Arich";  // capital U with diaeresis
constexpr const char* kKoln = "K\x94ln";      // o with diaeresis
constexpr const char* kKOLN = "K\x99LN";      // capital O with diaeresis
constexpr const char* kEcole = "\x82" "cole";     // e with acute
constexpr const char* kECOLE = "\x90" "COLE";     // capital E with acute
constexpr const char* kStrasse = "Stra\xE1" "e";  // sharp s

struct FingerprintCase {
  std::string name;
  std::string fingerprint;
};

TEST(NameLikeness, FingerprintFoldsCaseAccentsPunctuationAndWordOrder) {
  const std::vector<FingerprintCase> table = {
      {"Salem", "salem"},
      {"SALEM", "salem"},
      {kZurich, "zurich"},
      {kZURICH, "zurich"},
      {kKoln, "koln"},
      {kKOLN, "koln"},
      {kEcole, "ecole"},
      {kECOLE, "ecole"},
      {kStrasse, "strasse"},
      {"\x91r\x94", "aero"},         // ae and o with diaeresis
      {"Espa\xA4" "a", "espana"},  // n with tilde
      {"St. Louis", "louis st"},
      {"St Louis", "louis st"},
      {"Louis, St", "louis st"},
      {"  St.-Louis  ", "louis st"},
      {"Baden-Baden", "baden baden"},  // repeated words stay: another town than Baden
      {"Fort 12", "12 fort"},
      {"\xA8Que?", "que"},  // inverted question mark
      {"A\xFF"
       "B",
       "a b"},  // the no-break space
      {"--", ""},
      {"", ""},
  };
  for (const FingerprintCase& c : table)
    EXPECT_EQ(nameFingerprint(c.name), c.fingerprint) << c.name;
}

struct CodesCase {
  std::string name;
  std::vector<std::string> codes;  // sorted
};

TEST(NameLikeness, DaitchMokotoffCodesAreThePublishedOnes) {
  // Published codes: the examples of Gary Mokotoff's "Soundexing and Genealogy" (Avotaynu) and
  // the worked cases that PostgreSQL's fuzzystrmatch documents for its daitch_mokotoff().
  const std::vector<CodesCase> table = {
      {"Augsburg", {"054795"}},
      {"Breuer", {"791900"}},
      {"Freud", {"793000"}},
      {"Halberstadt", {"587433", "587943"}},
      {"Mannheim", {"665600"}},
      {"Chernowitz", {"496740", "596740"}},
      {"Cherkassy", {"495400", "595400"}},
      {"Kleinman", {"586660"}},
      {"Nowy Targ", {"673950"}},
      {"Berlin", {"798600"}},
      {"Ceniow", {"467000", "567000"}},
      {"Tsenyuv", {"467000"}},
      {"Holubica", {"587400", "587500"}},
      {"Golubitsa", {"587400"}},
      {"Przemysl", {"746480", "794648"}},
      {"Pshemeshil", {"746480"}},
      {"Rosochowaciec",
       {"944744", "944745", "944754", "944755", "945744", "945745", "945754", "945755"}},
      {"Rosokhovatsets", {"945744"}},
      {"'OBrien", {"079600"}},
      {"O'Brien", {"079600"}},
      {"CJC", {"400000", "440000", "450000", "540000", "545000", "550000"}},
      {"BESST", {"743000"}},
      {"BOUEY", {"710000"}},
      {"HANNMANN", {"566600"}},
      {"MCCOYJR", {"641900", "644900", "645190", "645490", "651900", "654190", "654490", "654900"}},
      {"ACCURSO", {"044000", "045400", "045940", "049400", "054000", "054400", "054940", "059400"}},
      {"BIERSCHBACH",
       {"745740", "745750", "747400", "747500", "794574", "794575", "794740", "794750"}},
      {"Moskowitz", {"645740"}},
      {"Moskovitz", {"645740"}},
      {"Auerbach", {"097400", "097500"}},
      // Case and accents are read as for the fingerprint.
      {"bierschbach",
       {"745740", "745750", "747400", "747500", "794574", "794575", "794740", "794750"}},
      {kKoln, {"586000"}},
      {"Koeln", {"586000"}},
      {"Kolen", {"586000"}},
      {"", {}},
      {"12 - 3", {}},
  };
  for (const CodesCase& c : table) EXPECT_EQ(daitchMokotoffCodes(c.name), c.codes) << c.name;
}

TEST(NameLikeness, DaitchMokotoffFollowsEveryReadingOfALongName) {
  // J is a vowel (coded only at the start) or a consonant (4); C is 5 or 4; equal digits of
  // neighbours are written once. Seventeen of them give every code those rules allow, no more.
  EXPECT_EQ(daitchMokotoffCodes("JJJJJJJJJJJJJJJJJ"),
            (std::vector<std::string>{"100000", "140000", "144000", "144400", "144440", "144444",
                                      "400000", "440000", "444000", "444400", "444440", "444444"}));
  EXPECT_EQ(daitchMokotoffCodes("CCCCCCCCCCCCCCCCC"),
            (std::vector<std::string>{"400000", "450000", "454000", "454500", "454540", "454545",
                                      "500000", "540000", "545000", "545400", "545450", "545454"}));
  EXPECT_EQ(daitchMokotoffCodes("A"), (std::vector<std::string>{"000000"}));
}

struct PairCase {
  std::string a;
  std::string b;
  bool pairs;
};

TEST(NameLikeness, OneEditApartNeedsSixLettersInBoth) {
  const std::vector<PairCase> table = {
      {"Colchster", "Colchester", true},    // a letter dropped
      {"Colchester", "Colchestre", false},  // two letters swapped are two edits
      {"Colchester", "Kolchester", true},   // a letter changed
      {"Springfield", "Springfeld", true},
      {"COLCHESTER", "colchster", true},  // case is folded
      {"M\x81nchen", "Munchen", true},    // no edit once accents are folded
      {"M\x81nchen", "Munchn", true},     // accents folded, then one letter dropped
      {"Boston", "Bostons", true},        // six letters and seven
      {"Salem", "Salen", false},          // one letter in five
      {"Paris", "Parish", false},         // five letters and six
      {"Bath", "Bathe", false},
      {"Boston", "Austin", false},
      {"New York", "NewYork", true},       // the space is the edit
      {"Colchester", "Colchester", true},  // no edit at all is within one
      {"", "", false},
  };
  for (const PairCase& c : table) {
    EXPECT_EQ(oneEditApart(c.a, c.b), c.pairs) << c.a << " / " << c.b;
    EXPECT_EQ(oneEditApart(c.b, c.a), c.pairs) << c.b << " / " << c.a;
  }
}

struct LikenessCase {
  std::string a;
  std::string b;
  NameLikeness likeness;
};

TEST(NameLikeness, SaysWhichRulePairsTwoNames) {
  const std::vector<LikenessCase> table = {
      // The same fingerprint.
      {kZurich, "Zurich", NameLikeness::SameFingerprint},
      {kKoln, "Koln", NameLikeness::SameFingerprint},
      {"St. Louis", "St Louis", NameLikeness::SameFingerprint},
      {"Louis St", "St. Louis", NameLikeness::SameFingerprint},
      {"peoria", "PEORIA", NameLikeness::SameFingerprint},
      {kEcole, kECOLE, NameLikeness::SameFingerprint},
      // One edit in names of six letters or more.
      {"Colchster", "Colchester", NameLikeness::OneEdit},
      {"Philadelphia", "Philadelpia", NameLikeness::OneEdit},
      // A shared Daitch-Mokotoff code.
      {"Koeln", kKoln, NameLikeness::SoundsAlike},
      {"Koeln", "Kolen", NameLikeness::SoundsAlike},
      {kKoln, "Kolen", NameLikeness::SoundsAlike},
      {"Moskowitz", "Moskovitz", NameLikeness::OneEdit},  // one letter apart comes first
      {"Schwarz", "Szwarc", NameLikeness::SoundsAlike},
      {"Auerbach", "Ohrbach", NameLikeness::SoundsAlike},
      // Salem and Salen are one letter in five, too short to count as a slip of the pen; but
      // the Daitch-Mokotoff code hears M and N alike (486000 both), so the rule that pairs them
      // is the phonetic one, and a plan proposes it for a person to judge (apply no).
      {"Salem", "Salen", NameLikeness::SoundsAlike},
      // Paris and Parish: a parish is not Paris, and five letters are too few for one edit; S
      // and SH are one sound to Daitch-Mokotoff, so they pair as sounding alike, as the key
      // collision tools would cluster them, and only a person can tell.
      {"Paris", "Parish", NameLikeness::SoundsAlike},
      // Nothing pairs these.
      {"Boston", "Austin", NameLikeness::None},
      {"Salem", "Boston", NameLikeness::None},
      {"Baden", "Baden-Baden", NameLikeness::None},
      {"Springfield", "Springdale", NameLikeness::None},
      {"--", "..", NameLikeness::None},  // no letters: no key to share
      {"", "", NameLikeness::None},
  };
  for (const LikenessCase& c : table) {
    EXPECT_EQ(nameLikeness(c.a, c.b), c.likeness) << c.a << " / " << c.b;
    EXPECT_EQ(nameLikeness(c.b, c.a), c.likeness) << c.b << " / " << c.a;
  }
  EXPECT_EQ(likenessText(NameLikeness::SameFingerprint), "same letters");
  EXPECT_EQ(likenessText(NameLikeness::OneEdit), "one letter apart");
  EXPECT_EQ(likenessText(NameLikeness::SoundsAlike), "sounds alike");
}

TEST(NameLikeness, TraitsGiveTheSameAnswerAsTheNames) {
  const NameTraits a = nameTraits("Colchster");
  EXPECT_EQ(a.fingerprint, "colchster");
  EXPECT_EQ(a.letters, 9U);
  EXPECT_EQ(a.folded, "colchster");
  EXPECT_EQ(a.codes, daitchMokotoffCodes("Colchster"));
  EXPECT_EQ(nameLikeness(a, nameTraits("Colchester")), NameLikeness::OneEdit);
  const NameTraits spaced = nameTraits("St. Louis");
  EXPECT_EQ(spaced.folded, "st. louis");
  EXPECT_EQ(spaced.letters, 7U);
}

}  // namespace
}  // namespace toposhift::companion
