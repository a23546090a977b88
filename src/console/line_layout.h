#pragma once
// How lines written from the top of a cleared screen fall on its rows, for a report that shows a
// job's lines as the screen would hold them: each line's pieces under the fit rule, a line end
// after the last, the text area scrolling when the lines fill it.

#include <string>
#include <vector>

namespace toposhift::console {

struct LaidOutLines {
  // Rows 1 to the last that holds text, as the screen holds them, each without its trailing
  // blanks; CP437 bytes.
  std::vector<std::string> rows;
  bool scrolled = false;  // rows at the top went off the screen
};

// Each line is a list of pieces (no pieces: an empty line), written as writePieces writes them.
LaidOutLines layOutLines(const std::vector<std::vector<std::string>>& lines);

}  // namespace toposhift::console
