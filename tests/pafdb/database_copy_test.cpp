// Making a copy of a database and putting one back, on the memory file system: where the files
// go and under which names, what is refused, and that a failure takes back what it wrote and
// never touches the database.

#include "pafdb/database_copy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "companion/database_check.h"
#include "support/paf_fixture.h"
#include "testfs/faulty_file_system.h"
#include "testfs/memory_file_system.h"

namespace toposhift::pafdb {
namespace {

using testfs::Fault;
using testfs::FaultyFileSystem;
using testfs::FileOp;
using testfs::MemoryFileSystem;
using testing::Bytes;

// The places set in healthyFiles refer to these by number, 1 to 3, so shortening the list would
// leave places pointing at a name that is not there, and the unforced restores, which need a
// healthy backup, would no longer go through.
const std::vector<std::string> kNames = {"Mason", "Dover", "Salem"};

// A healthy database: arbitrary bytes, places naming the three names or nothing.
std::map<std::string, Bytes> healthyFiles() {
  // Three records of kIndivLength bytes each. The first backup test expects 3 * 92 copied bytes
  // for this file, so the record count here and the number there have to change together.
  Bytes indiv = testing::dataFile(testing::kIndivLength, 3, 81);
  Bytes marr = testing::dataFile(testing::kMarrLength, 2, 82);
  // Only records 2 and 3 get their places set. Left as arbitrary bytes, those places could point
  // at names that do not exist, and the check of the backup would then see damage.
  for (std::size_t n = 2; n <= 3; ++n) {
    for (std::size_t start : {16, 28, 40, 52}) {
      for (int level = 1; level <= 4; ++level) {
        // Levels 1, 2 and 3 give 1, 2 and 3, one for each entry of kNames, and level 4 gives 0,
        // which names nothing. A healthy place thus covers both the used and the empty level.
        testing::setLevelAt(indiv, testing::kIndivLength, n, start, level,
                            static_cast<std::uint16_t>(level % 4));
      }
    }
  }
  for (int level = 1; level <= 4; ++level) {
    testing::setLevelAt(marr, testing::kMarrLength, 2, 11, level, 0);
  }
  // Each call builds the same bytes again. The tests rely on that: they compare what is on the
  // file system with a fresh call made after the work has run.
  return {{"INDIV2.DAT", indiv}, {"MARR2.DAT", marr}, {"NAME2.DAT", testing::nameFile(kNames)}};
}

// An empty map still leaves an empty directory behind. The restore case without any data file in
// the backup needs this, since it is meant to meet a bare directory and not a missing one.
void putFiles(MemoryFileSystem& fs, const std::string& dir,
              const std::map<std::string, Bytes>& files) {
  fs.makeDirectory(dir);
  for (const auto& [name, bytes] : files) fs.setFile(dir + "/" + name, bytes);
}

// The files directly in a directory, by name.
std::map<std::string, Bytes> filesIn(MemoryFileSystem& fs, const std::string& dir) {
  std::vector<std::string> names;
  std::map<std::string, Bytes> files;
  // A directory that cannot be listed gives the same empty map as an empty one. Tests for which
  // the difference matters ask isDirectory as well.
  if (fs.listDirectory(dir, names) != 0) return files;
  for (const std::string& name : names) {
    const Bytes* bytes = fs.file(dir + "/" + name);
    // An entry without file contents, such as a subdirectory, is left out. A directory bearing a
    // data file's name therefore never shows in the result and has to be checked on its own.
    if (bytes != nullptr) files[name] = *bytes;
  }
  return files;
}

// The order is fixed: individuals at 0, marriages at 1, names at 2. The expected lists further
// down are written in that order, so a missing MARR2.DAT is always the middle entry.
std::vector<CopyState> states(const std::array<CopiedFile, kDatabaseFileCount>& files) {
  return {files[0].state, files[1].state, files[2].state};
}

TEST(Backup, CopiesTheFilesUnderTheirNamesIntoANewDirectory) {
  MemoryFileSystem fs;
  std::map<std::string, Bytes> files = healthyFiles();
  // The lower-case spelling checks two things at once: the file is found whatever its case, and
  // the copy keeps the spelling found in the database instead of taking the standard one.
  files["indiv2.dat"] = files["INDIV2.DAT"];
  files.erase("INDIV2.DAT");
  files["other.txt"] = Bytes{1};  // not a data file: left behind
  putFiles(fs, "home/PAF", files);
  // The database is given with backslashes and one at the end, the destination without either.
  // Both have to lead to plain paths with forward slashes, as the target expected below shows.
  const BackupResult result = backupDatabase(fs, "home\\PAF\\", "home/PAF-copy");
  ASSERT_EQ(result.outcome, CopyOutcome::Done) << result.failure;
  files.erase("other.txt");
  EXPECT_EQ(filesIn(fs, "home/PAF-copy"), files);
  EXPECT_EQ(states(result.files),
            (std::vector<CopyState>{CopyState::Copied, CopyState::Copied, CopyState::Copied}));
  EXPECT_EQ(result.files[0].target, "home/PAF-copy/indiv2.dat");
  EXPECT_EQ(result.files[0].bytes, 3 * 92);
  EXPECT_EQ(fs.openHandles(), 0);
}

TEST(Backup, AMissingFileIsSaidAndTheOthersAreCopied) {
  MemoryFileSystem fs;
  std::map<std::string, Bytes> files = healthyFiles();
  files.erase("MARR2.DAT");
  putFiles(fs, "PAF", files);
  fs.makeDirectory("copy");  // an empty directory will do
  const BackupResult result = backupDatabase(fs, "PAF", "copy");
  ASSERT_EQ(result.outcome, CopyOutcome::Done) << result.failure;
  // A missing file is only reported in its state and does not fail the backup. The limit is a
  // directory with none of the three, which the NoDataFile case below expects to be refused.
  EXPECT_EQ(states(result.files),
            (std::vector<CopyState>{CopyState::Copied, CopyState::Missing, CopyState::Copied}));
  EXPECT_EQ(filesIn(fs, "copy"), files);
}

// One way for a backup to be turned down. The database already stands in PAF when setUp runs, so
// setUp may add to it or take from it. The failure text is compared whole, and the name becomes
// part of the test's name, so it must be unique and made of letters and digits.
struct RefusalCase {
  std::string name;
  std::function<void(MemoryFileSystem&)> setUp;
  std::string directory;
  std::string destination;
  std::string failure;
};

// GoogleTest finds this by argument-dependent lookup and uses it when it prints a parameter.
// Without it, the raw bytes of the struct would be printed.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class BackupRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Nothing of the database changes, and nothing is left where the copy was to go.
TEST_P(BackupRefusal, SaysWhyAndLeavesEverythingAsItWas) {
  const RefusalCase& c = GetParam();
  MemoryFileSystem fs;
  putFiles(fs, "PAF", healthyFiles());
  // This has to come before the snapshots below, so that whatever the case puts in place counts as
  // having been there before and must survive the refusal.
  c.setUp(fs);
  const auto before = filesIn(fs, "PAF");
  const auto destinationBefore = filesIn(fs, c.destination);
  // filesIn cannot tell an absent destination from an empty directory or a plain file, so whether
  // anything was there is remembered apart. This is what catches a directory made for the backup
  // and then left behind.
  const bool existed = fs.isDirectory(c.destination) || fs.file(c.destination) != nullptr;
  const BackupResult result = backupDatabase(fs, c.directory, c.destination);
  EXPECT_EQ(result.outcome, CopyOutcome::Failed);
  EXPECT_EQ(result.failure, c.failure);
  EXPECT_EQ(filesIn(fs, "PAF"), before);
  EXPECT_EQ(filesIn(fs, c.destination), destinationBefore);
  EXPECT_EQ(fs.isDirectory(c.destination) || fs.file(c.destination) != nullptr, existed);
  EXPECT_EQ(fs.openHandles(), 0);
}

// The destination appears in the messages as it was given, so PAF/ keeps its slash, while the
// directory searched for data files is shown with a slash added: bare becomes bare/.
// DestinationWithoutItsParent shows that only the last directory of a path is made, not those
// above it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackupRefusal,
    ::testing::Values(
        RefusalCase{"DestinationNotEmpty", [](MemoryFileSystem& fs) { fs.setFile("copy/x", {1}); },
                    "PAF", "copy",
                    "copy is not empty: a backup goes into a new or an empty directory"},
        RefusalCase{"DestinationTheDatabaseItself", [](MemoryFileSystem&) {}, "PAF", "PAF/",
                    "PAF/ is not empty: a backup goes into a new or an empty directory"},
        RefusalCase{"DestinationAFile", [](MemoryFileSystem& fs) { fs.setFile("copy", {1}); },
                    "PAF", "copy", "copy exists and is not a directory"},
        RefusalCase{"DestinationWithoutItsParent", [](MemoryFileSystem&) {}, "PAF", "none/copy",
                    "cannot make the directory none/copy: No such file or directory"},
        RefusalCase{"NoDatabaseDirectory", [](MemoryFileSystem&) {}, "nowhere", "copy",
                    "nowhere: no such directory"},
        RefusalCase{"NoDataFile", [](MemoryFileSystem& fs) { fs.makeDirectory("bare"); }, "bare",
                    "copy", "none of INDIV2.DAT, MARR2.DAT and NAME2.DAT is in bare/"},
        // A data file that is a directory cannot be read: the copy made so far goes again.
        RefusalCase{"AFileThatIsADirectory",
                    [](MemoryFileSystem& fs) {
                      // The file goes first so that the directory made next is the only entry
                      // matching NAME2.DAT in any case. As the names come third, the other two
                      // files have already been copied when this one cannot be opened.
                      ASSERT_EQ(fs.remove("PAF/NAME2.DAT"), 0);
                      fs.makeDirectory("PAF/name2.dat");
                    },
                    "PAF", "copy", "cannot open PAF/name2.dat: Is a directory"}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) { return param.param.name; });

TEST(Backup, AFailureRemovesWhatItWroteAndSaysWhatItCouldNot) {
  MemoryFileSystem memory;
  putFiles(memory, "PAF", healthyFiles());
  FaultyFileSystem faulty(memory);
  Fault fault;
  fault.op = FileOp::Remove;  // nothing can be removed: the first failure is a full disk
  fault.nth = 1;
  fault.sticky = true;
  faulty.setFault(fault);
  // The names are the third file, so two temporary copies already exist when the third cannot be
  // created. Those two and the new directory are what the backup then tries to take back.
  faulty.refuseWrites("copy/NAME2.DAT");
  const BackupResult result = backupDatabase(faulty, "PAF", "copy");
  EXPECT_EQ(result.outcome, CopyOutcome::Failed);
  // The copies are written under temporary names, and named only once all three are whole.
  EXPECT_EQ(result.failure, "cannot create copy/NAME2.DAT.toposhift-backup: Permission denied");
  // Each removal is tried although the one before it failed, first the files and then the
  // directory. The names' temporary file has no note because it was never created.
  EXPECT_EQ(result.notes,
            (std::vector<std::string>{
                "cannot remove copy/INDIV2.DAT.toposhift-backup: Input/output error",
                "cannot remove copy/MARR2.DAT.toposhift-backup: Input/output error",
                "cannot remove copy/: Input/output error"}));
  faulty.clearFault();
  EXPECT_EQ(filesIn(memory, "PAF"), healthyFiles());
}

// The modes of the three files, by the names putFiles gave them.
std::map<std::string, FileMode> modesIn(MemoryFileSystem& fs, const std::string& dir) {
  std::map<std::string, FileMode> modes;
  for (const auto& [name, bytes] : filesIn(fs, dir)) {
    FileMode mode;
    // This is an EXPECT because GoogleTest's ASSERT macros return without a value and so cannot
    // stand in a function that returns a map. After a failure the name gets a default FileMode,
    // which the caller then compares.
    EXPECT_EQ(fs.modeOf(dir + "/" + name, mode), 0) << name;
    modes[name] = mode;
  }
  return modes;
}

// Permissions in octal, then owner and group. The three differ from one another, so a mode given
// to the wrong file shows. The leading 2 of 02660 is the set-group-ID bit, which means a copy of
// only the lower nine bits would fail the comparison.
const std::map<std::string, FileMode> kOwnModes = {{"INDIV2.DAT", FileMode{0600, 1001, 1001}},
                                                   {"MARR2.DAT", FileMode{0640, 1001, 100}},
                                                   {"NAME2.DAT", FileMode{02660, 0, 1002}}};

void setModes(MemoryFileSystem& fs, const std::string& dir,
              const std::map<std::string, FileMode>& modes) {
  for (const auto& [name, mode] : modes) fs.setFileMode(dir + "/" + name, mode);
}

TEST(Backup, EachCopyHasTheModeAndTheOwnerOfItsFile) {
  MemoryFileSystem fs;
  putFiles(fs, "PAF", healthyFiles());
  setModes(fs, "PAF", kOwnModes);
  const BackupResult result = backupDatabase(fs, "PAF", "copy");
  ASSERT_EQ(result.outcome, CopyOutcome::Done) << result.failure;
  EXPECT_EQ(modesIn(fs, "copy"), kOwnModes);
  EXPECT_TRUE(result.notes.empty());
}

// Where the owner cannot be given (not root), the permissions still are, and a note says so.
TEST(Backup, ACopyWhoseOwnerCannotBeGivenKeepsThePermissionsAndSaysSo) {
  MemoryFileSystem memory;
  putFiles(memory, "PAF", healthyFiles());
  setModes(memory, "PAF", kOwnModes);
  FaultyFileSystem faulty(memory);
  Fault fault;
  fault.op = FileOp::SetMode;
  fault.nth = 1;  // the first copy's first try, with the owner
  // The fault is not sticky, so only this one call fails. The second try, without the owner, goes
  // through, and so do the calls for the other two files, which is why MARR2.DAT is expected below
  // with its own owner.
  fault.error = EPERM;
  faulty.setFault(fault);
  const BackupResult result = backupDatabase(faulty, "PAF", "copy");
  ASSERT_EQ(result.outcome, CopyOutcome::Done) << result.failure;
  const std::map<std::string, FileMode> modes = modesIn(memory, "copy");
  // The permissions come from the original, while owner and group are the ones the memory file
  // system gives a file by default, since nothing has changed them on this copy.
  EXPECT_EQ(modes.at("INDIV2.DAT"), (FileMode{0600, MemoryFileSystem::kDefaultMode.owner,
                                              MemoryFileSystem::kDefaultMode.group}));
  EXPECT_EQ(modes.at("MARR2.DAT"), kOwnModes.at("MARR2.DAT"));
  EXPECT_EQ(result.notes,
            std::vector<std::string>{"copy/INDIV2.DAT has the permissions of PAF/INDIV2.DAT but "
                                     "not its owner and group: only root may give a file away"});
}

TEST(Backup, RemovesTheTemporaryFilesLeftBehindAndSaysWhich) {
  MemoryFileSystem fs;
  std::map<std::string, Bytes> files = healthyFiles();
  putFiles(fs, "PAF", files);
  // A backup also sweeps the directory it reads from, and what it finds there may come from
  // another kind of work, here a restore. The kind is told by the end of the name.
  fs.setFile("PAF/INDIV2.DAT.toposhift-restore", Bytes(300, 1));
  // A destination holding only what a killed backup left is taken as empty.
  fs.setFile("copy/MARR2.DAT.toposhift-backup", Bytes{2});
  const BackupResult result = backupDatabase(fs, "PAF", "copy");
  ASSERT_EQ(result.outcome, CopyOutcome::Done) << result.failure;
  // The database's directory is swept first and the destination second, which fixes the order of
  // the two entries. An error of 0 means that the file was removed.
  ASSERT_EQ(result.strays.size(), 2U);
  EXPECT_EQ(result.strays[0].path, "PAF/INDIV2.DAT.toposhift-restore");
  EXPECT_EQ(result.strays[0].work, "a restore");
  EXPECT_EQ(result.strays[0].error, 0);
  EXPECT_EQ(result.strays[1].path, "copy/MARR2.DAT.toposhift-backup");
  EXPECT_EQ(result.strays[1].work, "a backup");
  EXPECT_EQ(result.strays[1].error, 0);
  EXPECT_EQ(filesIn(fs, "PAF"), files);
  EXPECT_EQ(filesIn(fs, "copy"), files);
}

TEST(BackupName, IsASiblingNamedAfterTheDirectoryAndTheTime) {
  std::tm when{};
  // std::tm counts years from 1900 and months from 0, so tm_mon 5 is June. The fields below give
  // 20240601 and 090507, where the single digits show that each part is padded to two places.
  when.tm_year = 2024 - 1900;
  when.tm_mon = 5;
  when.tm_mday = 1;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 7;
  // In the first rows a slash at the end makes no difference, backslashes come back as forward
  // slashes, and a bare PAF gives a bare name, so the backup lands beside it in the current
  // directory.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"/home/ann/PAF", "/home/ann/PAF-backup-20240601-090507"},
      {"/home/ann/PAF/", "/home/ann/PAF-backup-20240601-090507"},
      {"C:\\PAF\\", "C:/PAF-backup-20240601-090507"},
      {"PAF", "PAF-backup-20240601-090507"},
      {"/", ""},
      {"", ""},
      {"/home/..", ""},
  };
  for (const auto& [directory, expected] : table) {
    EXPECT_EQ(defaultBackupDirectory(directory, when), expected) << directory;
  }
}

TEST(TemporaryNames, AreNeverTakenForADataFile) {
  for (const char* name : {"INDIV2.DAT", "marr2.dat", "NAME2.DAT"}) {
    // Report names are tried with 1, 2 and 100 to cover the one without a number, the first with
    // one, and one whose number has more than a single digit.
    for (const std::string& temporary :
         {restoreTemporaryName(name), backupTemporaryName(name), applyTemporaryName(name),
          reportTemporaryName(name, 1), reportTemporaryName(name, 2),
          reportTemporaryName(name, 100)}) {
      // rfind with position 0 can match only at the very start, so this asks whether the temporary
      // name begins with the data file's name.
      EXPECT_EQ(temporary.rfind(name, 0), 0U) << "it says which file it will become";
      for (const char* data : {"INDIV2.DAT", "MARR2.DAT", "NAME2.DAT"}) {
        // Comparing lengths is stricter than comparing text: names of different length cannot be
        // equal in any mix of upper and lower case, so no search that ignores case can take one
        // for the other.
        EXPECT_NE(temporary.size(), std::string(data).size()) << temporary;
      }
      // The sweep knows each kind that the work writes.
      EXPECT_NE(temporaryKindOf(temporary), nullptr) << temporary;
    }
    EXPECT_EQ(temporaryKindOf(name), nullptr);
  }
  // Only a report's names are numbered, from 2 on; a suffix alone names no file.
  for (const char* name : {"x.toposhift-write-", "x.toposhift-write-0", "x.toposhift-write-2a",
                           "x.toposhift-apply-2", ".toposhift-apply", "x.toposhift-applied"}) {
    EXPECT_EQ(temporaryKindOf(name), nullptr) << name;
  }
  EXPECT_EQ(temporaryKindOf("x.toposhift-write-12")->work, "a report written to a file");
  EXPECT_EQ(temporaryKindOf("x.toposhift-apply")->work, "an apply");
}

// The defaults describe a restore that succeeds and replaces all three files, so a plain case
// gives only its name and a change. The change edits both maps before they are written to the file
// system.
struct RestoreCase {
  std::string name;
  std::function<void(std::map<std::string, Bytes>& backup, std::map<std::string, Bytes>& dir)>
      change;
  bool force = false;
  CopyOutcome outcome = CopyOutcome::Done;
  std::vector<CopyState> states = {CopyState::Replaced, CopyState::Replaced, CopyState::Replaced};
  // The database's files afterwards: "" for as in the backup under the database's names.
  std::function<std::map<std::string, Bytes>(const std::map<std::string, Bytes>& backup,
                                             const std::map<std::string, Bytes>& dir)>
      after = {};
};

void PrintTo(const RestoreCase& c, std::ostream* out) { *out << c.name; }

class Restore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(Restore, PutsTheBackupBackUnderTheDatabasesNames) {
  const RestoreCase& c = GetParam();
  std::map<std::string, Bytes> backup = healthyFiles();
  std::map<std::string, Bytes> dir = healthyFiles();
  // Flipping the last byte makes every file differ from its backup, so one that was not replaced
  // is noticed. It is done before the case's own change, so entries the case moves or keeps carry
  // the flipped byte with them.
  for (auto& [name, bytes] : dir) bytes.back() ^= 0xFF;  // what a job changed since
  c.change(backup, dir);
  MemoryFileSystem fs;
  putFiles(fs, "copy", backup);
  putFiles(fs, "PAF", dir);
  const RestoreResult result = restoreDatabase(fs, "copy", "PAF", c.force, companion::checkBackup);
  EXPECT_EQ(result.outcome, c.outcome) << result.failure;
  EXPECT_EQ(states(result.files), c.states);
  // An empty function means the database must equal the backup. Otherwise the function gets both
  // maps as the case's change left them, so it has to use the names the files have after that
  // change.
  const std::map<std::string, Bytes> expected = c.after ? c.after(backup, dir) : backup;
  // The whole directory is compared and not just the three data files, so a temporary file the
  // restore forgot would fail the test too.
  EXPECT_EQ(filesIn(fs, "PAF"), expected);
  EXPECT_EQ(filesIn(fs, "copy"), backup);
  EXPECT_EQ(fs.openHandles(), 0);
}

// For refusals: the map it returns is the database after the case's change and before the restore,
// flipped bytes included, so a single replaced file would show.
const auto kAsBefore = [](const std::map<std::string, Bytes>&,
                          const std::map<std::string, Bytes>& dir) { return dir; };
const std::vector<CopyState> kNotReached = {CopyState::NotReached, CopyState::NotReached,
                                            CopyState::NotReached};

INSTANTIATE_TEST_SUITE_P(
    Cases, Restore,
    ::testing::Values(
        RestoreCase{"Healthy", [](auto&, auto&) {}},
        // Each file keeps the database's spelling; one the database lacks takes the backup's.
        RestoreCase{"NamesOfTheDatabase",
                    [](auto& backup, auto& dir) {
                      // A map's key cannot be changed in place, so the entry is copied under the
                      // new name and the old one erased. Without the erase the database would hold
                      // two files that differ only in case.
                      dir["indiv2.dat"] = dir["INDIV2.DAT"];
                      dir.erase("INDIV2.DAT");
                      dir.erase("NAME2.DAT");
                      backup["Name2.Dat"] = backup["NAME2.DAT"];
                      backup.erase("NAME2.DAT");
                    },
                    false,
                    CopyOutcome::Done,
                    {CopyState::Replaced, CopyState::Replaced, CopyState::Added},
                    [](const auto& backup, const auto&) {
                      return std::map<std::string, Bytes>{{"indiv2.dat", backup.at("INDIV2.DAT")},
                                                          {"MARR2.DAT", backup.at("MARR2.DAT")},
                                                          {"Name2.Dat", backup.at("Name2.Dat")}};
                    }},
        // Other files of the database stay, and a temporary file an earlier restore left goes.
        RestoreCase{"OtherFilesAndALeftOverTemporaryFile",
                    [](auto&, auto& dir) {
                      dir["notes.txt"] = Bytes{7};
                      dir["MARR2.DAT.toposhift-restore"] = Bytes{1, 2};
                    },
                    false,
                    CopyOutcome::Done,
                    {CopyState::Replaced, CopyState::Replaced, CopyState::Replaced},
                    [](const auto& backup, const auto&) {
                      // The leftover temporary file is missing from this expectation on purpose:
                      // that is how the case checks that the restore removed it.
                      std::map<std::string, Bytes> files = backup;
                      files["notes.txt"] = Bytes{7};
                      return files;
                    }},
        // Damage in the backup: refused unless forced; a file the backup lacks is kept.
        RestoreCase{"DamagedRefused", [](auto& backup, auto&) { backup.erase("MARR2.DAT"); }, false,
                    CopyOutcome::Refused, kNotReached, kAsBefore},
        RestoreCase{"DamagedForced",
                    [](auto& backup, auto&) { backup.erase("MARR2.DAT"); },
                    true,
                    CopyOutcome::Done,
                    {CopyState::Replaced, CopyState::Missing, CopyState::Replaced},
                    [](const auto& backup, const auto& dir) {
                      std::map<std::string, Bytes> files = backup;
                      // This is the database's own file with its last byte flipped, so the
                      // comparison proves that it was left alone and not filled in from somewhere
                      // else.
                      files["MARR2.DAT"] = dir.at("MARR2.DAT");
                      return files;
                    }},
        // What cannot be read is never restored, forced or not.
        RestoreCase{"NoDataFileInTheBackup", [](auto& backup, auto&) { backup.clear(); }, true,
                    CopyOutcome::Refused, kNotReached, kAsBefore}),
    [](const ::testing::TestParamInfo<RestoreCase>& param) { return param.param.name; });

// Each file keeps the mode and owner it has in the database; one the database lacks takes the
// backup's.
TEST(Restore, EachFileKeepsItsModeAndOwner) {
  MemoryFileSystem fs;
  std::map<std::string, Bytes> dir = healthyFiles();
  dir.erase("MARR2.DAT");
  putFiles(fs, "copy", healthyFiles());
  // These modes differ from the ones the database's files get below. If the restore took the
  // backup's mode for a file the database already has, INDIV2.DAT would come out as 0644 and not
  // 0600.
  setModes(fs, "copy", {{"INDIV2.DAT", FileMode{0644, 0, 0}},
                        {"MARR2.DAT", FileMode{0604, 1003, 1004}},
                        {"NAME2.DAT", FileMode{0644, 0, 0}}});
  putFiles(fs, "PAF", dir);
  setModes(fs, "PAF", {{"INDIV2.DAT", kOwnModes.at("INDIV2.DAT")},
                       {"NAME2.DAT", kOwnModes.at("NAME2.DAT")}});
  const RestoreResult result = restoreDatabase(fs, "copy", "PAF", false, companion::checkBackup);
  ASSERT_EQ(result.outcome, CopyOutcome::Done) << result.failure;
  EXPECT_EQ(modesIn(fs, "PAF"),
            (std::map<std::string, FileMode>{{"INDIV2.DAT", kOwnModes.at("INDIV2.DAT")},
                                             {"MARR2.DAT", FileMode{0604, 1003, 1004}},
                                             {"NAME2.DAT", kOwnModes.at("NAME2.DAT")}}));
  EXPECT_EQ(filesIn(fs, "PAF"), healthyFiles());
}

// A temporary file that a running work holds is left, and said; the others go.
TEST(Restore, RemovesTheTemporaryFilesLeftBehindButNotOneStillHeld) {
  MemoryFileSystem fs;
  putFiles(fs, "copy", healthyFiles());
  putFiles(fs, "PAF", healthyFiles());
  fs.setFile("PAF/INDIV2.DAT.toposhift-restore", Bytes{1});
  fs.setFile("PAF/notes.txt.toposhift-backup", Bytes{2});
  fs.setFile("PAF/.toposhift-restore", Bytes{3});  // the name of no file: not one of the work's
  fs.lockElsewhere("PAF/notes.txt.toposhift-backup");
  const RestoreResult result = restoreDatabase(fs, "copy", "PAF", false, companion::checkBackup);
  ASSERT_EQ(result.outcome, CopyOutcome::Done) << result.failure;
  ASSERT_EQ(result.strays.size(), 2U);
  EXPECT_EQ(result.strays[0].path, "PAF/INDIV2.DAT.toposhift-restore");
  EXPECT_EQ(result.strays[0].error, 0);
  EXPECT_EQ(result.strays[1].path, "PAF/notes.txt.toposhift-backup");
  // EWOULDBLOCK says that the temporary file itself is locked by someone else. The sweep test
  // below expects EBUSY instead, where the file is free but the database is in use.
  EXPECT_EQ(result.strays[1].error, EWOULDBLOCK);
  std::map<std::string, Bytes> expected = healthyFiles();
  expected["notes.txt.toposhift-backup"] = Bytes{2};
  expected[".toposhift-restore"] = Bytes{3};
  EXPECT_EQ(filesIn(fs, "PAF"), expected);
}

// The sweep that check makes takes the database's lock: while toposhift (or a backup or restore)
// holds it, a temporary file found is only named; once it is free, it goes.
TEST(StraySweep, LeavesWhatItFindsWhileTheDatabaseIsInUse) {
  MemoryFileSystem fs;
  putFiles(fs, "PAF", healthyFiles());
  fs.setFile("PAF/NAME2.DAT.toposhift-restore", Bytes{1});
  // The database's lock is the one on its individuals file. Holding it elsewhere is enough to make
  // the sweep leave a temporary file that nobody has locked.
  fs.lockElsewhere("PAF/INDIV2.DAT");
  const Sweep held = removeStrayFiles(fs, "PAF", false);
  ASSERT_EQ(held.strays.size(), 1U);
  EXPECT_EQ(held.strays[0].path, "PAF/NAME2.DAT.toposhift-restore");
  EXPECT_EQ(held.strays[0].error, EBUSY);
  EXPECT_EQ(held.problem, "");
  EXPECT_NE(fs.file("PAF/NAME2.DAT.toposhift-restore"), nullptr);
  fs.unlockElsewhere("PAF/INDIV2.DAT");
  const Sweep free = removeStrayFiles(fs, "PAF", false);
  ASSERT_EQ(free.strays.size(), 1U);
  EXPECT_EQ(free.strays[0].error, 0);
  EXPECT_EQ(fs.file("PAF/NAME2.DAT.toposhift-restore"), nullptr);
  // The sweep took the database's lock for itself this time, and it has to give it back even
  // though its caller never sees it.
  EXPECT_EQ(fs.locksHeld(), 0);
  // A directory without a database has no lock to take; one that cannot be listed is said.
  fs.setFile("other/x.toposhift-backup", Bytes{2});
  EXPECT_EQ(removeStrayFiles(fs, "other", false).strays.size(), 1U);
  EXPECT_EQ(fs.file("other/x.toposhift-backup"), nullptr);
  EXPECT_EQ(removeStrayFiles(fs, "none", false).problem,
            "cannot list none/ to look for temporary files left behind: No such file or "
            "directory");
}

// A stop asked for at each question in turn: before the renames, nothing of the work is left;
// from the renames on, the work is done whole.
TEST(CopyStop, LeavesNothingOfTheWorkOrAllOfIt) {
  for (const bool isBackup : {true, false}) {
    int stopsSeen = 0;
    // The loop has no limit of its own: it ends at the first round in which the work finishes
    // before the question numbered stopAt. Each round starts on a new file system, so nothing
    // carries over from the stop before.
    for (int stopAt = 1;; ++stopAt) {
      SCOPED_TRACE(std::string(isBackup ? "backup" : "restore") + ", stop at question " +
                   std::to_string(stopAt));
      MemoryFileSystem fs;
      std::map<std::string, Bytes> old = healthyFiles();
      // The database must differ from healthyFiles, or a restore that did nothing would look the
      // same as one that was done.
      for (auto& [name, bytes] : old) bytes.front() ^= 0x5A;
      putFiles(fs, "PAF", old);
      if (!isBackup) putFiles(fs, "copy", healthyFiles());
      int asked = 0;
      // Once the answer is yes it stays yes, as with a real request to stop. Questions are counted
      // from 1, so stopAt 1 stops the work at the first one.
      const StopRequest stop = [&] { return ++asked >= stopAt; };
      CopyOutcome outcome = CopyOutcome::Failed;
      if (isBackup) {
        outcome = backupDatabase(fs, "PAF", "copy", stop).outcome;
      } else {
        outcome = restoreDatabase(fs, "copy", "PAF", false, companion::checkBackup, stop).outcome;
      }
      EXPECT_EQ(fs.openHandles(), 0);
      EXPECT_EQ(fs.locksHeld(), 0);
      if (outcome == CopyOutcome::Stopped) {
        ++stopsSeen;
        EXPECT_EQ(filesIn(fs, "PAF"), old);
        if (isBackup) {
          EXPECT_FALSE(fs.isDirectory("copy")) << "the directory the backup made is gone";
        } else {
          EXPECT_EQ(filesIn(fs, "copy"), healthyFiles());
        }
        continue;
      }
      ASSERT_EQ(outcome, CopyOutcome::Done);
      EXPECT_EQ(filesIn(fs, isBackup ? "copy" : "PAF"), isBackup ? old : healthyFiles());
      EXPECT_GT(asked, 0) << "a stop was looked for";
      // If the work asks N questions, rounds 1 to N must end as stopped, and round N + 1 finishes
      // with asked at N, below stopAt. Being equal would mean that a yes was given and ignored.
      EXPECT_LT(asked, stopAt) << "done, although a stop was asked for in time";
      break;
    }
    // Between the blocks of each of the three files, and before the renames.
    EXPECT_GE(stopsSeen, 4);
  }
}

TEST(RestoreRefusal, ADataFileThatIsADirectoryStopsItBeforeAnyFileIsReplaced) {
  MemoryFileSystem fs;
  putFiles(fs, "copy", healthyFiles());
  std::map<std::string, Bytes> dir = healthyFiles();
  dir.erase("INDIV2.DAT");
  putFiles(fs, "PAF", dir);
  fs.makeDirectory("PAF/INDIV2.DAT");
  const RestoreResult result = restoreDatabase(fs, "copy", "PAF", false, companion::checkBackup);
  EXPECT_EQ(result.outcome, CopyOutcome::Failed);
  EXPECT_EQ(result.failure,
            "PAF/INDIV2.DAT is a directory: a restore replaces only files; no file of the "
            "database was changed");
  // filesIn skips the directory standing in for INDIV2.DAT, so this covers only the other two
  // files. The next line checks that the directory itself is still there.
  EXPECT_EQ(filesIn(fs, "PAF"), dir);
  EXPECT_TRUE(fs.isDirectory("PAF/INDIV2.DAT"));

  const RestoreResult nowhere = restoreDatabase(fs, "copy", "nowhere", false, companion::checkBackup);
  EXPECT_EQ(nowhere.failure, "nowhere: no such directory");
  EXPECT_EQ(restoreDatabase(fs, "gone", "PAF", false, companion::checkBackup).failure,
            "gone: no such directory");
  EXPECT_EQ(fs.openHandles(), 0);
}

// The renames come last, the individuals' the very last: a rename that fails leaves the files
// before it replaced and says which.
TEST(RestoreRefusal, ARenameThatFailsSaysWhichFilesAreReplaced) {
  MemoryFileSystem memory;
  putFiles(memory, "copy", healthyFiles());
  std::map<std::string, Bytes> dir = healthyFiles();
  for (auto& [name, bytes] : dir) bytes.front() ^= 0xFF;
  putFiles(memory, "PAF", dir);
  FaultyFileSystem faulty(memory);
  Fault fault;
  fault.op = FileOp::Rename;
  // The renames run names, marriages, individuals, so the second one is that of MARR2.DAT. By then
  // NAME2.DAT is already the backup's, and the other two are still the database's own.
  fault.nth = 2;
  fault.error = EIO;
  faulty.setFault(fault);
  // The log has to be switched on before the restore, since the renames are counted from it
  // afterwards.
  faulty.keepLog(true);
  const RestoreResult result = restoreDatabase(faulty, "copy", "PAF", false, companion::checkBackup);
  EXPECT_EQ(result.outcome, CopyOutcome::Failed);
  EXPECT_EQ(result.failure,
            "cannot rename PAF/MARR2.DAT.toposhift-restore to PAF/MARR2.DAT: Input/output error; "
            "already as in the backup: NAME2.DAT; as they were: INDIV2.DAT, MARR2.DAT");
  std::map<std::string, Bytes> expected = dir;
  expected["NAME2.DAT"] = healthyFiles()["NAME2.DAT"];
  EXPECT_EQ(filesIn(memory, "PAF"), expected) << "the temporary files are gone";
  std::vector<std::string> renames;
  for (const std::string& entry : faulty.log()) {
    if (entry.rfind("rename", 0) == 0) renames.push_back(entry);
  }
  // One rename that worked and one that failed. The fault hits only the second call, so a third
  // would have succeeded; the count shows that the restore did not go on to INDIV2.DAT after the
  // failure.
  EXPECT_EQ(renames.size(), 2U);
  EXPECT_EQ(memory.openHandles(), 0);
}

}  // namespace
}  // namespace toposhift::pafdb
