#pragma once
// The code page's table by its older name, for the companion's report text, which still asks the
// console for it; new code includes text/cp437.h.

#include "text/cp437.h"

namespace toposhift::console {

using text::appendUtf8;
using text::cp437Byte;
using text::cp437Glyph;
using text::cp437Glyphs;

}  // namespace toposhift::console
