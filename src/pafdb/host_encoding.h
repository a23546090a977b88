#pragma once
// The host's encoding of names, for forming host paths from the typed CP437 (hostDataPath); the
// host's side is in posix_host_encoding.cpp and win32_host_encoding.cpp.

namespace toposhift::pafdb {

// Whether the host spells names in UTF-8: always on Windows, whose file system takes UTF-8 and
// makes UTF-16 of it; on POSIX when the locale does. The C locale counts as UTF-8: it can spell
// no character above 127 at all, and the host's directory names are UTF-8 nowadays.
bool hostSpellsUtf8();

}  // namespace toposhift::pafdb
