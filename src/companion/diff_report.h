#pragma once
// The diff subcommand's report: what changed between a copy taken before a job and the database
// after it, as text of 80 columns or as CSV rows. Each renderer takes the changed place levels as
// diffDatabases finds them (so a million changes are never held), then the rest of the diff.

#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "companion/database_diff.h"
#include "companion/report_streams.h"
#include "companion/report_text.h"
#include "pafdb/file_system.h"

namespace toposhift::companion {

enum class DiffFormat { Text, Csv };

// The names that changed levels name, each rendered once for each side: a changed level is one
// of a million, the names it names a few thousand. A name is rendered again when the text it was
// rendered from is not the level's (another diff's, or a side's other spelling).
class RenderedNames {
 public:
  // The rendering of the level's stored text for the side (kBefore, kAfter), made by render(out,
  // text) the first time.
  template <typename Render>
  std::string_view of(int side, const LevelName& level, Render render) {
    std::vector<Entry>& entries = sides_[side == kBefore ? 0 : 1];
    if (entries.size() <= level.index) entries.resize(std::size_t{level.index} + 1);
    Entry& entry = entries[level.index];
    if (!entry.made || entry.stored != level.text) {
      entry.stored.assign(level.text);
      entry.rendered.clear();
      render(entry.rendered, level.text);
      entry.made = true;
    }
    return entry.rendered;
  }

 private:
  struct Entry {
    bool made = false;
    std::string stored;
    std::string rendered;
  };
  std::array<std::vector<Entry>, 2> sides_;
};

// The text report: the two directories, every changed place level (records numbered as RIN and
// MRIN), the names added and respelled, and, loudly, what no job changes or what could not be
// read; a summary.
struct DiffText {
  TextWriter text;
  bool headed = false;     // the heading of the changed levels is written
  bool anyChange = false;  // a changed level was written
  std::string pending = {};  // the lines of changed levels not yet written to text
  RenderedNames names = {};

  void start(const std::string& before, const std::string& after);
  void change(const PlaceLevelChange& change);
  void finish(const DatabaseDiff& diff);
};

// The CSV report: RFC 4180 rows of what a job or a plan changes on out (each changed place level
// as it is found, then each name added and each respelled, the header's name count and a file a
// job's open created, a column saying which); what no job changes and what could not be read,
// one line each, on err.
struct DiffCsv {
  std::ostream& out;
  std::ostream& err;
  std::string pending = {};  // the rows of changed levels not yet written to out
  RenderedNames fields = {};  // the names as fields of a row

  void start();
  void change(const PlaceLevelChange& change);
  void finish(const DatabaseDiff& diff);
};

// The subcommand: compares the two databases, reading only, and renders the diff. Returns the
// exit status: 0 identical or only a job's changes, 1 a change no job makes, 2 something could
// not be read.
int diffReport(pafdb::FileSystem& fs, const std::string& before, const std::string& after,
               DiffFormat format, ReportStreams streams);

}  // namespace toposhift::companion
