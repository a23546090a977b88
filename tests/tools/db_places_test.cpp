// toposhift-db places as a user runs it: the 80-column text, the CSV place table, and the web
// page read back with libxml2's HTML parser and rendered once by a real browser.

#include <gtest/gtest.h>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "support/paf_fixture.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace toposhift::testing {
namespace {

// Names by index (record - 1): a comma, markup and a control byte among them.
const std::vector<std::string> kNames = {"Salem",      "Essex",  "Massachusetts", "USA",
                                         "Ely, Cambs", "<b>&",   "Z\x81rich",     "\x01x",
                                         "Unused",     "England"};
// The number a record stores for a name, counted from 1 in the order of kNames: Salem is 1 and
// England 10. Reordering the list changes these numbers, and with them the first column of the
// names table.
std::uint16_t ix(const std::string& name) { return nameIndexOf(kNames, name); }

// Three individuals and a marriage holding five distinct places, one of them naming no record.
void writeFixture(const TempDir& dir) {
  // Four records give three individuals and two give one marriage, as record 1 is not counted.
  // That makes 3 * 4 + 1 = 13 event places, of which seven are filled below and six stay empty.
  // The marriage needs no clearing, because p1 overwrites all four of its levels.
  Bytes indiv = dataFile(kIndivLength, 4, 51);
  Bytes marr = dataFile(kMarrLength, 2, 52);
  for (std::size_t n = 2; n <= 4; ++n) {
    for (std::size_t start : {16, 28, 40, 52}) setPlace(indiv, kIndivLength, n, start, {});
  }
  const std::array<std::uint16_t, 4> p1 = {ix("Salem"), ix("Essex"), ix("Massachusetts"),
                                           ix("USA")};
  // Differs from p1 in the county alone, and each of the two is used twice. This gives
  // Massachusetts two counties in the tree, "(empty)" and Essex, and gives the county hint
  // something to suggest.
  const std::array<std::uint16_t, 4> p2 = {ix("Salem"), 0, ix("Massachusetts"), ix("USA")};
  setPlace(indiv, kIndivLength, 2, 16, p1);
  setPlace(indiv, kIndivLength, 2, 28, p2);
  setPlace(indiv, kIndivLength, 3, 40, {ix("Ely, Cambs"), 0, 0, ix("England")});
  setPlace(indiv, kIndivLength, 3, 52, {ix("\x01x"), 0, ix("Z\x81rich"), ix("<b>&")});
  setPlace(indiv, kIndivLength, 4, 16, p2);
  // There are only ten names, so 999 names no record. This one level is why the runs on this
  // fixture end with status 1 and not 0.
  setPlace(indiv, kIndivLength, 4, 40, {0, 0, 0, 999});
  setPlace(marr, kMarrLength, 2, 11, p1);
  writeDatabase(dir, indiv, marr, nameFile(kNames));
}

ToolResult places(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"places"};
  all.insert(all.end(), args.begin(), args.end());
  return runTool(toolPath("toposhift-db"), all);
}

// Fills up by columns, not bytes: Zürich is 7 bytes in UTF-8 but takes 6 columns. The name may
// take at most 31 columns, or the subtraction gives no usable count. With six counts of 8 columns
// behind it, a row is 79 wide.
std::string pad(const std::string& name) { return name + std::string(31 - columnsOf(name), ' '); }

// A row of the names table: the number, the name in 20 columns, the mark column, the counts.
std::string nameRow(int number, const std::string& name, const std::string& counts) {
  // Right-aligns the number in 6 columns, so it may have at most six digits, and the name at most
  // 20 columns. The single space before the counts is the mark column, left blank in the rows
  // tested here.
  std::string head = std::to_string(number);
  head = std::string(6 - head.size(), ' ') + head + "  ";
  return head + name + std::string(20 - columnsOf(name), ' ') + " " + counts;
}

TEST(PlacesTool, TextShowsTheTreeTheNamesAndTheHintsIn80Columns) {
  TempDir dir;
  writeFixture(dir);
  const ToolResult run = places({dir.path()});
  SCOPED_TRACE(run.shown());
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 1);  // a level names no record
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> expected = {
      "  3 individuals, 1 marriage, 10 names; 7 event places hold a place, 6 hold none,",
      "  damage: 1 place level names no record of NAME2.DAT; each is shown as \"(missing",
      "                                  birth    chr.   death  burial   marr.   total",
      // The countries as the tree sorts them: "<b>&" folds below every letter.
      pad("<b>&") + "       0       0       0       1       0       1",
      pad("  Z\xC3\xBCrich") + "       0       0       0       1       0       1",
      pad("      \\x01x") + "       0       0       0       1       0       1",
      pad("England") + "       0       0       1       0       0       1",
      pad("      Ely, Cambs") + "       0       0       1       0       0       1",
      pad("USA") + "       2       1       0       0       1       4",
      pad("    (empty)") + "       1       1       0       0       0       2",
      pad("    Essex") + "       1       0       0       0       1       2",
      pad("(missing name 999)") + "       0       0       1       0       0       1",
      nameRow(1, "Salem", "        4        0        0        0        4"),
      nameRow(999, "(missing name 999)", "        0        0        0        1        1"),
      "Names no place uses: 1",
      "  Unused",
      "    Salem, Massachusetts: 2 places without a county; other places hold Essex (2)",
      "    \\x01x, Z\xC3\xBCrich: 1 place without a county",
  };
  // Each line is looked up by itself, so this does not prove their order; the page test compares
  // the order of the countries. The name rows count per level: Salem stands at level 1 in two uses
  // of p1 and two of p2, hence 4.
  for (const std::string& line : expected) EXPECT_TRUE(hasLine(run, line)) << line;
  for (const std::string& line : run.lines) EXPECT_LE(columnsOf(line), 80u) << line;
  // No byte of a name reaches the terminal as a control character.
  EXPECT_EQ(std::count_if(run.out.begin(), run.out.end(),
                          [](char c) { return c != '\n' && static_cast<unsigned char>(c) < 32; }),
            0);
}

TEST(PlacesTool, CsvIsThePlaceTableOneRowPerDistinctPlace) {
  TempDir dir;
  writeFixture(dir);
  const ToolResult run = places({dir.path(), "--format", "csv"});
  SCOPED_TRACE(run.shown());
  EXPECT_EQ(run.status, 1);
  // The whole output is compared, so the order of rows and the CRLF endings count. Rows follow the
  // tree, by country first, though level 1 is the first column. Only the field with a comma is
  // quoted; markup stays as it is, and the totals add up to the seven filled places.
  EXPECT_EQ(run.out,
            "level1,level2,level3,level4,birth,christening,death,burial,marriage,total\r\n"
            "\\x01x,,Z\xC3\xBCrich,<b>&,0,0,0,1,0,1\r\n"
            "\"Ely, Cambs\",,,England,0,0,1,0,0,1\r\n"
            "Salem,,Massachusetts,USA,1,1,0,0,0,2\r\n"
            "Salem,Essex,Massachusetts,USA,1,0,0,0,1,2\r\n"
            ",,,(missing name 999),0,0,1,0,0,1\r\n");
}

// Names a spreadsheet would run as formulas are written as text, with an apostrophe before them.
TEST(PlacesTool, CsvWritesFormulasAsText) {
  TempDir dir;
  const std::vector<std::string> names = {"=HYPERLINK(1)", "+1", "@SUM(A1)", "-x",
                                          "'s-Hertogenbosch", "Utah"};
  Bytes indiv = dataFile(kIndivLength, 3, 61);
  Bytes marr = dataFile(kMarrLength, 1, 62);
  for (std::size_t n = 2; n <= 3; ++n) {
    for (std::size_t start : {16, 28, 40, 52}) setPlace(indiv, kIndivLength, n, start, {});
  }
  setPlace(indiv, kIndivLength, 2, 16, {1, 2, 3, 6});
  setPlace(indiv, kIndivLength, 3, 16, {5, 0, 4, 6});
  writeDatabase(dir, indiv, marr, nameFile(names));
  const ToolResult run = places({dir.path(), "--format", "csv"});
  SCOPED_TRACE(run.shown());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "level1,level2,level3,level4,birth,christening,death,burial,marriage,total\r\n"
            "''s-Hertogenbosch,,'-x,Utah,1,0,0,0,0,1\r\n"
            "'=HYPERLINK(1),'+1,'@SUM(A1),Utah,1,0,0,0,0,1\r\n");
}

// ---- the web page -------------------------------------------------------------------------------

struct HtmlDoc {
  xmlDocPtr doc = nullptr;
  xmlXPathContextPtr xpath = nullptr;
  // Owns both pointers, and doc stays null when nothing can be parsed, so callers check it before
  // they query. NONET keeps the parser off the network. The other two flags silence its messages,
  // so a badly formed page shows only in what the queries find.
  explicit HtmlDoc(const std::string& html) {
    doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), "places.html", "UTF-8",
                         HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    if (doc != nullptr) xpath = xmlXPathNewContext(doc);
  }
  ~HtmlDoc() {
    // The context refers to the document and is freed before it. Copying is deleted below because
    // two objects would free the same pointers.
    if (xpath != nullptr) xmlXPathFreeContext(xpath);
    if (doc != nullptr) xmlFreeDoc(doc);
  }
  HtmlDoc(const HtmlDoc&) = delete;
  HtmlDoc& operator=(const HtmlDoc&) = delete;

  // The text content of every node the expression selects.
  std::vector<std::string> texts(const std::string& expression) const {
    std::vector<std::string> out;
    xmlXPathObjectPtr found =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), xpath);
    // A failed evaluation gives the same empty result as an expression that matches nothing. The
    // expression has to select nodes: one that yields a number or a string has no node set and
    // also comes back empty.
    if (found == nullptr) return out;
    if (found->nodesetval != nullptr) {
      for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
        // Returns a new string that has to be freed here. For an attribute node it is the
        // attribute's value, which lets sum() add up expressions such as "//li/@data-total".
        xmlChar* text = xmlNodeGetContent(found->nodesetval->nodeTab[i]);
        out.emplace_back(text == nullptr ? "" : reinterpret_cast<const char*>(text));
        xmlFree(text);
      }
    }
    xmlXPathFreeObject(found);
    return out;
  }
  std::size_t count(const std::string& expression) const { return texts(expression).size(); }
  std::int64_t sum(const std::string& expression) const {
    std::int64_t total = 0;
    // Every selected text has to begin with a number, as stoll throws on anything else. No match
    // sums to 0.
    for (const std::string& text : texts(expression)) total += std::stoll(text);
    return total;
  }
};

TEST(PlacesTool, HtmlIsOneSelfContainedPageOfTheTreeTheNamesAndTheHints) {
  TempDir dir;
  writeFixture(dir);
  const ToolResult run = places({dir.path(), "--format", "html"});
  SCOPED_TRACE(run.shown());
  EXPECT_EQ(run.status, 1);
  const HtmlDoc page(run.out);
  ASSERT_NE(page.doc, nullptr);
  // Nothing comes from elsewhere: no script, no linked style, font or image.
  EXPECT_EQ(page.count("//script | //link | //img | //iframe | //object | //@src"), 0u);
  for (const std::string& style : page.texts("//style")) {
    EXPECT_EQ(style.find("url("), std::string::npos);
    EXPECT_EQ(style.find("@import"), std::string::npos);
  }
  EXPECT_EQ(page.count("//meta[@name='viewport']"), 1u);

  // The tree: four countries, open, with the counts of what lies below them.
  EXPECT_EQ(page.count("//details[@class='country' and @open]"), 4u);
  // One each for "<b>&", England and the missing name, and 4 for the USA. The cities further down
  // must add up to the same 7, so no level of the tree loses or doubles a place.
  EXPECT_EQ(page.sum("//details[@class='country']/@data-total"), 7);
  EXPECT_EQ(page.count("//details[@class='state']"), 4u);
  // One county under each state, except Massachusetts with two. They are closed, unlike the
  // countries.
  EXPECT_EQ(page.count("//details[@class='county' and not(@open)]"), 5u);
  EXPECT_EQ(page.count("//li[@class='city']"), 5u);
  EXPECT_EQ(page.sum("//li[@class='city']/@data-total"), 7);
  EXPECT_EQ(page.texts("//details[@class='country']/summary/span[contains(@class,'name')]"),
            (std::vector<std::string>{"<b>&", "England", "USA", "(missing name 999)"}));
  // XPath counts from 1, so [3] is the USA. The values are in the order birth, christening, death,
  // burial, marriage.
  EXPECT_EQ(page.texts("//details[@class='country'][3]/summary//span[@data-event]"),
            (std::vector<std::string>{"2", "1", "0", "0", "1"}));
  // Every name is text, never markup.
  EXPECT_EQ(page.count("//b"), 0u);
  EXPECT_EQ(page.texts("//li[@class='city']/span[contains(@class,'name')]")[0], "\\x01x");

  // The names: every used value with its levels, the unused apart, and the hints.
  EXPECT_EQ(page.count("//section[@id='names']//tbody/tr"), 10u);
  EXPECT_EQ(page.texts("//section[@id='names']//tbody/tr[td[2]='Salem']/td"),
            (std::vector<std::string>{"1", "Salem", "4", "0", "0", "0", "4"}));
  EXPECT_EQ(page.texts("//ul[@class='unused']/li"), (std::vector<std::string>{"Unused"}));
  // The rows are Salem in Massachusetts and \x01x in Zürich. Ely, Cambs lacks a state as well as a
  // county and gets no hint.
  EXPECT_EQ(page.count("//table[@class='county-hints' and @data-level='2']/tbody/tr"), 2u);
  EXPECT_EQ(page.texts("//table[@class='county-hints']/tbody/tr[1]/td"),
            (std::vector<std::string>{"Salem", "Massachusetts", "2", "Essex (2)"}));
}

// A copy of the page with a script of the test's own at its end, which puts what the browser
// renders (innerText, which follows the layout: closed sections hide their contents) and the
// page's width into the document, for --dump-dom to print.
std::string withRenderProbe(std::string html, bool openAll) {
  // The order of the script matters: sections are opened before innerText is read, and both the
  // text and the width are taken before the new elements are appended, so the probe does not
  // measure itself. Setting textContent keeps a name such as "<b>&" text in the printed page.
  const std::string probe =
      std::string("<script>") +
      (openAll ? "document.querySelectorAll('details').forEach(d=>d.open=true);" : "") +
      "const t=document.body.innerText;"
      "const p=document.createElement('pre');p.id='rendered';p.textContent=t;"
      "const w=document.createElement('p');w.id='width';"
      "w.textContent=document.documentElement.scrollWidth+' '+window.innerWidth;"
      "document.body.append(p,w);</script>";
  // Takes the last closing tag, so the script runs when the content before it is already there. A
  // page without one gets the script at its very end.
  const std::size_t end = html.rfind("</body>");
  html.insert(end == std::string::npos ? html.size() : end, probe);
  return html;
}

std::string onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path == nullptr ? "" : path;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    // The last entry has no colon after it, so the end of the string stands in for one. With
    // "/a:/b" the entries end at 2 and 5; start then becomes 6, past the size of 5, and the loop
    // stops.
    const std::size_t colon = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, colon - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  return {};
}

// The widths stay -1 and the text empty when the printed page lacks the probe's elements.
struct Rendered {
  std::string text;
  long scrollWidth = -1;
  long innerWidth = -1;
};

// The document as headless chromium leaves it at a window size (WIDTH,HEIGHT), once the page's
// scripts have run.
std::string renderedDom(const std::string& chromium, const std::string& html,
                        const std::string& size) {
  TempDir scratch;
  const std::string page = scratch.file("places.html");
  writeFile(page, Bytes(html.begin(), html.end()));
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + scratch.file("profile"),
                                   "--window-size=" + size,
                                   "--dump-dom",
                                   "file://" + page};
  if (::geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
  ToolOptions options;
  options.deadline = std::chrono::milliseconds(90000);
  const ToolResult run = runTool(chromium, args, options);
  EXPECT_TRUE(run.exited && run.status == 0) << run.shown();
  return run.out;
}

Rendered render(const std::string& chromium, const std::string& html, const std::string& size) {
  const HtmlDoc dom(renderedDom(chromium, html, size));
  Rendered rendered;
  if (dom.doc == nullptr) return rendered;
  const std::vector<std::string> text = dom.texts("//pre[@id='rendered']");
  const std::vector<std::string> width = dom.texts("//p[@id='width']");
  if (!text.empty()) rendered.text = text[0];
  if (!width.empty()) {
    std::sscanf(width[0].c_str(), "%ld %ld", &rendered.scrollWidth, &rendered.innerWidth);
  }
  return rendered;
}

TEST(PlacesTool, HtmlRendersInARealBrowserWideAndNarrow) {
  const std::string chromium = onPath("chromium");
  if (chromium.empty()) {
    GTEST_SKIP() << "no chromium on PATH: the page is not rendered (scripts/deps.sh installs it)";
  }
  TempDir dir;
  writeFixture(dir);
  const ToolResult run = places({dir.path(), "--format", "html"});
  ASSERT_TRUE(run.exited) << run.shown();

  // As it opens: the countries show their states; what lies below them waits for a click.
  const Rendered closed = render(chromium, withRenderProbe(run.out, false), "1280,800");
  SCOPED_TRACE(closed.text);
  EXPECT_NE(closed.text.find("USA 4 birth 2 \xC2\xB7 christening 1 \xC2\xB7 death 0 \xC2\xB7 "
                             "burial 0 \xC2\xB7 marriage 1"),
            std::string::npos);
  EXPECT_NE(closed.text.find("Massachusetts 4"), std::string::npos);
  // Looks for the county's line with its counts, because the word Essex alone also stands in the
  // names table and the hints, which are visible from the start. The same text has to appear once
  // everything is opened below, which shows that the wording is right and only the closed section
  // hid it.
  EXPECT_EQ(closed.text.find("Essex 2 birth 1"), std::string::npos);
  EXPECT_NE(closed.text.find("<b>& 1"), std::string::npos);
  EXPECT_LE(closed.scrollWidth, closed.innerWidth);

  const Rendered open = render(chromium, withRenderProbe(run.out, true), "1280,800");
  EXPECT_NE(open.text.find("Essex 2 birth 1"), std::string::npos) << open.text;
  EXPECT_NE(open.text.find("Z\xC3\xBCrich 1"), std::string::npos) << open.text;
  EXPECT_NE(open.text.find("\\x01x 1"), std::string::npos) << open.text;

  // A narrow window scrolls nothing sideways but the tables in their own frames.
  const Rendered narrow = render(chromium, withRenderProbe(run.out, true), "400,800");
  // Needed for the next line to mean anything: if the probe were not found, both widths would be
  // -1 and the comparison would hold.
  EXPECT_GT(narrow.innerWidth, 0);
  EXPECT_LE(narrow.scrollWidth, narrow.innerWidth) << narrow.text;
  EXPECT_NE(narrow.text.find("Ely, Cambs"), std::string::npos);
}

// A script of the test's own that measures the page as the browser lays it out, every entry
// open, and puts what is wrong into the document for --dump-dom to print, one line each: a word
// of a name or a header that is broken across two lines, and a table header whose text does not
// stand over its column's text (the same alignment, the same edge within a pixel).
std::string withLayoutProbe(std::string html) {
  const std::string probe = R"(<script>
document.querySelectorAll('details').forEach(d => d.open = true);
const wrong = [];
const rangeOf = (node, from, to) => {
  const r = document.createRange(); r.setStart(node, from); r.setEnd(node, to); return r; };
for (const el of document.querySelectorAll('.name, th')) {
  const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let t = walk.nextNode(); t; t = walk.nextNode()) {
    for (const m of t.data.matchAll(/[^\s-]+/g)) {
      const lines = new Set([...rangeOf(t, m.index, m.index + m[0].length).getClientRects()]
                                .map(r => Math.round(r.top)));
      if (lines.size > 1) wrong.push('broken word: ' + m[0]);
    }
  }
}
const textBox = el => { const r = document.createRange(); r.selectNodeContents(el);
                        return r.getBoundingClientRect(); };
const side = a => (a === 'left' || a === 'start') ? 'left' : a === 'center' ? 'center' : 'right';
document.querySelectorAll('table').forEach(table => {
  table.querySelectorAll('thead th').forEach((th, i) => {
    const td = [...table.querySelectorAll('tbody tr')].map(row => row.children[i])
                   .find(cell => cell && cell.textContent.trim() !== '');
    if (!td) return;
    const a = side(getComputedStyle(th).textAlign), b = side(getComputedStyle(td).textAlign);
    const h = textBox(th), d = textBox(td);
    const apart = a === 'left' ? Math.abs(h.left - d.left) : Math.abs(h.right - d.right);
    if (a !== b || (a !== 'center' && apart > 1))
      wrong.push('header ' + th.textContent + ' ' + a + ' over ' + b + ' ' + apart.toFixed(1));
  });
});
const out = document.createElement('pre'); out.id = 'layout'; out.textContent = wrong.join('\n');
document.body.append(out);
</script>)";
  const std::size_t end = html.rfind("</body>");
  html.insert(end == std::string::npos ? html.size() : end, probe);
  return html;
}

// What the layout probe found at a window size.
std::string layoutProblems(const std::string& chromium, const std::string& html,
                           const std::string& size) {
  const HtmlDoc dom(renderedDom(chromium, withLayoutProbe(html), size));
  const std::vector<std::string> found = dom.texts("//pre[@id='layout']");
  EXPECT_EQ(found.size(), 1u) << "the probe did not run";
  return found.empty() ? "no probe" : found[0];
}

// On a phone and on a desktop: no name is broken inside a word (Alba|ny), and every header stands
// over its column (the name and State headers were right-aligned over left-aligned names).
TEST(PlacesTool, HtmlNamesStayWholeAndHeadersStandOverTheirColumns) {
  const std::string chromium = onPath("chromium");
  if (chromium.empty()) {
    GTEST_SKIP() << "no chromium on PATH: the page is not rendered (scripts/deps.sh installs it)";
  }
  TempDir parent;
  const std::string demo = parent.file("demo");
  ASSERT_EQ(runTool(toolPath("make_demo_db"), {demo}).status, 0);
  TempDir fixture;
  writeFixture(fixture);
  for (const std::string& dir : {demo, fixture.path()}) {
    const ToolResult run = places({dir, "--format", "html"});
    ASSERT_TRUE(run.exited) << run.shown();
    for (const std::string size : {"400,800", "1280,800"}) {
      EXPECT_EQ(layoutProblems(chromium, run.out, size), "") << dir << " at " << size;
    }
  }
}

TEST(PlacesTool, TheDemoDatabaseFitsTheTerminalInEveryForm) {
  TempDir parent;
  const std::string dir = parent.file("demo");
  ASSERT_EQ(runTool(toolPath("make_demo_db"), {dir}).status, 0);
  const ToolResult text = places({dir});
  ASSERT_EQ(text.status, 0) << text.shown();
  for (const std::string& line : text.lines) EXPECT_LE(columnsOf(line), 80u) << line;
  EXPECT_TRUE(hasLine(text, pad("USA") + "     200     114     136      81      53     584"))
      << text.out;
  const ToolResult csv = places({dir, "--format", "csv"});
  ASSERT_EQ(csv.status, 0);
  std::int64_t total = 0;
  for (std::size_t i = 1; i < csv.lines.size(); ++i) {
    total += std::stoll(csv.lines[i].substr(csv.lines[i].rfind(',') + 1));
  }
  EXPECT_EQ(total, 1004);
  EXPECT_EQ(csv.lines.size(), 42u);  // the header and 41 distinct places
}

TEST(PlacesTool, WritesTheReportToAFileButNeverIntoTheDatabase) {
  TempDir dir;
  writeFixture(dir);
  TempDir elsewhere;
  const ToolResult written =
      places({dir.path(), "--format", "html", "--output", elsewhere.file("p.html")});
  // The damaged level still gives status 1 when the report goes to a file. The file is then
  // compared with a second run's standard output, so the page must not hold anything that changes
  // between runs, such as a time.
  EXPECT_EQ(written.status, 1) << written.shown();
  EXPECT_EQ(written.out, "");
  const std::string page = places({dir.path(), "--format", "html"}).out;
  EXPECT_EQ(readFile(elsewhere.file("p.html")), Bytes(page.begin(), page.end()));
  const Bytes names = readFile(dir.file("NAME2.DAT"));
  // The second and third targets differ from the real names in case or in the spelling of the
  // path. They must be refused too, since on a file system that ignores case they are the
  // database's own files.
  for (const std::string& target :
       {dir.file("NAME2.DAT"), dir.file("indiv2.dat"), dir.path() + "/./Marr2.Dat"}) {
    const ToolResult refused = places({dir.path(), "--output", target});
    EXPECT_EQ(refused.status, 2) << refused.shown();
    EXPECT_EQ(refused.err.rfind("toposhift-db: --output ", 0), 0u) << refused.err;
  }
  EXPECT_EQ(readFile(dir.file("NAME2.DAT")), names);
  // The refusal has to come before the target is opened: on a file system that respects case,
  // opening it for writing would have left a new, empty file here.
  EXPECT_FALSE(fileExists(dir.file("indiv2.dat")));
  // The directory "nowhere" does not exist, so this target fails on writing and not on its name,
  // and the message differs from the refusals above.
  const ToolResult unwritable = places({dir.path(), "--output", dir.file("nowhere/p.txt")});
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos) << unwritable.err;
}

// A small disk of its own, mounted for the life of a test (the tests run as root).
struct SmallDisk {
  TempDir mountPoint;
  bool mounted = false;
  std::string why;
  explicit SmallDisk(const char* size) {
    const std::string options = std::string("size=") + size;
    mounted = ::mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted) why = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted) ::umount2(mountPoint.path().c_str(), MNT_DETACH);
  }
  std::string file(const std::string& name) const { return mountPoint.file(name); }
};

// The demo's page is larger than the disk: the page of before is kept whole and nothing of the
// new one is left, where the page used to be cut off at the end of the disk.
TEST(PlacesTool, AFullDiskKeepsTheOldPageAndLeavesNothingHalfWritten) {
  const SmallDisk disk("32k");
  if (!disk.mounted) GTEST_SKIP() << "no small tmpfs can be mounted here: " << disk.why;
  TempDir parent;
  const std::string demo = parent.file("demo");
  ASSERT_EQ(runTool(toolPath("make_demo_db"), {demo}).status, 0);
  const std::string page = disk.file("places.html");
  const std::string old = "<!DOCTYPE html><p>the page of yesterday</p>\n";
  writeFile(page, Bytes(old.begin(), old.end()));

  const ToolResult run = places({demo, "--format", "html", "--output", page});
  SCOPED_TRACE(run.shown());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "toposhift-db: cannot write " + page + ": No space left on device\n");
  EXPECT_EQ(readFile(page), Bytes(old.begin(), old.end()));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(disk.mountPoint.path())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"places.html"});

  // With room enough it is written whole.
  const SmallDisk roomy("1m");
  ASSERT_TRUE(roomy.mounted) << roomy.why;
  const ToolResult written =
      places({demo, "--format", "html", "--output", roomy.file("places.html")});
  EXPECT_EQ(written.status, 0) << written.shown();
  const std::string shown = places({demo, "--format", "html"}).out;
  EXPECT_EQ(readFile(roomy.file("places.html")), Bytes(shown.begin(), shown.end()));
}

}  // namespace
}  // namespace toposhift::testing
