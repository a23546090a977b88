#pragma once
// The record of one failure, raised by any step that cannot do its work and handled only by the
// error trap of the program flow.

namespace toposhift::pafdb {

// Error numbers the error trap and the fatal-stop screen know.
enum ErrorCode : int {
  kIllegalFunctionCall = 5,
  kBadFileNumber = 52,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// Every step that can fail carries a number of its own, shown on the fatal-stop screen.
// Ranges: program flow 1-19, name resolution 20-29, name tree 30-39, move job 40-59,
// county job 60-79.
enum StepNumber : int {
  kStepProbeOpen = 1,
  kStepProbeClose = 2,
  kStepOpenDatabase = 3,
  kStepMenuClosePass = 4,
  kStepMenuCloseName = 5,
  kStepEndOfJobClosePass = 6,
  kStepEndOfJobCloseName = 7,
  kStepNotFoundClosePass = 8,
  kStepNotFoundCloseName = 9,
  kStepFatalClosePass = 10,
  kStepFatalCloseName = 11,
  kStepResetClosePass = 12,
  kStepResetCloseName = 13,
  kStepStopClosePass = 14,
  kStepStopCloseName = 15,
  kStepLockDatabase = 16,

  kStepResolveOpenNameFile = 20,
  kStepResolveHeaderCheck = 21,
  kStepGiveUpClosePass = 22,
  kStepGiveUpCloseName = 23,

  kStepTreeWalkRead = 30,
  kStepTreeWalkIndex = 31,
  kStepAppendCount = 32,
  kStepAppendReadParent = 33,
  kStepAppendLinkParent = 34,
  kStepAppendWriteParent = 35,
  kStepAppendWriteNode = 36,
  kStepAppendReadHeader = 37,
  kStepAppendWriteHeader = 38,
  kStepTreeWalkCount = 39,
  kStepAppendLength = 29,

  kStepMoveClosePassStart = 40,
  kStepMoveOpenIndiv = 41,
  kStepMoveCountIndiv = 42,
  kStepMoveReadIndiv = 43,
  kStepMoveApplyIndiv = 44,
  kStepMoveWriteIndiv = 45,
  kStepMoveCloseIndiv = 46,
  kStepMoveOpenMarr = 47,
  kStepMoveCountMarr = 48,
  kStepMoveReadMarr = 49,
  kStepMoveApplyMarr = 50,
  kStepMoveWriteMarr = 51,
  kStepMoveCloseMarr = 52,
  kStepMoveCheckRequest = 53,
  kStepMoveCheckIndiv = 54,
  kStepMoveCheckMarr = 55,

  kStepCountyOpenNameFile = 60,
  kStepCountyClosePass = 61,
  kStepCountyOpenIndiv = 62,
  kStepCountyCountIndiv = 63,
  kStepCountyReadIndiv = 64,
  kStepCountyWordsIndiv = 65,
  kStepCountyWriteIndiv = 66,
  kStepCountyCloseIndiv = 67,
  kStepCountyOpenMarr = 68,
  kStepCountyCountMarr = 69,
  kStepCountyReadMarr = 70,
  kStepCountyWordsMarr = 71,
  kStepCountyWriteMarr = 72,
  kStepCountyQueryRead = 73,
  kStepCountyCheckRequest = 74,
  kStepCountyCheckIndiv = 75,
  kStepCountyCheckMarr = 76,
};

struct RunError {
  int code;
  int step;
};

}  // namespace toposhift::pafdb
