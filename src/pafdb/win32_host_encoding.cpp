// The Win32 file system takes names in UTF-8, whatever the C library's locale.

#include "pafdb/host_encoding.h"

namespace toposhift::pafdb {

bool hostSpellsUtf8() { return true; }

}  // namespace toposhift::pafdb
