// The locale's codeset names the encoding.

#include <langinfo.h>

#include <cstring>
#include <initializer_list>

#include "pafdb/host_encoding.h"

namespace toposhift::pafdb {

bool hostSpellsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr) return true;
  // The match is exact, so "utf-8" would fail; the ASCII names count because ASCII text is already
  // valid UTF-8.
  for (const char* name : {"UTF-8", "utf8", "ANSI_X3.4-1968", "ASCII", "US-ASCII"}) {
    if (std::strcmp(codeset, name) == 0) return true;
  }
  return false;
}

}  // namespace toposhift::pafdb
