// The comparison of two databases over arbitrary INDIV2.DAT, MARR2.DAT and NAME2.DAT images on
// both sides. A database compared with itself is identical; any two compare without a crash,
// every changed level they report differs, the same levels are reported whichever side comes
// first, and they are identical exactly when their bytes are. A side made from the other by
// what a job does (place levels set, names appended through the name tree's own code) shows
// only those changes when the tree it started from is sound.
//
// Input: a flag byte, the six image lengths (16 bits each: before's three files, then after's),
// the six images, then the choices of the job-like changes.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz_support.h"
#include "companion/database_check.h"
#include "companion/database_diff.h"
#include "pafdb/data_files.h"
#include "pafdb/name_file.h"
#include "pafdb/name_tree.h"
#include "pafdb/records.h"
#include "pafdb/run_error.h"
#include "testfs/memory_file_system.h"

namespace toposhift::fuzz {
namespace {

using Bytes = testfs::MemoryFileSystem::Bytes;
using pafdb::DatabaseFile;

constexpr std::array<const char*, 3> kUpper = {"INDIV2.DAT", "MARR2.DAT", "NAME2.DAT"};
constexpr std::array<const char*, 3> kLower = {"indiv2.dat", "marr2.dat", "name2.dat"};
constexpr std::array<std::size_t, 3> kLength = {92, 28, 21};

using Image = std::array<std::optional<Bytes>, 3>;
// (file, record, event, level)
using Where = std::tuple<int, std::int64_t, int, int>;

struct Seen {
  std::map<Where, std::pair<int, int>> levels;  // old and new index
  std::int64_t calls = 0;
};

companion::DatabaseDiff compare(pafdb::FileSystem& fs, const char* before, const char* after,
                              Seen& seen) {
  return companion::diffDatabases(fs, before, after, [&](const companion::PlaceLevelChange& c) {
    ++seen.calls;
    FUZZ_CHECK(c.before.index != c.after.index);
    FUZZ_CHECK(c.record >= 2 && c.level >= 1 && c.level <= 4);
    FUZZ_CHECK((c.file == DatabaseFile::Marriages) == (c.event == companion::PlaceEvent::Marriage));
    const Where where{static_cast<int>(c.file), c.record, static_cast<int>(c.event), c.level};
    FUZZ_CHECK(seen.levels.count(where) == 0);
    seen.levels[where] = {c.before.index, c.after.index};
    for (const companion::LevelName* name : {&c.before, &c.after}) {
      FUZZ_CHECK((name->kind == companion::LevelName::Kind::Empty) == (name->index == 0));
      FUZZ_CHECK(name->text.size() <= pafdb::kNameFieldLength);
    }
  });
}

void put(testfs::MemoryFileSystem& fs, const std::string& dir, const Image& image, bool lower) {
  fs.makeDirectory(dir);
  for (std::size_t i = 0; i < 3; ++i) {
    if (image[i]) fs.setFile(dir + "/" + (lower ? kLower[i] : kUpper[i]), *image[i]);
  }
}

bool sameImages(const Image& a, const Image& b) { return a == b; }

// The tree can take appends where a walk leaves it, and nothing else about it is damaged.
bool soundTree(pafdb::FileSystem& fs, const char* dir) {
  const companion::DatabaseReport report = companion::checkDatabase(fs, dir);
  for (const companion::Problem problem :
       {companion::Problem::Cycle, companion::Problem::ReachedTwice, companion::Problem::OutOfOrder,
        companion::Problem::DuplicateName, companion::Problem::LinkOutOfRange,
        companion::Problem::LinkBeyondFile}) {
    if (report.counts[static_cast<std::size_t>(problem)] != 0) return false;
  }
  return true;
}

std::uint16_t wordAt(const Bytes& image, std::size_t at) {
  return static_cast<std::uint16_t>(image[at] | (image[at + 1] << 8));
}

// After made from before as a job would: place levels of whole data records set to nothing or to
// a name the name file holds, and names appended at the insert points of their walks. Returns the
// names appended, in order.
std::vector<std::string> jobLike(ByteReader& in, testfs::MemoryFileSystem& fs, Image& after,
                                 std::set<Where>& edited) {
  // A level's value k names record k + 1: 0 (empty) up to the name file's last record.
  const std::size_t names = after[2] ? after[2]->size() / kLength[2] : 0;
  const std::uint8_t edits = in.byte();
  for (int e = 0; e < edits % 32; ++e) {
    const std::uint8_t which = in.byte();
    const std::size_t file = which % 2;
    if (!after[file]) continue;
    Bytes& image = *after[file];
    const std::size_t records = image.size() / kLength[file];
    if (records < 2) continue;
    const std::size_t record = 2 + in.word() % (records - 1);
    const int event = file == 0 ? (which >> 1) % 4 : 4;
    const int level = 1 + (which >> 3) % 4;
    const std::size_t start = file == 0 ? 16 + 12 * static_cast<std::size_t>(event) : 11;
    const std::size_t at =
        (record - 1) * kLength[file] + start - 1 + 2 * static_cast<std::size_t>(level - 1);
    const std::uint16_t value = names == 0 ? 0 : static_cast<std::uint16_t>(in.word() % names);
    image[at] = static_cast<std::uint8_t>(value & 0xFF);
    image[at + 1] = static_cast<std::uint8_t>(value >> 8);
    edited.insert(Where{static_cast<int>(file), static_cast<std::int64_t>(record), event, level});
  }
  std::vector<std::string> appended;
  if (!after[2]) return appended;
  fs.setFile("job/NAME2.DAT", *after[2]);
  pafdb::Files files(fs);
  const std::uint8_t appends = in.byte() % 6;
  try {
    pafdb::openDataFile(files, pafdb::Slot::NameFile, "job/", "NAME2.DAT", 21, pafdb::Step::None);
    for (int a = 0; a < appends; ++a) {
      const std::string text = in.sizedText(18);
      if (text.find('\0') != std::string::npos) continue;
      const pafdb::WalkResult walk = pafdb::findName(files, pafdb::foldName(text), false);
      if (walk.status != pafdb::WalkStatus::NotFound) continue;
      const pafdb::InsertResult added = pafdb::insertName(files, text, walk.insertPoint);
      if (added.status == pafdb::InsertStatus::Inserted) appended.push_back(text);
    }
  } catch (const pafdb::RunError&) {
    // A name file without its header or past its reach: no append made it.
  }
  pafdb::closeDataFile(files, pafdb::Slot::NameFile, pafdb::Step::None);
  after[2] = *fs.file("job/NAME2.DAT");
  return appended;
}

void run(const std::uint8_t* data, std::size_t size) {
  ByteReader in{data, size};
  const std::uint8_t flags = in.byte();
  std::array<std::size_t, 6> lengths{};
  for (std::size_t& length : lengths) length = in.word();
  Image before;
  Image after;
  for (std::size_t i = 0; i < 6; ++i) {
    Image& side = i < 3 ? before : after;
    if ((flags >> (i % 3)) & 1U && i < 3) continue;  // a file missing before
    side[i % 3] = in.bytes(std::min(lengths[i], in.left()));
  }
  const bool derived = (flags & 0x10U) != 0;
  std::vector<std::string> appended;
  std::set<Where> edited;
  testfs::MemoryFileSystem fs;
  if (derived) {
    after = before;
    appended = jobLike(in, fs, after, edited);
  }
  put(fs, "B", before, false);
  put(fs, "A", after, (flags & 0x20U) != 0);

  // A database is identical to itself.
  Seen self;
  const companion::DatabaseDiff same = compare(fs, "B", "B", self);
  FUZZ_CHECK(companion::diffStatus(same) == companion::DiffStatus::Identical);
  FUZZ_CHECK(self.calls == 0 && same.unexpectedCount == 0 && same.addedNames.empty());

  Seen forward;
  Seen backward;
  const companion::DatabaseDiff diff = compare(fs, "B", "A", forward);
  const companion::DatabaseDiff reverse = compare(fs, "A", "B", backward);
  const companion::DiffStatus status = companion::diffStatus(diff);
  FUZZ_CHECK(status != companion::DiffStatus::Unreadable);
  FUZZ_CHECK((status == companion::DiffStatus::Identical) == sameImages(before, after));
  FUZZ_CHECK((companion::diffStatus(reverse) == companion::DiffStatus::Identical) ==
             sameImages(before, after));
  FUZZ_CHECK(forward.levels.size() == backward.levels.size());
  for (const auto& [where, change] : forward.levels) {
    const auto other = backward.levels.find(where);
    FUZZ_CHECK(other != backward.levels.end());
    FUZZ_CHECK(other->second.first == change.second && other->second.second == change.first);
  }
  std::int64_t levels = 0;
  for (const companion::FileDiff& file : diff.files) levels += file.levelsChanged;
  FUZZ_CHECK(levels == forward.calls);
  FUZZ_CHECK(diff.unexpectedCount >= static_cast<std::int64_t>(diff.unexpected.size()));
  FUZZ_CHECK(static_cast<std::int64_t>(diff.unexpected.size()) <= companion::kUnexpectedKept);

  if (!derived) return;
  // What a job does shows as exactly that, over a tree a job can work on.
  std::vector<std::string> added;
  for (const companion::AddedName& name : diff.addedNames) added.push_back(name.text);
  FUZZ_CHECK(added == appended);
  for (const auto& [where, change] : forward.levels) FUZZ_CHECK(edited.count(where) == 1);
  for (const Where& where : edited) {
    const auto [file, record, event, level] = where;
    const std::size_t length = kLength[static_cast<std::size_t>(file)];
    const std::size_t start = file == 0 ? 16 + 12 * static_cast<std::size_t>(event) : 11;
    const std::size_t at = (static_cast<std::size_t>(record) - 1) * length + start - 1 +
                           2 * static_cast<std::size_t>(level - 1);
    const bool changed = wordAt(*before[static_cast<std::size_t>(file)], at) !=
                         wordAt(*after[static_cast<std::size_t>(file)], at);
    FUZZ_CHECK(changed == (forward.levels.count(where) == 1));
  }
  FUZZ_CHECK(companion::recordsAddedOrRemoved(diff) == 0);
  if (appended.empty() || soundTree(fs, "B")) FUZZ_CHECK(diff.unexpectedCount == 0);
}

}  // namespace
}  // namespace toposhift::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  toposhift::fuzz::run(data, size);
  return 0;
}
