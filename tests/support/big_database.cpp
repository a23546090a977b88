/*
 * Builds a reproducible test database, works out what a move job should leave of it, types that
 * job into the real program through a terminal, and judges the files found afterwards. The image
 * from makeBigDatabase goes both to writeFiles, for the program to work on, and to modelMoveJob,
 * for the expected result; checkInterrupted then holds each record on disk against both versions.
 * typeMoveJob drives the screens and hands over to the caller once readProgress sees the pass
 * running, which is the earliest point at which checkInterrupted's demand on the name file
 * applies. No state is shared between calls: images, session and screen are passed in.
 */
#include "support/big_database.h"

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "support/move_model.h"
#include "support/name_oracle.h"
#include "support/paf_fixture.h"

namespace toposhift::testing {
namespace {

// An array of one, so that fillPlaces takes marriages by the same template as individuals, with N
// deduced as 1.
constexpr std::array<std::size_t, 1> kMarriagePlaces = {kMarriagePlace};

// The name file in record order: inserted in this order, the tree branches on both sides.
const std::vector<std::string> kNames = {
    "Middlesex",     "Essex",         "Salem",     "Boston",     "Vermont",   "Cambridge",
    "USA",           "Suffolk",       "Concord",   "Canada",     "Dedham",    "Norfolk",
    "Massachusetts", "Quincy",        "England",   "Maine",      "Lexington", "Ipswich",
    "Plymouth",      "New Hampshire", "Worcester", "Connecticut"};

struct Weighted {
  std::string_view name;  // empty: an empty level
  // The number of copies of the name put in its level's pool, so a chance relative to the level's
  // sum. The counties add up to 100, which makes Suffolk's 35 a 35% chance; the cities add up to
  // 14, so Boston's 3 means 3 in 14.
  int weight;
};

// One list per level: city, county, state, country. The counties and states the requests move
// are common, so that most records change and a few do not.
const std::array<std::vector<Weighted>, 4> kLevelChoices = {{
    {{"Boston", 3}, {"Salem", 2}, {"Cambridge", 2}, {"Dedham", 1}, {"Quincy", 1},
     {"Ipswich", 1}, {"Concord", 1}, {"Lexington", 1}, {"", 2}},
    {{"Suffolk", 35}, {"Essex", 25}, {"Middlesex", 15}, {"Norfolk", 10}, {"Plymouth", 5},
     {"Worcester", 5}, {"", 5}},
    {{"Massachusetts", 45}, {"Vermont", 20}, {"Connecticut", 10}, {"Maine", 10},
     {"New Hampshire", 5}, {"", 10}},
    {{"USA", 70}, {"England", 10}, {"Canada", 10}, {"", 10}},
}};

// The name index (record number - 1) of a name, matched case-blind; 0 when the list lacks it.
std::uint16_t indexOf(const std::vector<std::string>& names, std::string_view name) {
  // The first name gets index 1, not 0, because 0 in a level word means an empty level:
  // "Middlesex" is index 1 and stands in record 2.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (folded(names[i]) == folded(name)) return static_cast<std::uint16_t>(i + 1);
  }
  // fillPlaces writes this 0 as an empty level, so a name added to kLevelChoices must also be in
  // kNames to appear in the records.
  return 0;
}

// Low byte first, whatever the host's byte order: 300 (0x012C) is stored as 2C 01. The caller must
// keep at + 1 inside the file.
void putWordIn(Bytes& file, std::size_t at, std::uint16_t value) {
  file[at] = static_cast<std::uint8_t>(value & 0xFF);
  file[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Each place is four consecutive words, city to country. The draws come in a fixed order, one to
// decide on skipping the place and then one per level, so adding or moving a draw changes every
// later place made from the same seed.
template <std::size_t N>
void fillPlaces(Bytes& file, std::size_t recordLength, const std::array<std::size_t, N>& places,
                const std::vector<std::string>& names, std::mt19937& random) {
  std::array<std::vector<std::uint16_t>, 4> pool;  // each level's choices, repeated by weight
  for (std::size_t level = 0; level < 4; ++level) {
    for (const Weighted& w : kLevelChoices[level]) {
      const std::uint16_t index = w.name.empty() ? 0 : indexOf(names, w.name);
      for (int k = 0; k < w.weight; ++k) pool[level].push_back(index);
    }
  }
  const std::size_t count = file.size() / recordLength;
  // Starts at 2 because record 1 holds no places and keeps its random bytes. Records and places
  // both count from 1, hence the two subtractions below: in record 2 a place at position p begins
  // at offset recordLength + p - 1.
  for (std::size_t n = 2; n <= count; ++n) {
    for (std::size_t place : places) {
      // One place in eight keeps its random bytes: levels holding no name of the file.
      if (random() % 8 == 0) continue;
      const std::size_t at = (n - 1) * recordLength + place - 1;
      for (std::size_t level = 0; level < 4; ++level) {
        // The remainder needs a pool that is not empty, so every level must keep at least one
        // choice of positive weight.
        putWordIn(file, at + 2 * level, pool[level][random() % pool[level].size()]);
      }
    }
  }
}

// Does no bounds check: both images must reach at + length.
bool sameRecord(const Bytes& a, const Bytes& b, std::size_t at, std::size_t length) {
  return std::memcmp(a.data() + at, b.data() + at, length) == 0;
}

// Lists at most six bytes, leaving out those on which all three images agree. A byte that matches
// just one version is listed too (before 5, after 7, now 5), so a half-written record shows which
// parts are old and which are new.
std::string differingBytes(const Bytes& actual, const Bytes& before, const Bytes& after,
                           std::size_t at, std::size_t length) {
  std::ostringstream out;
  int shown = 0;
  for (std::size_t p = 0; p < length && shown < 6; ++p) {
    // The int{} conversions below make the stream print numbers; a std::uint8_t would come out as
    // a character.
    if (actual[at + p] == before[at + p] && actual[at + p] == after[at + p]) continue;
    out << " position " << p + 1 << ": now " << int{actual[at + p]} << ", before "
        << int{before[at + p]} << ", after the job " << int{after[at + p]} << ";";
    ++shown;
  }
  return out.str();
}

std::string pairLine(const std::pair<std::string, std::string>& pair) {
  return pair.first + "," + pair.second;
}

// Refuses an empty text, a sign and a blank, so labelAndCounter passes nothing but digits to
// std::stol.
bool isDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A label followed, from column 48, by the counter's written form (a blank, then digits).
std::optional<long> labelAndCounter(const std::string& row, int labelColumn,
                                    std::string_view label) {
  const std::string head = at(labelColumn, label);
  // compare() clips to the row's length, so a row shorter than the label fails here and the substr
  // after it cannot start past the end.
  if (row.compare(0, head.size(), head) != 0) return std::nullopt;
  const std::string rest = row.substr(head.size());
  // The label alone is a valid state, shown before the first count, and differs from nullopt,
  // which means that the row is something else.
  if (rest.empty()) return 0;
  // up to column 47, and the counter's sign blank
  const std::string lead(static_cast<std::size_t>(kCounterColumn) - head.size(), ' ');
  // The blanks must be tested first: a rest shorter than lead fails there, before substr could
  // throw. With a head of 30 characters and the counter at column 48, lead is 18 blanks and the
  // digits start at column 49.
  if (rest.compare(0, lead.size(), lead) != 0 || !isDigits(rest.substr(lead.size()))) {
    return std::nullopt;
  }
  return std::stol(rest.substr(lead.size()));
}

}  // namespace

// The one extra record in each file is record 1. Random bytes fill the whole files first and the
// places are written over them. Both fills draw from one generator, so changing the number of
// individuals also changes the names chosen for the marriages.
BigDatabase makeBigDatabase(std::size_t individuals, std::size_t marriages, std::uint32_t seed) {
  BigDatabase db;
  db.names = kNames;
  db.name = nameFile(db.names);
  db.indiv = randomBytes((individuals + 1) * kIndivLength, seed);
  db.marr = randomBytes((marriages + 1) * kMarrLength, seed + 1);
  std::mt19937 random(seed);
  fillPlaces(db.indiv, kIndivLength, kIndividualPlaces, db.names, random);
  fillPlaces(db.marr, kMarrLength, kMarriagePlaces, db.names, random);
  return db;
}

// Gives, for example, "levels 2,3, pairs Essex,Suffolk Salem,Boston".
std::string describe(const TypedMoveRequest& request) {
  std::string text = "levels " + std::to_string(request.fromLevel) + "," +
                     std::to_string(request.toLevel) + ", pairs";
  for (const auto& pair : request.pairs) text += " " + pairLine(pair);
  return text;
}

// The job fields not set here, such as any exclusions, keep their defaults, matching the "n" that
// typeMoveJob answers. The model must return all three files, since each is dereferenced
// unchecked.
JobResult modelMoveJob(const BigDatabase& db, const TypedMoveRequest& request) {
  MoveJobRequest job;
  job.fromLevel = request.fromLevel;
  job.toLevel = request.toLevel;
  job.pairs = request.pairs;
  const DatabaseImage after = movedDatabase(DatabaseImage{db.indiv, db.marr, db.name}, job);
  return JobResult{*after.individuals, *after.marriages, *after.names};
}

void writeFiles(const TempDir& dir, const Bytes& indiv, const Bytes& marr, const Bytes& name) {
  writeDatabase(dir, indiv, marr, name);
}

// Opening at the end makes tellg give the size. A read that falls short sets the stream's fail
// state and throws, so a caller never gets a partly filled buffer; an empty file gives an empty
// result.
Bytes readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  const std::streamsize size = in.tellg();
  Bytes bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    throw std::runtime_error("cannot read " + path);
  }
  return bytes;
}

// Findings are gathered as text rather than asserted, but a file that cannot be read makes
// readWhole throw. If the job changes records 3, 7 and 9 and only 9 is still old, the result is 2
// done of 3 and no fault; if 7 is old and 9 new, the fault names both.
Interrupted checkInterrupted(const TempDir& dir, const BigDatabase& before,
                             const JobResult& after) {
  Interrupted result;
  std::ostringstream fault;
  // The first changed record still as it was, once one is met: no later one may be changed.
  std::string firstUndone;
  bool orderReported = false;
  constexpr int kShownRecords = 5;
  int wrongRecords = 0;

  // Holds references, so the large images are not copied. The after image must be as long as the
  // before image, as only the file on disk has its size checked.
  struct FileCase {
    const char* name;
    std::size_t recordLength;
    const Bytes& before;
    const Bytes& after;
  };
  // The order of these two entries is the visiting order. firstUndone lives outside the loop, so
  // one individual left undone makes any changed marriage a fault.
  for (const FileCase& f : {FileCase{"INDIV2.DAT", kIndivLength, before.indiv, after.indiv},
                            FileCase{"MARR2.DAT", kMarrLength, before.marr, after.marr}}) {
    const Bytes actual = readWhole(dir.file(f.name));
    // Comparing records would read past the end of the shorter image, so the file is skipped and
    // adds nothing to the two counts.
    if (actual.size() != f.before.size()) {
      fault << f.name << " is " << actual.size() << " bytes long, was " << f.before.size() << "\n";
      continue;
    }
    const std::size_t count = actual.size() / f.recordLength;
    for (std::size_t n = 1; n <= count; ++n) {
      const std::size_t at = (n - 1) * f.recordLength;
      const bool asBefore = sameRecord(actual, f.before, at, f.recordLength);
      const bool asAfter = sameRecord(actual, f.after, at, f.recordLength);
      const bool changedByJob = !sameRecord(f.before, f.after, at, f.recordLength);
      const std::string where = std::string("record ") + std::to_string(n) + " of " + f.name;
      // A mixed record is reported but enters neither count, nor does it become firstUndone.
      if (!asBefore && !asAfter) {
        if (++wrongRecords > kShownRecords) continue;
        fault << where << " is neither as it was nor as the job makes it:"
              << differingBytes(actual, f.before, f.after, at, f.recordLength) << "\n";
        continue;
      }
      // Such a record equals both versions and so tells nothing about how far the job got.
      if (!changedByJob) continue;
      ++result.changedTotal;
      if (asAfter) {
        ++result.changedDone;
        if (!firstUndone.empty() && !orderReported) {
          fault << where << " holds the job's change while the earlier " << firstUndone
                << " does not\n";
          orderReported = true;  // one line is enough to show the order broken
        }
      } else if (firstUndone.empty()) {
        firstUndone = where;
      }
    }
  }
  // Counting went on past the limit: with 8 wrong records, five are described and this line says
  // 8.
  if (wrongRecords > kShownRecords) fault << wrongRecords << " such records in all\n";
  // No earlier version of the name file is accepted, even when not one record has been changed
  // yet.
  const Bytes names = readWhole(dir.file("NAME2.DAT"));
  const std::string nameFault = firstDifference(names, after.name, kNameLength, "NAME2.DAT");
  if (!nameFault.empty()) fault << nameFault << "\n";
  result.fault = fault.str();
  return result;
}

// An offset of 70 with records of 32 bytes is reported as record 3, position 7. When one image is
// just the start of the other, only the lengths are reported.
std::string firstDifference(const Bytes& actual, const Bytes& expected, std::size_t recordLength,
                            const char* fileName) {
  std::ostringstream out;
  if (actual.size() != expected.size()) {
    out << fileName << " is " << actual.size() << " bytes long, expected " << expected.size()
        << "; ";
  }
  const std::size_t common = std::min(actual.size(), expected.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (actual[i] == expected[i]) continue;
    out << fileName << " differs first in record " << i / recordLength + 1 << " at position "
        << i % recordLength + 1 << ": " << int{actual[i]} << " instead of " << int{expected[i]};
    break;
  }
  return out.str();
}

// Matches the screen strictly, so a half-drawn one also gives nullopt and callers should look
// again rather than take it as an error.
std::optional<Progress> readProgress(const EmulatedScreen& screen, int lastRow) {
  static const std::string kStandby = at(kMoveStandbyColumn, "***** STANDBY *****");
  static const std::string kAllDone =
      "              All Done.  Do you want to <R>un again or <Q>uit ?";
  // Rows past lastRow read as empty, so with a lastRow below 12 the Done phase cannot be
  // recognised.
  const auto row = [&](int r) { return r <= lastRow ? screen.row(r) : std::string(); };
  for (int r = 1; r <= std::min(screen.rows(), lastRow); ++r) {
    if (r != kMoveStandbyRow && r != kMoveRinRow && r != kMoveMrinRow && r != 12 &&
        !row(r).empty()) {
      return std::nullopt;
    }
  }
  if (row(kMoveStandbyRow) != kStandby) return std::nullopt;
  const std::optional<long> individuals =
      labelAndCounter(row(kMoveRinRow), kMoveRinColumn, "Checking/Modifying RIN#");
  // Tests whether a value is present, not whether it is zero: a label without a count passes as
  // counter 0.
  if (!individuals) return std::nullopt;
  if (row(kMoveMrinRow).empty()) {
    if (!row(12).empty()) return std::nullopt;
    return Progress{Progress::Phase::Individuals, *individuals};
  }
  const std::optional<long> marriages =
      labelAndCounter(row(kMoveMrinRow), kMoveMrinColumn, "Checking/Modifying MRIN#");
  if (!marriages) return std::nullopt;
  if (row(12).empty()) return Progress{Progress::Phase::Marriages, *marriages};
  if (row(12) != kAllDone) return std::nullopt;
  // Once done, the counter is the marriages' last one; the individuals' is not returned.
  return Progress{Progress::Phase::Done, *marriages};
}

const char* phaseName(Progress::Phase phase) {
  switch (phase) {
    case Progress::Phase::Individuals: return "Individuals";
    case Progress::Phase::Marriages: return "Marriages";
    case Progress::Phase::Done: return "Done";
  }
  // Reached only by a value outside the enum. With no default case above, compilers can warn when
  // a new phase is left out.
  return "?";
}

// An ASSERT that fails returns from this function only, so the caller has to check for a fatal
// failure before going on. Each key is sent after the expected screen and cursor position are
// seen, so no input runs ahead of its prompt.
void typeMoveJob(PtySession& session, const std::string& path, const TypedMoveRequest& request) {
  ASSERT_TRUE(session.waitForScreen(titleScreen()));
  session.send(" ");
  ASSERT_TRUE(session.waitForScreen({{{3, std::string(kPathPrompt)}}, {}, CursorPosition{3, 39}}));
  session.sendLine(path);
  ASSERT_TRUE(session.waitForScreen({menuRows(), {}, CursorPosition{9, 1}}));

  session.send("1");
  // The expected screen grows with the dialogue: each step adds the echo of what was typed and the
  // next prompt, and the whole is matched again.
  std::map<int, std::string> rows = moveLevelsRows();
  ASSERT_TRUE(session.waitForScreen({rows, {}, CursorPosition{13, 3}}));

  const std::string levels =
      std::to_string(request.fromLevel) + "," + std::to_string(request.toLevel);
  session.sendLine(levels);
  rows[13] = "? " + levels;
  rows[15] = "Do you wish to exclude any events from these changes ? [Y/N] ";
  ASSERT_TRUE(session.waitForScreen({rows, {}, CursorPosition{16, 1}}));

  session.send("n");
  rows[17] = "Enter name to move and name to enter separated by a comma";
  rows[18] = "Examples:   Clark,Clarke    or     Douglas,Douglas";
  rows[19] = " Enter up to 10 moves.  Enter END (no comma) if less than ten.";
  // Three pairs take rows 20 to 22 and the END prompt row 23. Being fewer than ten, they always
  // need the END.
  ASSERT_LE(request.pairs.size(), 3u) << "the pair lines must fit above row 24";
  for (std::size_t i = 0; i < request.pairs.size(); ++i) {
    const int row = 20 + static_cast<int>(i);
    rows[row] = " " + std::to_string(i + 1) + " : ";
    // The prompt " 1 : " is five characters long, which puts the cursor in column 6.
    ASSERT_TRUE(session.waitForScreen({rows, {}, CursorPosition{row, 6}}));
    session.sendLine(pairLine(request.pairs[i]));
    rows[row] += pairLine(request.pairs[i]);
  }
  const int endRow = 20 + static_cast<int>(request.pairs.size());
  rows[endRow] = " " + std::to_string(request.pairs.size() + 1) + " : ";
  ASSERT_TRUE(session.waitForScreen({rows, {}, CursorPosition{endRow, 6}}));
  session.sendLine("END");

  ASSERT_TRUE(session.waitFor(
      [](const EmulatedScreen& s) {
        const std::optional<Progress> p = readProgress(s);
        // Later phases count as well, since a quick run may have left the individuals before the
        // screen is looked at.
        return p && (p->phase != Progress::Phase::Individuals || p->counter >= 1);
      },
      "the individuals' counter of the progress screen"));
}

void keepReading(PtyScreen& screen, Millis time) {
  const auto until = std::chrono::steady_clock::now() + time;
  for (;;) {
    // Worked out anew each round from the fixed deadline, so the number of pumps does not stretch
    // the total time.
    const auto left = std::chrono::duration_cast<Millis>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    // A closed terminal has nothing more to read, but the caller still gets the full delay.
    if (screen.closed()) {
      std::this_thread::sleep_for(left);
      return;
    }
    screen.pump(left);
  }
}

}  // namespace toposhift::testing
