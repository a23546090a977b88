#pragma once
// What work that did not end (killed, its machine gone down, its disk full) left in a database
// directory, removed before any subcommand works on it, in one sweep: an apply's journal
// finished or undone first (apply_transaction.h), then every temporary file of every kind
// (pafdb/temporary_files.h's table) that no running work holds, in the directory and where its
// data files' symbolic links lead. Each thing found is said in one line.

#include <string>
#include <vector>

#include "companion/apply_transaction.h"
#include "pafdb/file_system.h"
#include "pafdb/temporary_files.h"

namespace toposhift::companion {

struct Leftovers {
  Recovery recovery;  // the apply's journal: Nothing when there was none to finish or undo
  // The temporary files found. Not looked for while an apply's journal stands (its files must
  // stay) or while the database is in use, nor in a directory that is not there.
  pafdb::Sweep sweep;
};

// Finishes or undoes an apply that did not end in the directory (as typed; a trailing separator
// optional), then removes the temporary files left there. Writes nothing, and takes no lock,
// when it finds nothing.
Leftovers removeLeftovers(pafdb::FileSystem& fs, const std::string& directory);

// Whether a subcommand may go on with the directory: not while an apply's journal stands that
// could not be finished.
bool mayWorkOn(const Leftovers& leftovers);

// The lines for a person, in the order found: the apply's, one for each temporary file, and
// what kept the sweep from looking everywhere. None when nothing was found.
std::vector<std::string> leftoverLines(const Leftovers& leftovers);

// One temporary file found, and what became of it: "removed PATH, a temporary file left by a
// restore that did not end", ...
std::string strayLine(const pafdb::StrayFile& stray);

}  // namespace toposhift::companion
