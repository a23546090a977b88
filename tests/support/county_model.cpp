/*
 * Works out on byte images what a county job leaves behind. The full prediction resolves City,
 * State and County in turn against the name tree, appending a missing County, and stops with its
 * messages at the first name that cannot be resolved. Only then does it run the pass, individuals
 * before marriages, collecting writes and questions in order. The pass alone skips resolution and
 * takes indices already known. Both routes decide each place with the same per-record rule, so a
 * change to that rule moves both expectations together.
 */
#include "support/county_model.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "support/name_oracle.h"
#include "support/paf_layout.h"

namespace toposhift::testing {
namespace {

// Joined straight onto the typed name, so the two leading spaces are part of the line: "Dayton"
// gives "Dayton  not found".
const std::string kCountyNotFound = "  not found";
const std::string kGiveUp =
    "Both City and State must already exist in name file before a County name can be "
    "inserted. ";
const std::string kPressAnyKey = "Press any key to continue...";

// The places of one record: the City at the level before the county, the State after it.
std::size_t settleRecord(Bytes& record, const std::vector<std::size_t>& starts,
                         const CountyPassRequest& request,
                         const std::function<bool(std::uint16_t)>& answer) {
  std::size_t asked = 0;
  // Each level is a two-byte word. Level 2 gives a shift of 0, so the City is read at level 1 and
  // the State at level 3; level 3 gives 2, which moves all three words up one level. The level
  // must be at least 2, or the unsigned shift wraps.
  const std::size_t shift = 2 * static_cast<std::size_t>(request.countyLevel - 2);
  for (std::size_t start : starts) {
    const std::size_t p = start + shift;
    if (wordOf(record, p) != request.city || wordOf(record, p + 4) != request.state) continue;
    const std::uint16_t held = wordOf(record, p + 2);
    // An unset county word is filled in under every policy, Bypass included, and without a
    // question. A place that already holds the wanted county falls through both tests unchanged.
    bool replace = held == 0;
    if (held != 0 && held != request.county) {
      if (request.policy == CountyPolicy::Overwrite) replace = true;
      if (request.policy == CountyPolicy::Query) {
        // Only a different, nonzero county under Query gets here, so the count matches the number
        // of calls to answer.
        ++asked;
        replace = answer(held);
      }
    }
    if (replace) setWordOf(record, p + 2, request.county);
  }
  return asked;
}

std::size_t settleFile(Bytes& file, std::size_t length, const std::vector<std::size_t>& starts,
                       const CountyPassRequest& request,
                       const std::function<bool(std::uint16_t)>& answer, std::size_t last) {
  std::size_t asked = 0;
  // Division drops a partial trailing record, and last can only lower the bound: with 4 whole
  // records, last = 3 settles records 2 and 3, and last = 1 settles none.
  const std::size_t whole = std::min(file.size() / length, last);
  for (std::size_t n = 2; n <= whole; ++n) {
    Bytes record = recordOf(file, length, n);
    asked += settleRecord(record, starts, request, answer);
    std::copy(record.begin(), record.end(),
              file.begin() + static_cast<std::ptrdiff_t>((n - 1) * length));
  }
  return asked;
}

const std::vector<std::size_t> kIndividualStarts(kIndividualPlaces.begin(),
                                                 kIndividualPlaces.end());

// The county job ends after the line that says why, and a key; only a City or State that is not
// there is blamed on the two names.
void giveUp(JobPrediction& out, bool cityOrStateMissing) {
  if (cityOrStateMissing) out.lines.insert(out.lines.end(), {"", kGiveUp});
  out.lines.insert(out.lines.end(), {"", kPressAnyKey});
  out.end = JobEnd::BackToMenu;
}

}  // namespace

std::size_t countyPassImages(Bytes& indiv, Bytes& marr, const CountyPassRequest& request,
                             const std::function<bool(std::uint16_t existing)>& answer,
                             std::size_t lastIndiv, std::size_t lastMarr) {
  // The result adds up the questions of both files. Marriages have a single place per record,
  // hence the one-element list.
  return settleFile(indiv, kIndivLength, kIndividualStarts, request, answer, lastIndiv) +
         settleFile(marr, kMarrLength, {kMarriagePlace}, request, answer, lastMarr);
}

JobPrediction predictCountyJob(const DatabaseImage& before, const CountyJobRequest& request) {
  if (request.countyLevel != 2 && request.countyLevel != 3) {
    throw std::invalid_argument("a county level the dialog would not take");
  }
  JobPrediction out;
  // All changes go to this copy, so the caller's image stays as it was for comparison.
  DatabaseImage image = before;
  if (!openForResolution(image, out)) return out;
  // Stays valid through an append, which resizes this same vector object, so the questions asked
  // later read the names as they stand after resolution.
  Bytes& names = *image.names;

  // City, State, County: the order resolution takes them in.
  const std::array<const std::string*, 3> slots = {&request.city, &request.state,
                                                   &request.county};
  std::array<std::size_t, 3> records{};
  for (std::size_t s = 0; s < slots.size(); ++s) {
    const std::string& name = *slots[s];
    // Only the County is tested for being empty, since only it could be appended; an empty City or
    // State goes through the walk like any other name.
    if (s == 2 && name.empty()) {
      out.lines.insert(out.lines.end(), {"", name + kEmptyNameLine});
      giveUp(out, false);
      out.after = image;
      return out;
    }
    // The walk compares folded keys, while an append below stores the name as typed.
    const NameWalk found = walkNames(names, folded(name), false);
    if (found.end == WalkEnd::Found) {
      records[s] = found.record;
      continue;
    }
    // A broken walk skips both NotFound branches and keeps this value, so it ends on the damaged
    // line at the bottom of the loop.
    AppendEnd appended = AppendEnd::Damaged;
    if (found.end == WalkEnd::NotFound && s < 2) {
      out.lines.insert(out.lines.end(), {"", name + kCountyNotFound});
      giveUp(out, true);
      out.after = image;
      return out;
    }
    if (found.end == WalkEnd::NotFound) {
      // Sets records[s] on success, and puts the append's writes into the list ahead of those of
      // the pass.
      appended = appendName(names, name, found, out.writes, records[s]);
      if (appended == AppendEnd::Inserted) continue;
      if (appended == AppendEnd::NoHeader) {
        out.end = JobEnd::NotFound;
        out.after = image;
        return out;
      }
    }
    out.lines.insert(out.lines.end(), {"", name + refusalLine(appended)});
    giveUp(out, false);
    out.after = image;
    return out;
  }

  CountyPassRequest pass;
  pass.countyLevel = request.countyLevel;
  pass.policy = request.policy;
  // Places hold record number minus one: a City found in record 3 is stored as 2. A walk follows
  // no link above 32766, so a found record fits in 16 bits.
  pass.city = static_cast<std::uint16_t>(records[0] - 1);
  pass.state = static_cast<std::uint16_t>(records[1] - 1);
  pass.county = static_cast<std::uint16_t>(records[2] - 1);
  std::size_t answered = 0;
  const auto answer = [&](std::uint16_t existing) {
    // Turns the index back into a record: 5 reads record 6. An index past the end of the file,
    // such as 65535, reads zero bytes and so an empty name.
    out.questions.push_back(storedText(recordOf(names, kNameLength, std::size_t{existing} + 1)));
    if (answered >= request.answers.size()) {
      throw std::invalid_argument("a county question without an answer");
    }
    return static_cast<bool>(request.answers[answered++]);
  };
  const auto edit = [&](const std::vector<std::size_t>& starts) {
    // The returned function keeps its own copy of starts, as it outlives this call's parameter.
    // The count from settleRecord is dropped because out.questions already holds each question.
    return [&, starts](Bytes& record) { settleRecord(record, starts, pass, answer); };
  };
  // This order fixes the order of both the writes and the questions, and so which entry of
  // request.answers goes to which place.
  passOverFile(image, DataFileId::Individuals, &out.writes, false, edit(kIndividualStarts));
  passOverFile(image, DataFileId::Marriages, &out.writes, false, edit({kMarriagePlace}));
  out.after = image;
  return out;
}

}  // namespace toposhift::testing
