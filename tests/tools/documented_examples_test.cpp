// Every example that the README and the manual pages show, read from the documents themselves,
// run as they show it on fresh demo databases with the real programs, and checked to print what
// they show: a document that drifts from the programs fails here.
//
// How a document marks an example. In the README, a fenced code block whose info string is
// "console"; in a manual page, a .nf block whose first line begins with "$ " (read as the page
// shows it: \- is a minus, \e a backslash, and so on). In such a block:
//   - "$ COMMAND" is a command line typed at a shell (a line ending in a backslash goes on at the
//     next one). The lines below it, up to the next "$ ", are what it prints, its standard output
//     and standard error as a terminal shows them; a line "..." stands for any number of lines,
//     and a command shown without output prints nothing. It must end with status 0 (each
//     command of a pipe): an example that shows a failure prints the status itself
//     ("; echo exit status $?").
//   - "$ toposhift" or "$ build/toposhift" alone starts the interactive program in an 80x25
//     terminal. The lines below it are a table: a header "The screen shows ... You type", and
//     rows of what the screen shows and, from the column of "You type", what the user types
//     then: a text, a text and "Enter", "Enter" or "Esc". A row with keys waits until its text is
//     on the screen's row of the cursor or the row above it (the question being asked), then
//     types them; a row without keys waits until its text is on the screen. When the table
//     ends, the program must have ended with status 0.
// A line that begins with "$ " anywhere else in a document is an example left unmarked, and
// fails.
//
// Where it runs. Each section of a document (a "##" heading, a .SH) starts afresh: in a new
// directory holding demo/PAF, a database of make_demo_db, and build/, the programs of this build
// (which are also first on PATH). /home/ann/paf stands for a second demo database: it is put
// in the commands, the output and the screen as ./home/ann/pa, a path as long as it, so that
// every line wraps as the document shows it. The examples of a section run in order, each on
// what the ones before it left.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_session.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace toposhift::testing {
namespace {

const std::string kPlaceholder = "/home/ann/paf";
const std::string kEllipsis = "...";
const std::string kScreenHeader = "The screen shows";
const std::string kKeysHeader = "You type";

// ---- reading a document --------------------------------------------------------------------

// One marked block of a document, as its reader sees it.
struct Block {
  std::string section;  // the heading it stands under
  int line = 0;         // the block's first line in the document
  std::vector<std::string> lines;
};

struct Document {
  std::vector<Block> blocks;
  std::vector<std::string> problems;  // what could not be read, each with its line
};

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string withoutTrailingBlanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

bool beginsExample(const std::string& line) { return trimmed(line).rfind("$ ", 0) == 0; }

std::size_t leadingSpaces(const std::string& line) {
  const std::size_t n = line.find_first_not_of(' ');
  return n == std::string::npos ? line.size() : n;
}

// A fence of a Markdown code block: its indentation, and its info string.
std::optional<std::pair<std::size_t, std::string>> fence(const std::string& line) {
  const std::size_t indent = leadingSpaces(line);
  if (line.compare(indent, 3, "```") != 0) return std::nullopt;
  return std::make_pair(indent, trimmed(std::string_view(line).substr(indent + 3)));
}

Document readMarkdown(const std::string& name, const std::string& text) {
  Document document;
  const std::vector<std::string> lines = linesOf(text);
  std::string section;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (const auto opening = fence(line)) {
      const bool example = opening->second == "console";
      Block block{section, static_cast<int>(i + 2), {}};
      for (++i; i < lines.size(); ++i) {
        const auto closing = fence(lines[i]);
        if (closing && closing->second.empty()) break;
        // The content loses as many spaces as the fence is indented, as Markdown reads it.
        const std::size_t strip = std::min(opening->first, leadingSpaces(lines[i]));
        const std::string content = lines[i].substr(strip);
        if (!example && beginsExample(content)) {
          document.problems.push_back(name + ":" + std::to_string(i + 1) +
                                      ": an example outside a console block: " + content);
        }
        block.lines.push_back(content);
      }
      if (example) document.blocks.push_back(block);
      continue;
    }
    if (line.rfind("## ", 0) == 0 || line.rfind("# ", 0) == 0) section = line;
    if (beginsExample(line)) {
      document.problems.push_back(name + ":" + std::to_string(i + 1) +
                                  ": an example outside a console block: " + line);
    }
  }
  return document;
}

// The characters that the escapes of the manual pages' examples stand for.
const std::map<std::string, std::string>& manGlyphs() {
  static const std::map<std::string, std::string> glyphs = {
      {"->", "\xE2\x86\x92"}, {"u2192", "\xE2\x86\x92"}, {":u", "\xC3\xBC"}, {":U", "\xC3\x9C"},
      {":o", "\xC3\xB6"},     {":a", "\xC3\xA4"},        {"'e", "\xC3\xA9"}, {"'E", "\xC3\x89"},
      {"`e", "\xC3\xA8"},     {"aq", "'"},               {"dq", "\""},       {"lq", "\xE2\x80\x9C"},
      {"rq", "\xE2\x80\x9D"}, {"em", "\xE2\x80\x94"},
  };
  return glyphs;
}

// The text a line of a manual page shows in a .nf block, or why it cannot be read here.
std::optional<std::string> manText(const std::string& line, std::string& why) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    if (i + 1 >= line.size()) {
      why = "a line ends in a lone backslash";
      return std::nullopt;
    }
    const char c = line[++i];
    std::string glyph;
    if (c == '-') {
      out += '-';
    } else if (c == 'e' || c == '\\') {
      out += '\\';
    } else if (c == '&') {
    } else if (c == ' ') {
      out += ' ';
    } else if (c == 'f' && i + 1 < line.size() && std::string("BIRP").find(line[i + 1]) !=
                                                      std::string::npos) {
      ++i;  // a change of font shows no character
    } else if (c == '(' && i + 2 < line.size()) {
      glyph = line.substr(i + 1, 2);
      i += 2;
    } else if (c == '[' && line.find(']', i) != std::string::npos) {
      const std::size_t end = line.find(']', i);
      glyph = line.substr(i + 1, end - i - 1);
      i = end;
    } else {
      why = std::string("an escape this test does not know: \\") + c;
      return std::nullopt;
    }
    if (!glyph.empty()) {
      const auto found = manGlyphs().find(glyph);
      if (found == manGlyphs().end()) {
        why = "a glyph this test does not know: " + glyph + " (add it to manGlyphs)";
        return std::nullopt;
      }
      out += found->second;
    }
  }
  return out;
}

Document readManPage(const std::string& name, const std::string& text) {
  Document document;
  const std::vector<std::string> lines = linesOf(text);
  std::string section;
  auto problem = [&](std::size_t i, const std::string& what) {
    document.problems.push_back(name + ":" + std::to_string(i + 1) + ": " + what);
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind(".SH", 0) == 0) section = line;
    if (line.rfind(".nf", 0) != 0) {
      if (beginsExample(line)) problem(i, "an example outside a .nf block: " + line);
      continue;
    }
    Block block{section, static_cast<int>(i + 2), {}};
    std::vector<std::string> requests;
    for (++i; i < lines.size() && lines[i].rfind(".fi", 0) != 0; ++i) {
      const std::string& source = lines[i];
      if (source.rfind(".\\\"", 0) == 0) continue;  // a comment
      if (!source.empty() && (source[0] == '.' || source[0] == '\'')) {
        // Indentation is all that a request in an example may change.
        if (source.rfind(".RS", 0) != 0 && source.rfind(".RE", 0) != 0) {
          requests.push_back(std::to_string(i + 1) + ": " + source);
        }
        continue;
      }
      std::string why;
      const std::optional<std::string> shown = manText(source, why);
      if (!shown) {
        problem(i, why + ": " + source);
        continue;
      }
      block.lines.push_back(*shown);
    }
    if (block.lines.empty() || !beginsExample(block.lines.front())) {
      for (std::size_t k = 1; k < block.lines.size(); ++k) {
        if (beginsExample(block.lines[k])) {
          problem(static_cast<std::size_t>(block.line) - 1,
                  "a .nf block holds an example but does not begin with it");
        }
      }
      continue;
    }
    for (const std::string& request : requests) {
      document.problems.push_back(name + ":" + request + ": a request inside an example");
    }
    document.blocks.push_back(block);
  }
  return document;
}

// ---- the examples of a block ---------------------------------------------------------------

struct Example {
  std::string where;  // document:line
  std::string command;
  std::vector<std::string> shown;  // what it prints, or the rows of a session's table
  bool session = false;
};

std::string programOf(const std::string& command) {
  return command == "toposhift" || command == "build/toposhift" ? command : std::string();
}

std::vector<Example> examplesOf(const std::string& name, const Block& block) {
  std::vector<Example> examples;
  for (std::size_t i = 0; i < block.lines.size(); ++i) {
    const std::string line = block.lines[i];
    if (!beginsExample(line)) {
      examples.back().shown.push_back(line);  // a block begins with a command
      continue;
    }
    Example example{name + ":" + std::to_string(block.line + static_cast<int>(i)),
                    trimmed(line).substr(2), {}, false};
    while (!example.command.empty() && example.command.back() == '\\' &&
           i + 1 < block.lines.size()) {
      example.command += "\n" + block.lines[++i];
    }
    example.session = !programOf(trimmed(example.command)).empty();
    examples.push_back(example);
  }
  return examples;
}

// ---- where the examples run ----------------------------------------------------------------

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A directory as a section's examples expect it: demo/PAF, the placeholder's database, build/.
class Workspace {
 public:
  Workspace() {
    std::filesystem::create_directory_symlink(TOPOSHIFT_TOOLS_DIR, dir_.file("build"));
    for (const std::string& database : {std::string("demo/PAF"), stand_in_}) {
      const ToolResult made = runShell("cd " + shellQuoted(dir_.path()) + " && " +
                                       shellQuoted(toolPath("make_demo_db")) + " " +
                                       shellQuoted(database));
      made_ = made_ && made.exited && made.status == 0;
      if (!made_) problem_ = made.shown();
    }
  }

  bool ready() const { return made_; }
  const std::string& problem() const { return problem_; }
  const std::string& path() const { return dir_.path(); }
  std::string substituted(const std::string& text) const {
    return replaced(text, kPlaceholder, stand_in_);
  }

 private:
  TempDir dir_;
  // As long as the placeholder, so that no line of a report wraps otherwise.
  const std::string stand_in_ = "." + kPlaceholder.substr(0, kPlaceholder.size() - 1);
  bool made_ = true;
  std::string problem_;
};

// ---- a command and what it prints ----------------------------------------------------------

std::string numbered(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  | " + line + "\n";
  return text;
}

// Whether the output holds the shown lines: each run of lines between two "..." appears as
// consecutive lines, in order; without "..." at its start or end, the first run begins the
// output or the last run ends it.
bool showsAsDocumented(const std::vector<std::string>& output, std::vector<std::string> shown) {
  while (!shown.empty() && trimmed(shown.back()).empty()) shown.pop_back();
  std::vector<std::vector<std::string>> runs(1);
  for (const std::string& line : shown) {
    if (trimmed(line) == kEllipsis) {
      runs.emplace_back();
    } else {
      runs.back().push_back(withoutTrailingBlanks(line));
    }
  }
  const bool anchoredStart = !runs.front().empty() || runs.size() == 1;
  const bool anchoredEnd = !runs.back().empty() || runs.size() == 1;
  std::vector<std::string> got;
  for (const std::string& line : output) got.push_back(withoutTrailingBlanks(line));
  auto matchesAt = [&](const std::vector<std::string>& run, std::size_t at) {
    return at + run.size() <= got.size() && std::equal(run.begin(), run.end(), got.begin() + at);
  };
  if (runs.size() == 1) return got == runs.front();
  std::size_t next = 0;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::vector<std::string>& run = runs[r];
    if (run.empty()) continue;
    if (r == 0 && anchoredStart) {
      if (!matchesAt(run, 0)) return false;
      next = run.size();
    } else if (r + 1 == runs.size() && anchoredEnd) {
      if (run.size() > got.size() || got.size() - run.size() < next) return false;
      return matchesAt(run, got.size() - run.size());
    } else {
      std::size_t at = next;
      while (at + run.size() <= got.size() && !matchesAt(run, at)) ++at;
      if (at + run.size() > got.size()) return false;
      next = at + run.size();
    }
  }
  return true;
}

void runCommand(const Workspace& space, const Example& example) {
  SCOPED_TRACE(example.where + ": $ " + example.command);
  ToolOptions options;
  const char* path = std::getenv("PATH");
  options.environment = {{"PATH", std::string(TOPOSHIFT_TOOLS_DIR) + ":" + (path ? path : "")},
                         {"LC_ALL", "C.UTF-8"}};
  const std::string command = space.substituted(example.command);
  const ToolResult run = runTool(
      "/bin/bash",
      {"-o", "pipefail", "-c", "cd " + shellQuoted(space.path()) + " && exec 2>&1 && " + command},
      options);
  std::vector<std::string> shown;
  for (const std::string& line : example.shown) shown.push_back(space.substituted(line));
  EXPECT_TRUE(run.exited && run.status == 0)
      << "it ended with status " << run.status << " (a failure the document means to show "
      << "prints the status itself)\n"
      << run.shown();
  EXPECT_TRUE(showsAsDocumented(run.lines, shown))
      << "it prints otherwise than the document shows.\nThe document:\n"
      << numbered(shown) << "The program:\n"
      << numbered(run.lines);
}

// ---- a session with the program ------------------------------------------------------------

struct SessionRow {
  std::string shows;
  std::string keys;
};

std::optional<std::vector<SessionRow>> sessionRows(const Example& example, std::string& why) {
  std::vector<std::string> lines = example.shown;
  while (!lines.empty() && trimmed(lines.back()).empty()) lines.pop_back();
  if (lines.empty() || lines.front().find(kScreenHeader) == std::string::npos ||
      lines.front().find(kKeysHeader) == std::string::npos) {
    why = "a session begins with the header \"" + kScreenHeader + " ... " + kKeysHeader + "\"";
    return std::nullopt;
  }
  const std::size_t column = lines.front().find(kKeysHeader);
  std::vector<SessionRow> rows;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.size() > column && column > 0 && line[column - 1] != ' ') {
      why = "row " + std::to_string(i) + " runs into the column of \"" + kKeysHeader + "\": " +
            line;
      return std::nullopt;
    }
    SessionRow row{trimmed(line.substr(0, std::min(column, line.size()))),
                   line.size() > column ? trimmed(line.substr(column)) : std::string()};
    if (row.shows.empty()) {
      why = "row " + std::to_string(i) + " says nothing of the screen: " + line;
      return std::nullopt;
    }
    rows.push_back(row);
  }
  return rows;
}

// The question being asked: the text on the cursor's row, or on the row above it (a question
// that ends its line).
bool asking(const EmulatedScreen& screen, const std::string& text) {
  const int row = screen.cursor().row;
  for (int r = std::max(1, row - 1); r <= row; ++r) {
    if (screen.row(r).find(text) != std::string::npos) return true;
  }
  return false;
}

void typeKeys(PtySession& session, const std::string& keys) {
  const std::string enter = " Enter";
  if (keys == "Enter") {
    session.sendEnter();
  } else if (keys == "Esc") {
    session.sendEsc();
  } else if (keys.size() > enter.size() &&
             keys.compare(keys.size() - enter.size(), enter.size(), enter) == 0) {
    session.sendLine(keys.substr(0, keys.size() - enter.size()));
  } else {
    session.send(keys);
  }
}

void runSession(const Workspace& space, const Example& example) {
  SCOPED_TRACE(example.where + ": $ " + example.command);
  std::string why;
  const std::optional<std::vector<SessionRow>> rows = sessionRows(example, why);
  ASSERT_TRUE(rows) << why;
  const std::string program = programOf(trimmed(example.command));
  const std::string binary =
      program.find('/') == std::string::npos ? toolPath(program) : space.path() + "/" + program;
  PtyOptions options;
  options.workingDirectory = space.path();
  PtySession session(binary, options);
  for (const SessionRow& row : *rows) {
    const std::string shows = space.substituted(row.shows);
    if (row.keys.empty()) {
      ASSERT_TRUE(session.waitForText(shows)) << "the screen never shows \"" << row.shows << "\"";
      continue;
    }
    ASSERT_TRUE(session.waitFor([&](const EmulatedScreen& s) { return asking(s, shows); },
                                "the question \"" + shows + "\" at the cursor"));
    typeKeys(session, space.substituted(row.keys));
  }
  const std::optional<int> status = session.waitExit();
  EXPECT_EQ(status, std::optional<int>(0))
      << "the table ends, and the program has not ended with status 0\n"
      << session.screen().grid();
}

// ---- the documents -------------------------------------------------------------------------

Document readDocument(const std::string& name) {
  const std::string text = readText(std::string(TOPOSHIFT_SOURCE_DIR) + "/" + name);
  return name.size() > 3 && name.compare(name.size() - 3, 3, ".md") == 0 ? readMarkdown(name, text)
                                                                         : readManPage(name, text);
}

class DocumentedExamplesTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DocumentedExamplesTest, EachWorksOnTheDemoAndPrintsWhatItShows) {
  const std::string name = GetParam();
  const Document document = readDocument(name);
  for (const std::string& problem : document.problems) ADD_FAILURE() << problem;
  ASSERT_FALSE(document.blocks.empty()) << name << " shows no example as this test reads them";
  std::optional<Workspace> space;
  std::string section;
  for (const Block& block : document.blocks) {
    if (!space || block.section != section) {
      section = block.section;
      space.emplace();
      ASSERT_TRUE(space->ready()) << space->problem();
    }
    SCOPED_TRACE(section);
    for (const Example& example : examplesOf(name, block)) {
      if (example.session) {
        runSession(*space, example);
      } else {
        runCommand(*space, example);
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentedExamplesTest,
                         ::testing::Values("README.md", "man/toposhift.1", "man/toposhift-db.1"));

// The reading of the documents itself, on small texts: what a drifted document would be caught
// by.
TEST(DocumentedExamplesReading, OutputMatchesRunsInOrderAndAnchorsTheEnds) {
  const std::vector<std::string> output = {"head", "a", "b", "c", "tail"};
  struct Case {
    std::vector<std::string> shown;
    bool matches;
  };
  const std::vector<Case> cases = {
      {{"head", "a", "b", "c", "tail"}, true},
      {{"head", "a", "b", "c"}, false},  // without "...", the whole output
      {{"head", "..."}, true},
      {{"...", "tail"}, true},
      {{"...", "c"}, false},  // the last run ends the output
      {{"a", "..."}, false},  // the first run begins it
      {{"...", "b", "c", "..."}, true},
      {{"...", "c", "b", "..."}, false},  // consecutive, as shown
      {{"head", "...", "c", "...", "tail"}, true},
      {{"head", "...", "c", "...", "b", "..."}, false},  // in order
      {{"head  ", "...", "tail"}, true},                // trailing blanks are not looked at
      {{" head", "...", "tail"}, false},                // leading ones are
      {{}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(showsAsDocumented(output, c.shown), c.matches) << numbered(c.shown);
  }
  EXPECT_TRUE(showsAsDocumented({}, {}));
}

TEST(DocumentedExamplesReading, FindsTheMarkedBlocksOfMarkdown) {
  const std::string text =
      "## One\n"
      "1. Step:\n"
      "\n"
      "   ```console\n"
      "   $ build/toposhift-db check demo/PAF \\\n"
      "       | tail -n 1\n"
      "   Result: healthy\n"
      "   ```\n"
      "\n"
      "    make run\n"
      "```sh\n"
      "$ not marked\n"
      "```\n";
  const Document document = readMarkdown("R.md", text);
  ASSERT_EQ(document.blocks.size(), 1u);
  EXPECT_EQ(document.blocks[0].section, "## One");
  const std::vector<Example> examples = examplesOf("R.md", document.blocks[0]);
  ASSERT_EQ(examples.size(), 1u);
  EXPECT_EQ(examples[0].command, "build/toposhift-db check demo/PAF \\\n    | tail -n 1");
  EXPECT_EQ(examples[0].shown, std::vector<std::string>{"Result: healthy"});
  EXPECT_EQ(examples[0].where, "R.md:5");
  ASSERT_EQ(document.problems.size(), 1u);
  EXPECT_NE(document.problems[0].find("R.md:12"), std::string::npos) << document.problems[0];
}

TEST(DocumentedExamplesReading, ReadsAManualPageAsItShows) {
  const std::string text =
      ".SH EXAMPLE\n"
      ".nf\n"
      ".RS\n"
      "$ toposhift\\-db preview /home/ann/paf move 1,1 Zurich,Z\\(:urich\n"
      "          \\(-> Z\\(:urich, , Z\\(:urich, Schweiz\n"
      "\\&...\n"
      ".RE\n"
      ".fi\n"
      ".nf\n"
      "not an example\n"
      ".fi\n"
      ".nf\n"
      "$ odd \\k\n"
      ".fi\n";
  const Document document = readManPage("p.1", text);
  ASSERT_EQ(document.blocks.size(), 1u);
  EXPECT_EQ(document.blocks[0].lines,
            (std::vector<std::string>{
                "$ toposhift-db preview /home/ann/paf move 1,1 Zurich,Z\xC3\xBCrich",
                "          \xE2\x86\x92 Z\xC3\xBCrich, , Z\xC3\xBCrich, Schweiz", "..."}));
  ASSERT_EQ(document.problems.size(), 1u);
  EXPECT_NE(document.problems[0].find("p.1:13"), std::string::npos) << document.problems[0];
}

TEST(DocumentedExamplesReading, ASessionTableSplitsAtTheColumnOfTheKeys) {
  Example example{"x:1", "toposhift",
                  {"The screen shows                      You type",
                   "Press any key to continue...          Enter",
                   "Enter drive:/path of PAF Data Files : demo/PAF Enter",
                   "Checking/Correcting RIN# 400"},
                  true};
  std::string why;
  const auto rows = sessionRows(example, why);
  ASSERT_TRUE(rows) << why;
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].shows, "Press any key to continue...");
  EXPECT_EQ((*rows)[0].keys, "Enter");
  EXPECT_EQ((*rows)[1].shows, "Enter drive:/path of PAF Data Files :");
  EXPECT_EQ((*rows)[1].keys, "demo/PAF Enter");
  EXPECT_EQ((*rows)[2].shows, "Checking/Correcting RIN# 400");
  EXPECT_EQ((*rows)[2].keys, "");
  // A screen text that runs into the column of the keys would be typed: it is refused.
  example.shown.back() = "Enter Place Level your County is in <2> or <3> :";
  EXPECT_FALSE(sessionRows(example, why));
  EXPECT_NE(why.find("runs into the column"), std::string::npos) << why;
  example.shown = {"What it shows", "Press any key to continue...  Enter"};
  EXPECT_FALSE(sessionRows(example, why));
}

}  // namespace
}  // namespace toposhift::testing
