#include "companion/plan_proposals.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "companion/place_usage.h"
#include "companion/report_text.h"
#include "pafdb/name_tree.h"

namespace toposhift::companion {
namespace {

// A level's uses are "a few" beside the name's others when they are at most this part of all.
constexpr std::int64_t kOddLevelPart = 3;

using Buckets = std::unordered_map<std::string, std::vector<std::size_t>>;

void addPairs(const Buckets& buckets, std::unordered_set<std::uint64_t>& pairs) {
  for (const auto& [key, members] : buckets) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      for (std::size_t j = i + 1; j < members.size(); ++j) {
        const std::size_t a = std::min(members[i], members[j]);
        const std::size_t b = std::max(members[i], members[j]);
        if (a != b) pairs.insert((std::uint64_t{a} << 32) | b);
      }
    }
  }
}

bool isCapital(std::uint8_t byte) {
  // A to Z, and the code page's capitals with accents: C cedilla, A umlaut and ring, E acute,
  // AE, O umlaut, U umlaut, N tilde.
  if (byte >= 'A' && byte <= 'Z') return true;
  switch (byte) {
    case 0x80:
    case 0x8E:
    case 0x8F:
    case 0x90:
    case 0x92:
    case 0x99:
    case 0x9A:
    case 0xA5:
      return true;
    default:
      return false;
  }
}

std::string shownCount(std::int64_t count, std::string_view one, std::string_view many) {
  return countText(count, one, many);
}

std::string shown(const std::string& cp437) { return shownText(cp437); }

// The places where one name stands at two levels at once: by name index, the pairs of levels.
using SamePlace = std::unordered_set<std::uint32_t>;
std::uint32_t samePlaceKey(std::uint16_t index, std::size_t a, std::size_t b) {
  return (std::uint32_t{index} << 4) | static_cast<std::uint32_t>(std::min(a, b) << 2) |
         static_cast<std::uint32_t>(std::max(a, b));
}

SamePlace samePlaces(const PlaceUsage& usage) {
  SamePlace same;
  for (const PlaceCount& place : usage.places) {
    for (std::size_t a = 0; a < 4; ++a) {
      for (std::size_t b = a + 1; b < 4; ++b) {
        if (place.levels[a] != 0 && place.levels[a] == place.levels[b]) {
          same.insert(samePlaceKey(place.levels[a], a, b));
        }
      }
    }
  }
  return same;
}

PlanProposal proposal(ProposalKind kind, PlanChange change) {
  PlanProposal p;
  p.kind = kind;
  p.apply = kind == ProposalKind::CountyInsertion;
  p.change = std::move(change);
  return p;
}

// ---- the four kinds of evidence -------------------------------------------------------------

// A county for a city and state that the other places of that city and state all give: the
// proposals, and how many places give it.
void countyInsertions(const PlaceUsage& usage, std::vector<PlanProposal>& out,
                      std::vector<std::int64_t>& evidence) {
  for (const std::vector<CountyHint>& hints : usage.countyHints) {
    for (const CountyHint& hint : hints) {
      if (hint.counties.size() != 1 || !namesRecord(usage, hint.counties.front().first)) continue;
      CountyChange change;
      change.city = nameOf(usage, hint.city);
      change.county = nameOf(usage, hint.counties.front().first);
      change.state = nameOf(usage, hint.state);
      change.countyLevel = hint.countyLevel;
      change.policy = PlanPolicy::Bypass;
      out.push_back(proposal(ProposalKind::CountyInsertion, change));
      evidence.push_back(hint.counties.front().second);
    }
  }
}

// A name written two ways at one level: the level, the rule that pairs them, the uses of the
// spelling kept.
struct DuplicateEvidence {
  int level = 0;
  NameLikeness likeness = NameLikeness::None;
  std::int64_t targetUses = 0;
};

// Each name at a level renamed to at most one other, the best that a rule pairs it with among
// the names kept: names are taken from the most used down (of two as used, the earlier name
// first), and one that pairs with a name kept is renamed to the one of those the strongest rule
// pairs it with (then the most used); one that pairs with none is kept. So every rename is to a
// name the rule itself pairs it with, no name is renamed twice, and no rename leads to a name
// that is renamed in its turn.
void nearDuplicates(const PlaceUsage& usage, std::vector<PlanProposal>& out,
                    std::vector<DuplicateEvidence>& evidence) {
  for (std::size_t level = 0; level < 4; ++level) {
    std::vector<const NameUse*> used;
    std::vector<std::string> texts;
    for (const NameUse& use : usage.uses) {
      if (use.missing || use.levels[level] == 0) continue;
      used.push_back(&use);
      texts.push_back(nameOf(usage, use.index));
    }
    std::vector<std::vector<std::pair<std::size_t, NameLikeness>>> partners(texts.size());
    for (const LikeNames& pair : likeNamePairs(texts)) {
      // Names of one key are one name to the tree: the case of letters is a respelling's work.
      if (pafdb::foldName(texts[pair.first]) == pafdb::foldName(texts[pair.second])) continue;
      partners[pair.first].emplace_back(pair.second, pair.likeness);
      partners[pair.second].emplace_back(pair.first, pair.likeness);
    }
    const auto moreUsed = [&](std::size_t a, std::size_t b) {
      if (used[a]->levels[level] != used[b]->levels[level]) {
        return used[a]->levels[level] > used[b]->levels[level];
      }
      return used[a]->index < used[b]->index;
    };
    std::vector<std::size_t> order(texts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), moreUsed);
    std::vector<bool> kept(texts.size(), false);
    struct Rename {
      std::size_t rarer;
      std::size_t target;
      NameLikeness likeness;
    };
    std::vector<Rename> renames;
    for (const std::size_t name : order) {
      const std::pair<std::size_t, NameLikeness>* best = nullptr;
      for (const auto& partner : partners[name]) {
        if (!kept[partner.first]) continue;
        if (best == nullptr || partner.second < best->second ||
            (partner.second == best->second && moreUsed(partner.first, best->first))) {
          best = &partner;
        }
      }
      if (best == nullptr) {
        kept[name] = true;
      } else {
        renames.push_back({name, best->first, best->second});
      }
    }
    // By the name kept, then the name renamed, in the order of the name tree.
    std::sort(renames.begin(), renames.end(), [&](const Rename& a, const Rename& b) {
      const auto rank = [&](std::size_t i) { return rankOf(usage.order, used[i]->index); };
      if (a.target != b.target) return rank(a.target) < rank(b.target);
      return rank(a.rarer) < rank(b.rarer);
    });
    for (const Rename& rename : renames) {
      MoveChange change;
      change.fromLevel = static_cast<int>(level) + 1;
      change.toLevel = change.fromLevel;
      change.oldName = texts[rename.rarer];
      change.newName = texts[rename.target];
      out.push_back(proposal(ProposalKind::NearDuplicate, change));
      evidence.push_back({change.fromLevel, rename.likeness, used[rename.target]->levels[level]});
    }
  }
}

// A name at a level it seldom stands at: its usual level, and its uses there and at the odd one.
struct OddLevelEvidence {
  int usualLevel = 0;
  std::int64_t usualUses = 0;
  std::int64_t oddUses = 0;
};

void oddLevels(const PlaceUsage& usage, std::vector<PlanProposal>& out,
               std::vector<OddLevelEvidence>& evidence) {
  const SamePlace same = samePlaces(usage);
  for (const NameUse& use : usage.uses) {
    if (use.missing || use.levelsUsed() < 2) continue;
    const auto most = std::max_element(use.levels.begin(), use.levels.end());
    const auto usual = static_cast<std::size_t>(most - use.levels.begin());
    // A name as used at two levels as at any other has no usual level.
    if (std::count(use.levels.begin(), use.levels.end(), *most) > 1) continue;
    for (std::size_t level = 0; level < 4; ++level) {
      const std::int64_t uses = use.levels[level];
      if (level == usual || uses == 0 || uses * kOddLevelPart > use.total()) continue;
      // A name that stands at both levels of one place is two things there (a town named as
      // its state): no place of it is at an odd level.
      if (same.count(samePlaceKey(use.index, level, usual)) != 0) continue;
      MoveChange change;
      change.fromLevel = static_cast<int>(level) + 1;
      change.toLevel = static_cast<int>(usual) + 1;
      change.oldName = nameOf(usage, use.index);
      change.newName = change.oldName;
      change.policy = PlanPolicy::Bypass;
      out.push_back(proposal(ProposalKind::OddLevel, change));
      evidence.push_back({change.toLevel, *most, uses});
    }
  }
}

void lowerCaseNames(const PlaceUsage& usage, std::vector<PlanProposal>& out,
                    std::vector<std::int64_t>& evidence) {
  for (const NameUse& use : usage.uses) {
    if (use.missing || use.total() == 0) continue;
    const std::string& name = nameOf(usage, use.index);
    const std::string capitalised = capitalisedName(name);
    if (capitalised.empty()) continue;
    out.push_back(proposal(ProposalKind::LowerCase, RespellChange{name, capitalised}));
    evidence.push_back(use.total());
  }
}

// ---- the notes --------------------------------------------------------------------------------

std::string countyNote(const PlanProposal& p, std::int64_t giving) {
  const auto& change = std::get<CountyChange>(p.change);
  return shownCount(p.preview.placesChanged, "place lacks a county", "places lack a county") +
         "; " + shownCount(giving, "gives ", "give ") + shown(change.county);
}

std::string duplicateNote(const PlanProposal& p, const DuplicateEvidence& e) {
  const auto& change = std::get<MoveChange>(p.change);
  return std::string(likenessText(e.likeness)) + ": " +
         shownCount(p.preview.placesChanged, "place holds ", "places hold ") +
         shown(change.oldName) + " at level " + std::to_string(e.level) + ", " +
         shownCount(e.targetUses, "holds ", "hold ") + shown(change.newName);
}

std::string oddLevelNote(const PlanProposal& p, const OddLevelEvidence& e) {
  const auto& change = std::get<MoveChange>(p.change);
  const std::string usual = std::to_string(change.toLevel);
  return shown(change.oldName) + " stands at level " + usual + " in " +
         shownCount(e.usualUses, "place", "places") + " and at level " +
         std::to_string(change.fromLevel) + " in " + countText(e.oddUses) + "; " +
         shownCount(p.preview.placesChanged, "moves", "move") + " to level " + usual + ", " +
         shownCount(p.preview.placesBypassed, "keeps its", "keep their") + " level " + usual +
         ", which holds another name";
}

std::string lowerCaseNote(const PlanProposal& p, std::int64_t uses) {
  const auto& change = std::get<RespellChange>(p.change);
  return shown(change.oldName) + " is written in lower case in " +
         shownCount(uses, "place", "places") + "; respelled " + shown(change.newName);
}

}  // namespace

std::vector<LikeNames> likeNamePairs(const std::vector<std::string>& names) {
  std::vector<NameTraits> traits;
  traits.reserve(names.size());
  for (const std::string& name : names) traits.push_back(nameTraits(name));
  Buckets fingerprints;
  Buckets codes;
  Buckets edits;
  for (std::size_t i = 0; i < traits.size(); ++i) {
    const NameTraits& t = traits[i];
    if (!t.fingerprint.empty()) fingerprints[t.fingerprint].push_back(i);
    for (const std::string& code : t.codes) codes[code].push_back(i);
    // Two texts one edit apart share a key here: the shorter itself, or both less one byte.
    if (t.letters >= 6) {
      std::unordered_set<std::string> keys{t.folded};
      for (std::size_t k = 0; k < t.folded.size(); ++k) {
        keys.insert(t.folded.substr(0, k) + t.folded.substr(k + 1));
      }
      for (const std::string& key : keys) edits[key].push_back(i);
    }
  }
  std::unordered_set<std::uint64_t> candidates;
  addPairs(fingerprints, candidates);
  addPairs(codes, candidates);
  addPairs(edits, candidates);
  std::vector<std::uint64_t> sorted(candidates.begin(), candidates.end());
  std::sort(sorted.begin(), sorted.end());
  std::vector<LikeNames> pairs;
  for (const std::uint64_t key : sorted) {
    const auto a = static_cast<std::size_t>(key >> 32);
    const auto b = static_cast<std::size_t>(key & 0xFFFFFFFFu);
    const NameLikeness likeness = nameLikeness(traits[a], traits[b]);
    if (likeness != NameLikeness::None) pairs.push_back({a, b, likeness});
  }
  return pairs;
}

std::string capitalisedName(const std::string& cp437) {
  bool lower = false;
  for (const char c : cp437) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (isCapital(byte)) return {};
    lower = lower || (byte >= 'a' && byte <= 'z');
  }
  if (!lower) return {};
  std::string out = cp437;
  bool wordStart = true;
  for (char& c : out) {
    if (wordStart && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    wordStart = c == ' ' || c == '-' || c == '.';
  }
  if (out == cp437 || pafdb::foldName(out) != pafdb::foldName(cp437)) return {};
  return out;
}

PlanProposals proposePlan(pafdb::FileSystem& disk, const std::string& directory) {
  PlanProposals result;
  PlanOverlay made = overlayOfDatabase(disk, directory);
  if (!made.overlay) {
    result.problem = made.problem;
    return result;
  }
  PlaceUsage usage = gatherPlaceUsage(disk, directory);
  result.view = usage.view;
  if (!usage.problem.empty()) {
    result.problem = usage.problem;
    return result;
  }
  result.notes = usage.notes;

  std::vector<PlanProposal> counties;
  std::vector<std::int64_t> giving;
  countyInsertions(usage, counties, giving);
  std::vector<PlanProposal> duplicates;
  std::vector<DuplicateEvidence> duplicateEvidence;
  nearDuplicates(usage, duplicates, duplicateEvidence);
  std::vector<PlanProposal> odd;
  std::vector<OddLevelEvidence> oddEvidence;
  oddLevels(usage, odd, oddEvidence);
  std::vector<PlanProposal> lower;
  std::vector<std::int64_t> lowerUses;
  lowerCaseNames(usage, lower, lowerUses);

  std::vector<PlanProposal> all;
  for (std::vector<PlanProposal>* kind : {&counties, &duplicates, &odd, &lower}) {
    for (PlanProposal& p : *kind) all.push_back(std::move(p));
  }
  std::vector<PlanRow> rows;
  for (std::size_t i = 0; i < all.size(); ++i) {
    rows.push_back(PlanRow{static_cast<int>(i) + 2, all[i].change, ""});
  }
  const PlanRun tried = previewPlanRows(*made.overlay, kPlanOverlayDirectory, rows);
  if (tried.failed) {
    result.problem = tried.failure;
    return result;
  }
  std::size_t county = 0;
  std::size_t duplicate = 0;
  std::size_t oddLevel = 0;
  std::size_t lowerCase = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    PlanProposal& p = all[i];
    p.preview = tried.rows[i];
    switch (p.kind) {
      case ProposalKind::CountyInsertion:
        p.note = countyNote(p, giving[county++]);
        break;
      case ProposalKind::NearDuplicate:
        p.note = duplicateNote(p, duplicateEvidence[duplicate++]);
        break;
      case ProposalKind::OddLevel:
        p.note = oddLevelNote(p, oddEvidence[oddLevel++]);
        break;
      case ProposalKind::LowerCase:
        p.note = lowerCaseNote(p, lowerUses[lowerCase++]);
        break;
    }
    // A row that could not find its names, or would change nothing, is no proposal.
    const RowOutcome& o = p.preview;
    if (!o.missing.empty() || !o.unusable.empty()) continue;
    if (o.placesChanged == 0 && !o.respelled) continue;
    p.preview.line = 0;
    result.rows.push_back(std::move(p));
  }
  return result;
}

}  // namespace toposhift::companion
