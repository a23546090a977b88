#include "companion/report_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "pafdb/file_io.h"
#include "pafdb/temporary_files.h"

namespace toposhift::companion {
namespace {

// Pieces of this size are written between two looks for a stop.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// Temporary names tried before giving up: others may be left by runs that were killed.
constexpr int kTemporaryNames = 100;

ReportFileResult failed(std::string problem) {
  return {ReportFileOutcome::Failed, std::move(problem)};
}

// The file a path names once its symbolic links are followed, or "" with the problem said.
std::string followLinks(pafdb::FileSystem& files, const std::string& path, std::string& problem) {
  std::string target;
  const int followed = pafdb::retryInterrupted([&] { return files.linkTarget(path, target); });
  if (followed == -ENOENT || followed == -ELOOP) {
    problem = "it is a symbolic link that leads to no file (" + pafdb::errnoText(followed) + ")";
    return {};
  }
  if (followed < 0) {
    problem = pafdb::errnoText(followed);
    return {};
  }
  return target;
}

// Removes the temporary file after a failure or a stop: "" or what could not be removed.
std::string removeTemporary(pafdb::FileSystem& files, const std::string& temporary) {
  const int removed = pafdb::retryInterrupted([&] { return files.remove(temporary); });
  if (removed == 0 || removed == -ENOENT) return {};
  return "; the temporary file " + temporary +
         " could not be removed: " + pafdb::errnoText(removed);
}

}  // namespace

namespace {

// Where a report goes: the file its path names, links followed, and the mode of a file already
// there; or why it may not be written there.
struct Destination {
  std::string target;
  bool replacing = false;  // a regular file holds the name
  pafdb::FileMode mode;
  std::string problem;
};

Destination destinationOf(pafdb::FileSystem& files, const std::string& path) {
  Destination to;
  to.target = followLinks(files, path, to.problem);
  if (to.target.empty()) return to;
  const pafdb::FileKind kind = files.kindOf(to.target);
  if (kind != pafdb::FileKind::Missing && kind != pafdb::FileKind::Regular &&
      kind != pafdb::FileKind::Unknown) {
    to.problem = kind == pafdb::FileKind::Directory
                     ? std::string("it is a directory")
                     : "it is " + std::string(pafdb::fileKindName(kind)) + ", not a regular file";
    return to;
  }
  // A file that is there is replaced only where the user may write it, and keeps its mode (and
  // its owner, where this process may give it away).
  to.replacing = kind == pafdb::FileKind::Regular;
  if (!to.replacing) return to;
  const int read = pafdb::retryInterrupted([&] { return files.modeOf(to.target, to.mode); });
  if (read < 0) {
    to.problem = "its mode cannot be read: " + pafdb::errnoText(read);
    return to;
  }
  const int probe = pafdb::retryInterrupted(
      [&] { return files.open(to.target, pafdb::OpenMode::WriteOnlyCreate); });
  if (probe < 0) {
    to.problem = pafdb::errnoText(probe);
  } else {
    files.close(probe);
  }
  return to;
}

// Makes the first free temporary file of the target: its handle (with its name), or -errno.
int createTemporary(pafdb::FileSystem& files, const std::string& target, std::string& temporary) {
  int handle = -EEXIST;
  for (int n = 1; n <= kTemporaryNames && handle == -EEXIST; ++n) {
    temporary = reportTemporaryName(target, n);
    handle =
        pafdb::retryInterrupted([&] { return files.open(temporary, pafdb::OpenMode::CreateNew); });
  }
  return handle;
}

}  // namespace

ReportFileResult writeReportFile(pafdb::FileSystem& files, const std::string& path,
                                 std::string_view contents,
                                 const std::function<bool()>& stopRequested) {
  const Destination to = destinationOf(files, path);
  if (!to.problem.empty()) return failed(to.problem);
  if (stopRequested()) return {ReportFileOutcome::Stopped, {}};
  std::string temporary;
  int handle = createTemporary(files, to.target, temporary);
  if (handle < 0) return failed(pafdb::errnoText(handle));
  // Held from its making to its rename, so that no sweep takes it for one a killed run left.
  int lock = pafdb::retryInterrupted([&] { return files.lock(temporary); });
  const auto unlock = [&] {
    if (lock >= 0) files.unlock(lock);
    lock = -1;
  };

  const auto abandon = [&](ReportFileOutcome outcome, std::string why) {
    if (handle >= 0) files.close(handle);
    const std::string left = removeTemporary(files, temporary);
    unlock();
    return ReportFileResult{outcome, why + left};
  };
  if (lock < 0) return abandon(ReportFileOutcome::Failed, pafdb::errnoText(lock));
  const auto* data = reinterpret_cast<const std::uint8_t*>(contents.data());
  for (std::size_t at = 0; at < contents.size(); at += kPieceBytes) {
    const std::size_t piece = std::min(kPieceBytes, contents.size() - at);
    const int written =
        pafdb::writeFully(files, handle, data + at, piece, static_cast<std::int64_t>(at));
    if (written < 0) return abandon(ReportFileOutcome::Failed, pafdb::errnoText(written));
    if (stopRequested()) return abandon(ReportFileOutcome::Stopped, {});
  }
  if (to.replacing) {
    bool ownerKept = true;
    const int kept = pafdb::keepMode(files, handle, to.mode, ownerKept);
    if (kept < 0) {
      return abandon(ReportFileOutcome::Failed,
                     "its mode cannot be kept: " + pafdb::errnoText(kept));
    }
  }
  const int synced = pafdb::retryInterrupted([&] { return files.sync(handle); });
  if (synced < 0) return abandon(ReportFileOutcome::Failed, pafdb::errnoText(synced));
  const int closed = files.close(handle);
  handle = -1;
  // An interrupted close has still released the handle, and the flush above holds the bytes.
  if (closed < 0 && closed != -EINTR) {
    return abandon(ReportFileOutcome::Failed, pafdb::errnoText(closed));
  }
  if (stopRequested()) return abandon(ReportFileOutcome::Stopped, {});
  const int renamed = pafdb::retryInterrupted([&] { return files.rename(temporary, to.target); });
  if (renamed < 0) return abandon(ReportFileOutcome::Failed, pafdb::errnoText(renamed));
  unlock();
  // The report is whole under its name either way; the flush of the name is the disk's help.
  files.syncDirectory(pafdb::directoryOf(to.target));
  return {ReportFileOutcome::Written, {}};
}

}  // namespace toposhift::companion
