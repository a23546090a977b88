// toposhift-db backup and restore as a user runs them: where the copy goes and what is printed,
// what is refused, a restore killed at any moment, every database of the damaged table through
// backup, diff and restore without a crash or a hang, modes, owners and links kept, a stop
// signal in the middle of a large copy, and what a killed work leaves.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "companion/database_check.h"
#include "pafdb/file_system.h"
#include "support/big_database.h"
#include "support/damaged_databases.h"
#include "support/file_modes.h"
#include "support/job_model.h"
#include "support/paf_fixture.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace toposhift::testing {
namespace {

using Files = std::map<std::string, Bytes>;

// Record 1 of the name file is its header, so Mason, Dover and Salem sit in records 2, 3 and 4 and
// are numbered 1, 2 and 3 by links and levels. A level of 0 names nothing.
const std::vector<std::string> kNames = {"Mason", "Dover", "Salem"};

// The same seed must give the same bytes on every call, as tests build a database again to compare
// with. The marriages take seed + 1, so the two data files of one database do not share a seed.
Files healthy(std::uint32_t seed, std::size_t individuals = 4) {
  // Record 1 holds no individual, so one record more than the count is needed: the default 4
  // individuals give 5 records, the 460 bytes that the backup and restore reports show.
  Bytes indiv = dataFile(kIndivLength, individuals + 1, seed);
  Bytes marr = dataFile(kMarrLength, 3, seed + 1);
  for (std::size_t n = 2; n <= individuals + 1; ++n) {
    for (std::size_t start : {16, 28, 40, 52}) {
      for (int level = 1; level <= 4; ++level) {
        // The remainder keeps each value within what the name file holds: levels 1, 2 and 3 get
        // names 1, 2 and 3, and level 4 gets 0. Left as arbitrary bytes, a level could point past
        // the last name and the check would not find the database healthy.
        setLevelAt(indiv, kIndivLength, n, start, level, static_cast<std::uint16_t>(level % 4));
      }
    }
  }
  for (std::size_t n = 2; n <= 3; ++n) {
    // Marriage places name nothing at any level, so a job that replaces Dover leaves this file as
    // it is.
    for (int level = 1; level <= 4; ++level) setLevelAt(marr, kMarrLength, n, 11, level, 0);
  }
  return {{"INDIV2.DAT", indiv}, {"MARR2.DAT", marr}, {"NAME2.DAT", nameFile(kNames)}};
}

// Files already in the directory under other names stay. Tests use this to overwrite part of a
// database, and have to remove leftovers themselves.
void writeFiles(const std::string& dir, const Files& files) {
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : files) writeFile(dir + "/" + name, bytes);
}

// A directory that does not exist gives an empty map, the same as an empty one. Subdirectories are
// skipped, and names keep their stored spelling, so comparing two results also compares upper and
// lower case.
Files filesIn(const std::string& dir) {
  Files files;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    if (item.is_regular_file()) files[item.path().filename().string()] = readFile(item.path());
  }
  return files;
}

// A heading of the two commands: on one line when it fits 80 columns, else on two.
std::vector<std::string> heading(const std::string& first, const std::string& second) {
  // The 1 is the joining space: parts of 40 and 39 characters make exactly 80 and stay on one
  // line, while 40 and 40 are split, with the second part indented by two spaces.
  if (first.size() + 1 + second.size() <= 80) return {first + " " + second};
  return {first, "  " + second};
}

std::vector<std::string> joined(std::vector<std::string> head,
                                const std::vector<std::string>& rest) {
  head.insert(head.end(), rest.begin(), rest.end());
  return head;
}

// "PAF-backup-YYYYMMDD-HHMMSS"
bool isBackupName(const std::string& name) {
  // A lower-case d in the pattern stands for one digit and any other character for itself. This
  // works because the fixed part, "PAF-backup-", has no lower-case d of its own.
  const std::string pattern = "PAF-backup-dddddddd-dddddd";
  if (name.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (pattern[i] == 'd' ? !digit : name[i] != pattern[i]) return false;
  }
  return true;
}

std::vector<std::string> siblings(const TempDir& root) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(root.path())) {
    names.push_back(item.path().filename().string());
  }
  // Directory iteration has no fixed order. Once sorted, "PAF" comes before "PAF-backup-...",
  // which is its longer continuation, so the backup test can take element 1 as the new copy.
  std::sort(names.begin(), names.end());
  return names;
}

// The headings name the directories as check does, as they are spelled (here in UTF-8), not
// escaped byte by byte as names are; a backslash stays itself.
TEST(CopyTools, HeadingsShowTheDirectoriesAsSpelled) {
  TempDir root;
  const std::string dir = root.file("M\xC3\xBCller") + "\\PAF";  // typed with a backslash
  const std::string copy = root.file("M\xC3\xBCller-copy");
  // The fixture is written with a forward slash, since to the host a backslash is an ordinary
  // character in a file name. The tool gets the backslash spelling and has to find the same
  // directory.
  writeFiles(root.file("M\xC3\xBCller/PAF"), healthy(117));
  const ToolResult backup = runDbTool({"backup", dir, copy});
  ASSERT_EQ(backup.status, 0) << backup.shown();
  ASSERT_FALSE(backup.lines.empty()) << backup.shown();
  // Just the first line is compared, because the length of the temporary path decides whether the
  // heading takes one line or two.
  EXPECT_EQ(backup.lines.front(),
            heading("Backup of \"" + dir + "\"", "in \"" + copy + "\"").front());
  const ToolResult diff = runDbTool({"diff", copy, dir});
  ASSERT_EQ(diff.status, 0) << diff.shown();
  ASSERT_FALSE(diff.lines.empty()) << diff.shown();
  EXPECT_EQ(diff.lines.front().rfind("Changes from \"" + copy + "\" to", 0), 0U) << diff.shown();
  const ToolResult restore = runDbTool({"restore", copy, dir});
  ASSERT_EQ(restore.status, 0) << restore.shown();
  ASSERT_FALSE(restore.lines.empty()) << restore.shown();
  EXPECT_EQ(restore.lines.front(),
            heading("Restore of \"" + dir + "\"", "from \"" + copy + "\"").front());
}

TEST(BackupTool, CopiesIntoANewSiblingAndChangesNothingInTheDatabase) {
  TempDir root;
  const std::string dir = root.file("PAF");
  Files files = healthy(111);
  // The file moves to another key with the same bytes, so the comparison of the copy with this map
  // fails if the tool changes the name to upper case.
  files["marr2.dat"] = files["MARR2.DAT"];  // stored in lower case: copied so
  files.erase("MARR2.DAT");
  writeFiles(dir, files);
  const auto was = snapshot(dir);
  const ToolResult run = runDbTool({"backup", dir});
  SCOPED_TRACE(run.shown());
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> made = siblings(root);
  ASSERT_EQ(made.size(), 2U);
  EXPECT_TRUE(isBackupName(made[1])) << made[1];
  const std::string copy = root.file(made[1]);
  EXPECT_EQ(filesIn(copy), files);
  EXPECT_TRUE(snapshot(dir) == was);
  // The sizes follow from the fixture: 5 individual records make 460 bytes, 3 marriage records 84
  // and 4 name records 84, together 628. The third line must show the lower-case name as stored.
  EXPECT_EQ(run.lines, joined(heading("Backup of \"" + dir + "\"", "in \"" + copy + "\""),
                            {
                                "  INDIV2.DAT           460 bytes  copied, flushed and read back",
                                "  marr2.dat             84 bytes  copied, flushed and read back",
                                "  NAME2.DAT             84 bytes  copied, flushed and read back",
                                "Done: 3 files, 628 bytes.",
                            }));
  // Never into a directory that holds anything: the copy just made is one.
  const auto copied = snapshot(copy);
  // The refusal must come before anything is written: exit status 2, nothing on stdout, and both
  // directories unchanged down to the byte.
  const ToolResult again = runDbTool({"backup", dir, copy});
  EXPECT_EQ(again.status, 2);
  EXPECT_TRUE(again.lines.empty());
  EXPECT_NE(again.err.find("toposhift-db: backup failed: " + copy + " is not empty"),
            std::string::npos)
      << again.err;
  EXPECT_TRUE(snapshot(copy) == copied);
  EXPECT_TRUE(snapshot(dir) == was);
}

TEST(BackupTool, AMissingFileIsSaidAndTheOthersAreCopied) {
  TempDir root;
  Files files = healthy(112);
  files.erase("NAME2.DAT");
  writeFiles(root.file("PAF"), files);
  const ToolResult run = runDbTool({"backup", root.file("PAF"), root.file("copy")});
  SCOPED_TRACE(run.shown());
  // Status 1 means that a copy was made but is incomplete, unlike status 2, where no copy is left.
  // The total is 460 + 84 = 544 bytes.
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(hasLine(run, "  NAME2.DAT   missing in the database: not copied"));
  EXPECT_TRUE(hasLine(run, "Done: 2 files, 544 bytes; a data file was missing."));
  EXPECT_EQ(filesIn(root.file("copy")), files);

  const ToolResult nowhere = runDbTool({"backup", root.file("nowhere"), root.file("copy2")});
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_NE(nowhere.err.find(root.file("nowhere") + ": no such directory"), std::string::npos);
  // The source is looked at before the target is created, so a mistyped database directory leaves
  // no empty backup behind.
  EXPECT_FALSE(std::filesystem::exists(root.file("copy2")));
}

TEST(RestoreTool, PutsTheBackupBackAfterAJob) {
  TempDir root;
  const std::string dir = root.file("PAF");
  const std::string copy = root.file("copy");
  Files files = healthy(113);
  // The lower-case name must survive both trips: the backup stores it so, and the restore has to
  // replace that file rather than add a NAME2.DAT beside it.
  files["name2.dat"] = files["NAME2.DAT"];
  files.erase("NAME2.DAT");
  writeFiles(dir, files);
  ASSERT_EQ(runDbTool({"backup", dir, copy}).status, 0);
  // A job: Dover and Salem at level 2 become Dorset and Salem at level 3.
  MoveJobRequest request;
  request.fromLevel = 2;
  request.toLevel = 3;
  request.pairs = {{"Dover", "Dorset"}};
  // No job is run here. The model predicts the bytes a job would leave, and these are written over
  // the database, so this test depends on the copy commands alone.
  const JobPrediction job =
      predictMoveJob({files["INDIV2.DAT"], files["MARR2.DAT"], files["name2.dat"]}, request);
  writeFiles(dir, {{"INDIV2.DAT", *job.after.individuals}, {"name2.dat", *job.after.names}});
  // Status 0 from diff does not say that the two sides are equal, for here they differ by a whole
  // job. That is why the comparison after the restore also reads the last line printed.
  ASSERT_EQ(runDbTool({"diff", copy, dir}).status, 0);

  const auto backupWas = snapshot(copy);
  const ToolResult run = runDbTool({"restore", copy, dir});
  SCOPED_TRACE(run.shown());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // MARR2.DAT is reported as replaced although the job never touched it: the restore puts back
  // each file of the backup without looking for differences first.
  EXPECT_EQ(run.lines, joined(heading("Restore of \"" + dir + "\"", "from \"" + copy + "\""),
                            {
                                "  the check of the backup found it healthy",
                                "  INDIV2.DAT           460 bytes  replaced",
                                "  MARR2.DAT             84 bytes  replaced",
                                "  name2.dat             84 bytes  replaced",
                                "Done: the database holds the files of the backup.",
                            }));
  EXPECT_EQ(filesIn(dir), files);
  EXPECT_TRUE(snapshot(copy) == backupWas);
  const ToolResult same = runDbTool({"diff", copy, dir});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.lines.back(),
            "The two databases are identical: every byte of the three files is the same.");
}

TEST(RestoreTool, ADamagedBackupIsRestoredOnlyWhenForced) {
  TempDir root;
  const std::string dir = root.file("PAF");
  const std::string copy = root.file("copy");
  writeFiles(dir, healthy(114));
  Files damaged = healthy(115);
  // Link 1 means record 2, as record 1 is the header. Salem in record 4 then leads back to Mason,
  // its own ancestor, and a walk through the names would never end.
  setWordAt(damaged["NAME2.DAT"], kNameLength, 4, 20, 1);  // Salem's right link: the root
  writeFiles(copy, damaged);
  const auto was = snapshot(dir);
  const ToolResult refused = runDbTool({"restore", copy, dir});
  SCOPED_TRACE(refused.shown());
  // A refused restore and a forced one both exit with 1, as the status reports the damage. What
  // tells them apart is the directory: unchanged here, equal to the damaged backup after --force.
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(hasLine(refused, "Result: DAMAGED, 1 problem found"));
  EXPECT_EQ(refused.err, "toposhift-db: nothing was restored: the backup in \"" + copy +
                             "\" is damaged (--force restores it anyway)\n");
  EXPECT_TRUE(snapshot(dir) == was);

  const ToolResult forced = runDbTool({"restore", copy, dir, "--force"});
  EXPECT_EQ(forced.status, 1) << forced.shown();
  EXPECT_TRUE(
      hasLine(forced, "  the check of the backup found it DAMAGED; restored as --force asks"));
  EXPECT_EQ(filesIn(dir), damaged);

  const ToolResult usage = runDbTool({"restore", copy});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("Usage: toposhift-db restore [OPTIONS] BACKUP DIR"), std::string::npos)
      << usage.err;
}

// Killed at any moment, a restore leaves every data file as it was or as in the backup, and
// nothing else but its own temporary files; a restore run again afterwards finishes the work.
TEST(RestoreTool, KilledAtAnyMomentLeavesEachFileOldOrNew) {
  TempDir root;
  const std::string dir = root.file("PAF");
  const std::string copy = root.file("copy");
  // With 100000 individuals INDIV2.DAT is about 9 MB, so a restore lasts long enough to be killed
  // at different steps. The seeds differ so that old and restored data can be told apart; the name
  // file is the same in both.
  const Files old = healthy(116, 100000);
  const Files saved = healthy(117, 100000);
  writeFiles(copy, saved);
  bool finished = false;
  int kills = 0;
  // The delay counts units of 100 microseconds. It starts at 0.1 ms and grows by 1.3 each round,
  // so early steps are sampled closely and a slow machine still gets there: at most 42 rounds, the
  // last waiting under 5 seconds. The loop ends with the first restore that outruns its kill.
  for (double delay = 1; !finished && delay < 60000; delay *= 1.3) {
    writeFiles(dir, old);
    // Each round starts from the old files alone. Temporary files of the last killed restore are
    // removed, or they would be blamed on this round. The listing is a finished map, so deleting
    // while looping over it is harmless.
    for (const auto& [name, bytes] : filesIn(dir)) {
      if (old.count(name) == 0) std::filesystem::remove(dir + "/" + name);
    }
    const int child = startTool(toolPath("toposhift-db"), {"restore", copy, dir});
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(delay * 100)));
    ::kill(child, SIGKILL);
    int raw = 0;
    // Until it is waited for, a child that has ended keeps its process id, so the kill cannot hit
    // another process. The wait also makes sure that nothing is still writing when the files are
    // read below.
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    // True when the restore ended by itself before the signal arrived, false when the signal ended
    // it. The exit status is not looked at; the files are compared after the loop instead.
    finished = WIFEXITED(raw);
    if (!finished) ++kills;
    for (const auto& [name, bytes] : filesIn(dir)) {
      // A name that is not one of the data files can only be the restore's own temporary file, and
      // even that is allowed only after a kill. A restore that ended has to have cleared it away.
      if (old.count(name) == 0) {
        EXPECT_NE(name.find(".toposhift-restore"), std::string::npos) << name;
        EXPECT_FALSE(finished) << name << " left by a restore that ended";
        continue;
      }
      // Whole contents are compared, so a file that is half old and half new matches neither side
      // and fails.
      EXPECT_TRUE(bytes == saved.at(name) || bytes == old.at(name))
          << name << " after " << delay * 100 << " us";
    }
    if (HasFailure()) return;
  }
  EXPECT_TRUE(finished);
  // If the restore finished within the first few rounds, hardly any moment would have been tried
  // and the test would prove little, so at least four kills are required.
  EXPECT_GT(kills, 3);
  EXPECT_EQ(filesIn(dir), saved);
  // A restore killed part way is finished by running it again.
  writeFiles(dir, old);
  // A short leftover stands in for a restore killed while writing its temporary file. The next run
  // must neither stop at it nor leave it: the directory has to equal the backup exactly, with no
  // extra name.
  writeFile(dir + "/INDIV2.DAT.toposhift-restore", Bytes{1, 2, 3});
  EXPECT_EQ(runDbTool({"restore", copy, dir}).status, 0);
  EXPECT_EQ(filesIn(dir), saved);
}

// ---- The damaged table ------------------------------------------------------------------------

struct Fixture {
  std::string name;
  // Called with a path that does not exist yet, so each function has to create the directory
  // itself.
  std::function<void(const std::string& dir)> write;
};

void writeImage(const std::string& dir, const DatabaseImage& image) {
  std::filesystem::create_directories(dir);
  // An image without a file writes none, while an image with an empty one writes a file of zero
  // bytes. The damaged table needs both cases.
  if (image.individuals) writeFile(dir + "/INDIV2.DAT", *image.individuals);
  if (image.marriages) writeFile(dir + "/MARR2.DAT", *image.marriages);
  if (image.names) writeFile(dir + "/NAME2.DAT", *image.names);
}

// Every case of the damaged table, and what it leaves out: a file that is a directory, empty
// files, no data file at all, and a name file whose count is above 32767.
std::vector<Fixture> fixtures() {
  std::vector<Fixture> all;
  for (const DamageCase& c : damageCases()) {
    // The case is copied into the function, which runs long after this loop has ended; a reference
    // to the loop's case could dangle by then.
    all.push_back({c.name, [c](const std::string& dir) {
                     DatabaseImage image = standardDatabase(c.names);
                     c.damage(image);
                     writeImage(dir, image);
                   }});
  }
  all.push_back({"NameFileIsADirectory", [](const std::string& dir) {
                   DatabaseImage image = standardDatabase(kStandardNames);
                   // The regular name file is dropped so that the directory is the only thing by
                   // that name in any spelling. The image is written first because that creates
                   // the parent directory.
                   image.names.reset();
                   writeImage(dir, image);
                   std::filesystem::create_directory(dir + "/name2.dat");
                 }});
  all.push_back({"EmptyFiles", [](const std::string& dir) {
                   writeImage(dir, DatabaseImage{Bytes{}, Bytes{}, Bytes{}});
                 }});
  all.push_back({"NoDataFile", [](const std::string& dir) {
                   std::filesystem::create_directories(dir);
                   writeFile(dir + "/README", Bytes{'h', 'i'});
                 }});
  all.push_back({"CountAbove32767", [](const std::string& dir) {
                   DatabaseImage image = standardDatabase(kStandardNames);
                   std::vector<std::string> names;
                   for (std::uint32_t i = 0; i < 33000; ++i) {
                     // 7919 and 33000 share no factor, so the remainders run through 0 to 32999
                     // once each: no name repeats, and they come scattered instead of ascending,
                     // N100000, N107919, N115838 and so on. Adding 100000 keeps the numbers at six
                     // digits, so their order as text is their order as numbers.
                     names.push_back("N" + std::to_string((i * 7919U) % 33000U + 100000U));
                   }
                   image.names = nameFile(names);
                   // 32999 is a valid name number here but would turn negative if read as a signed
                   // 16-bit value. The 40000 on the next line lies beyond the 33000 names and so
                   // points at nothing.
                   setLevelAt(*image.individuals, kIndivLength, 2, 16, 1, 32999);
                   setLevelAt(*image.individuals, kIndivLength, 2, 16, 2, 40000);
                   writeImage(dir, image);
                 }});
  return all;
}

companion::CheckStatus checkOf(const std::string& dir) {
  const std::unique_ptr<pafdb::FileSystem> fs = pafdb::makeHostFileSystem();
  return companion::checkStatus(companion::checkDatabase(*fs, dir));
}

TEST(DamagedDatabases, GoThroughBackupDiffAndRestoreWithoutACrashOrAHang) {
  for (const Fixture& fixture : fixtures()) {
    SCOPED_TRACE(fixture.name);
    TempDir root;
    const std::string dir = root.file("PAF");
    const std::string copy = root.file("copy");
    const std::string standard = root.file("standard");
    fixture.write(dir);
    writeImage(standard, standardDatabase(kStandardNames));
    const auto was = snapshot(dir);
    const Files files = filesIn(dir);
    // The data files there, in any spelling, and whether one of them is a directory.
    int dataFiles = 0;
    bool unreadable = false;
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
      std::string name = item.path().filename().string();
      std::transform(name.begin(), name.end(), name.begin(), ::toupper);
      if (name != "INDIV2.DAT" && name != "MARR2.DAT" && name != "NAME2.DAT") continue;
      ++dataFiles;
      unreadable = unreadable || item.is_directory();
    }
    const int backupStatus = unreadable || dataFiles == 0 ? 2 : dataFiles < 3 ? 1 : 0;

    const ToolResult backup = runDbTool({"backup", dir, copy});
    EXPECT_FALSE(backup.timedOut) << backup.shown();
    EXPECT_EQ(backup.status, backupStatus) << backup.shown();
    EXPECT_TRUE(snapshot(dir) == was);
    if (backup.status != 2) {
      EXPECT_EQ(filesIn(copy), files);
      const ToolResult same = runDbTool({"diff", dir, copy});
      EXPECT_EQ(same.status, 0) << same.shown();
    } else {
      EXPECT_FALSE(std::filesystem::exists(copy)) << "a failed backup leaves nothing";
    }

    for (const auto& sides : {std::pair{standard, dir}, std::pair{dir, standard}}) {
      for (const char* format : {"text", "csv"}) {
        const ToolResult diff = runDbTool({"diff", sides.first, sides.second, "--format", format});
        EXPECT_FALSE(diff.timedOut) << diff.shown();
        if (unreadable) {
          EXPECT_EQ(diff.status, 2) << diff.shown();
        } else {
          EXPECT_TRUE(diff.status == 0 || diff.status == 1) << diff.shown();
        }
        if (std::string(format) == "text") {
          for (const std::string& line : diff.lines) EXPECT_LE(columnsOf(line), 80U) << line;
        }
      }
    }
    EXPECT_TRUE(snapshot(dir) == was);

    // Restored over the standard database: only a healthy backup, or a damaged one forced.
    if (backup.status == 2) continue;
    const companion::CheckStatus check = checkOf(copy);
    const Files standardFiles = filesIn(standard);
    const ToolResult restore = runDbTool({"restore", copy, standard});
    EXPECT_FALSE(restore.timedOut);
    EXPECT_EQ(restore.status, check == companion::CheckStatus::Healthy   ? 0
                              : check == companion::CheckStatus::Damaged ? 1
                                                                     : 2)
        << restore.shown();
    EXPECT_EQ(filesIn(standard), check == companion::CheckStatus::Healthy ? files : standardFiles);
    if (check != companion::CheckStatus::Damaged) continue;
    const ToolResult forced = runDbTool({"restore", copy, standard, "--force"});
    EXPECT_EQ(forced.status, 1) << forced.shown();
    Files expected = standardFiles;  // the files the backup lacks are kept
    for (const auto& [name, bytes] : files) expected[name] = bytes;
    EXPECT_EQ(filesIn(standard), expected);
  }
}

}  // namespace
}  // namespace toposhift::testing

namespace toposhift::testing {
namespace {

// While a run holds its lock on INDIV2.DAT, a copy is never taken of the database and none is
// put back under it: both say the database is in use, exit 2 and change nothing.
TEST(CopyTools, RefuseADatabaseThatARunHolds) {
  TempDir root;
  const std::string dir = root.file("PAF");
  const std::string backup = root.file("copy");
  writeFiles(dir, healthy(131));
  writeFiles(backup, healthy(132));
  const auto dirWas = snapshot(dir);
  const auto backupWas = snapshot(backup);
  {
    // The lock a run takes: flock on a descriptor of its own, without waiting.
    const int held = ::open((dir + "/INDIV2.DAT").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const ToolResult copy = runDbTool({"backup", dir, root.file("copy2")});
    const ToolResult put = runDbTool({"restore", backup, dir});
    ::close(held);
    for (const ToolResult* run : {&copy, &put}) {
      SCOPED_TRACE((*run).shown());
      EXPECT_EQ(run->status, 2);
      EXPECT_TRUE(run->out.empty());
      EXPECT_NE(run->err.find("is in use: toposhift has it open"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(root.file("copy2")));
    EXPECT_TRUE(snapshot(dir) == dirWas);
    EXPECT_TRUE(snapshot(backup) == backupWas);
  }
  // Once the run has let go, both go ahead.
  EXPECT_EQ(runDbTool({"backup", dir, root.file("copy2")}).status, 0);
  EXPECT_EQ(runDbTool({"restore", backup, dir}).status, 0);
  EXPECT_EQ(filesIn(dir), healthy(132));
}

}  // namespace
}  // namespace toposhift::testing

// ---- Modes, owners and links --------------------------------------------------------------------

namespace toposhift::testing {
namespace {

// A private database, as a careful user keeps one: the individuals readable by its owner only,
// the marriages by a group too, the names a symbolic link to a file kept elsewhere. A backup keeps
// each mode (and owner, run as root); a restore gives each file back with its mode and owner,
// and replaces the names where the link leads, the link kept.
TEST(CopyTools, KeepModesOwnersAndALinkedFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other owners needs root";
  TempDir root;
  const std::string dir = root.file("PAF");
  const std::string elsewhere = root.file("kept");
  const std::string copy = root.file("copy");
  const Files files = healthy(141);
  writeFiles(dir, {{"INDIV2.DAT", files.at("INDIV2.DAT")}, {"MARR2.DAT", files.at("MARR2.DAT")}});
  writeFiles(elsewhere, {{"names.dat", files.at("NAME2.DAT")}});
  std::filesystem::create_symlink("../kept/names.dat", dir + "/NAME2.DAT");
  const Mode individuals{0600, 1234, 5678};
  const Mode marriages{0640, 1234, 100};
  const Mode names{0604, 0, 0};
  giveMode(dir + "/INDIV2.DAT", individuals);
  giveMode(dir + "/MARR2.DAT", marriages);
  giveMode(elsewhere + "/names.dat", names);

  const ToolResult backup = runDbTool({"backup", dir, copy});
  ASSERT_EQ(backup.status, 0) << backup.shown();
  EXPECT_EQ(modeOf(copy + "/INDIV2.DAT"), individuals);
  EXPECT_EQ(modeOf(copy + "/MARR2.DAT"), marriages);
  EXPECT_EQ(modeOf(copy + "/NAME2.DAT"), names);
  EXPECT_FALSE(std::filesystem::is_symlink(copy + "/NAME2.DAT")) << "a copy is a file";
  EXPECT_EQ(filesIn(copy), files);

  // A job since: every file changed.
  Files changed = files;
  for (auto& [name, bytes] : changed) bytes.back() ^= 0xFF;
  writeFiles(dir, changed);  // through the link for the names
  ASSERT_EQ(readFile(elsewhere + "/names.dat"), changed.at("NAME2.DAT"));

  const ToolResult restore = runDbTool({"restore", copy, dir});
  SCOPED_TRACE(restore.shown());
  ASSERT_EQ(restore.status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/NAME2.DAT")) << "the link stays";
  EXPECT_EQ(readFile(elsewhere + "/names.dat"), files.at("NAME2.DAT"));
  EXPECT_EQ(filesIn(dir), files);
  EXPECT_EQ(modeOf(dir + "/INDIV2.DAT"), individuals);
  EXPECT_EQ(modeOf(dir + "/MARR2.DAT"), marriages);
  EXPECT_EQ(modeOf(elsewhere + "/names.dat"), names);
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"INDIV2.DAT", "MARR2.DAT", "NAME2.DAT"}));
  EXPECT_EQ(namesIn(elsewhere), std::vector<std::string>{"names.dat"});
  EXPECT_TRUE(hasLine(restore, "  NAME2.DAT             84 bytes  replaced"));
  EXPECT_TRUE(
      hasLine(restore, "      a symbolic link: the file it leads to is replaced, and the link stays:"));
  EXPECT_TRUE(hasLine(restore, "      \"" + std::filesystem::canonical(elsewhere).string() +
                                   "/names.dat\""));
}

// A data file that is a symbolic link to nothing is not replaced by a file, nor is a file made
// where it leads: the restore refuses with a line and changes nothing.
TEST(RestoreTool, RefusesALinkThatLeadsToNoFile) {
  TempDir root;
  const std::string dir = root.file("PAF");
  const std::string copy = root.file("copy");
  writeFiles(copy, healthy(142));
  writeFiles(dir, {{"INDIV2.DAT", healthy(143).at("INDIV2.DAT")}});
  std::filesystem::create_symlink(root.file("gone/names.dat"), dir + "/NAME2.DAT");
  const auto was = snapshot(dir);
  const ToolResult run = runDbTool({"restore", copy, dir});
  EXPECT_EQ(run.status, 2) << run.shown();
  EXPECT_EQ(run.err, "toposhift-db: restore failed: " + dir +
                         "/NAME2.DAT is a symbolic link that leads to no file: a restore replaces "
                         "only files; no file of the database was changed\n");
  EXPECT_TRUE(snapshot(dir) == was);
  EXPECT_FALSE(std::filesystem::exists(root.file("gone")));
}

// ---- A stop signal, and what a killed work leaves ------------------------------------------------

constexpr std::size_t kBigIndividuals = 500000;
constexpr std::size_t kBigMarriages = 300000;

// A database large enough that its copy takes a while (46 MB of individuals). Its places hold
// levels that name no record, which the check calls damage: restored with --force.
class BigCopyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!database_) {
      database_ = std::make_unique<BigDatabase>(makeBigDatabase(kBigIndividuals, kBigMarriages, 5));
    }
  }
  static void TearDownTestSuite() { database_.reset(); }

  static Files files() {
    return {{"INDIV2.DAT", database_->indiv},
            {"MARR2.DAT", database_->marr},
            {"NAME2.DAT", database_->name}};
  }

  static inline std::unique_ptr<BigDatabase> database_;
  TempDir root_;
};

// Starts the companion, waits until the file appears (a copy under way), and sends the signal:
// the raw wait status, with the standard error kept in errors. Nothing when the file never
// appeared.
std::optional<int> signalWhenMade(const std::vector<std::string>& args, const std::string& file,
                                  int signal, const std::string& errors) {
  const int child = startTool(toolPath("toposhift-db"), args, errors);
  EXPECT_GT(child, 0);
  if (child <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool seen = false;
  int raw = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(file)) {
      seen = true;
      ::kill(child, signal);
      break;
    }
    if (::waitpid(child, &raw, WNOHANG) == child) return std::nullopt;  // ended before
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!seen) ::kill(child, SIGKILL);
  EXPECT_EQ(::waitpid(child, &raw, 0), child);
  if (!seen) return std::nullopt;
  return raw;
}

// signalWhenMade, tried again (after reset) while the work ended before the signal reached it,
// as it may on a busy machine: the wait status of the first run that the signal ended.
std::optional<int> stopDuringCopy(const std::vector<std::string>& args, const std::string& file,
                                  int signal, const std::string& errors,
                                  const std::function<void()>& reset) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    reset();
    const std::optional<int> raw = signalWhenMade(args, file, signal, errors);
    if (raw && WIFSIGNALED(*raw)) return raw;
    EXPECT_TRUE(raw.has_value()) << "the copy was never seen under way";
    if (!raw || !WIFEXITED(*raw) || WEXITSTATUS(*raw) > 1) return raw;  // neither stopped nor done
  }
  return std::nullopt;
}

std::string textOf(const std::string& path) {
  const Bytes bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Ctrl+C (or a terminate) while a backup copies: the command ends by the signal, and no backup
// is left, neither its files nor the directory it made.
TEST_F(BigCopyTest, AStopSignalDuringABackupLeavesNoBackup) {
  const std::string dir = root_.file("PAF");
  writeFiles(dir, files());
  const auto was = snapshot(dir);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const std::string copy = root_.file("copy");
    const std::string errors = root_.file("errors");
    const std::optional<int> raw =
        stopDuringCopy({"backup", dir, copy}, copy + "/INDIV2.DAT.toposhift-backup", signal,
                       errors, [&] { std::filesystem::remove_all(copy); });
    ASSERT_TRUE(raw.has_value()) << "no copy was stopped";
    EXPECT_TRUE(WIFSIGNALED(*raw) && WTERMSIG(*raw) == signal) << "wait status " << *raw;
    EXPECT_EQ(textOf(errors), "toposhift-db: stopped: no backup was made in \"" + copy +
                                  "\"; what was copied is removed\n");
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_TRUE(snapshot(dir) == was);
  }
}

// Ctrl+C while a restore writes: the command ends by the signal and the database is as it was,
// without the restore's temporary file.
TEST_F(BigCopyTest, AStopSignalDuringARestoreLeavesTheDatabaseAsItWas) {
  const std::string dir = root_.file("PAF");
  const std::string copy = root_.file("copy");
  writeFiles(copy, files());
  Files old = files();
  for (auto& [name, bytes] : old) bytes[bytes.size() / 2] ^= 0xFF;
  const std::string errors = root_.file("errors");
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const std::optional<int> raw =
        stopDuringCopy({"restore", copy, dir, "--force"}, dir + "/INDIV2.DAT.toposhift-restore",
                       signal, errors, [&] { writeFiles(dir, old); });
    ASSERT_TRUE(raw.has_value()) << "no restore was stopped";
    EXPECT_TRUE(WIFSIGNALED(*raw) && WTERMSIG(*raw) == signal) << "wait status " << *raw;
    EXPECT_EQ(textOf(errors), "toposhift-db: stopped: nothing was restored; every file in \"" +
                                  dir + "\" is as it was\n");
    EXPECT_EQ(filesIn(dir), old);
  }
}

// Killed outright, a work cannot clean up: what it leaves is no backup, and check, backup and
// restore each name the temporary file in a line and remove it.
TEST_F(BigCopyTest, WhatAKilledWorkLeavesIsNamedAndRemovedByTheNextCommand) {
  const std::string dir = root_.file("PAF");
  const std::string copy = root_.file("copy");
  writeFiles(dir, files());

  // A killed backup leaves only its temporary files: no file that a restore would take.
  const std::string copyStray = copy + "/INDIV2.DAT.toposhift-backup";
  ASSERT_TRUE(stopDuringCopy({"backup", dir, copy}, copyStray, SIGKILL, "", [&] {
                std::filesystem::remove_all(copy);
              }).has_value());
  ASSERT_TRUE(std::filesystem::exists(copyStray));
  for (const std::string& name : namesIn(copy)) {
    EXPECT_NE(name.find(".toposhift-backup"), std::string::npos) << name;
  }
  const ToolResult checked = runDbTool({"check", copy});
  EXPECT_EQ(checked.status, 2) << checked.shown();  // no data file there
  EXPECT_NE(checked.err.find("toposhift-db: removed \"" + copyStray +
                             "\", a temporary file left by a backup that did not end\n"),
            std::string::npos)
      << checked.err;
  EXPECT_TRUE(namesIn(copy).empty());
  const ToolResult refused = runDbTool({"restore", copy, dir});
  EXPECT_EQ(refused.status, 2) << refused.shown();
  // The directory is empty again, so the backup can be taken into it.
  EXPECT_EQ(runDbTool({"backup", dir, copy}).status, 0);

  // A killed restore leaves its temporary file in the database.
  const std::string stray = dir + "/INDIV2.DAT.toposhift-restore";
  for (const std::string next : {"check", "backup", "restore"}) {
    SCOPED_TRACE(next);
    ASSERT_TRUE(stopDuringCopy({"restore", copy, dir, "--force"}, stray, SIGKILL, "", [] {
                }).has_value());
    ASSERT_TRUE(std::filesystem::exists(stray));
    ToolResult run;
    if (next == "check") {
      run = runDbTool({"check", dir});
      EXPECT_EQ(run.status, 1) << run.shown();  // the levels that name no record
    } else if (next == "backup") {
      run = runDbTool({"backup", dir, root_.file("another")});
      EXPECT_EQ(run.status, 0) << run.shown();
      EXPECT_EQ(filesIn(root_.file("another")), files());
    } else {
      run = runDbTool({"restore", copy, dir, "--force"});
      EXPECT_EQ(run.status, 1) << run.shown();
    }
    EXPECT_EQ(run.err, "toposhift-db: removed \"" + stray +
                           "\", a temporary file left by a restore that did not end\n");
    EXPECT_FALSE(std::filesystem::exists(stray));
    EXPECT_EQ(filesIn(dir), files());
  }
}

}  // namespace
}  // namespace toposhift::testing
