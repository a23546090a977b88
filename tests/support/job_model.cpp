/*
 * Works out, from images of the three data files and a job request, what a move or county job
 * does: the lines and questions it shows, its record writes in order, how it ends and the files it
 * leaves. Both predictors work on a copy of the database, first resolving typed names by walking
 * the name tree and appending to it, then passing over individuals and after them marriages. Each
 * simulated write changes the copy and is logged, so a replay of the first writes of that log
 * gives the files at an interruption. Two further checks judge a name file's tree and header count
 * on their own.
 */
#include "support/job_model.h"

#include <algorithm>
#include <stdexcept>

#include "pafdb/name_resolution.h"
#include "support/name_oracle.h"

namespace toposhift::testing {
namespace {

constexpr std::size_t kIndividual = 92;
constexpr std::size_t kMarriage = 28;
constexpr std::size_t kName = 21;
// A name record is 2 bytes of left link, this text field at bytes 3 to 19, and 2 bytes of right
// link at 20 and 21, which makes 21.
constexpr std::size_t kNameBytes = 17;
constexpr std::uint16_t kFirstBrokenLink = 32767;  // links from here on lead nowhere
// Link k leads to record k + 1, so the largest link still followed, 32766, reaches record 32767.
constexpr std::size_t kLastNameRecord = 32767;     // the last record a link can reach

// 1-based byte positions where each place starts. A place is four 16-bit words, one per level, so
// level L sits at start + 2 * (L - 1): level 3 of the first place is at byte 20.
constexpr std::array<std::size_t, 4> kIndividualPlaces = {16, 28, 40, 52};
constexpr std::size_t kMarriagePlace = 11;

const std::string kFromNotFound = " not found. ";
const std::string kCountyNotFound = "  not found";
const std::string kGiveUp =
    "Both City and State must already exist in name file before a County name can be "
    "inserted. ";
const std::string kPressAnyKey = "Press any key to continue...";

// Record n (1-based) of a file image; bytes past the end read as zero.
Bytes recordOf(const Bytes& file, std::size_t length, std::size_t n) {
  Bytes record(length, 0);
  const std::size_t offset = (n - 1) * length;
  for (std::size_t i = 0; i < length && offset + i < file.size(); ++i) {
    record[i] = file[offset + i];
  }
  return record;
}

// Writes just the first `bytes` bytes of the record, and the file grows no further than those
// bytes need. A half write behind the last record therefore leaves a partial record, which
// afterWrites relies on for torn writes.
void putRecord(Bytes& file, std::size_t length, std::size_t n, const Bytes& record,
               std::size_t bytes) {
  const std::size_t offset = (n - 1) * length;
  if (file.size() < offset + bytes) file.resize(offset + bytes, 0);
  std::copy(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(bytes),
            file.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::size_t wholeRecords(const Bytes& file, std::size_t length) { return file.size() / length; }

// Positions are 1-based and the low byte comes first: bytes 2, 1 read as 258. A position outside
// the record throws through at().
std::uint16_t word(const Bytes& record, std::size_t position) {
  return static_cast<std::uint16_t>(record.at(position - 1) | (record.at(position) << 8));
}

void setWord(Bytes& record, std::size_t position, std::uint16_t value) {
  record.at(position - 1) = static_cast<std::uint8_t>(value & 0xFF);
  record.at(position) = static_cast<std::uint8_t>(value >> 8);
}

enum class WalkEnd { Found, NotFound, Broken };

// The default value means a broken walk, so Walk{} serves as the result wherever a link leads
// nowhere.
struct Walk {
  WalkEnd end = WalkEnd::Broken;
  std::size_t record = 0;  // Found: the node; NotFound: the parent of the empty link
  bool left = false;       // NotFound: the side of that link
};

// The tree walk from record 2: a link of 0 ends it; a link of 32767 or more, or past the last
// whole record, breaks it, and so does a walk that has visited as many nodes as the file has
// whole records (a cycle).
Walk walk(const Bytes& names, const std::string& key, bool dropLeadingSpaces) {
  // Record 1 is the header, so a walk without a cycle meets at most whole - 1 nodes and cannot use
  // up this limit. The minimum of 1 lets a file without even one whole record enter the loop and
  // report an empty tree instead of a broken one.
  const std::size_t limit = std::max<std::size_t>(wholeRecords(names, kName), 1);
  std::size_t current = 2;
  const std::size_t whole = wholeRecords(names, kName);
  for (std::size_t visited = 0; visited < limit; ++visited) {
    // Only whole records are nodes: an empty file's root is an empty tree, any other link past
    // the end is broken.
    if (current > whole) return current == 2 ? Walk{WalkEnd::NotFound, 2, false} : Walk{};
    const Bytes node = recordOf(names, kName, current);
    std::string text = storedText(node);
    // For a text of spaces only the search returns npos, which min turns into the text's size, so
    // the whole text is erased.
    if (dropLeadingSpaces) text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
    const int order = compareKeys(key, folded(text));
    if (order == 0) return Walk{WalkEnd::Found, current, false};
    const bool left = order < 0;
    const std::uint16_t link = word(node, left ? 1 : 20);
    if (link == 0) return Walk{WalkEnd::NotFound, current, left};
    if (link >= kFirstBrokenLink) return Walk{};
    // Links hold name indexes, one less than the record number: link 4 leads to record 5. As 0 has
    // already ended the walk, the header can never be reached as a node.
    current = std::size_t{link} + 1;
  }
  return Walk{};
}

enum class AppendEnd { Inserted, TooLong, NoHeader, Damaged, Full };

// Appends a node for the text below the walk's parent: the node first, then the parent's link,
// then the header's count digits. Refused, writing nothing, when the file cannot take it.
AppendEnd append(Bytes& names, const std::string& text, const Walk& at,
                 std::vector<RecordWrite>& writes, std::size_t& newRecord) {
  // Length is tested before the state of the file, so an 18-byte name is reported as too long even
  // when the file is damaged as well.
  if (text.size() > kNameBytes) return AppendEnd::TooLong;
  const std::size_t count = wholeRecords(names, kName);
  if (count < 1) return AppendEnd::NoHeader;
  // With a partial record at the end, the new node's place, count + 1, would overlap those
  // leftover bytes.
  if (names.size() != count * kName) return AppendEnd::Damaged;
  if (count + 1 > kLastNameRecord) return AppendEnd::Full;
  // With only the header present the new node becomes record 2, the root, and there is no parent
  // whose link needs setting.
  const bool newRoot = count == 1 && at.record == 2;
  if (!newRoot && (at.record < 2 || at.record > count)) return AppendEnd::Damaged;

  const auto write = [&](std::size_t n, const Bytes& record) {
    putRecord(names, kName, n, record, kName);
    writes.push_back(RecordWrite{DataFileId::Names, n, record});
  };
  // Both links stay 0, so the new node is a leaf, and a short text is padded with zero bytes.
  Bytes node(kName, 0);
  std::copy(text.begin(), text.end(), node.begin() + 2);
  write(count + 1, node);
  if (!newRoot) {
    Bytes parent = recordOf(names, kName, at.record);
    // The new node is record count + 1, so its link is count. With six names the file has 7 whole
    // records: the new node is record 8, the parent's link becomes 7 and the header shows "7".
    setWord(parent, at.left ? 1 : 20, static_cast<std::uint16_t>(count));
    write(at.record, parent);
  }
  Bytes header = recordOf(names, kName, 1);
  const std::string digits = std::to_string(count);
  std::copy(digits.begin(), digits.end(), header.begin() + 1);
  write(1, header);
  newRecord = count + 1;
  return AppendEnd::Inserted;
}

std::string refusal(AppendEnd end) {
  switch (end) {
    case AppendEnd::TooLong:
      return std::string(pafdb::kNameTooLong);
    case AppendEnd::Full:
      return std::string(pafdb::kNameFileFull);
    // Also covers a walk that broke, since the callers start from Damaged and call append only
    // after a walk that ended at an empty link.
    default:
      return std::string(pafdb::kNameFileDamaged);
  }
}

// A file the job opens for random access is created empty when it is missing.
Bytes& opened(DatabaseImage& image, DataFileId id) {
  std::optional<Bytes>& file = image.file(id);
  if (!file) file = Bytes{};
  return *file;
}

// Visits records 2..N of one data file: edit, then write back every record visited.
template <typename Edit>
void pass(DatabaseImage& image, DataFileId id, JobPrediction& out, bool firstRecordOnly,
          Edit edit) {
  Bytes& file = opened(image, id);
  const std::size_t length = recordLengthOf(id);
  // Counts whole records only, so a partial one at the end is neither visited nor written, and a
  // file with just record 1 gets no writes.
  const std::size_t count = wholeRecords(file, length);
  for (std::size_t n = 2; n <= count; ++n) {
    Bytes record = recordOf(file, length, n);
    edit(record);
    putRecord(file, length, n, record, length);
    // Logged even when the edit changed nothing, because the job writes back each record it
    // visits.
    out.writes.push_back(RecordWrite{id, n, record});
    if (firstRecordOnly) break;
  }
}

// The county job ends after the line that says why, and a key; only a City or State that is not
// there is blamed on the two names.
void giveUp(JobPrediction& out, bool cityOrStateMissing) {
  if (cityOrStateMissing) out.lines.insert(out.lines.end(), {"", kGiveUp});
  out.lines.insert(out.lines.end(), {"", kPressAnyKey});
  out.end = JobEnd::BackToMenu;
}

}  // namespace

std::optional<Bytes>& DatabaseImage::file(DataFileId id) {
  switch (id) {
    case DataFileId::Individuals:
      return individuals;
    case DataFileId::Marriages:
      return marriages;
    case DataFileId::Names:
      break;
  }
  return names;
}

const std::optional<Bytes>& DatabaseImage::file(DataFileId id) const {
  // The other overload only selects a member and changes nothing, and its result is handed out as
  // const again.
  return const_cast<DatabaseImage*>(this)->file(id);
}

std::size_t recordLengthOf(DataFileId id) {
  switch (id) {
    case DataFileId::Individuals:
      return kIndividual;
    case DataFileId::Marriages:
      return kMarriage;
    case DataFileId::Names:
      break;
  }
  return kName;
}

std::string fileNameOf(DataFileId id) {
  switch (id) {
    case DataFileId::Individuals:
      return "INDIV2.DAT";
    case DataFileId::Marriages:
      return "MARR2.DAT";
    case DataFileId::Names:
      break;
  }
  return "NAME2.DAT";
}

// The files as a job has them when resolution starts: the individuals opened (a missing one
// created empty) and the name file, which is never created. False, with the prediction settled,
// when the name file is missing or lacks its header record: the database then counts as not
// found at once, with nothing written.
bool openForResolution(DatabaseImage& image, JobPrediction& out) {
  // Comes before the check of the name file, so a missing individuals file is present and empty in
  // the result even when the job ends as not found. The marriage file is opened later, by its own
  // pass.
  opened(image, DataFileId::Individuals);
  if (image.names && image.names->size() >= kName) return true;
  out.end = JobEnd::NotFound;
  out.after = image;
  return false;
}

// Resolves all from-names, then the to-names, and only then edits the places. A pair that fails in
// either step is dropped with a line of its own, while the remaining pairs still take effect.
JobPrediction predictMoveJob(const DatabaseImage& before, const MoveJobRequest& request) {
  if (request.fromLevel < 1 || request.fromLevel > 4 || request.toLevel < 1 ||
      request.toLevel > 4 || request.pairs.size() > 10) {
    throw std::invalid_argument("a move request the dialog would not take");
  }
  JobPrediction out;
  DatabaseImage image = before;
  if (!openForResolution(image, out)) return out;
  // Refers into the working copy, so a walk for a later pair sees nodes appended for earlier ones:
  // two pairs with the same new to-name share one node.
  Bytes& names = *image.names;

  struct Resolved {
    // Record numbers; 0 marks a pair that is unresolved or dropped, which is unambiguous because
    // name nodes start at record 2.
    std::size_t from = 0;
    std::size_t to = 0;
  };
  std::vector<Resolved> resolved(request.pairs.size());
  std::size_t missing = 0;
  // This loop finishes before anything is appended, so a from-name cannot match a node that this
  // same job adds.
  for (std::size_t j = 0; j < request.pairs.size(); ++j) {
    const std::string& from = request.pairs[j].first;
    const Walk found = walk(names, folded(from), true);
    if (found.end == WalkEnd::Found) {
      resolved[j].from = found.record;
      continue;
    }
    out.lines.push_back(from + (found.end == WalkEnd::NotFound
                                    ? kFromNotFound
                                    : std::string(pafdb::kNameFileDamaged)));
    ++missing;
  }
  for (std::size_t j = 0; j < request.pairs.size(); ++j) {
    // A pair without its from-name must not append its to-name, nor be counted as missing a second
    // time.
    if (resolved[j].from == 0) continue;
    const std::string& to = request.pairs[j].second;
    const Walk found = walk(names, folded(to), false);
    if (found.end == WalkEnd::Found) {
      resolved[j].to = found.record;
      continue;
    }
    AppendEnd appended = AppendEnd::Damaged;
    if (found.end == WalkEnd::NotFound) {
      appended = append(names, to, found, out.writes, resolved[j].to);
      if (appended == AppendEnd::Inserted) continue;
      if (appended == AppendEnd::NoHeader) {
        out.end = JobEnd::NotFound;
        out.after = image;
        return out;
      }
    }
    out.lines.push_back(to + refusal(appended));
    resolved[j].from = 0;
    ++missing;
  }
  // Any line below the dialog holds the job until a key is pressed, so that it can be read.
  if (!out.lines.empty()) {
    out.lines.insert(out.lines.end(), {"", kPressAnyKey});
    out.waitsForKey = true;
  }

  const std::size_t fromOffset = 2 * static_cast<std::size_t>(request.fromLevel - 1);
  const std::size_t toOffset = 2 * static_cast<std::size_t>(request.toLevel - 1);
  const auto edit = [&](const std::vector<std::size_t>& places) {
    // The list of places is copied into the returned closure, which outlives this call; what it
    // holds by reference belongs to the enclosing function and lasts through both passes.
    return [&, places](Bytes& record) {
      // Pairs act in turn on the same record. When both levels are equal, a later pair can match
      // what an earlier one wrote: with Dayton to Toledo and then Toledo to Wood, a Dayton place
      // ends as Wood.
      for (const Resolved& pair : resolved) {
        if (pair.from == 0) continue;
        for (std::size_t p : places) {
          if (word(record, p + fromOffset) != pair.from - 1) continue;
          // Clearing must come first: with equal levels both offsets name the same word, and the
          // opposite order would wipe the new value.
          setWord(record, p + fromOffset, 0);
          setWord(record, p + toOffset, static_cast<std::uint16_t>(pair.to - 1));
        }
      }
    };
  };
  std::vector<std::size_t> individualPlaces;
  for (std::size_t k = 0; k < kIndividualPlaces.size(); ++k) {
    if (!request.excluded[k]) individualPlaces.push_back(kIndividualPlaces[k]);
  }
  // True when no pair survived, which includes an empty list of pairs. Each pass then rewrites
  // record 2 unchanged and stops.
  const bool firstRecordOnly = missing == request.pairs.size();
  pass(image, DataFileId::Individuals, out, firstRecordOnly, edit(individualPlaces));
  pass(image, DataFileId::Marriages, out, firstRecordOnly, edit({kMarriagePlace}));
  out.after = image;
  return out;
}

// Resolves City, State and County in turn and stops at the first that fails. Only the County may
// be appended, so a missing City or State ends the job before the name file is written.
JobPrediction predictCountyJob(const DatabaseImage& before, const CountyJobRequest& request) {
  if (request.countyLevel != 2 && request.countyLevel != 3) {
    throw std::invalid_argument("a county level the dialog would not take");
  }
  JobPrediction out;
  DatabaseImage image = before;
  if (!openForResolution(image, out)) return out;
  Bytes& names = *image.names;

  // City, State, County: the order resolution takes them in.
  const std::array<const std::string*, 3> slots = {&request.city, &request.state,
                                                   &request.county};
  std::array<std::size_t, 3> records{};
  for (std::size_t s = 0; s < slots.size(); ++s) {
    const std::string& name = *slots[s];
    const Walk found = walk(names, folded(name), false);
    if (found.end == WalkEnd::Found) {
      records[s] = found.record;
      continue;
    }
    AppendEnd appended = AppendEnd::Damaged;
    if (found.end == WalkEnd::NotFound && s < 2) {
      out.lines.insert(out.lines.end(), {"", name + kCountyNotFound});
      giveUp(out, true);
      out.after = image;
      return out;
    }
    if (found.end == WalkEnd::NotFound) {
      appended = append(names, name, found, out.writes, records[s]);
      if (appended == AppendEnd::Inserted) continue;
      if (appended == AppendEnd::NoHeader) {
        out.end = JobEnd::NotFound;
        out.after = image;
        return out;
      }
    }
    out.lines.insert(out.lines.end(), {"", name + refusal(appended)});
    giveUp(out, false);
    out.after = image;
    return out;
  }

  const auto city = static_cast<std::uint16_t>(records[0] - 1);
  const auto state = static_cast<std::uint16_t>(records[1] - 1);
  const auto county = static_cast<std::uint16_t>(records[2] - 1);
  // City, County and State occupy three neighbouring levels, with the County in the middle. For
  // county level 3 the shift is 2, so in the place at 16 the City is at 18, the County at 20 and
  // the State at 22.
  const std::size_t shift = 2 * static_cast<std::size_t>(request.countyLevel - 2);
  std::size_t answered = 0;
  const auto edit = [&](const std::vector<std::size_t>& places) {
    return [&, places](Bytes& record) {
      for (std::size_t start : places) {
        const std::size_t p = start + shift;
        if (word(record, p) != city || word(record, p + 4) != state) continue;
        const std::uint16_t existing = word(record, p + 2);
        // An empty county is filled in under every policy. One that already equals the new county
        // is left alone without a question, and a different one stays unless the policy or an
        // answer replaces it.
        bool replace = existing == 0;
        if (existing != 0 && existing != county) {
          if (request.policy == CountyPolicy::Overwrite) replace = true;
          if (request.policy == CountyPolicy::Query) {
            // The stored word is a name index, so 5 shows the name in record 6. An index past the
            // end of the file reads as a record of zeros.
            out.questions.push_back(storedText(recordOf(names, kName, std::size_t{existing} + 1)));
            if (answered >= request.answers.size()) {
              throw std::invalid_argument("a county question without an answer");
            }
            // Answers are used up in visiting order: by record, by place within the record,
            // individuals before marriages.
            replace = request.answers[answered++];
          }
        }
        if (replace) setWord(record, p + 2, county);
      }
    };
  };
  const std::vector<std::size_t> individualPlaces(kIndividualPlaces.begin(),
                                                  kIndividualPlaces.end());
  pass(image, DataFileId::Individuals, out, false, edit(individualPlaces));
  pass(image, DataFileId::Marriages, out, false, edit({kMarriagePlace}));
  out.after = image;
  return out;
}

// Replays the first `completed` writes in full and, if torn, the first half of the next. With
// completed 3 and torn, writes 0 to 2 are whole and write 3 puts down 46 of 92 bytes for an
// individual, or 10 of 21 for a name.
DatabaseImage afterWrites(const DatabaseImage& before, const std::vector<RecordWrite>& writes,
                          std::size_t completed, bool torn) {
  DatabaseImage image = before;
  for (std::size_t i = 0; i < completed + (torn ? 1 : 0) && i < writes.size(); ++i) {
    const RecordWrite& write = writes[i];
    const std::size_t length = recordLengthOf(write.file);
    putRecord(opened(image, write.file), length, write.record, write.bytes,
              i < completed ? length : length / 2);
  }
  return image;
}

// Lists the 1-based positions of the bytes that belong to places, 8 for each: 16 to 23 for the
// first place of an individual. The name file has none.
std::vector<std::size_t> placeWordPositions(DataFileId id) {
  std::vector<std::size_t> positions;
  const auto add = [&](std::size_t start) {
    for (std::size_t p = start; p < start + 8; ++p) positions.push_back(p);
  };
  if (id == DataFileId::Individuals) {
    for (std::size_t start : kIndividualPlaces) add(start);
  } else if (id == DataFileId::Marriages) {
    add(kMarriagePlace);
  }
  return positions;
}

std::vector<std::string> nameTreeFaults(const Bytes& names) {
  std::vector<std::string> faults;
  if (names.size() % kName != 0) faults.push_back("a partial record at the end");
  const std::size_t count = wholeRecords(names, kName);
  if (count < 2) return faults;

  // Depth first from the root, each node with the keys its subtree must lie between.
  struct Visit {
    std::size_t record;
    std::optional<std::string> above;  // every key here is above this one
    std::optional<std::string> below;  // and below this one
  };
  // Indexed by record number, hence the extra element. Skipping a record already seen is also what
  // ends the loop when links form a cycle.
  std::vector<bool> seen(count + 1, false);
  std::vector<Visit> stack = {Visit{2, std::nullopt, std::nullopt}};
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    const std::string where = "record " + std::to_string(visit.record);
    if (seen[visit.record]) {
      faults.push_back(where + " is reached twice");
      continue;
    }
    seen[visit.record] = true;
    const Bytes node = recordOf(names, kName, visit.record);
    const std::string key = folded(storedText(node));
    // Equality counts as a fault too, so a key repeated along a path from the root is reported.
    if (visit.above && compareKeys(key, *visit.above) <= 0) {
      faults.push_back(where + " is not above an ancestor on its left");
    }
    if (visit.below && compareKeys(key, *visit.below) >= 0) {
      faults.push_back(where + " is not below an ancestor on its right");
    }
    for (const bool left : {true, false}) {
      const std::uint16_t link = word(node, left ? 1 : 20);
      if (link == 0) continue;
      if (link >= kFirstBrokenLink || std::size_t{link} + 1 > count) {
        faults.push_back(where + (left ? " left" : " right") + " link " + std::to_string(link) +
                         " leads to no record");
        continue;
      }
      // A left child keeps the lower bound and takes this key as its upper one; a right child does
      // the reverse. A node left of Marion and then right of Dayton must lie strictly between the
      // two.
      stack.push_back(left ? Visit{std::size_t{link} + 1, visit.above, key}
                           : Visit{std::size_t{link} + 1, key, visit.below});
    }
  }
  return faults;
}

bool headerCountMatches(const Bytes& names) {
  const std::size_t count = wholeRecords(names, kName);
  if (count < 1) return false;
  // The header does not count itself: 7 whole records must show "6", starting at the header's
  // second byte.
  const std::string digits = std::to_string(count - 1);
  return std::equal(digits.begin(), digits.end(), names.begin() + 1);
}

}  // namespace toposhift::testing
