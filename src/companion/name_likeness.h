#pragma once
// When two place names are probably one place written two ways, for proposing renames: the
// two families of the data-cleaning tools, key collision (the same fingerprint, the same
// Daitch-Mokotoff code) and nearest neighbours (one edit apart). Pure functions over the code
// page 437 bytes that the name file stores.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace toposhift::companion {

// The fingerprint of a name: letters in one case, accented letters as their base letters
// (Zürich and Zurich, Köln and Koln, ß as ss), every space and punctuation mark a separator, and
// the words sorted and joined by one space ("St. Louis", "St Louis" and "Louis, St" give
// "louis st"). Repeated words are kept: Baden-Baden is not Baden. A name without a letter or
// digit has the empty fingerprint, which pairs with nothing.
std::string nameFingerprint(std::string_view cp437);

// Every Daitch-Mokotoff code of a name, six digits each, sorted and without repeats; none when
// the name has no letter. Letters are read as for the fingerprint; everything else is skipped.
std::vector<std::string> daitchMokotoffCodes(std::string_view cp437);

// Whether the names are at most one edit (a letter added, dropped or changed) apart once case
// and accents are folded, both having six letters or more.
bool oneEditApart(std::string_view a, std::string_view b);

// Which rule pairs two names, the strongest evidence first: the same fingerprint, then one edit
// apart, then a shared Daitch-Mokotoff code.
enum class NameLikeness { None, SameFingerprint, OneEdit, SoundsAlike };

// What the plan computes once per name, to bucket names by key and compare the rest.
struct NameTraits {
  std::string fingerprint;
  std::vector<std::string> codes;  // Daitch-Mokotoff
  std::string folded;              // case and accents folded, separators kept, for edit distance
  std::size_t letters = 0;         // letters and digits in the folded text
};
NameTraits nameTraits(std::string_view cp437);

NameLikeness nameLikeness(const NameTraits& a, const NameTraits& b);
NameLikeness nameLikeness(std::string_view a, std::string_view b);

// The rule in words, for a plan's note: "same letters", "one letter apart", "sounds alike".
std::string_view likenessText(NameLikeness likeness);

}  // namespace toposhift::companion
