/*
 * Takes a plan file through to a changed database, or stops on the way with an exit status and a
 * message. The Apply object holds what the steps share: the lock, which guards the directory from
 * before its files are first read, and the overlay, which takes the plan's changes in place of the
 * disk. The order matters: the report and the question come from the finished run on the overlay,
 * the backup comes before any new file is written, and the change log is worked out while old and
 * new bytes can both still be read. Free functions form the lines of the report and judge the
 * answer.
 */
#include "companion/plan_apply.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <sstream>
#include <variant>

#include "companion/apply_transaction.h"
#include "companion/change_overlay.h"
#include "companion/database_diff.h"
#include "companion/database_files.h"
#include "companion/diff_report.h"
#include "companion/leftover_files.h"
#include "companion/report_file.h"
#include "companion/report_streams.h"
#include "companion/report_text.h"
#include "pafdb/apply_journal.h"
#include "pafdb/database_copy.h"
#include "pafdb/database_lock.h"
#include "pafdb/file_io.h"

namespace toposhift::companion {
namespace {

// The database appears in the overlay as this directory; the plan runs on it there.
constexpr const char* kOverlayDirectory = kPlanOverlayDirectory;

std::string shownName(const std::string& cp437) { return "\"" + shownText(cp437) + "\""; }

// Brings its own leading comma, and gives "" for no conditions, so that rowText can append it
// without a test. Level 3 Maine and level 2 Essex give ", where level3=Maine;level2=Essex".
std::string whereText(const std::vector<LevelCondition>& where) {
  std::string text;
  for (const LevelCondition& condition : where) {
    // The std::string around "level" is needed: without it the sum would begin with two character
    // pointers, which cannot be added.
    text += (text.empty() ? "" : ";") + std::string("level") + std::to_string(condition.level) +
            "=" + shownText(condition.name);
  }
  return text.empty() ? text : ", where " + text;
}

// Whatever is not Bypass reads as overwrite, so a policy added to the enum needs a case of its own
// here.
std::string policyText(PlanPolicy policy) {
  return policy == PlanPolicy::Bypass ? "bypass" : "overwrite";
}

// Follows the same pattern as whereText: with birth and burial left out the result is ", leaving
// out birth, burial", with nothing left out it is "".
std::string excludedText(const MoveChange& move) {
  std::string text;
  for (const auto& [left, name] :
       {std::pair{move.excludeBirth, "birth"}, std::pair{move.excludeChristening, "christening"},
        std::pair{move.excludeDeath, "death"}, std::pair{move.excludeBurial, "burial"}}) {
    if (left) text += (text.empty() ? "" : ", ") + std::string(name);
  }
  return text.empty() ? text : ", leaving out " + text;
}

// The level a row writes into: where names are lost when it overwrites.
int targetLevel(const PlanRow& row) {
  // A respelling has no target level and falls through to 0; outcomeLines asks for the level only
  // when the outcome lists overwritten names.
  if (const auto* move = std::get_if<MoveChange>(&row.change)) return move->toLevel;
  if (const auto* county = std::get_if<CountyChange>(&row.change)) return county->countyLevel;
  return 0;
}

// Puts the reasons a row could not work first, then its result, then the side effects: places left
// alone, names overwritten, names added. Parts with nothing to tell are left out, but each row
// gets a result line.
void outcomeLines(TextWriter& text, const PlanRow& row, const RowOutcome& outcome) {
  for (const auto& [what, name] : outcome.missing) {
    text.wrapped("the " + what + " " + shownName(name) + " is not in the name file", "  ", "    ");
  }
  if (!outcome.unusable.empty()) text.wrapped(shownText(outcome.unusable), "  ", "    ");
  // A respelling is told by whether the name was respelled, not by a count of places, so it must
  // be picked out before the counts are looked at.
  if (std::holds_alternative<RespellChange>(row.change)) {
    const auto& respell = std::get<RespellChange>(row.change);
    text.wrapped(outcome.respelled
                     ? "respelled: the name is stored as " + shownName(respell.newName)
                     : std::string("nothing respelled"),
                 "  ", "    ");
  } else if (outcome.placesChanged == 0 && outcome.missing.empty() && outcome.unusable.empty()) {
    text.line("  0 places: no place matches the row");
  } else {
    // Also reached with a count of 0 when a missing name or an unusable row was told above: "no
    // place matches" would then give the wrong reason.
    text.line("  " + countText(outcome.placesChanged, "place", "places") + " changed");
  }
  if (outcome.placesBypassed > 0) {
    text.wrapped(countText(outcome.placesBypassed, "place", "places") +
                     " left alone (bypass): the target level holds another name",
                 "  ", "    ");
  }
  if (!outcome.overwritten.empty()) {
    // The outcome counts by lost name, and the line needs the sum first. Salem 3 and Boston 2 at
    // level 2 give 5 places overwritten at level 2, names lost: "Salem" 3, "Boston" 2.
    std::int64_t places = 0;
    std::string lost;
    for (const auto& [name, count] : outcome.overwritten) {
      places += count;
      lost += (lost.empty() ? "" : ", ") + shownName(name) + " " + countText(count);
    }
    text.wrapped(countText(places, "place", "places") + " overwritten at level " +
                     countText(targetLevel(row)) + ", names lost: " + lost,
                 "  ", "    ");
  }
  // The number shown is one less than the record's: a name added as record 12 is reported as name
  // 11.
  for (const pafdb::AddedName& name : outcome.added) {
    text.wrapped(
        "name added: " + shownName(name.text) + " (name " + countText(name.record - 1) + ")", "  ",
        "    ");
  }
}

// The report of the run, row by row, and its total.
void runReport(TextWriter& text, const ApplyRequest& request, const std::vector<PlanRow>& rows,
               const PlanRun& run) {
  text.wrapped(quotedPath(request.plan) + " on " + quotedPath(request.directory), "Plan ", "  ");
  text.line(countText(static_cast<std::int64_t>(rows.size()), "row", "rows") + " to apply:");
  text.gap();
  std::int64_t changed = 0;
  std::int64_t added = 0;
  std::int64_t respelled = 0;
  std::int64_t bypassed = 0;
  std::int64_t overwritten = 0;
  std::string lacking;  // the lines of the rows that name a name the name file lacks
  // Bounded by both lists, so a run that gives fewer outcomes than there are rows is reported as
  // far as it goes.
  for (std::size_t i = 0; i < rows.size() && i < run.rows.size(); ++i) {
    const RowOutcome& outcome = run.rows[i];
    text.wrapped(rowText(rows[i]), "Line " + countText(rows[i].line) + ": ", "    ");
    outcomeLines(text, rows[i], outcome);
    changed += outcome.placesChanged;
    added += static_cast<std::int64_t>(outcome.added.size());
    respelled += outcome.respelled ? 1 : 0;
    bypassed += outcome.placesBypassed;
    for (const auto& [name, count] : outcome.overwritten) overwritten += count;
    // Collects line numbers of the plan file, not positions in the list of rows, so that the
    // person can find them there: "4, 9".
    if (!outcome.missing.empty()) {
      lacking += (lacking.empty() ? "" : ", ") + countText(rows[i].line);
    }
  }
  text.gap();
  text.line("Total: " + countText(changed, "place", "places") + " changed, " + countText(bypassed) +
            " left alone, " + countText(overwritten) + " overwritten");
  text.line("       " + countText(added, "name", "names") + " added, " + countText(respelled) +
            " respelled");
  if (!lacking.empty()) {
    text.wrapped("A name is not in the name file at line " + lacking + ".", "", "  ");
  }
}

// Decides between the statuses done and problem once the run has succeeded. Only names missing
// from the name file count: a row that is unusable or matches no place does not raise the status
// by itself.
bool anyMissing(const PlanRun& run) {
  return std::any_of(run.rows.begin(), run.rows.end(),
                     [](const RowOutcome& row) { return !row.missing.empty(); });
}

// Accepts either separator at the end, so a directory typed as "db/" gives "db/changes.txt" and
// not a doubled slash. An empty directory gives the bare name.
std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  const char last = directory.back();
  return last == '/' || last == '\\' ? directory + name : directory + "/" + name;
}

// The change log, as `diff BACKUP DIR` prints it once the apply is in place, in text and in CSV.
struct ChangeLog {
  std::string text;
  std::string csv;
};

// The change log, made before the renames from what they put in place: the backup is the disk
// as it stands (the lock held since the backup was read back), and DIR is to hold the overlay's
// bytes. Only the byte ranges the plan changed are compared record by record: outside them the
// overlay reads the disk's bytes.
ChangeLog changeLogOf(pafdb::FileSystem& disk, ChangeOverlay& overlay, const std::string& backup,
                      const std::string& directory, const std::vector<ApplyFile>& files,
                      std::string& problem) {
  DiffSources sources;
  // The first side is read from the disk and the second from the overlay, in the same order as the
  // two directories handed to diffDatabases below.
  sources.fs = {&disk, &overlay};
  for (const pafdb::DatabaseFile file :
       {pafdb::DatabaseFile::Individuals, pafdb::DatabaseFile::Marriages}) {
    DiffSources::Ranges ranges;
    bool known = true;
    for (const ApplyFile& applied : files) {
      if (!pafdb::sameFileName(applied.name, pafdb::fileNameOf(file))) continue;
      // A created file has no old bytes that ranges could be measured against, so its entry in
      // changedRanges stays unset. A file the plan did not touch has no match in the list and gets
      // an empty set of ranges.
      if (applied.created) known = false;
      ranges.insert(ranges.end(), applied.changed.begin(), applied.changed.end());
    }
    // One file's ranges come in order: only ranges gathered from more need sorting.
    if (!std::is_sorted(ranges.begin(), ranges.end())) std::sort(ranges.begin(), ranges.end());
    if (known) sources.changedRanges[pafdb::indexOf(file)] = ranges;
  }
  // Room for a line of each of the changed records, the number of ranges at least.
  std::size_t ranges = 0;
  for (const ApplyFile& applied : files) ranges += applied.changed.size();
  // Only a first reservation, to save regrowing the buffers: 100 ranges reserve 100 * 72 + 4096 =
  // 11296 bytes. The cap of 1048576 ranges keeps it near 75 MB for each of the two texts, however
  // much the plan changed.
  const std::size_t room = std::min<std::size_t>(ranges, std::size_t{1} << 20) * 72 + 4096;
  std::string textRoom;
  std::string csvRoom;
  textRoom.reserve(room);
  csvRoom.reserve(room);
  std::ostringstream text{std::move(textRoom)};
  std::ostringstream csv{std::move(csvRoom)};
  std::ostringstream unused;  // what the CSV puts on standard error: the text says it too
  DiffText textReport{TextWriter{text}};
  DiffCsv csvReport{csv, unused};
  textReport.start(backup, directory);
  csvReport.start();
  // One pass feeds both reports, so the text and the CSV list the same changes in the same order.
  DatabaseDiff diff =
      diffDatabases(sources, directory, kOverlayDirectory, [&](const PlaceLevelChange& change) {
        textReport.change(change);
        csvReport.change(change);
      });
  // Named as diff names them: the backup, and the directory.
  diff.directories = {backup, directory};
  // Sets problem for the caller, which must look at it before using the log, since a log is
  // returned here too. A problem the overlay met on the disk goes first; failing that the last
  // side found with a problem is named, and the general sentence stands if no side gives one.
  if (diffStatus(diff) == DiffStatus::Unreadable) {
    problem = !overlay.diskProblem().empty() ? overlay.diskProblem()
                                             : std::string("the files cannot all be read again");
    for (const FileDiff& file : diff.files) {
      for (const DiffSide& side : file.sides) {
        if (!side.problem.empty() && overlay.diskProblem().empty()) {
          problem = file.name + " cannot be read: " + side.problem;
        }
      }
    }
  }
  textReport.finish(diff);
  csvReport.finish(diff);
  return {std::move(text).str(), std::move(csv).str()};
}

// Writes the change log into the backup's directory: "" or what failed.
std::string writeChangeLog(pafdb::FileSystem& fs, const std::string& backup, const ChangeLog& log,
                           const std::function<bool()>& stop) {
  // Text first, then CSV, ending at the first that fails; a text log written before the CSV failed
  // is not removed here. The pairs hold pointers so that the logs, which can be large, are not
  // copied.
  for (const auto& [name, contents] :
       {std::pair{kChangeLogText, &log.text}, std::pair{kChangeLogCsv, &log.csv}}) {
    const std::string path = joinPath(backup, name);
    const ReportFileResult written = writeReportFile(fs, path, *contents, stop);
    if (written.outcome == ReportFileOutcome::Stopped)
      return "the change log was not written: stopped";
    if (written.outcome != ReportFileOutcome::Written) {
      return "the change log " + quotedPath(path) + " cannot be written: " + written.problem;
    }
  }
  return {};
}

void appliedLines(TextWriter& text, const std::string& directory,
                  const std::vector<ApplyFile>& files) {
  text.wrapped(quotedPath(directory) + ":", "Applied to ", "  ");
  for (const ApplyFile& file : files) {
    // Twelve columns hold a name of eight characters, a dot and three more, so the states line up:
    // INDIV2.DAT is followed by two blanks.
    text.line("  " + padRight(file.name, 12) +
              (file.created ? "created: the database had none" : "replaced"));
  }
}

// One run of the command, from run() to the destructor. It keeps references to the request and the
// host, which must outlive it. The host's fs, out and err must be set, and runPlan too once a plan
// is accepted; the other callbacks may be empty.
class Apply {
 public:
  Apply(const ApplyRequest& request, const ApplyHost& host)
      : request_(request), host_(host), fs_(*host.fs), out_(*host.out), err_(*host.err) {}
  // Gives the lock back on whichever path run() returns, including those that end before it was
  // taken.
  ~Apply() { pafdb::releaseDatabaseLock(fs_, lock_); }
  // A copy would release the same lock a second time.
  Apply(const Apply&) = delete;
  Apply& operator=(const Apply&) = delete;

  int run();

 private:
  // Without a callback there is no way to ask for a stop, and the work runs through.
  bool stopped() const { return host_.stopRequested && host_.stopRequested(); }
  void error(const std::string& line) { errorLine(err_, line); }
  // Returns the status so that a caller can report and leave in one statement. Fit only for the
  // steps before the files are replaced, since its message promises that nothing was applied.
  int notApplied(const std::string& why) {
    error(why + ": nothing was applied");
    return kStatusUsage;
  }
  bool readPlan(Plan& plan);
  bool confirmed(int& status);
  int putInPlace(const std::string& backup, const PlanRun& run, std::vector<ApplyFile> changed);

  const ApplyRequest& request_;
  const ApplyHost& host_;
  pafdb::FileSystem& fs_;
  std::ostream& out_;
  std::ostream& err_;
  pafdb::DatabaseLock lock_;
  // Held by pointer so that putInPlace can let go of it before the renames, while this object and
  // its lock live on.
  std::unique_ptr<ChangeOverlay> overlay_;
};

// Has already told the person why when it returns false, so run() adds only the status.
bool Apply::readPlan(Plan& plan) {
  std::vector<std::uint8_t> bytes;
  const std::string why = readWholeFile(fs_, request_.plan, bytes);
  if (!why.empty()) {
    notApplied("cannot read the plan " + quotedPath(request_.plan) + ": " + why);
    return false;
  }
  plan = parsePlan(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (plan.accepted()) return true;
  // Each refusal gets a line of its own, so that a plan with several mistakes can be mended in one
  // go.
  for (const PlanRefusal& refusal : plan.refusals) {
    error(shownPath(request_.plan) + ": " + refusalText(refusal));
  }
  error("the plan is refused: nothing was applied");
  return false;
}

// Sets status only when it returns false: 2 when there is nobody to ask, 1 when the person
// declined.
bool Apply::confirmed(int& status) {
  if (request_.yes) return true;
  if (!host_.terminal) {
    status = notApplied("without a terminal to ask on, apply needs --yes");
    return false;
  }
  // The question ends without a newline, so it has to be flushed to be seen before the input is
  // waited for.
  out_ << applyQuestion(request_.directory) << std::flush;
  const std::optional<std::string> answer = host_.readAnswer ? host_.readAnswer() : std::nullopt;
  // At the end of the input no Enter was typed to end the question's line, so the newline is put
  // here. No answer counts as a no.
  if (!answer) out_ << '\n';
  if (answer && answersYes(*answer)) return true;
  out_ << "Nothing was applied.\n";
  status = kStatusProblem;
  return false;
}

// Works by the stage in prepared: each step runs only if the one before left it at Written, and
// the switch turns the final stage into a status. From Done onwards the database is changed, and
// later failures must say so.
int Apply::putInPlace(const std::string& backup, const PlanRun& run,
                      std::vector<ApplyFile> changed) {
  const std::function<bool()> stop = [this] { return stopped(); };
  PreparedApply prepared = writeApplyFiles(fs_, request_.directory, *overlay_, kOverlayDirectory,
                                           std::move(changed), stop);
  ChangeLog log;
  if (prepared.stage == ApplyStage::Written) {
    // Made before anything is renamed: a log that could not be made whole stops the apply here.
    std::string problem;
    log = changeLogOf(fs_, *overlay_, backup, request_.directory, prepared.files, problem);
    if (!problem.empty()) {
      // The test before putApplyFilesInPlace relies on this call having moved the stage on from
      // Written; otherwise the files would be renamed without a log.
      abandonApplyFiles(fs_, prepared, "the change log cannot be made: " + problem);
    }
  }
  // Nothing of the database may be held open while it is replaced (on Windows it could not be).
  overlay_.reset();
  if (prepared.stage == ApplyStage::Written) putApplyFilesInPlace(fs_, prepared, lock_);
  // Notes are passed on whatever the stage, so they appear before the outcome, success included.
  for (const std::string& note : prepared.notes) error(note);
  switch (prepared.stage) {
    case ApplyStage::Done:
      break;
    case ApplyStage::Stopped:
      error("stopped: nothing was applied; the backup in " + quotedPath(backup) + " is kept");
      return kStatusUsage;
    default:
      error("apply failed: " + prepared.failure);
      return kStatusUsage;
  }
  TextWriter text{out_};
  appliedLines(text, request_.directory, prepared.files);
  const std::string failure = writeChangeLog(fs_, backup, log, stop);
  if (!failure.empty()) {
    // Not told through notApplied, whose words would be untrue by now. The status is 2 although
    // the new files are in place.
    error("the plan is applied, but " + failure);
    return kStatusUsage;
  }
  text.line("Change log:");
  for (const char* name : {kChangeLogText, kChangeLogCsv}) {
    text.wrapped(quotedPath(joinPath(backup, name)), "  ", "    ");
  }
  return anyMissing(run) ? kStatusProblem : kStatusDone;
}

int Apply::run() {
  Plan plan;
  if (!readPlan(plan)) return kStatusUsage;
  const pafdb::DirectoryLockResult locked =
      pafdb::lockDatabaseDirectory(fs_, request_.directory, lock_);
  if (locked.status == pafdb::DirectoryLockStatus::InUse) {
    return notApplied("the database in " + quotedPath(request_.directory) +
                      " is in use: toposhift is running a job on it; try again when it has ended");
  }
  // A missing INDIV2.DAT, or a directory in its place, does not end the run yet: the overlay may
  // have a more exact reason to give.
  const bool noIndividuals = locked.error == ENOENT || locked.error == EISDIR;
  if (locked.status != pafdb::DirectoryLockStatus::Held && !noIndividuals) {
    return notApplied("cannot lock the database in " + quotedPath(request_.directory) + ": " +
                      pafdb::errnoText(locked.error));
  }
  // Read under the lock only: no job may change the files once the overlay has taken their
  // lengths. A database without an INDIV2.DAT to lock is said as the overlay finds it.
  PlanOverlay made = overlayOfDatabase(fs_, request_.directory);
  overlay_ = std::move(made.overlay);
  std::string problem = made.problem;
  // Without the lock the run ends here at the latest, even if the overlay found nothing wrong, so
  // no plan is run on an unlocked database.
  if (problem.empty() && !pafdb::isHeld(lock_)) problem = noIndividualsText();
  if (!problem.empty()) return notApplied(quotedPath(request_.directory) + ": " + problem);

  const PlanRun run = host_.runPlan(*overlay_, kOverlayDirectory, plan.rows);
  // Looked at before the run's own result: after a failed read of the disk, neither a failure of
  // the plan nor an apparent success can be relied on.
  if (!overlay_->diskProblem().empty()) {
    return notApplied(quotedPath(request_.directory) + ": " + overlay_->diskProblem());
  }
  if (run.failed) return notApplied(quotedPath(request_.directory) + ": " + run.failure);
  TextWriter text{out_};
  runReport(text, request_, plan.rows, run);
  const int found = anyMissing(run) ? kStatusProblem : kStatusDone;
  std::vector<ApplyFile> changed = changedFiles(*overlay_, kOverlayDirectory);
  // Judged by the files and not by the counts of the rows. With nothing to write there is no
  // question and no backup, but missing names still give status 1.
  if (changed.empty()) {
    text.line("Nothing to change: nothing was written.");
    return found;
  }
  int status = kStatusDone;
  if (!confirmed(status)) return status;

  std::string backup = request_.backup;
  // The default name is asked for only after the yes, so time spent on the question does not age
  // it.
  if (backup.empty() && host_.defaultBackup) backup = host_.defaultBackup(request_.directory);
  if (backup.empty()) {
    return notApplied(quotedPath(request_.directory) +
                      " has no name to form a backup's name from: give --backup DEST");
  }
  const pafdb::BackupResult copied = pafdb::backupHeldDatabase(fs_, request_.directory, backup);
  // Stray files are told even when the backup succeeded; the notes below only when it failed.
  for (const pafdb::StrayFile& stray : copied.strays) error(strayLine(stray));
  if (copied.outcome != pafdb::CopyOutcome::Done) {
    error("backup failed: " + copied.failure);
    for (const std::string& note : copied.notes) error(note);
    return notApplied("without a backup");
  }
  text.wrapped(quotedPath(backup), "Backup in ", "  ");
  // The last look for a stop before new files are written; from here on writeApplyFiles is handed
  // the same test.
  if (stopped()) {
    error("stopped: nothing was applied; the backup in " + quotedPath(backup) + " is kept");
    return kStatusUsage;
  }
  return putInPlace(backup, run, std::move(changed));
}

}  // namespace

std::string applyQuestion(const std::string& directory) {
  return "Apply these changes to " + shownPath(directory) + "? [y/N] ";
}

bool answersYes(const std::string& answer) {
  const std::size_t first = answer.find_first_not_of(" \t\r\n");
  // An answer of blanks alone is a no, and substr would throw if it were given npos as its start.
  if (first == std::string::npos) return false;
  // For " Yes\r\n" the first other character is at 1 and the last at 3, so 3 + 1 - 1 = 3
  // characters are taken: "Yes".
  std::string word = answer.substr(first, answer.find_last_not_of(" \t\r\n") + 1 - first);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can hold for letters beyond ASCII.
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word == "y" || word == "yes";
}

// Puts the parts of a row in a fixed order: names, policy, events left out, conditions. A full
// move reads "move 2,3 Salem -> Salem, bypass, leaving out burial, where level3=Maine".
std::string rowText(const PlanRow& row) {
  if (const auto* move = std::get_if<MoveChange>(&row.change)) {
    return "move " + countText(move->fromLevel) + "," + countText(move->toLevel) + " " +
           shownText(move->oldName) + " -> " + shownText(move->newName) + ", " +
           policyText(move->policy) + excludedText(*move) + whereText(move->where);
  }
  if (const auto* county = std::get_if<CountyChange>(&row.change)) {
    return "county " + shownText(county->city) + ", " + shownText(county->county) + ", " +
           shownText(county->state) + " (level " + countText(county->countyLevel) + "), " +
           policyText(county->policy) + whereText(county->where);
  }
  // Whatever is neither a move nor a county is taken for a respelling; std::get would throw for a
  // further kind of change, which needs a branch above.
  const auto& respell = std::get<RespellChange>(row.change);
  return "respell " + shownText(respell.oldName) + " -> " + shownText(respell.newName);
}

// The Apply object lives just as long as this call, so the lock is given back before the status
// reaches the caller.
int applyPlan(const ApplyRequest& request, const ApplyHost& host) {
  Apply apply(request, host);
  return apply.run();
}

}  // namespace toposhift::companion
