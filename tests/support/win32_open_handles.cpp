#include <windows.h>

#include "support/open_handles.h"

namespace toposhift::testing {

// Every handle value the process could hold, asked after one by one (GetProcessHandleCount is not
// answered under wine), counting the handles of files on a disk: the system makes events and the
// like of its own when it first needs them. A test process holds a few dozen handles, all far
// below the limit.
std::size_t openHandleCount() {
  constexpr ULONG_PTR kHighestHandle = 1u << 13;
  std::size_t count = 0;
  DWORD flags = 0;
  for (ULONG_PTR value = 4; value < kHighestHandle; value += 4) {
    HANDLE handle = reinterpret_cast<HANDLE>(value);
    if (::GetHandleInformation(handle, &flags) != 0 && ::GetFileType(handle) == FILE_TYPE_DISK) {
      ++count;
    }
  }
  return count;
}

}  // namespace toposhift::testing
