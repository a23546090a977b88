#pragma once
// The record of one failure, raised by any step that cannot do its work and handled only by the
// error trap of the program flow.

namespace toposhift::pafdb {

// Error numbers the error trap and the fatal-stop screen know.
enum class ErrorCode : int {
  IllegalFunctionCall = 5,
  BadFileNumber = 52,
  FileNotFound = 53,
  DeviceIoError = 57,
  DiskFull = 61,
  BadRecordNumber = 63,
  BadFileName = 64,
  TooManyFiles = 67,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

// Every step that can fail carries a number of its own, shown on the fatal-stop screen.
// Ranges: program flow 1-19, name resolution 20-28, name tree 29-39 (29, the append's length
// check, came after 39 was taken), move job 40-59, county job 60-79. None (0) is no step of the
// program: what the tools, the benchmarks and the companion's views do with the record layer,
// where no fatal-stop screen shows a number.
enum class Step : int {
  None = 0,

  ProbeOpen = 1,
  ProbeClose = 2,
  OpenDatabase = 3,
  MenuClosePass = 4,
  MenuCloseName = 5,
  EndOfJobClosePass = 6,
  EndOfJobCloseName = 7,
  NotFoundClosePass = 8,
  NotFoundCloseName = 9,
  FatalClosePass = 10,
  FatalCloseName = 11,
  ResetClosePass = 12,
  ResetCloseName = 13,
  StopClosePass = 14,
  StopCloseName = 15,
  LockDatabase = 16,
  // The database holds the journal of an apply that has not ended: its files may be part old,
  // part new until a toposhift-db command has finished the apply.
  ApplyJournal = 17,

  ResolveOpenNameFile = 20,
  ResolveHeaderCheck = 21,
  GiveUpClosePass = 22,
  GiveUpCloseName = 23,

  AppendLength = 29,
  TreeWalkRead = 30,
  TreeWalkIndex = 31,
  AppendCount = 32,
  AppendReadParent = 33,
  AppendLinkParent = 34,
  AppendWriteParent = 35,
  AppendWriteNode = 36,
  AppendReadHeader = 37,
  AppendWriteHeader = 38,
  TreeWalkCount = 39,

  MoveClosePassStart = 40,
  MoveOpenIndiv = 41,
  MoveCountIndiv = 42,
  MoveReadIndiv = 43,
  MoveApplyIndiv = 44,
  MoveWriteIndiv = 45,
  MoveCloseIndiv = 46,
  MoveOpenMarr = 47,
  MoveCountMarr = 48,
  MoveReadMarr = 49,
  MoveApplyMarr = 50,
  MoveWriteMarr = 51,
  MoveCloseMarr = 52,
  MoveCheckRequest = 53,
  MoveCheckIndiv = 54,
  MoveCheckMarr = 55,

  CountyOpenNameFile = 60,
  CountyClosePass = 61,
  CountyOpenIndiv = 62,
  CountyCountIndiv = 63,
  CountyReadIndiv = 64,
  CountyWordsIndiv = 65,
  CountyWriteIndiv = 66,
  CountyCloseIndiv = 67,
  CountyOpenMarr = 68,
  CountyCountMarr = 69,
  CountyReadMarr = 70,
  CountyWordsMarr = 71,
  CountyWriteMarr = 72,
  CountyQueryRead = 73,
  CountyCheckRequest = 74,
  CountyCheckIndiv = 75,
  CountyCheckMarr = 76,
};

// The numbers as the fatal-stop screen shows them.
constexpr int number(ErrorCode code) { return static_cast<int>(code); }
constexpr int number(Step step) { return static_cast<int>(step); }

struct RunError {
  ErrorCode code;
  Step step;
  // The host's errno behind the code, where the file layer had one (0 when none): the screens
  // show 70 for a lock and a read-only disk alike, the words after the program tell them apart.
  int hostError = 0;
};

// The one way a step fails.
[[noreturn]] inline void raise(ErrorCode code, Step step, int hostError = 0) {
  throw RunError{code, step, hostError};
}

}  // namespace toposhift::pafdb
