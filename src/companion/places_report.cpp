/*
 * Renders a gathered PlaceUsage as plain text, as CSV or as an HTML page with its style sheet
 * inside, and runs the whole report from gathering to exit status. The text and the page build the
 * same tree from the sorted distinct places, then show the names by level and the hints for the
 * two jobs; the CSV lists the distinct places alone. The writers leave the usage unchanged and
 * take over its sorting, so the order of their entries is decided before they run. placesReport
 * joins the steps and turns problems and notes into the status.
 */
#include "companion/places_report.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "companion/database_files.h"
#include "companion/report_output.h"
#include "companion/report_text.h"
#include "pafdb/data_files.h"
#include "pafdb/database_layout.h"

namespace toposhift::companion {
namespace {

constexpr std::size_t kTreeNameWidth = 31;  // then six counts of 8 columns: 79 in all
constexpr std::size_t kCountWidth = 8;
// A row of the names table has 8 columns for the number, 20 for the name, 1 for the mark and 5 * 9
// for the counts, 74 in all.
constexpr std::size_t kNameWidth = 20;
// Must keep the order of the EventCounts entries, as countColumns prints the counts by position
// without looking at these heads.
constexpr const char* kEventHeads[] = {"birth", "chr.", "death", "burial", "marr."};

// ---- names ------------------------------------------------------------------------------------

// A level value as a report shows it, in UTF-8: the name, "(empty)" or "(missing name k)".
std::string levelText(const PlaceUsage& usage, std::uint16_t value) {
  // This test must come first: namesRecord is false for 0 as well, so an empty level would
  // otherwise be shown as a missing name.
  if (value == 0) return "(empty)";
  if (!namesRecord(usage, value)) return "(missing name " + countText(value) + ")";
  // The text is not escaped for CSV or HTML here; the callers that write those formats do it.
  return shownText(nameOf(usage, value));
}

// The same for a CSV field: an empty level is an empty field.
std::string csvLevel(const PlaceUsage& usage, std::uint16_t value) {
  // A value that names no record keeps its wording, so a row still tells it from an empty level.
  return value == 0 ? std::string() : csvField(levelText(usage, value));
}

// ---- the tree, shared by the text and the page --------------------------------------------------

// One entry of the place tree: a run of places that agree from the country down to `depth`.
struct TreeNode {
  int depth = 0;            // 0 country, 1 state, 2 county, 3 city
  std::uint16_t value = 0;  // the level value the entry stands for
  // The sum over the run of places, and so also the sum over the children where there are any.
  EventCounts events{};
  // Stays empty for a city, the deepest entry.
  std::vector<TreeNode> children;
};

// Depth counts down from the country while levels count up from the city: depth 0 is array index 3
// (level 4), and depth 3 is index 0 (level 1).
std::size_t levelOfDepth(int depth) { return static_cast<std::size_t>(3 - depth); }

void addCounts(EventCounts& into, const EventCounts& counts) {
  for (std::size_t e = 0; e < into.size(); ++e) into[e] += counts[e];
}

// The places are sorted country first, so each entry is a run of consecutive places.
std::vector<TreeNode> buildTree(const std::vector<PlaceCount>& places, std::size_t from,
                                std::size_t to, int depth) {
  // Covers the places from `from` up to but not including `to`, which already agree on the levels
  // above this depth. If four places have the countries 5, 5, 5, 9, the first entry covers 0 to 3
  // and the second 3 to 4, and each range is split again one depth further down. Unsorted places
  // would give one country several entries. An empty range gives none.
  std::vector<TreeNode> nodes;
  const std::size_t level = levelOfDepth(depth);
  for (std::size_t i = from; i < to;) {
    TreeNode node;
    node.depth = depth;
    node.value = places[i].levels[level];
    std::size_t end = i;
    // Runs at least once, as the value was taken from places[i], so `end` passes i and the outer
    // loop moves on.
    while (end < to && places[end].levels[level] == node.value) {
      addCounts(node.events, places[end].events);
      ++end;
    }
    // Depth 3 is the city; below it levelOfDepth has no level to give.
    if (depth < 3) node.children = buildTree(places, i, end, depth + 1);
    nodes.push_back(std::move(node));
    i = end;
  }
  return nodes;
}

// ---- text --------------------------------------------------------------------------------------

std::string countColumns(const EventCounts& events) {
  std::string columns;
  for (const std::int64_t count : events) columns += padLeft(countText(count), kCountWidth);
  return columns + padLeft(countText(totalOf(events)), kCountWidth);
}

// A name in the first column and the counts after it; a name too long for its column gets a
// line of its own.
void nameAndCounts(TextWriter& text, const std::string& name, std::size_t nameWidth,
                   const std::string& counts) {
  // Strictly less, so that a blank follows the name within its column: in the tree's 31 columns a
  // text of width 30 stays on the line, and one of 31 gets its own. The blanks on the second line
  // keep the counts under their heads.
  if (textWidth(name) < nameWidth) {
    text.line(padRight(name, nameWidth) + counts);
  } else {
    text.line(name);
    text.line(std::string(nameWidth, ' ') + counts);
  }
}

// Writes each entry before its children, so the sorted order of the places carries over to the
// lines.
void treeText(TextWriter& text, const PlaceUsage& usage, const std::vector<TreeNode>& nodes) {
  for (const TreeNode& node : nodes) {
    // The indent is part of the width that nameAndCounts measures: a city has 6 blanks before it,
    // which leaves 24 columns for its name before the counts move to the next line.
    const std::string name =
        std::string(static_cast<std::size_t>(node.depth) * 2, ' ') + levelText(usage, node.value);
    nameAndCounts(text, name, kTreeNameWidth, countColumns(node.events));
    treeText(text, usage, node.children);
  }
}

// Nine columns each, the length of the heads "  level 1" and "    total" that both tables put
// above them.
std::string levelColumns(const LevelCounts& levels, std::int64_t total) {
  std::string columns;
  for (const std::int64_t count : levels) columns += padLeft(countText(count), 9);
  return columns + padLeft(countText(total), 9);
}

// Goes by the flag set while gathering. The empty level needs no case here, as the uses have no
// entry for index 0.
std::string useName(const PlaceUsage& usage, const NameUse& use) {
  return use.missing ? "(missing name " + countText(use.index) + ")"
                     : shownText(nameOf(usage, use.index));
}

// One pass splits the uses: those with a count become rows at once, the others wait for the list
// under the table. Both parts keep the order of usage.uses.
void namesText(TextWriter& text, const PlaceUsage& usage) {
  text.line("Names by level: the event places that hold each name at each level");
  text.line("(* marks a name used at more than one level; no. is the number a level holds)");
  text.line("   no.  " + padRight("name", kNameWidth + 1) + "  level 1  level 2  level 3  level 4" +
            "    total");
  // Points into usage.uses, which must not change until the list is written.
  std::vector<const NameUse*> unused;
  for (const NameUse& use : usage.uses) {
    // Only names of the name file can end up here: a value that names no record is known from a
    // place that holds it, so its total is above zero.
    if (use.total() == 0) {
      unused.push_back(&use);
      continue;
    }
    const std::string head = padLeft(countText(use.index), 6) + "  ";
    const std::string name = useName(usage, use);
    const std::string mark = use.levelsUsed() > 1 ? "*" : " ";
    const std::string counts = mark + levelColumns(use.levels, use.total());
    // A name of exactly 20 columns still fits, because the column of the mark stands between it
    // and the counts.
    if (textWidth(name) <= kNameWidth) {
      text.line(head + padRight(name, kNameWidth) + counts);
    } else {
      text.line(head + name);
      // Blanks replace the number and the name, so that the mark and the counts fall into the same
      // columns as in the other rows.
      text.line(std::string(head.size() + kNameWidth, ' ') + counts);
    }
  }
  text.line();
  if (unused.empty()) {
    text.line("Names no place uses: none");
    return;
  }
  text.line("Names no place uses: " + countText(static_cast<std::int64_t>(unused.size())));
  std::string list;
  for (const NameUse* use : unused) {
    if (!list.empty()) list += ", ";
    list += useName(usage, *use);
  }
  text.wrapped(list, "  ", "  ");
}

// Gives a line such as "Provo, Utah: 2 places without a county; other places hold Utah (9)". The
// part after the semicolon is left out when no other place with this city and state has a county.
std::string countyHintLine(const PlaceUsage& usage, const CountyHint& hint) {
  std::string line = levelText(usage, hint.city) + ", " + levelText(usage, hint.state) + ": " +
                     countText(hint.withoutCounty) +
                     (hint.withoutCounty == 1 ? " place" : " places") + " without a county";
  if (!hint.counties.empty()) {
    line += "; other places hold ";
    // The counties come most used first, so the cut keeps the ones with the most places. With five
    // of them the line names three and ends in " and 2 more".
    constexpr std::size_t kShown = 3;
    for (std::size_t i = 0; i < hint.counties.size() && i < kShown; ++i) {
      if (i > 0) line += ", ";
      line += levelText(usage, hint.counties[i].first) + " (" + countText(hint.counties[i].second) +
              ")";
    }
    if (hint.counties.size() > kShown) {
      line +=
          " and " + countText(static_cast<std::int64_t>(hint.counties.size() - kShown)) + " more";
    }
  }
  return line;
}

void hintsText(TextWriter& text, const PlaceUsage& usage) {
  text.line("Hints for a county job: places with an empty county level between a city and a");
  text.line("state, by City and State, with the counties other places give them");
  for (int countyLevel = 2; countyLevel <= 3; ++countyLevel) {
    text.line("  County at level " + countText(countyLevel) + " (city at level " +
              countText(countyLevel - 1) + ", state at level " + countText(countyLevel + 1) + "):");
    // Index 0 holds the hints for a county at level 2, index 1 those for level 3.
    const auto& hints = usage.countyHints[static_cast<std::size_t>(countyLevel - 2)];
    if (hints.empty()) text.line("    none");
    for (const CountyHint& hint : hints) {
      text.wrapped(countyHintLine(usage, hint), "    ", "        ");
    }
  }
  text.line();
  text.line("Hints for a move job: names that stand at different levels in different places");
  // Gathered before anything is written, so that the table head appears only when a row follows
  // it.
  std::vector<const NameUse*> candidates;
  for (const NameUse& use : usage.uses) {
    // Two levels within one and the same place are enough to qualify, as the counts do not tell
    // places apart.
    if (use.levelsUsed() > 1) candidates.push_back(&use);
  }
  if (candidates.empty()) {
    text.line("  none");
    return;
  }
  // Eight blanks stand where the names table has its number, so the columns of both tables line
  // up.
  text.line("        " + padRight("name", kNameWidth + 1) + "  level 1  level 2  level 3  level 4" +
            "    total");
  for (const NameUse* use : candidates) {
    const std::string name = useName(usage, *use);
    const std::string counts = " " + levelColumns(use->levels, use->total());
    if (textWidth(name) <= kNameWidth) {
      text.line("        " + padRight(name, kNameWidth) + counts);
    } else {
      text.line("        " + name);
      text.line(std::string(8 + kNameWidth, ' ') + counts);
    }
  }
}

// Only exactly 1 takes the singular; 0 is worded as "0 names".
std::string plural(std::int64_t count, const char* one, const char* many) {
  return countText(count) + " " + (count == 1 ? one : many);
}

std::string summaryLine(const PlaceUsage& usage) {
  std::int64_t held = 0;
  std::int64_t empty = 0;
  for (std::size_t e = 0; e < usage.eventPlaces.size(); ++e) {
    // Empty places are among those examined, so the difference is the number that hold something,
    // and `held` plus `empty` gives every event place examined.
    held += usage.eventPlaces[e] - usage.emptyPlaces[e];
    empty += usage.emptyPlaces[e];
  }
  // Index 0 is not a name and is left out. Without the test for an empty list, 0 - 1 would wrap
  // around to a huge unsigned number.
  const auto names = static_cast<std::int64_t>(usage.names.empty() ? 0 : usage.names.size() - 1);
  const auto distinct = static_cast<std::int64_t>(usage.places.size());
  return plural(usage.individuals, "individual", "individuals") + ", " +
         plural(usage.marriages, "marriage", "marriages") + ", " + plural(names, "name", "names") +
         "; " + plural(held, "event place holds", "event places hold") + " a place, " +
         countText(empty) + " hold none, and " +
         plural(distinct, "place is distinct", "places are distinct");
}

}  // namespace

void writePlacesText(std::ostream& out, const PlaceUsage& usage) {
  // The root range is the whole list of places at depth 0, the countries.
  const std::vector<TreeNode> tree = buildTree(usage.places, 0, usage.places.size(), 0);
  TextWriter text{out};
  text.wrapped("\"" + shownPath(usage.view.directory) + "\"", "Places of ", "  ");
  text.wrapped(summaryLine(usage), "  ", "  ");
  if (!usage.notes.empty()) {
    text.line();
    text.line("Found on the way");
    for (const std::string& note : usage.notes) text.wrapped(note, "  damage: ", "      ");
  }
  text.line();
  text.line("Place tree: country > state > county > city, with the event places of each");
  text.line("(chr. christening, marr. marriage)");
  // Uses the widths that treeText and countColumns use, so each head ends over the last digit of
  // its column.
  std::string head = padRight("", kTreeNameWidth);
  for (const char* event : kEventHeads) head += padLeft(event, kCountWidth);
  text.line(head + padLeft("total", kCountWidth));
  if (tree.empty()) text.line("  no event place holds a place");
  treeText(text, usage, tree);
  text.line();
  namesText(text, usage);
  text.line();
  hintsText(text, usage);
}

// ---- csv ---------------------------------------------------------------------------------------

void writePlacesCsv(std::ostream& out, const PlaceUsage& usage) {
  // One row for each distinct place in the sorted order, with level 1 first. The notes, the unused
  // names and the hints have no place in this format. Rows end in CR LF, the usual line ending of
  // CSV, and with no places the head stands alone.
  out << "level1,level2,level3,level4,birth,christening,death,burial,marriage,total\r\n";
  for (const PlaceCount& place : usage.places) {
    for (const std::uint16_t value : place.levels) out << csvLevel(usage, value) << ",";
    for (const std::int64_t count : place.events) out << countText(count) << ",";
    out << countText(totalOf(place.events)) << "\r\n";
  }
}

namespace {

// ---- html --------------------------------------------------------------------------------------

constexpr std::string_view kStyle = R"(
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;margin:0;padding:1rem;
line-height:1.4;color:#1b1b1b;background:#fff}
main{max-width:72rem;margin:0 auto}
h1{font-size:1.5rem;margin:0 0 .25rem;overflow-wrap:anywhere}
h2{font-size:1.2rem;margin:1.5rem 0 .5rem;border-bottom:1px solid #ccc}
h3{font-size:1rem;margin:1rem 0 .25rem}
p,li{overflow-wrap:anywhere}
.notes li{color:#8a1c1c}
details{margin:.1rem 0 .1rem 1rem}
details.country{margin-left:0}
summary{cursor:pointer;padding:.1rem 0}
.name{font-weight:600}
.missing,.empty{font-style:italic;font-weight:400;color:#555}
.total{display:inline-block;min-width:3rem;margin-left:.5rem;font-variant-numeric:tabular-nums}
.events{color:#555;font-size:.85rem;margin-left:.5rem}
.e{white-space:nowrap}
ul.cities{list-style:none;margin:.1rem 0 .3rem 2rem;padding:0}
.scroll{overflow-x:auto;max-width:100%}
table{border-collapse:collapse;font-variant-numeric:tabular-nums}
th,td{padding:.15rem .6rem;border-bottom:1px solid #e4e4e4;text-align:right;white-space:nowrap}
th:first-child,td:first-child,th.name,td.name{text-align:left}
td.name{white-space:normal;overflow-wrap:break-word}
tr.multi td.name::after{content:" *";color:#8a1c1c}
@media (max-width:40rem){body{padding:.5rem}details{margin-left:.6rem}
.events{display:block;margin-left:1.2rem}ul.cities{margin-left:1rem}}
)";

// The text is escaped before the tags go around it; escaping the finished string would make the
// tags visible. The extra class lets the style set an empty or missing level apart from a real
// name.
std::string htmlLevel(const PlaceUsage& usage, std::uint16_t value) {
  const std::string text = htmlEscaped(levelText(usage, value));
  if (value == 0) return "<span class=\"name empty\">" + text + "</span>";
  if (!namesRecord(usage, value)) {
    return "<span class=\"name missing\">" + text + "</span>";
  }
  return "<span class=\"name\">" + text + "</span>";
}

// The count of each event has a span of its own, marked with the event's name and kept apart from
// the label, so it can be picked out of the page without reading the words.
std::string htmlCounts(const EventCounts& events) {
  std::string out = " <span class=\"total\">" + countText(totalOf(events)) + "</span>";
  out += " <span class=\"events\">";
  // Read by position, so the order must match the EventCounts entries, as kEventHeads does for the
  // text.
  static constexpr const char* kEvents[] = {"birth", "christening", "death", "burial", "marriage"};
  for (std::size_t e = 0; e < events.size(); ++e) {
    // The two bytes are a middle dot in UTF-8, the encoding the page declares.
    if (e > 0) out += " \xC2\xB7 ";
    out += "<span class=\"e\">" + std::string(kEvents[e]) + " <span data-event=\"" + kEvents[e] +
           "\">" + countText(events[e]) + "</span></span>";
  }
  return out + "</span>";
}

// Appends the entries to `out` and calls itself for their children, so the nesting of the elements
// follows the tree. Cities have nothing below them and become list items instead of entries that
// open.
void treeHtml(std::string& out, const PlaceUsage& usage, const std::vector<TreeNode>& nodes) {
  static constexpr const char* kClasses[] = {"country", "state", "county", "city"};
  // The nodes of one call share a depth, so the first speaks for them all. The test for an empty
  // list must come first, as front() needs an element.
  const bool cities = !nodes.empty() && nodes.front().depth == 3;
  if (cities) out += "<ul class=\"cities\">";
  for (const TreeNode& node : nodes) {
    const std::string total = countText(totalOf(node.events));
    const std::string attributes =
        std::string(" class=\"") + kClasses[node.depth] + "\" data-total=\"" + total + "\"";
    if (cities) {
      out += "<li" + attributes + ">" + htmlLevel(usage, node.value) + htmlCounts(node.events) +
             "</li>";
      continue;
    }
    // The countries open, to show their states; everything below them opens by a click.
    out += "<details" + attributes + (node.depth == 0 ? " open" : "") + "><summary>" +
           htmlLevel(usage, node.value) + htmlCounts(node.events) + "</summary>";
    treeHtml(out, usage, node.children);
    out += "</details>";
  }
  if (cities) out += "</ul>";
}

// The wording of the text report, escaped for the page.
std::string htmlUseName(const PlaceUsage& usage, const NameUse& use) {
  return htmlEscaped(useName(usage, use));
}

void namesHtml(std::string& out, const PlaceUsage& usage) {
  out +=
      "<section id=\"names\"><h2>Names by level</h2>"
      "<p>The event places that hold each name at each level; a name used at more than one "
      "level is marked *. The number is the one a place level holds for the name.</p>"
      "<div class=\"scroll\"><table><thead><tr><th>no.</th><th class=\"name\">name</th><th>level "
      "1</th>"
      "<th>level 2</th><th>level 3</th><th>level 4</th><th>total</th></tr></thead><tbody>";
  // Collected while the rows are written, because the heading above this list needs the final
  // number first.
  std::string unused;
  std::int64_t unusedCount = 0;
  for (const NameUse& use : usage.uses) {
    if (use.total() == 0) {
      unused += "<li>" + htmlUseName(usage, use) + "</li>";
      ++unusedCount;
      continue;
    }
    // Both classes can apply: a missing value held at two levels gets "multi missing". The star of
    // a multi row comes from the style sheet, so the cell holds the bare name.
    std::string classes = use.levelsUsed() > 1 ? "multi" : "";
    if (use.missing) classes += classes.empty() ? "missing" : " missing";
    out += "<tr" + (classes.empty() ? std::string() : " class=\"" + classes + "\"") + "><td>" +
           countText(use.index) + "</td><td class=\"name\">" + htmlUseName(usage, use) + "</td>";
    for (const std::int64_t count : use.levels) out += "<td>" + countText(count) + "</td>";
    out += "<td>" + countText(use.total()) + "</td></tr>";
  }
  out += "</tbody></table></div>";
  out += "<h3>Names no place uses: " + countText(unusedCount) + "</h3>";
  if (unusedCount > 0) out += "<ul class=\"unused\">" + unused + "</ul>";
  out += "</section>";
}

// Shows the same hints as hintsText, except that a county hint lists all its counties instead of
// the first three.
void hintsHtml(std::string& out, const PlaceUsage& usage) {
  out +=
      "<section id=\"hints\"><h2>Hints for the two jobs</h2>"
      "<h3>County job: places with an empty county level between a city and a state</h3>";
  for (int countyLevel = 2; countyLevel <= 3; ++countyLevel) {
    const auto& hints = usage.countyHints[static_cast<std::size_t>(countyLevel - 2)];
    out += "<p>County at level " + countText(countyLevel) + " (city at level " +
           countText(countyLevel - 1) + ", state at level " + countText(countyLevel + 1) + "):</p>";
    // Skips only the table; the loop still goes on to the other county level.
    if (hints.empty()) {
      out += "<p class=\"none\">none</p>";
      continue;
    }
    out += "<div class=\"scroll\"><table class=\"county-hints\" data-level=\"" +
           countText(countyLevel) +
           "\"><thead><tr><th class=\"name\">City</th><th class=\"name\">State</th>"
           "<th>without a county</th><th class=\"name\">counties other places hold</th></tr>"
           "</thead><tbody>";
    for (const CountyHint& hint : hints) {
      std::string counties;
      // Each name is escaped by itself as it is added, so `counties` goes into the cell below as
      // it is.
      for (const auto& [county, count] : hint.counties) {
        if (!counties.empty()) counties += ", ";
        counties += htmlEscaped(levelText(usage, county)) + " (" + countText(count) + ")";
      }
      out += "<tr><td class=\"name\">" + htmlEscaped(levelText(usage, hint.city)) +
             "</td><td class=\"name\">" + htmlEscaped(levelText(usage, hint.state)) + "</td><td>" +
             countText(hint.withoutCounty) + "</td><td class=\"name\">" + counties + "</td></tr>";
    }
    out += "</tbody></table></div>";
  }
  out += "<h3>Move job: names that stand at different levels in different places</h3>";
  // Built before the table around them, so that an empty string shows that no name qualifies and
  // no table is needed.
  std::string rows;
  for (const NameUse& use : usage.uses) {
    // The same choice as levelsUsed() > 1 in the text report; the two must change together.
    if (use.levelsUsed() < 2) continue;
    rows += "<tr><td class=\"name\">" + htmlUseName(usage, use) + "</td>";
    for (const std::int64_t count : use.levels) rows += "<td>" + countText(count) + "</td>";
    rows += "<td>" + countText(use.total()) + "</td></tr>";
  }
  if (rows.empty()) {
    out += "<p class=\"none\">none</p>";
  } else {
    out +=
        "<div class=\"scroll\"><table class=\"move-hints\"><thead><tr><th class=\"name\">name</th>"
        "<th>level 1</th><th>level 2</th><th>level 3</th><th>level 4</th><th>total</th></tr>"
        "</thead><tbody>" +
        rows + "</tbody></table></div>";
  }
  out += "</section>";
}

}  // namespace

// Puts the whole page together in one string and writes it at the end. The path, the summary, the
// notes and the names are escaped on their way in, while the style sheet and the tags go in as
// they are.
void writePlacesHtml(std::ostream& stream, const PlaceUsage& usage) {
  const std::vector<TreeNode> tree = buildTree(usage.places, 0, usage.places.size(), 0);
  // Escaped once for both uses, the title and the heading.
  const std::string directory = htmlEscaped(shownPath(usage.view.directory));
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Places of " +
      directory + "</title><style>" + std::string(kStyle) +
      "</style></head>\n<body><main><h1>Places of " + directory + "</h1><p id=\"summary\">" +
      htmlEscaped(summaryLine(usage)) + "</p>";
  if (!usage.notes.empty()) {
    out += "<section id=\"notes\" class=\"notes\"><h2>Found on the way</h2><ul>";
    for (const std::string& note : usage.notes) {
      out += "<li>" + htmlEscaped(note) + "</li>";
    }
    out += "</ul></section>";
  }
  out +=
      "<section id=\"tree\"><h2>Place tree</h2><p>Country, state, county and city, each with "
      "the event places that hold it; open an entry to see what lies below it.</p>";
  // treeHtml adds nothing for an empty tree, so this line keeps the section from standing blank.
  if (tree.empty()) out += "<p class=\"none\">No event place holds a place.</p>";
  treeHtml(out, usage, tree);
  out += "</section>";
  namesHtml(out, usage);
  hintsHtml(out, usage);
  out += "</main></body></html>\n";
  stream << out;
}

// ---- output ------------------------------------------------------------------------------------

namespace {

// Has no default case, so that compilers which check switches over an enum can warn when a new
// format is not handled.
void render(std::ostream& out, const PlaceUsage& usage, PlacesFormat format) {
  switch (format) {
    case PlacesFormat::Text:
      writePlacesText(out, usage);
      return;
    case PlacesFormat::Csv:
      writePlacesCsv(out, usage);
      return;
    case PlacesFormat::Html:
      writePlacesHtml(out, usage);
      return;
  }
}

}  // namespace

// Gathers first and renders only from the finished usage, so a database that cannot be read yields
// an error line and no report.
int placesReport(pafdb::FileSystem& fs, const PlacesRequest& request, ReportStreams streams) {
  const PlaceUsage usage = gatherPlaceUsage(fs, request.directory);
  // The usage is only partly filled after a problem, so it must not reach a writer.
  if (!usage.problem.empty()) {
    errorLine(streams.err, shownPath(request.directory) + ": " + usage.problem);
    return kStatusUsage;
  }
  // Holds `usage` and `request` by reference and must not be kept beyond this call. Taking any
  // stream, it leaves the choice of the destination to deliverReport.
  const auto renderTo = [&](std::ostream& out) { render(out, usage, request.format); };
  if (!deliverReport(fs, request.output, usage.view, renderTo, streams)) return kStatusUsage;
  // The report has been delivered by now, but damage noted while gathering still shows in the
  // status, so a calling script can notice it.
  return usage.notes.empty() ? kStatusDone : kStatusProblem;
}

}  // namespace toposhift::companion
