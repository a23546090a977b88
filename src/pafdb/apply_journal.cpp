#include "pafdb/apply_journal.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "pafdb/data_files.h"
#include "pafdb/file_io.h"

namespace toposhift::pafdb {

bool isApplyTemporaryName(std::string_view entry) {
  return entry.size() > kApplySuffix.size() && entry.ends_with(kApplySuffix);
}

int applyJournalStands(FileSystem& fs, std::string_view directory) {
  std::string host(directory);
  std::replace(host.begin(), host.end(), '\\', '/');
  if (!host.empty() && host.back() != '/') host += '/';
  std::vector<std::string> entries;
  const int listed =
      retryInterrupted([&] { return fs.listDirectory(host.empty() ? "." : host, entries); });
  if (listed == 0) return matchingEntry(entries, kApplyJournalName).empty() ? 0 : 1;
  if (listed != -EACCES && listed != -EPERM) return listed;
  // A directory that may be searched but not listed: the journal under the name it is written.
  const std::string path = host + std::string(kApplyJournalName);
  const int handle = retryInterrupted([&] { return fs.open(path, OpenMode::ReadOnly); });
  if (handle == -ENOENT) return 0;
  if (handle < 0) return handle;
  fs.close(handle);  // only read: a close that fails loses nothing
  return 1;
}

}  // namespace toposhift::pafdb
