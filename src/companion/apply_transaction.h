#pragma once
// Putting the files an apply changed into the database all or nothing, and finishing or undoing
// an apply that did not end. Each changed file is written whole, from the change overlay, into a
// temporary file beside it (beside the file it leads to, for a data file that is a symbolic link,
// which stays one), with the mode and, as root, the owner of the file it replaces, and flushed;
// then a small journal in the directory naming them (with each one's length and checksum, where
// it goes and where it waits, and a length and checksum of its own, so that a torn journal is
// told from a whole one) is written and flushed, and the directory flushed; then each temporary
// file is renamed over its file (NAME2.DAT, MARR2.DAT, INDIV2.DAT last), the directories
// flushed, the journal removed and the directory flushed again. Whatever stops it, the next
// toposhift-db command (recoverUnfinishedApply) finishes the renames when the journal is whole, or
// removes the temporary files when it is not: the database is then as it was or as the apply makes
// it. The names of the journal and of the temporary files are pafdb/apply_journal.h's.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companion/change_overlay.h"
#include "pafdb/checksum.h"
#include "pafdb/database_lock.h"
#include "pafdb/file_system.h"

namespace toposhift::companion {

// One data file an apply replaces, or creates where the database had none.
struct ApplyFile {
  std::string name;            // as it stands in the directory (or as the job named it)
  std::int64_t bytes = 0;      // its new length
  std::uint32_t checksum = 0;  // CRC-32C of its new bytes
  bool created = false;        // the database had no such file
  // The byte ranges [first, second) outside which the new file holds the old one's bytes.
  std::vector<std::pair<std::int64_t, std::int64_t>> changed;
  // Where the new bytes go and the temporary file they wait in beside it, as a journal names
  // them: from the database's directory (the data file's own name, when it is no symbolic link),
  // or as whole paths (where a link leads). "" for the data file in the directory and the
  // temporary file beside it.
  std::string target;
  std::string temporary;
  int lock = -1;  // the lock held on the temporary file from its making to its rename
};

// The checksum of the files and of the journal (pafdb/checksum.h).
using pafdb::crc32c;

// The journal's text for the files, in their renaming order, and the files a text names:
// nothing when the text is not a whole journal (torn, cut short or not one at all).
std::string journalText(const std::vector<ApplyFile>& files);
std::optional<std::vector<ApplyFile>> readJournalText(std::string_view text);

enum class ApplyStage {
  Written,     // the temporary files are whole and flushed; the database is as it was
  Done,        // every file is replaced and the journal is gone
  Failed,      // the database is as it was; what the apply wrote is removed (notes: what is not)
  Stopped,     // a stop was asked for while the files were written: as Failed
  Unfinished,  // the journal may stand: the next toposhift-db command finishes or undoes it
};

struct PreparedApply {
  std::string directory;         // the database's directory as a host path ending in '/'
  std::vector<ApplyFile> files;  // in renaming order: the names, the marriages, the individuals
  ApplyStage stage = ApplyStage::Failed;
  std::string failure;             // one line: the path, what could not be done, and why
  std::vector<std::string> notes;  // what a failure left behind
};

// The data files the overlay holds for the database directory `overlayDirectory` that differ
// from the disk's (or that it made), in renaming order; nothing is written.
std::vector<ApplyFile> changedFiles(ChangeOverlay& overlay, const std::string& overlayDirectory);

// Writes every changed file of the overlay as a temporary file beside the one it replaces in
// `directory` (the disk's directory the overlay shows as overlayDirectory; for a data file that
// is a symbolic link, beside the file it leads to, and a link to no file is refused), block by
// block, holding a lock on it, with the mode (and, where this process may give it, the owner) of
// the file it replaces, and flushes and closes each: stage Written, or Failed or Stopped with all
// of them removed. `stop` is asked between blocks. A file whose owner could not be kept is said
// in the notes.
// The caller holds the database's lock, and keeps it until putApplyFilesInPlace has returned.
PreparedApply writeApplyFiles(pafdb::FileSystem& disk, const std::string& directory,
                              ChangeOverlay& overlay, const std::string& overlayDirectory,
                              const std::function<bool()>& stop);
// The same for the files changedFiles has already given.
PreparedApply writeApplyFiles(pafdb::FileSystem& disk, const std::string& directory,
                              ChangeOverlay& overlay, const std::string& overlayDirectory,
                              std::vector<ApplyFile> files, const std::function<bool()>& stop);

// Gives up the files writeApplyFiles wrote (stage Written): each removed and its lock let go, the
// stage Failed, and `why` the failure, with what could not be removed in the notes.
void abandonApplyFiles(pafdb::FileSystem& disk, PreparedApply& apply, const std::string& why);

// Writes the journal and puts the written files in place: Done, Failed (the database as it
// was), or Unfinished with a failure that says the next command finishes it. Call it with no
// file of the database held open but the lock (the overlay closed): on Windows a file held open
// cannot be replaced. The lock, on the INDIV2.DAT that is replaced last, goes over to the new
// INDIV2.DAT with it (taken on the temporary file before its rename), so that no run of the
// program starts on the database before the caller lets it go; where the host will not rename a
// locked file, the rename is made without it.
void putApplyFilesInPlace(pafdb::FileSystem& disk, PreparedApply& apply, pafdb::DatabaseLock& lock);

enum class RecoveryOutcome {
  Nothing,   // no journal and no temporary file of an apply
  Finished,  // a whole journal: its renames are done, and the database is as the apply made it
  Undone,    // no whole journal: the temporary files are removed, the database is as it was
  InUse,     // an apply or a run of the program holds the database: nothing was touched
  Failed,    // it could not be done (line says why); the journal, if any, still stands
};

struct Recovery {
  RecoveryOutcome outcome = RecoveryOutcome::Nothing;
  std::vector<std::string> files;  // Finished: the data files that now hold the apply's bytes
  std::string line;                // one line for a person; "" for Nothing
};

// Looks in the database directory (as typed; a trailing separator optional) for what an apply
// that did not end left and, under the database's lock, finishes or undoes it. Writes nothing
// when there is nothing to do. Every toposhift-db subcommand calls it first on each database it
// is given.
Recovery recoverUnfinishedApply(pafdb::FileSystem& fs, const std::string& directory);

}  // namespace toposhift::companion
