// The files of an apply put in place all or nothing: what the overlay holds is written whole
// beside each changed file and renamed over it through a journal, unchanged files are left
// alone, and the calls come in the order that makes a crash at any of them recoverable. The
// journal tells a whole text from a torn one; and the recovery of every state an apply can be
// stopped in leaves the database old or new, with nothing of the apply left.

#include "companion/apply_transaction.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "companion/change_overlay.h"
#include "pafdb/apply_journal.h"
#include "pafdb/database_lock.h"
#include "pafdb/file_system.h"
#include "support/paf_fixture.h"
#include "support/temp_dir.h"
#include "testfs/faulty_file_system.h"
#include "testfs/memory_file_system.h"

namespace toposhift::companion {
namespace {

using testing::Bytes;
using testing::TempDir;
using Files = std::map<std::string, Bytes>;

const std::string kJournal(pafdb::kApplyJournalName);

std::string temporary(const std::string& name) { return pafdb::applyTemporaryName(name); }

std::uint32_t crcOf(const Bytes& bytes) { return crc32c(0, bytes.data(), bytes.size()); }

// A file as a journal names it, replaced in the directory.
ApplyFile entry(const std::string& name, std::int64_t bytes, std::uint32_t checksum) {
  ApplyFile file;
  file.name = name;
  file.bytes = bytes;
  file.checksum = checksum;
  return file;
}

Files filesIn(const std::string& dir) {
  Files files;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    files[item.path().filename().string()] = testing::readFile(item.path().string());
  }
  return files;
}

void writeFiles(const std::string& dir, const Files& files) {
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : files) testing::writeFile(dir + "/" + name, bytes);
}

// Whether the log shows a file written or replaced: opened for writing, or renamed onto.
bool written(const std::vector<std::string>& log, const std::string& path) {
  return std::any_of(log.begin(), log.end(), [&](const std::string& entry) {
    return entry == "open " + path + " rw" || entry == "open " + path + " wo" ||
           entry == "open " + path + " new" ||
           (entry.rfind("rename ", 0) == 0 && entry.size() > path.size() &&
            entry.compare(entry.size() - path.size() - 1, std::string::npos, " " + path) == 0);
  });
}

// The old database, and the new bytes an apply gives it: INDIV2.DAT and NAME2.DAT change,
// MARR2.DAT does not.
struct Database {
  Files old = {{"INDIV2.DAT", testing::dataFile(testing::kIndivLength, 40, 7)},
               {"MARR2.DAT", testing::dataFile(testing::kMarrLength, 20, 8)},
               {"NAME2.DAT", testing::nameFile({"Mason", "Dover", "Salem"})}};
  Files now = changed(old);

  static Files changed(Files files) {
    Bytes& indiv = files["INDIV2.DAT"];
    indiv[5 * testing::kIndivLength + 20] ^= 0x5A;
    indiv[33 * testing::kIndivLength + 3] ^= 0xA5;
    files["NAME2.DAT"] = testing::nameFile({"Mason", "Dover", "Salem", "Essex"});
    return files;
  }
};

// Writes the new bytes through an overlay of the directory, as a run of the plan would.
struct OverlayRun {
  pafdb::FileSystem& disk;
  std::string dir;
  ChangeOverlay overlay{disk, dir, "db"};

  OverlayRun(pafdb::FileSystem& fs, const std::string& directory, const Files& old,
             const Files& now)
      : disk(fs), dir(directory) {
    for (const auto& [name, bytes] : old) EXPECT_EQ(overlay.addDiskEntry(name, false), "");
    for (const auto& [name, bytes] : now) {
      if (old.count(name) != 0 && old.at(name) == bytes) continue;
      const int h = overlay.open("db/" + name, pafdb::OpenMode::ReadWriteCreate);
      EXPECT_GE(h, 0);
      EXPECT_EQ(overlay.writeAt(h, bytes.data(), bytes.size(), 0),
                static_cast<std::int64_t>(bytes.size()));
      EXPECT_EQ(overlay.close(h), 0);
    }
  }
};

// CRC-32C computed a bit at a time, as its definition gives it.
std::uint32_t crc32cBitwise(const Bytes& bytes) {
  std::uint32_t c = 0xFFFFFFFFU;
  for (const std::uint8_t byte : bytes) {
    c ^= byte;
    for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? (c >> 1) ^ 0x82F63B78U : c >> 1;
  }
  return ~c;
}

TEST(ApplyChecksum, IsCrc32cAtEveryLengthAndGoesOnAcrossPieces) {
  const std::string digits = "123456789";
  const auto* data = reinterpret_cast<const std::uint8_t*>(digits.data());
  EXPECT_EQ(crc32c(0, data, digits.size()), 0xE3069283U);
  EXPECT_EQ(crc32c(crc32c(0, data, 4), data + 4, 5), 0xE3069283U);
  // Lengths about the three lanes of 4096 bytes that the instruction sums side by side too.
  for (const std::size_t length :
       {0, 1, 7, 8, 9, 63, 64, 1000, 4099, 12287, 12288, 12289, 24583, 100003}) {
    const Bytes bytes = testing::randomBytes(length, static_cast<std::uint32_t>(length) + 1);
    EXPECT_EQ(crcOf(bytes), crc32cBitwise(bytes)) << length;
  }
  const Bytes many = testing::randomBytes(1000, 3);
  std::uint32_t pieces = 0;
  for (std::size_t at = 0; at < many.size(); at += 7) {
    pieces = crc32c(pieces, many.data() + at, std::min<std::size_t>(7, many.size() - at));
  }
  EXPECT_EQ(pieces, crcOf(many));
}

TEST(ApplyJournal, AWholeTextIsReadBackAndATornOneNever) {
  std::vector<ApplyFile> files(3);
  files[0] = entry("NAME2.DAT", 105, 0x01020304U);
  files[1] = entry("marr2.dat", 0, 0);
  files[1].created = true;
  files[2] = entry("INDIV2.DAT", 92000, 0xFFFFFFFFU);
  const std::string text = journalText(files);
  const auto read = readJournalText(text);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 3U);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ((*read)[i].name, files[i].name);
    EXPECT_EQ((*read)[i].bytes, files[i].bytes);
    EXPECT_EQ((*read)[i].checksum, files[i].checksum);
  }
  // Cut short anywhere, or any byte changed: not a whole journal.
  for (std::size_t length = 0; length < text.size(); ++length) {
    EXPECT_FALSE(readJournalText(text.substr(0, length)).has_value()) << length;
  }
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string torn = text;
    torn[at] = static_cast<char>(torn[at] ^ 0x01);
    EXPECT_FALSE(readJournalText(torn).has_value()) << at;
  }
  // One that names a file the database does not hold, even with a checksum that matches.
  files[1].name = "README";
  EXPECT_FALSE(readJournalText(journalText(files)).has_value());
}

TEST(ApplyFiles, PutsTheChangedFilesInPlaceAndLeavesTheOthersAlone) {
  TempDir root;
  const std::string dir = root.file("PAF");
  const Database db;
  writeFiles(dir, db.old);
  const std::unique_ptr<pafdb::FileSystem> host = pafdb::makeHostFileSystem();
  testfs::FaultyFileSystem posix(*host);
  posix.keepLog(true);
  posix.logWholePaths(true);
  pafdb::DatabaseLock lock;
  ASSERT_EQ(pafdb::lockDatabaseDirectory(posix, dir, lock).status,
            pafdb::DirectoryLockStatus::Held);
  PreparedApply apply;
  {
    OverlayRun run(posix, dir, db.old, db.now);
    ASSERT_EQ(changedFiles(run.overlay, "db").size(), 2U);
    apply = writeApplyFiles(posix, dir, run.overlay, "db", {});
  }
  ASSERT_EQ(apply.stage, ApplyStage::Written) << apply.failure;
  ASSERT_EQ(apply.files.size(), 2U);
  EXPECT_EQ(apply.files[0].name, "NAME2.DAT") << "the name file is renamed first";
  EXPECT_EQ(apply.files[1].name, "INDIV2.DAT") << "and the individuals last";
  EXPECT_EQ(apply.files[1].checksum, crcOf(db.now.at("INDIV2.DAT")));
  // The changed bytes of the individuals, by the overlay's blocks.
  ASSERT_EQ(apply.files[1].changed.size(), 2U);
  EXPECT_LE(apply.files[1].changed[0].first, 5 * 92 + 20);
  EXPECT_GT(apply.files[1].changed[0].second, 5 * 92 + 20);
  EXPECT_EQ(filesIn(dir).size(), 5U) << "the data files as they were, and two temporary files";
  EXPECT_EQ(testing::readFile(dir + "/" + temporary("INDIV2.DAT")), db.now.at("INDIV2.DAT"));

  putApplyFilesInPlace(posix, apply, lock);
  ASSERT_EQ(apply.stage, ApplyStage::Done) << apply.failure;
  EXPECT_FALSE(written(posix.log(), dir + "/MARR2.DAT")) << "an unchanged file is not written";
  EXPECT_TRUE(written(posix.log(), dir + "/INDIV2.DAT"));
#ifndef _WIN32
  // The lock went over to the new INDIV2.DAT: a run of the program cannot take it. (Windows will
  // not rename a file held locked: there the old file's lock holds to the end instead.)
  EXPECT_EQ(lock.path, dir + "/INDIV2.DAT");
  EXPECT_EQ(host->lock(dir + "/INDIV2.DAT"), -EWOULDBLOCK);
#endif
  pafdb::releaseDatabaseLock(posix, lock);
  // Once the lock is let go (on Windows the replaced file goes only when its last handle does).
  EXPECT_EQ(filesIn(dir), db.now) << "the new files, and nothing of the apply";
  const int free = host->lock(dir + "/INDIV2.DAT");
  EXPECT_GE(free, 0);
  host->unlock(free);
}

#ifndef _WIN32
// As a report written again keeps its mode: the permission bits are the host's, POSIX's here.
TEST(ApplyFiles, ANewFileKeepsTheModeOfTheFileItReplaces) {
  TempDir root;
  const std::string dir = root.file("PAF");
  const Database db;
  writeFiles(dir, db.old);
  namespace fs = std::filesystem;
  const fs::perms shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::group_write;
  const fs::perms own = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(dir + "/NAME2.DAT", shared, fs::perm_options::replace);
  fs::permissions(dir + "/INDIV2.DAT", own, fs::perm_options::replace);
  const std::unique_ptr<pafdb::FileSystem> posix = pafdb::makeHostFileSystem();
  pafdb::DatabaseLock lock;
  PreparedApply apply;
  {
    OverlayRun run(*posix, dir, db.old, db.now);
    apply = writeApplyFiles(*posix, dir, run.overlay, "db", {});
  }
  putApplyFilesInPlace(*posix, apply, lock);
  ASSERT_EQ(apply.stage, ApplyStage::Done) << apply.failure;
  EXPECT_EQ(filesIn(dir), db.now);
  EXPECT_EQ(fs::status(dir + "/NAME2.DAT").permissions(), shared);
  EXPECT_EQ(fs::status(dir + "/INDIV2.DAT").permissions(), own);
  pafdb::releaseDatabaseLock(*posix, lock);
}
#endif

TEST(ApplyFiles, AFileTheJobCreatedIsPutInPlaceAndAnUnchangedOverlayWritesNothing) {
  TempDir root;
  const std::string dir = root.file("PAF");
  Database db;
  db.old.erase("MARR2.DAT");
  Files now = db.old;
  now["MARR2.DAT"] = Bytes{};
  now["NAME2.DAT"] = db.now.at("NAME2.DAT");
  writeFiles(dir, db.old);
  const std::unique_ptr<pafdb::FileSystem> posix = pafdb::makeHostFileSystem();
  {
    OverlayRun same(*posix, dir, db.old, db.old);
    EXPECT_TRUE(changedFiles(same.overlay, "db").empty());
  }
  pafdb::DatabaseLock lock;
  PreparedApply apply;
  {
    OverlayRun run(*posix, dir, db.old, now);
    apply = writeApplyFiles(*posix, dir, run.overlay, "db", {});
  }
  ASSERT_EQ(apply.files.size(), 2U);
  EXPECT_TRUE(apply.files[1].created);
  putApplyFilesInPlace(*posix, apply, lock);
  ASSERT_EQ(apply.stage, ApplyStage::Done) << apply.failure;
  EXPECT_EQ(filesIn(dir), now);
}

TEST(ApplyFiles, AStopWhileTheFilesAreWrittenRemovesThemAndChangesNothing) {
  TempDir root;
  const std::string dir = root.file("PAF");
  const Database db;
  writeFiles(dir, db.old);
  const std::unique_ptr<pafdb::FileSystem> posix = pafdb::makeHostFileSystem();
  for (int stopAt = 1; stopAt <= 2; ++stopAt) {
    SCOPED_TRACE(stopAt);
    int asked = 0;
    OverlayRun run(*posix, dir, db.old, db.now);
    const PreparedApply apply =
        writeApplyFiles(*posix, dir, run.overlay, "db", [&] { return ++asked == stopAt; });
    EXPECT_EQ(apply.stage, ApplyStage::Stopped);
    EXPECT_EQ(filesIn(dir), db.old);
  }
}

// ---- Links, modes and owners, in memory ---------------------------------------------------------

// The database of /db in memory: INDIV2.DAT a link by a whole path to a file kept in /store, with
// a mode and an owner of its own; NAME2.DAT a link by a relative path to /kept; MARR2.DAT a file,
// shared with a group.
struct LinkedDatabase {
  testfs::MemoryFileSystem fs;
  const Database db;
  static constexpr pafdb::FileMode kIndivMode{0640, 1234, 5678};
  static constexpr pafdb::FileMode kNamesMode{0604, 42, 43};

  LinkedDatabase() {
    fs.setFile("/store/individuals.dat", db.old.at("INDIV2.DAT"));
    fs.setFileMode("/store/individuals.dat", kIndivMode);
    fs.setLink("/db/INDIV2.DAT", "/store/individuals.dat");
    fs.setFile("/kept/names.dat", db.old.at("NAME2.DAT"));
    fs.setFileMode("/kept/names.dat", kNamesMode);
    fs.setLink("/db/NAME2.DAT", "../kept/names.dat");
    fs.setFile("/db/MARR2.DAT", db.old.at("MARR2.DAT"));
  }
  std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    EXPECT_EQ(fs.listDirectory(dir, names), 0) << dir;
    return names;
  }
  pafdb::FileMode modeOf(const std::string& path) {
    pafdb::FileMode mode;
    EXPECT_EQ(fs.modeOf(path, mode), 0) << path;
    return mode;
  }
  // The links as they were, the files they lead to holding `files`' bytes, nothing else beside.
  void expectLinkedFiles(const Files& files) {
    EXPECT_TRUE(fs.isLink("/db/INDIV2.DAT")) << "the link stays";
    EXPECT_TRUE(fs.isLink("/db/NAME2.DAT")) << "the link stays";
    ASSERT_NE(fs.file("/store/individuals.dat"), nullptr);
    EXPECT_EQ(*fs.file("/store/individuals.dat"), files.at("INDIV2.DAT"));
    EXPECT_EQ(*fs.file("/kept/names.dat"), files.at("NAME2.DAT"));
    EXPECT_EQ(*fs.file("/db/MARR2.DAT"), files.at("MARR2.DAT"));
    EXPECT_EQ(entries("/db"), (std::vector<std::string>{"INDIV2.DAT", "MARR2.DAT", "NAME2.DAT"}));
    EXPECT_EQ(entries("/store"), std::vector<std::string>{"individuals.dat"});
    EXPECT_EQ(entries("/kept"), std::vector<std::string>{"names.dat"});
  }
};

// As a restore does: the file a link leads to is replaced in its own directory, with its mode
// and owner, and the link stays; the journal names where each file goes and waits.
TEST(ApplyLinks, ALinkedDataFileIsReplacedWhereItLeadsAndStaysALink) {
  LinkedDatabase linked;
  pafdb::DatabaseLock lock;
  ASSERT_EQ(pafdb::lockDatabaseDirectory(linked.fs, "/db", lock).status,
            pafdb::DirectoryLockStatus::Held);
  PreparedApply apply;
  {
    OverlayRun run(linked.fs, "/db", linked.db.old, linked.db.now);
    apply = writeApplyFiles(linked.fs, "/db", run.overlay, "db", {});
  }
  ASSERT_EQ(apply.stage, ApplyStage::Written) << apply.failure;
  ASSERT_EQ(apply.files.size(), 2U);
  EXPECT_EQ(apply.files[0].target, "/kept/names.dat");
  EXPECT_EQ(apply.files[0].temporary, "/kept/names.dat.toposhift-apply");
  EXPECT_EQ(apply.files[1].target, "/store/individuals.dat");
  EXPECT_EQ(apply.files[1].temporary, "/store/individuals.dat.toposhift-apply");
  EXPECT_TRUE(linked.fs.isLocked("/store/individuals.dat.toposhift-apply"))
      << "held from its making, so that no sweep takes it";
  EXPECT_EQ(linked.entries("/db"),
            (std::vector<std::string>{"INDIV2.DAT", "MARR2.DAT", "NAME2.DAT"}))
      << "nothing is written beside the links";
  const auto journal = readJournalText(journalText(apply.files));
  ASSERT_TRUE(journal.has_value());
  EXPECT_EQ((*journal)[1].target, "/store/individuals.dat");
  EXPECT_EQ((*journal)[1].temporary, "/store/individuals.dat.toposhift-apply");

  putApplyFilesInPlace(linked.fs, apply, lock);
  ASSERT_EQ(apply.stage, ApplyStage::Done) << apply.failure;
  pafdb::releaseDatabaseLock(linked.fs, lock);
  linked.expectLinkedFiles(linked.db.now);
  EXPECT_EQ(linked.modeOf("/store/individuals.dat"), LinkedDatabase::kIndivMode);
  EXPECT_EQ(linked.modeOf("/kept/names.dat"), LinkedDatabase::kNamesMode);
  EXPECT_TRUE(apply.notes.empty());
  EXPECT_EQ(linked.fs.locksHeld(), 0);
}

// A link that has come to lead to no file is refused before anything is written, as a restore
// refuses it.
TEST(ApplyLinks, ALinkToNothingIsRefusedWithNothingWritten) {
  LinkedDatabase linked;
  OverlayRun run(linked.fs, "/db", linked.db.old, linked.db.now);
  // The overlay holds the file open; its name goes from under the link.
  ASSERT_EQ(linked.fs.remove("/kept/names.dat"), 0);
  const PreparedApply apply = writeApplyFiles(linked.fs, "/db", run.overlay, "db", {});
  EXPECT_EQ(apply.stage, ApplyStage::Failed);
  EXPECT_EQ(apply.failure,
            "/db/NAME2.DAT is a symbolic link that leads to no file: an apply replaces only "
            "files; nothing in the database was changed");
  EXPECT_TRUE(linked.entries("/kept").empty());
  EXPECT_EQ(linked.entries("/store"), std::vector<std::string>{"individuals.dat"});
  EXPECT_TRUE(linked.fs.isLink("/db/NAME2.DAT"));
}

// A new file takes the mode and the owner of the file it replaces; where only root may give the
// owner, the permissions still go, and the note says the owner could not.
TEST(ApplyModes, ANewFileKeepsTheModeAndOwnerOfTheFileItReplaces) {
  for (const bool asRoot : {true, false}) {
    SCOPED_TRACE(asRoot ? "as root" : "as a user");
    LinkedDatabase linked;
    linked.fs.setFileMode("/db/MARR2.DAT", pafdb::FileMode{0660, 7, 8});
    testfs::FaultyFileSystem faulty(linked.fs);
    if (!asRoot) {
      testfs::Fault fault;
      fault.op = testfs::FileOp::SetMode;
      fault.nth = 1;
      fault.error = EPERM;
      faulty.setFault(fault);
    }
    Files now = linked.db.now;
    now["MARR2.DAT"][100] ^= 0x11;
    pafdb::DatabaseLock lock;
    PreparedApply apply;
    {
      OverlayRun run(faulty, "/db", linked.db.old, now);
      apply = writeApplyFiles(faulty, "/db", run.overlay, "db", {});
    }
    putApplyFilesInPlace(faulty, apply, lock);
    ASSERT_EQ(apply.stage, ApplyStage::Done) << apply.failure;
    pafdb::releaseDatabaseLock(faulty, lock);
    EXPECT_EQ(*linked.fs.file("/db/MARR2.DAT"), now.at("MARR2.DAT"));
    EXPECT_EQ(linked.modeOf("/store/individuals.dat"), LinkedDatabase::kIndivMode);
    EXPECT_EQ(linked.modeOf("/db/MARR2.DAT"), (pafdb::FileMode{0660, 7, 8}));
    if (asRoot) {
      EXPECT_EQ(linked.modeOf("/kept/names.dat"), LinkedDatabase::kNamesMode);
      EXPECT_TRUE(apply.notes.empty());
    } else {
      // The first file given a mode is the names': its permissions, the owner it was made with.
      EXPECT_EQ(linked.modeOf("/kept/names.dat"),
                (pafdb::FileMode{LinkedDatabase::kNamesMode.permissions,
                                 testfs::MemoryFileSystem::kDefaultMode.owner,
                                 testfs::MemoryFileSystem::kDefaultMode.group}));
      EXPECT_EQ(apply.notes,
                std::vector<std::string>{"/kept/names.dat has the permissions of the file it "
                                         "replaced but not its owner and group: only root may "
                                         "give a file away"});
    }
  }
}

// What a stopped apply left beside where the links lead is finished there; a journal that names
// another file than the one a link leads to now is not followed.
TEST(ApplyLinks, RecoveryFinishesBesideWhereTheLinksLeadAndFollowsNoOtherPath) {
  for (const bool elsewhere : {false, true}) {
    SCOPED_TRACE(elsewhere ? "a journal naming another file" : "a journal of the apply");
    LinkedDatabase linked;
    std::vector<ApplyFile> files;
    for (const auto& [name, target] :
         {std::pair<std::string, std::string>{"NAME2.DAT", "/kept/names.dat"},
          {"INDIV2.DAT", elsewhere ? "/store/other.dat" : "/store/individuals.dat"}}) {
      const Bytes& bytes = linked.db.now.at(name);
      ApplyFile file = entry(name, static_cast<std::int64_t>(bytes.size()), crcOf(bytes));
      file.target = target;
      file.temporary = target + ".toposhift-apply";
      linked.fs.setFile(file.temporary, bytes);
      files.push_back(file);
    }
    const std::string text = journalText(files);
    linked.fs.setFile("/db/" + kJournal, Bytes(text.begin(), text.end()));
    const Recovery recovery = recoverUnfinishedApply(linked.fs, "/db");
    if (elsewhere) {
      EXPECT_EQ(recovery.outcome, RecoveryOutcome::Failed);
      EXPECT_NE(recovery.line.find("the journal names /store/other.dat for INDIV2.DAT, which "
                                   "leads to /store/individuals.dat"),
                std::string::npos)
          << recovery.line;
      EXPECT_EQ(*linked.fs.file("/store/individuals.dat"), linked.db.old.at("INDIV2.DAT"));
      EXPECT_EQ(*linked.fs.file("/kept/names.dat"), linked.db.old.at("NAME2.DAT"));
      EXPECT_EQ(pafdb::applyJournalStands(linked.fs, "/db"), 1) << "nothing is touched";
      continue;
    }
    EXPECT_EQ(recovery.outcome, RecoveryOutcome::Finished) << recovery.line;
    linked.expectLinkedFiles(linked.db.now);
  }
}

// ---- The order of the calls -------------------------------------------------------------------

TEST(ApplyCallOrder, TempFilesFlushedBeforeCloseJournalBeforeTheRenamesDirectoryAfter) {
  TempDir root;
  const std::string dir = root.file("PAF");
  const Database db;
  writeFiles(dir, db.old);
  const std::unique_ptr<pafdb::FileSystem> posix = pafdb::makeHostFileSystem();
  testfs::FaultyFileSystem faulty(*posix);
  pafdb::DatabaseLock lock;
  PreparedApply apply;
  {
    OverlayRun run(*posix, dir, db.old, db.now);
    faulty.keepLog(true);
    faulty.logWholePaths(true);
    apply = writeApplyFiles(faulty, dir, run.overlay, "db", {});
  }
  putApplyFilesInPlace(faulty, apply, lock);
  ASSERT_EQ(apply.stage, ApplyStage::Done) << apply.failure;
  const std::vector<std::string>& log = faulty.log();
  const auto first = [&](const std::string& entry, std::size_t from = 0) {
    return static_cast<std::size_t>(
        std::find(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(), entry) - log.begin());
  };
  const auto firstStarting = [&](const std::string& prefix) {
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (log[i].rfind(prefix, 0) == 0) return i;
    }
    return log.size();
  };
  const std::string journal = dir + "/" + kJournal;
  const std::string syncdir = "syncdir " + dir + "/";
  const std::size_t journalClosed = first("close " + journal);
  const std::size_t firstRename = firstStarting("rename ");
  ASSERT_LT(journalClosed, log.size()) << "the journal is written";
  for (const std::string name : {"NAME2.DAT", "INDIV2.DAT"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + temporary(name);
    const std::size_t created = first("open " + path + " new");
    const std::size_t synced = first("sync " + path);
    const std::size_t closed = first("close " + path);
    const std::size_t renamed = first("rename " + path + " " + dir + "/" + name);
    ASSERT_LT(renamed, log.size());
    EXPECT_LT(created, synced);
    EXPECT_LT(synced, closed) << "flushed before it is closed";
    EXPECT_LT(closed, first("open " + journal + " new")) << "whole before the journal names it";
    // No write to it after its flush.
    for (std::size_t i = synced; i < log.size(); ++i) {
      EXPECT_NE(log[i].rfind("write " + path + " ", 0), 0U) << log[i];
    }
  }
  EXPECT_LT(first("sync " + journal), journalClosed) << "the journal is flushed";
  EXPECT_LT(first(syncdir, journalClosed), firstRename)
      << "and the directory with it, before the first rename";
  EXPECT_LT(first("rename " + dir + "/" + temporary("NAME2.DAT") + " " + dir + "/NAME2.DAT"),
            first("rename " + dir + "/" + temporary("INDIV2.DAT") + " " + dir + "/INDIV2.DAT"));
  EXPECT_LT(first("lock " + dir + "/" + temporary("INDIV2.DAT")),
            first("rename " + dir + "/" + temporary("INDIV2.DAT") + " " + dir + "/INDIV2.DAT"))
      << "the new individuals are locked before they take the name";
  std::size_t lastRename = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].rfind("rename ", 0) == 0) lastRename = i;
  }
  const std::size_t flushedAfter = first(syncdir, lastRename);
  const std::size_t removed = first("remove " + journal);
  EXPECT_LT(flushedAfter, removed) << "the directory is flushed after the renames";
  EXPECT_LT(removed, first(syncdir, removed)) << "and again after the journal is removed";
  pafdb::releaseDatabaseLock(*posix, lock);
}

// ---- Recovery
// -------------------------------------------------------------------------------------

// A state an apply may have been stopped in: what stands in the directory.
struct StoppedState {
  std::string name;
  std::function<void(const std::string& dir, const Database& db)> make;
  RecoveryOutcome outcome;
  bool newFiles;  // after the recovery the database is the apply's (else as it was)
};

void PrintTo(const StoppedState& state, std::ostream* out) { *out << state.name; }

std::vector<ApplyFile> journalFiles(const Database& db) {
  std::vector<ApplyFile> files;
  for (const std::string name : {"NAME2.DAT", "INDIV2.DAT"}) {
    const Bytes& bytes = db.now.at(name);
    files.push_back(entry(name, static_cast<std::int64_t>(bytes.size()), crcOf(bytes)));
  }
  return files;
}

void writeTemporaries(const std::string& dir, const Database& db) {
  for (const std::string name : {"NAME2.DAT", "INDIV2.DAT"}) {
    testing::writeFile(dir + "/" + temporary(name), db.now.at(name));
  }
}

void writeJournal(const std::string& dir, const std::string& text) {
  testing::writeFile(dir + "/" + kJournal, Bytes(text.begin(), text.end()));
}

// NAME2.DAT already renamed: the data file holds its new bytes and its temporary file is gone.
void renameNames(const std::string& dir) {
  std::filesystem::rename(dir + "/" + temporary("NAME2.DAT"), dir + "/NAME2.DAT");
}

std::vector<StoppedState> stoppedStates() {
  return {
      {"TemporaryFilesWithoutAJournal",
       [](const std::string& dir, const Database& db) {
         writeTemporaries(dir, db);
         testing::writeFile(dir + "/" + temporary("INDIV2.DAT"), Bytes{1, 2});  // cut short
       },
       RecoveryOutcome::Undone, false},
      {"ATornJournal",
       [](const std::string& dir, const Database& db) {
         writeTemporaries(dir, db);
         const std::string text = journalText(journalFiles(db));
         writeJournal(dir, text.substr(0, text.size() - 5));
       },
       RecoveryOutcome::Undone, false},
      {"AWholeJournalBeforeAnyRename",
       [](const std::string& dir, const Database& db) {
         writeTemporaries(dir, db);
         writeJournal(dir, journalText(journalFiles(db)));
       },
       RecoveryOutcome::Finished, true},
      {"AWholeJournalAfterTheFirstRename",
       [](const std::string& dir, const Database& db) {
         writeTemporaries(dir, db);
         writeJournal(dir, journalText(journalFiles(db)));
         renameNames(dir);
       },
       RecoveryOutcome::Finished, true},
      {"AWholeJournalAfterEveryRename",
       [](const std::string& dir, const Database& db) {
         writeFiles(dir, db.now);
         writeJournal(dir, journalText(journalFiles(db)));
       },
       RecoveryOutcome::Finished, true},
      {"AWholeJournalAndATemporaryFileItDoesNotName",
       [](const std::string& dir, const Database& db) {
         writeTemporaries(dir, db);
         writeJournal(dir, journalText(journalFiles(db)));
         testing::writeFile(dir + "/" + temporary("MARR2.DAT"), Bytes{9});
       },
       RecoveryOutcome::Finished, true},
      {"AWholeJournalWhoseFilesDoNotHoldWhatItSaysBeforeAnyRename",
       [](const std::string& dir, const Database& db) {
         writeTemporaries(dir, db);
         writeJournal(dir, journalText(journalFiles(db)));
         testing::writeFile(dir + "/" + temporary("INDIV2.DAT"), db.old.at("INDIV2.DAT"));
       },
       RecoveryOutcome::Undone, false},
  };
}

class ApplyRecovery : public ::testing::TestWithParam<StoppedState> {};

TEST_P(ApplyRecovery, LeavesTheDatabaseOldOrNewAndNothingOfTheApply) {
  TempDir root;
  const std::string dir = root.file("PAF");
  const Database db;
  writeFiles(dir, db.old);
  GetParam().make(dir, db);
  const std::unique_ptr<pafdb::FileSystem> posix = pafdb::makeHostFileSystem();
  const Recovery recovery = recoverUnfinishedApply(*posix, dir);
  EXPECT_EQ(recovery.outcome, GetParam().outcome) << recovery.line;
  EXPECT_EQ(filesIn(dir), GetParam().newFiles ? db.now : db.old) << recovery.line;
  EXPECT_NE(recovery.line.find("\"" + dir + "\": an apply that had not ended is "),
            std::string::npos)
      << recovery.line;
  EXPECT_EQ(pafdb::applyJournalStands(*posix, dir), 0);
  // Once is enough: the next command finds nothing to do.
  EXPECT_EQ(recoverUnfinishedApply(*posix, dir).outcome, RecoveryOutcome::Nothing);
}

INSTANTIATE_TEST_SUITE_P(States, ApplyRecovery, ::testing::ValuesIn(stoppedStates()),
                         [](const auto& param) { return param.param.name; });

TEST(ApplyRecoveryLeft, NothingToDoWritesNothingAndADatabaseInUseIsLeftAlone) {
  TempDir root;
  const std::string dir = root.file("PAF");
  const Database db;
  writeFiles(dir, db.old);
  const std::unique_ptr<pafdb::FileSystem> posix = pafdb::makeHostFileSystem();
  testfs::FaultyFileSystem faulty(*posix);
  EXPECT_EQ(recoverUnfinishedApply(faulty, dir).outcome, RecoveryOutcome::Nothing);
  EXPECT_EQ(faulty.callCount(testfs::FileOp::Any), faulty.callCount(testfs::FileOp::List))
      << "a look at the directory only";
  // An apply running: its lock is held, its files are its own.
  writeTemporaries(dir, db);
  writeJournal(dir, journalText(journalFiles(db)));
  const Files during = filesIn(dir);
  const int held = posix->lock(dir + "/INDIV2.DAT");
  ASSERT_GE(held, 0);
  const Recovery recovery = recoverUnfinishedApply(*posix, dir);
  posix->unlock(held);
  EXPECT_EQ(recovery.outcome, RecoveryOutcome::InUse);
  EXPECT_NE(recovery.line.find("in use"), std::string::npos) << recovery.line;
  EXPECT_EQ(filesIn(dir), during);
}

TEST(ApplyRecoveryLeft, AJournalThatCannotBeFinishedStaysForTheProgramToRefuse) {
  TempDir root;
  const std::string dir = root.file("PAF");
  const Database db;
  writeFiles(dir, db.old);
  writeTemporaries(dir, db);
  writeJournal(dir, journalText(journalFiles(db)));
  renameNames(dir);
  // The individuals' new bytes are not what the journal says, and the names are already new:
  // neither finishing nor undoing would give a database that is all old or all new.
  testing::writeFile(dir + "/" + temporary("INDIV2.DAT"), Bytes{1, 2, 3});
  const Files during = filesIn(dir);
  const std::unique_ptr<pafdb::FileSystem> posix = pafdb::makeHostFileSystem();
  const Recovery recovery = recoverUnfinishedApply(*posix, dir);
  EXPECT_EQ(recovery.outcome, RecoveryOutcome::Failed);
  EXPECT_NE(recovery.line.find("does not hold what the journal says"), std::string::npos)
      << recovery.line;
  EXPECT_EQ(filesIn(dir), during) << "nothing is touched";
  EXPECT_EQ(pafdb::applyJournalStands(*posix, dir), 1);
}

}  // namespace
}  // namespace toposhift::companion
