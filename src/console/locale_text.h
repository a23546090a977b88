#pragma once
// Text in the locale's own encoding (LC_CTYPE), as a user types it on a command line: shown back
// safely on a terminal, and turned into the code page 437 bytes that names are stored in.

#include <optional>
#include <string>
#include <string_view>

namespace toposhift::console {

// The text as given, for a terminal: every printable character of the locale's encoding kept as
// it is; control characters, and bytes that are no character of the encoding, as \xNN.
std::string shownLocaleText(std::string_view text);

// Why a typed text has no code page 437 form.
struct Cp437Refusal {
  std::string character;  // the offending character as typed (its bytes, shown safely)
  bool invalid = false;   // the bytes are no character of the locale's encoding at all
};

// The code page 437 bytes of a text typed in the locale's encoding, each character stored as the
// byte that shows it, as the program stores a typed character; nothing when a character is not
// valid in the encoding or the code page lacks it.
std::optional<std::string> cp437FromLocale(std::string_view text, Cp437Refusal* refusal = nullptr);

}  // namespace toposhift::console
