// The move pass over arbitrary INDIV2.DAT, MARR2.DAT and NAME2.DAT images and an arbitrary
// request, its names resolved through the name tree or its record numbers set directly. The
// data files come out exactly as a plain model of the pass says: record 1, every byte outside
// the treated place levels and any partial trailing record untouched, sizes unchanged. A request
// the pass cannot carry out is refused with every file untouched. The name file changes only
// by appends of the request's own to-names, linked through empty links.
//
// Input: flags, the two levels, the pair count, the pair choices, the missing count, the two
// lengths of INDIV2.DAT and MARR2.DAT, then the three images one after the other.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "console/screen.h"
#include "fuzz_support.h"
#include "move/move_pass.h"
#include "move/move_screen.h"
#include "pafdb/data_files.h"
#include "pafdb/name_resolution.h"
#include "pafdb/records.h"
#include "pafdb/run_error.h"
#include "support/name_oracle.h"
#include "support/paf_layout.h"
#include "testfs/memory_file_system.h"

namespace toposhift::fuzz {
namespace {

using Bytes = testfs::MemoryFileSystem::Bytes;
using pafdb::RecordNumber;

constexpr std::size_t kIndiv = testing::kIndivLength;
constexpr std::size_t kMarr = testing::kMarrLength;
constexpr std::size_t kName = testing::kNameLength;
constexpr pafdb::Step kStep = pafdb::Step::OpenDatabase;
constexpr const char* kDataPath = "PAF\\";

struct Layout {
  std::string indiv;
  std::string marr;
  std::string name;
};

Layout layout(bool lowerCase) {
  if (lowerCase) return {"PAF/indiv2.dat", "PAF/marr2.dat", "PAF/name2.dat"};
  return {"PAF/INDIV2.DAT", "PAF/MARR2.DAT", "PAF/NAME2.DAT"};
}

std::uint16_t wordAt(const Bytes& image, std::size_t at) {
  return static_cast<std::uint16_t>(image[at] | (image[at + 1] << 8));
}

void setWord(Bytes& image, std::size_t at, std::uint16_t value) {
  image[at] = static_cast<std::uint8_t>(value & 0xFF);
  image[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::string nameAt(const Bytes& image, RecordNumber n) {
  return testing::storedTextAt(image, static_cast<std::size_t>(n));
}

using testing::folded;

std::string withoutLeadingSpaces(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

bool isNameRecord(RecordNumber record) { return record >= 2 && record <= 32767; }
bool isLevelOffset(int offset) { return offset >= 0 && offset <= 6 && offset % 2 == 0; }

// The pass as the data files' layout describes it, on whole records only.
Bytes modelPass(Bytes image, std::size_t recordLength, const std::vector<std::size_t>& places,
                const move::MoveRequest& request, const pafdb::PairTable& pairs, int missing) {
  const std::size_t records = image.size() / recordLength;
  for (std::size_t n = 2; n <= records; ++n) {
    const std::size_t start = (n - 1) * recordLength;
    for (int j = 1; j <= pairs.usedSlots; ++j) {
      const pafdb::NamePair& pair = pairs.slot(j);
      if (pair.fromRecord == 0) continue;
      for (std::size_t p : places) {
        const std::size_t from = start + p - 1 + static_cast<std::size_t>(request.fromOffset);
        const std::size_t to = start + p - 1 + static_cast<std::size_t>(request.toOffset);
        if (wordAt(image, from) != pair.fromRecord - 1) continue;
        setWord(image, from, 0);
        setWord(image, to, static_cast<std::uint16_t>(pair.toRecord - 1));
      }
    }
    if (missing == pairs.usedSlots) break;  // nothing to find: record 2 only
  }
  return image;
}

bool soundRequest(const move::MoveRequest& request, const pafdb::PairTable& pairs) {
  if (!isLevelOffset(request.fromOffset) || !isLevelOffset(request.toOffset)) return false;
  if (pairs.usedSlots < 0 || pairs.usedSlots > pafdb::kMaxPairs) return false;
  for (int j = 1; j <= pairs.usedSlots; ++j) {
    const pafdb::NamePair& pair = pairs.slot(j);
    if (pair.fromRecord != 0 && !(isNameRecord(pair.fromRecord) && isNameRecord(pair.toRecord))) {
      return false;
    }
  }
  return true;
}

// A name for a pair: one of the file's own (with some letters in the other case and maybe
// leading blanks), or raw bytes.
std::string pairName(ByteReader& in, const Bytes& names) {
  const std::uint8_t choice = in.byte();
  if ((choice & 0x80U) == 0) return in.text(choice % 24);
  const auto count = static_cast<RecordNumber>(names.size() / kName);
  std::string name = count >= 2 ? nameAt(names, 2 + in.byte() % (count - 1)) : "";
  const std::uint8_t flips = in.byte();
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (((flips >> (i % 8)) & 1U) == 0) continue;
    const char c = name[i];
    if (c >= 'a' && c <= 'z') name[i] = static_cast<char>(c - 32);
    if (c >= 'A' && c <= 'Z') name[i] = static_cast<char>(c + 32);
  }
  if ((choice & 0x40U) != 0) name.insert(0, 1 + choice % 2, ' ');
  return name;
}

// A record number for a pair set directly: mostly one of the name file's, now and then anything.
RecordNumber pairRecord(ByteReader& in, const Bytes& names) {
  const std::uint8_t choice = in.byte();
  if (choice >= 0xF0) return static_cast<std::int32_t>(in.quad());
  return static_cast<RecordNumber>(choice % (names.size() / kName + 2));
}

// What the name resolution may do to the name file: append records holding the request's
// to-names, link each through a link that was empty, and rewrite the header's digits.
void checkNameFile(const Bytes& before, const Bytes& after, const pafdb::PairTable& pairs) {
  FUZZ_CHECK(after.size() >= before.size());
  if (after.size() == before.size()) {
    FUZZ_CHECK(after == before);
    return;
  }
  FUZZ_CHECK(before.size() % kName == 0 && before.size() >= kName);
  FUZZ_CHECK((after.size() - before.size()) % kName == 0);
  const std::size_t oldCount = before.size() / kName;
  const std::size_t newCount = after.size() / kName;
  const auto linksNew = [&](std::uint16_t link) { return link >= oldCount && link < newCount; };

  Bytes expectedHeader(before.begin(), before.begin() + kName);
  const std::string digits = std::to_string(newCount - 1);
  std::copy(digits.begin(), digits.end(), expectedHeader.begin() + 1);
  FUZZ_CHECK(std::equal(expectedHeader.begin(), expectedHeader.end(), after.begin()));

  for (std::size_t n = 2; n <= newCount; ++n) {
    const std::size_t start = (n - 1) * kName;
    for (std::size_t link : {start, start + 19}) {
      const std::uint16_t now = wordAt(after, link);
      const std::uint16_t was = n <= oldCount ? wordAt(before, link) : 0;
      FUZZ_CHECK(now == was || (was == 0 && linksNew(now)));
    }
    if (n <= oldCount) {
      FUZZ_CHECK(std::equal(before.begin() + static_cast<std::ptrdiff_t>(start + 2),
                            before.begin() + static_cast<std::ptrdiff_t>(start + 19),
                            after.begin() + static_cast<std::ptrdiff_t>(start + 2)));
      continue;
    }
    // An appended node holds one of the request's to-names as typed, padded with NULs.
    bool ofTheRequest = false;
    for (int j = 1; j <= std::clamp(pairs.usedSlots, 0, pafdb::kMaxPairs); ++j) {
      const std::string& toName = pairs.slot(j).toName;
      if (toName.size() > 17) continue;
      Bytes field(17, 0);
      std::copy(toName.begin(), toName.end(), field.begin());
      ofTheRequest =
          ofTheRequest || std::equal(field.begin(), field.end(),
                                     after.begin() + static_cast<std::ptrdiff_t>(start + 2));
    }
    FUZZ_CHECK(ofTheRequest);
  }
}

// After the from-names are looked up: each found one names a whole record holding it.
void checkFromNames(const pafdb::PairTable& pairs, int missing, const Bytes& names) {
  const auto count = static_cast<RecordNumber>(names.size() / kName);
  int notFound = 0;
  for (int j = 1; j <= std::clamp(pairs.usedSlots, 0, pafdb::kMaxPairs); ++j) {
    const pafdb::NamePair& pair = pairs.slot(j);
    if (pair.fromRecord == 0) {
      ++notFound;
      continue;
    }
    FUZZ_CHECK(pair.fromRecord >= 2 && pair.fromRecord <= count);
    FUZZ_CHECK(folded(withoutLeadingSpaces(nameAt(names, pair.fromRecord))) ==
               folded(pair.fromName));
  }
  FUZZ_CHECK(missing == notFound);
}

// What the pass may rely on after the to-names: every pair left names a whole record holding
// its to-name (one it found, or one it appended), and every skipped pair is counted.
void checkToNames(const pafdb::PairTable& pairs, const pafdb::PairTable& fromStage, int missing,
                  const Bytes& after) {
  const auto count = static_cast<RecordNumber>(after.size() / kName);
  int skipped = 0;
  for (int j = 1; j <= std::clamp(pairs.usedSlots, 0, pafdb::kMaxPairs); ++j) {
    const pafdb::NamePair& pair = pairs.slot(j);
    if (pair.fromRecord == 0) {
      ++skipped;
      continue;
    }
    FUZZ_CHECK(pair.fromRecord == fromStage.slot(j).fromRecord);
    FUZZ_CHECK(pair.toRecord >= 2 && pair.toRecord <= count);
    FUZZ_CHECK(folded(nameAt(after, pair.toRecord)) == folded(pair.toName));
  }
  FUZZ_CHECK(missing == skipped);
}

void run(const std::uint8_t* data, std::size_t size) {
  ByteReader in{data, size};
  const std::uint8_t flags = in.byte();
  const bool resolve = (flags & 0x10U) != 0;
  const bool raw = (flags & 0x40U) != 0;
  const bool noMarriages = (flags & 0x80U) != 0;

  move::MoveRequest request;
  request.excludeBirth = (flags & 1U) != 0;
  request.excludeChristening = (flags & 2U) != 0;
  request.excludeDeath = (flags & 4U) != 0;
  request.excludeBurial = (flags & 8U) != 0;
  const std::uint8_t fromLevel = in.byte();
  const std::uint8_t toLevel = in.byte();
  request.fromOffset = raw ? static_cast<std::int8_t>(fromLevel) : 2 * (fromLevel % 4);
  request.toOffset = raw ? static_cast<std::int8_t>(toLevel) : 2 * (toLevel % 4);
  const std::uint8_t pairCount = in.byte();
  pafdb::PairTable pairs;
  pairs.usedSlots = raw ? static_cast<std::int8_t>(pairCount) : pairCount % 11;
  const std::vector<std::uint8_t> pairChoices = in.bytes(10 * 12);
  const std::uint8_t missingChoice = in.byte();
  const std::size_t indivLength = std::min<std::size_t>(in.word(), in.left());
  const Bytes indiv = in.bytes(indivLength);
  const std::size_t marrLength = std::min<std::size_t>(in.word(), in.left());
  const Bytes marr = in.bytes(marrLength);
  const Bytes names = in.rest();

  Layout paths = layout((flags & 0x20U) != 0);
  // A missing file is created with the spelling the pass uses.
  if (noMarriages) paths.marr = "PAF/MARR2.DAT";
  testfs::MemoryFileSystem memory;
  memory.setFile(paths.indiv, indiv);
  if (!noMarriages) memory.setFile(paths.marr, marr);
  memory.setFile(paths.name, names);

  ByteReader choose{pairChoices.data(), pairChoices.size()};
  const int slots = std::clamp(pairs.usedSlots, 0, pafdb::kMaxPairs);
  for (int j = 1; j <= slots; ++j) {
    pafdb::NamePair& pair = pairs.slot(j);
    if (resolve) {
      pair.fromName = pairName(choose, names);
      pair.toName = pairName(choose, names);
    } else {
      pair.fromRecord = pairRecord(choose, names);
      pair.toRecord = pairRecord(choose, names);
    }
  }
  int missing = 0;
  for (int j = 1; j <= slots; ++j) missing += pairs.slot(j).fromRecord == 0 ? 1 : 0;
  if (!resolve && missingChoice >= 0xC0) missing = missingChoice % 12 - 1;

  QuietConsole quiet;
  pafdb::Files files(memory);
  bool resolved = !resolve;
  const Bytes indivBefore = indiv;
  const Bytes marrBefore = noMarriages ? Bytes{} : marr;
  try {
    // As the program stands when the pass begins: the database open in slot 1.
    pafdb::openDataFile(files, pafdb::Slot::PassFile, kDataPath, "INDIV2.DAT", kIndiv, kStep);
    if (resolve) {
      move::MoveResolutionScreen lines(quiet.con);
      const pafdb::Resolution fromNames =
          pafdb::resolveFromNames(files, kDataPath, pairs, lines);
      missing = fromNames.missingFromCount;
      FUZZ_CHECK(*memory.file(paths.name) == names);
      checkFromNames(pairs, missing, names);
      const pafdb::PairTable fromStage = pairs;
      missing = pafdb::resolveToNames(files, pairs, lines, fromNames).missingFromCount;
      resolved = true;
      checkToNames(pairs, fromStage, missing, *memory.file(paths.name));
    } else {
      pafdb::openDataFile(files, pafdb::Slot::NameFile, kDataPath, "NAME2.DAT", kName, kStep);
    }
    FUZZ_CHECK(*memory.file(paths.indiv) == indivBefore);
    move::MovePassScreen progress(quiet.con);
    move::movePass(progress, files, kDataPath, request, pairs, missing);

    FUZZ_CHECK(soundRequest(request, pairs));
    FUZZ_CHECK(!pafdb::isOpen(files, pafdb::Slot::PassFile));
    FUZZ_CHECK(pafdb::isOpen(files, pafdb::Slot::NameFile));
    std::vector<std::size_t> individualPlaces;
    const bool excluded[] = {request.excludeBirth, request.excludeChristening, request.excludeDeath,
                             request.excludeBurial};
    for (std::size_t k = 0; k < 4; ++k) {
      if (!excluded[k]) individualPlaces.push_back(testing::kIndividualPlaces[k]);
    }
    FUZZ_CHECK(*memory.file(paths.indiv) ==
               modelPass(indivBefore, kIndiv, individualPlaces, request, pairs, missing));
    FUZZ_CHECK(memory.file(paths.marr) != nullptr);  // a missing one is created empty
    FUZZ_CHECK(*memory.file(paths.marr) ==
               modelPass(marrBefore, kMarr, {testing::kMarriagePlace}, request, pairs, missing));
    FUZZ_CHECK(console::rowText(quiet.con.screen, 8).substr(23, 23) == "Checking/Modifying RIN#");
    FUZZ_CHECK(console::rowText(quiet.con.screen, 10).substr(22, 24) == "Checking/Modifying MRIN#");
  } catch (const pafdb::RunError& error) {
    // Only a refused request or a name file without its header stops the job here, and then
    // before any data file is touched.
    if (resolved) {
      FUZZ_CHECK(error.code == pafdb::ErrorCode::IllegalFunctionCall &&
                 error.step == pafdb::Step::MoveCheckRequest);
      FUZZ_CHECK(!soundRequest(request, pairs));
    } else {
      FUZZ_CHECK(error.code == pafdb::ErrorCode::FileNotFound);
      FUZZ_CHECK(names.size() < kName);
    }
    FUZZ_CHECK(*memory.file(paths.indiv) == indivBefore);
    const Bytes* marrAfter = memory.file(paths.marr);
    FUZZ_CHECK(noMarriages ? marrAfter == nullptr : *marrAfter == marrBefore);
  }
  checkNameFile(names, *memory.file(paths.name), pairs);

  pafdb::closeDataFile(files, pafdb::Slot::PassFile, kStep);
  pafdb::closeDataFile(files, pafdb::Slot::NameFile, kStep);
  FUZZ_CHECK(memory.openHandles() == 0);
}

}  // namespace
}  // namespace toposhift::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  toposhift::fuzz::run(data, size);
  return 0;
}
