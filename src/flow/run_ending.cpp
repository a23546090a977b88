#include "flow/run_ending.h"

#include <cerrno>
#include <string_view>

namespace toposhift::flow {
namespace {

using pafdb::DatabaseFile;
using pafdb::ErrorCode;
using pafdb::Step;

constexpr std::string_view kPrefix = "toposhift: ";

// What a step does with its file.
enum class Action {
  Open,     // opens it (or, for the probe, opens it for reading)
  Read,     // reads a record or the length
  Write,    // writes a record
  Change,   // changes a record it holds (a value at a position)
  Close,    // flushes what was written and closes it
  Check,    // makes sure, before the job writes anything, that the pass can rewrite it
  Lock,     // claims the database
  Header,   // makes sure the name file has its header record
  Request,  // checks the job's request before any file is touched
  Journal,  // looks for the journal of an apply of the companion that did not end
  Other,
};

// Which file a step works on. The pass slot holds INDIV2.DAT or MARR2.DAT: a close of it outside
// the job is named by what the pass had reached, or not at all.
enum class Target { Individuals, Marriages, Names, PassSlot, None };

struct StepWork {
  Target target;
  Action action;
  bool recordStep = false;  // works on the pass's record in hand
};

StepWork workOf(Step step) {
  switch (step) {
    case Step::ProbeOpen:
    case Step::OpenDatabase:
    case Step::MoveOpenIndiv:
    case Step::CountyOpenIndiv:
      return {Target::Individuals, Action::Open};
    case Step::MoveOpenMarr:
    case Step::CountyOpenMarr:
      return {Target::Marriages, Action::Open};
    case Step::ResolveOpenNameFile:
    case Step::CountyOpenNameFile:
      return {Target::Names, Action::Open};

    case Step::ProbeClose:
    case Step::MenuClosePass:
    case Step::GiveUpClosePass:
    case Step::MoveClosePassStart:
    case Step::MoveCloseIndiv:
    case Step::CountyClosePass:
    case Step::CountyCloseIndiv:
      return {Target::Individuals, Action::Close};
    // The county pass leaves MARR2.DAT in the slot for the end-of-job prompt; the move pass
    // leaves the slot free.
    case Step::EndOfJobClosePass:
    case Step::MoveCloseMarr:
      return {Target::Marriages, Action::Close};
    case Step::NotFoundClosePass:
    case Step::FatalClosePass:
    case Step::ResetClosePass:
    case Step::StopClosePass:
      return {Target::PassSlot, Action::Close};
    case Step::MenuCloseName:
    case Step::EndOfJobCloseName:
    case Step::NotFoundCloseName:
    case Step::FatalCloseName:
    case Step::ResetCloseName:
    case Step::StopCloseName:
    case Step::GiveUpCloseName:
      return {Target::Names, Action::Close};

    case Step::LockDatabase:
      return {Target::Individuals, Action::Lock};
    case Step::ApplyJournal:
      return {Target::None, Action::Journal};
    case Step::ResolveHeaderCheck:
      return {Target::Names, Action::Header};

    case Step::AppendLength:
    case Step::TreeWalkRead:
    case Step::TreeWalkIndex:
    case Step::AppendCount:
    case Step::AppendReadParent:
    case Step::AppendReadHeader:
    case Step::TreeWalkCount:
    case Step::CountyQueryRead:
      return {Target::Names, Action::Read};
    case Step::AppendLinkParent:
      return {Target::Names, Action::Change};
    case Step::AppendWriteParent:
    case Step::AppendWriteNode:
    case Step::AppendWriteHeader:
      return {Target::Names, Action::Write};

    case Step::MoveCountIndiv:
    case Step::CountyCountIndiv:
      return {Target::Individuals, Action::Read};
    case Step::MoveReadIndiv:
    case Step::CountyReadIndiv:
      return {Target::Individuals, Action::Read, true};
    case Step::MoveApplyIndiv:
    case Step::CountyWordsIndiv:
      return {Target::Individuals, Action::Change, true};
    case Step::MoveWriteIndiv:
    case Step::CountyWriteIndiv:
      return {Target::Individuals, Action::Write, true};
    case Step::MoveCountMarr:
    case Step::CountyCountMarr:
      return {Target::Marriages, Action::Read};
    case Step::MoveReadMarr:
    case Step::CountyReadMarr:
      return {Target::Marriages, Action::Read, true};
    case Step::MoveApplyMarr:
    case Step::CountyWordsMarr:
      return {Target::Marriages, Action::Change, true};
    case Step::MoveWriteMarr:
    case Step::CountyWriteMarr:
      return {Target::Marriages, Action::Write, true};

    case Step::MoveCheckIndiv:
    case Step::CountyCheckIndiv:
      return {Target::Individuals, Action::Check};
    case Step::MoveCheckMarr:
    case Step::CountyCheckMarr:
      return {Target::Marriages, Action::Check};
    case Step::MoveCheckRequest:
    case Step::CountyCheckRequest:
      return {Target::None, Action::Request};

    case Step::None:
      break;
  }
  return {Target::None, Action::Other};
}

// The host's errno in words, where it says more than the error number: "" where it does not.
std::string_view errnoWords(int err) {
  if (err == EWOULDBLOCK || err == EAGAIN) return "another program holds it";
  switch (err) {
    case EROFS:
      return "read-only file system";
    case EACCES:
      return "permission denied";
    case EPERM:
      return "the system does not permit it (the file may be immutable)";
    case ENOSPC:
      return "the disk is full";
    case EDQUOT:
      return "the disk quota is used up";
    case EIO:
      return "the device reports an input/output error";
    case EMFILE:
    case ENFILE:
      return "too many files are open";
    case ENAMETOOLONG:
      return "the name is too long for the system";
    case EILSEQ:
      return "the path holds a character the system cannot spell";
    case EISDIR:
      return "it is a directory";
    case ENOTDIR:
      return "a part of the path is not a directory";
    case ELOOP:
      return "too many symbolic links in the path";
    case EEXIST:
      return "a symbolic link to nothing stands under its name";
    case ENOLCK:
    case ENOSYS:
      return "the file system cannot lock files";
    default:
      break;
  }
  return {};
}

// What an error number means, as the words after the program say it.
std::string_view codeWords(ErrorCode code) {
  switch (code) {
    case ErrorCode::IllegalFunctionCall:
      return "an internal check failed";
    case ErrorCode::BadFileNumber:
      return "the file was not open (an internal fault)";
    case ErrorCode::FileNotFound:
      return "it is not in that directory";
    case ErrorCode::DeviceIoError:
      return "the device reports an input/output error";
    case ErrorCode::DiskFull:
      return "the disk is full";
    case ErrorCode::BadRecordNumber:
      return "a record number is out of range";
    case ErrorCode::BadFileName:
      return "it is not a valid file name here";
    case ErrorCode::TooManyFiles:
      return "too many files are open";
    case ErrorCode::PermissionDenied:
      return "the disk is write-protected or the file is locked";
    case ErrorCode::DiskNotReady:
      return "the disk is not ready";
    case ErrorCode::DiskMediaError:
      return "the disk cannot be read";
    case ErrorCode::PathFileAccessError:
      return "access is refused";
    case ErrorCode::PathNotFound:
      return "a directory of the path does not exist";
  }
  return "an unknown error";
}

// The error numbers that already say which of a missing file and a missing directory it is;
// every other number leaves that to the errno.
std::string reason(const pafdb::RunError& error) {
  if (error.code != ErrorCode::FileNotFound && error.code != ErrorCode::PathNotFound) {
    const std::string_view words = errnoWords(error.hostError);
    if (!words.empty()) return std::string(words);
  }
  return std::string(codeWords(error.code));
}

std::string_view fileName(DatabaseFile file) { return pafdb::fileNameOf(file); }

// The file the step worked on, or "" when no one file is known.
std::string targetName(Target target, const std::optional<PassReached>& pass) {
  switch (target) {
    case Target::Individuals:
      return std::string(fileName(DatabaseFile::Individuals));
    case Target::Marriages:
      return std::string(fileName(DatabaseFile::Marriages));
    case Target::Names:
      return std::string(fileName(DatabaseFile::Names));
    case Target::PassSlot:
      if (pass) return std::string(fileName(pass->at.file));
      break;
    case Target::None:
      break;
  }
  return {};
}

std::string_view cannot(Action action, ErrorCode code) {
  switch (action) {
    case Action::Open:
      return "cannot be opened";
    case Action::Read:
      return "cannot be read";
    case Action::Write:
      return "cannot be written";
    case Action::Change:
      return "cannot be changed";
    case Action::Close:
      return "cannot be flushed to the disk and closed";
    case Action::Check:
      // The check opens the file as the pass would; 75 is a file held for reading only.
      return code == ErrorCode::PathFileAccessError ? "cannot be written" : "cannot be opened";
    case Action::Lock:
      return "cannot be locked";
    case Action::Header:
      return "cannot be read";
    case Action::Request:
    case Action::Journal:
    case Action::Other:
      break;
  }
  return "cannot be used";
}

// "RIN 12" or "MRIN 3": the number the user's genealogy program shows, record number minus 1.
std::string userNumber(const pafdb::RecordAt& at) {
  return (at.file == DatabaseFile::Marriages ? "MRIN " : "RIN ") + std::to_string(at.record - 1);
}

std::string stopLine(const PassReached& pass) {
  const std::string at = std::string(fileName(pass.at.file)) + " " + userNumber(pass.at);
  const std::string before = pass.at.file == DatabaseFile::Marriages
                                 ? "INDIV2.DAT and the records before it hold the job's changes"
                                 : "the records before it hold the job's changes";
  return std::string(kPrefix) + "stopped at " + at + ": " + before +
         ", it and the rest are as they were";
}

std::string runAgainLine(const PassReached& pass) {
  if (pass.runAgainFinishes) return std::string(kPrefix) + "running the same job again finishes it";
  return std::string(kPrefix) +
         "running the same job again would not finish it: a pair's new name is the old name "
         "of a later pair, so the records already done would change again";
}

}  // namespace

std::string failureText(const pafdb::RunError& error, const std::optional<PassReached>& pass) {
  const StepWork work = workOf(error.step);
  const std::string file = targetName(work.target, pass);
  if (work.action == Action::Lock && error.code == ErrorCode::PermissionDenied) {
    return file + " is locked: another toposhift is using this database";
  }
  if (work.action == Action::Header && error.code == ErrorCode::FileNotFound) {
    return file + " is shorter than its header record: it is no PAF name file";
  }
  if (work.action == Action::Journal) {
    if (error.code == ErrorCode::PermissionDenied) {
      return "a toposhift-db apply did not end on this database (its journal stands beside the "
             "data files): run any toposhift-db command on the directory, such as toposhift-db "
             "check, to finish or undo it";
    }
    return "the directory cannot be searched for an apply that did not end: " + reason(error);
  }
  if (work.action == Action::Request) {
    return "the job's request cannot be carried out: " + reason(error);
  }
  std::string what = file.empty() ? std::string("a data file") : file;
  what += " ";
  what += cannot(work.action, error.code);
  if (work.recordStep && pass && fileName(pass->at.file) == file)
    what += " at " + userNumber(pass->at);
  return what + ": " + reason(error);
}

std::vector<std::string> endingLines(const RunEnding& ending) {
  if (ending.error) return {std::string(kPrefix) + failureText(*ending.error, ending.pass)};
  if (ending.pass) return {stopLine(*ending.pass), runAgainLine(*ending.pass)};
  return {};
}

}  // namespace toposhift::flow
