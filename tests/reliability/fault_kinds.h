#pragma once
// The kinds of fault the sweeps put at each call of a run in turn, and the fault each one is at
// the nth call.

#include <cerrno>
#include <ostream>
#include <string>

#include "testfs/faulty_file_system.h"

namespace toposhift::testing {

enum class FaultKind {
  DeviceError,   // the nth call fails EIO
  DeviceDies,    // every call from the nth on fails EIO, the clean-up on the way out included
  DiskFull,      // the nth call fails ENOSPC
  ReadOnly,      // the nth call fails EROFS
  ShortWrite,    // the nth write stores half its bytes; the disk is full from then on
  WriteProtect,  // from the nth call on, every open asking for write access is refused
  Interrupt,     // the nth call is interrupted (EINTR)
};

inline std::string kindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::DeviceError:
      return "DeviceError";
    case FaultKind::DeviceDies:
      return "DeviceDies";
    case FaultKind::DiskFull:
      return "DiskFull";
    case FaultKind::ReadOnly:
      return "ReadOnly";
    case FaultKind::ShortWrite:
      return "ShortWrite";
    case FaultKind::WriteProtect:
      return "WriteProtect";
    case FaultKind::Interrupt:
      break;
  }
  return "Interrupt";
}

inline void PrintTo(FaultKind kind, std::ostream* out) { *out << kindName(kind); }

// The fault of the kind at the nth call (the nth write for a short write).
inline testfs::Fault faultAt(FaultKind kind, int n) {
  testfs::Fault fault;
  fault.op = kind == FaultKind::ShortWrite ? testfs::FileOp::Write : testfs::FileOp::Any;
  fault.nth = n;
  fault.sticky = kind == FaultKind::DeviceDies;
  fault.shortWrite = kind == FaultKind::ShortWrite;
  fault.writeProtect = kind == FaultKind::WriteProtect;
  switch (kind) {
    case FaultKind::DeviceError:
    case FaultKind::DeviceDies:
      fault.error = EIO;
      break;
    case FaultKind::DiskFull:
      fault.error = ENOSPC;
      break;
    case FaultKind::ReadOnly:
      fault.error = EROFS;
      break;
    case FaultKind::Interrupt:
      fault.error = EINTR;
      break;
    case FaultKind::ShortWrite:
    case FaultKind::WriteProtect:
      break;
  }
  return fault;
}

}  // namespace toposhift::testing
