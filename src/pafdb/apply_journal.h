#pragma once
// What an apply of a plan (toposhift-db apply) leaves in a database directory while it puts its
// new files in place: beside each data file it replaces (beside the file its symbolic link leads
// to, for a link), a temporary file holding the new bytes (its name is temporary_files.h's), and,
// from the moment those are whole and flushed until the last of them has been renamed over its
// file, a journal in the directory naming them. The program only asks whether
// a journal stands: while one does, the data files may be part old and part new, and only the
// companion may open the database, to finish the renames or to undo them
// (companion/apply_transaction.h).

#include <string>
#include <string_view>

#include "pafdb/file_system.h"
#include "pafdb/temporary_files.h"

namespace toposhift::pafdb {

// The journal, in the database directory. Never a name the program takes for a data file.
inline constexpr std::string_view kApplyJournalName = "toposhift-apply.journal";
// Whether a directory entry is an apply's temporary file (its suffix, temporary_files.h's
// kApplySuffix, after a name of its own).
bool isApplyTemporaryName(std::string_view entry);

// Whether the database directory (a DataPath or a host directory; a trailing separator
// optional; backslashes separate too) holds an apply's journal: 1 when it does, 0 when it does
// not, or the -errno of a listing that failed. It is looked for in the directory's listing as a
// data file is, without regard to case; in a directory that may be searched but not listed,
// under the name it is written with.
int applyJournalStands(FileSystem& fs, std::string_view directory);

}  // namespace toposhift::pafdb
