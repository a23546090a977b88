// toposhift-db preview as a user runs it: what it prints for a move and a county job, names
// typed in the locale's encoding, and every refusal of the command line.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "support/paf_fixture.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace toposhift::testing {
namespace {

// Runs toposhift-db and compares its exit status, standard output and standard error with fixed
// expectations. The preview tests first build the same small database in a fresh temporary
// directory with writeFixture, then call the tool through preview, which adds the subcommand word
// and the locale. The expected counts, record numbers and name numbers all follow from kNames and
// the places set in writeFixture, so a change to either changes what several tests must expect.
// Status 0 goes with a job that would do what was asked, 1 with one that would do less, and 2 with
// a refused command line or an unreadable database. The help tests at the end need no database.
const std::vector<std::string> kNames = {"Salem",  "Essex", "Massachusetts", "USA",
                                         "Dayton", "Ohio",  "Z\x81rich",     "Suffolk"};
// Name numbers follow the order of kNames and start at 1: Salem is name 1, Essex 2 and Dayton 5,
// the numbers the expected messages quote. In a place, 0 stands for an empty level. Inserting a
// name anywhere but at the end renumbers those after it.
std::uint16_t ix(const std::string& name) { return nameIndexOf(kNames, name); }

// Dayton one level too far right in three places, Salem without its county in one and with
// another county in one, and Zurich as its own state.
void writeFixture(const TempDir& dir) {
  // Record 1 is not a person, so file record n is RIN n - 1: records 2 to 4 are RIN 1 to 3. The
  // marriage file likewise has only record 2, which is MRIN 1.
  Bytes indiv = dataFile(kIndivLength, 4, 61);
  Bytes marr = dataFile(kMarrLength, 2, 62);
  for (std::size_t n = 2; n <= 4; ++n) {
    // Empties the places of each individual before some are set below, so the totals the tests
    // expect come only from the places named here.
    for (std::size_t start : kIndividualPlaces) setPlace(indiv, kIndivLength, n, start, {});
  }
  // Level 1 is left empty and the town stands at level 2, so a move from level 2 to level 1 has an
  // empty level to fill and overwrites nothing.
  const std::array<std::uint16_t, 4> dayton = {0, ix("Dayton"), ix("Ohio"), ix("USA")};
  setPlace(indiv, kIndivLength, 2, 16, dayton);
  // The start offset selects the event: 16 is birth, 28 christening, 40 death and 52 burial. This
  // is RIN 1's death place with its county level empty, which a county job can fill without a
  // question.
  setPlace(indiv, kIndivLength, 2, 40, {ix("Salem"), 0, ix("Massachusetts"), ix("USA")});
  setPlace(indiv, kIndivLength, 3, 16, dayton);
  // RIN 2's christening place already holds a county, so this is the place where the policies
  // differ: query asks about it and overwrite replaces it.
  setPlace(indiv, kIndivLength, 3, 28,
           {ix("Salem"), ix("Suffolk"), ix("Massachusetts"), ix("USA")});
  // The same name stands at levels 1 and 3, so a rename at level 1 can be seen to leave level 3
  // alone. Byte 0x81 is the u with umlaut in code page 437.
  setPlace(indiv, kIndivLength, 4, 52, {ix("Z\x81rich"), 0, ix("Z\x81rich"), 0});
  setPlace(marr, kMarrLength, 2, 11, dayton);
  writeDatabase(dir, indiv, marr, nameFile(kNames));
}

// The arguments start with DIR, since the word preview is put in front here. The locale is set
// explicitly so that the result does not depend on the environment of the test run; the default
// lets tests type names as UTF-8 and expect the UTF-8 arrow back.
ToolResult preview(const std::vector<std::string>& args, const std::string& locale = "C.UTF-8") {
  std::vector<std::string> all = {"preview"};
  all.insert(all.end(), args.begin(), args.end());
  ToolOptions options;
  options.environment = {{"LC_ALL", locale}};
  return runTool(toolPath("toposhift-db"), all, options);
}

// Dayton stands at level 2 in two birth places and one marriage place, which makes the total of 3
// places in 3 records. Nobody is not in the name file, so its pair is skipped and its new name
// Smith is not counted as added.
TEST(PreviewTool, PrintsTheLinesTheChangesAndTheTotalOfAMoveJob) {
  TempDir dir;
  writeFixture(dir);
  const ToolResult run =
      preview({dir.path(), "move", "2,1", "Dayton,Dayton", "Nobody,Smith", "--detail"});
  const std::string rule(80, '-');
  // The whole output is compared as one string, so spacing, blank lines and the order of sections
  // all count. The path is joined in because the temporary directory differs from run to run.
  EXPECT_EQ(run.out, "Preview of a move job on \"" + dir.path() +
                         "\": nothing is written\n"
                         "  from level 2 to level 1; all events treated; 2 pairs:\n"
                         "    Dayton,Dayton\n"
                         "    Nobody,Smith\n"
                         "\n"
                         "The program would write below the dialog, as its screen shows it:\n" +
                         rule +
                         "\n"
                         "Nobody not found.\n" +
                         rule +
                         "\n"
                         "\n"
                         "Changes, the largest first:\n"
                         "       3  , Dayton, Ohio, USA\n"
                         "          \xE2\x86\x92 Dayton, , Ohio, USA\n"
                         "\n"
                         "Every changed place:\n"
                         "  INDIV2.DAT RIN 1 birth          , Dayton, Ohio, USA\n"
                         "                                  \xE2\x86\x92 Dayton, , Ohio, USA\n"
                         "  INDIV2.DAT RIN 2 birth          , Dayton, Ohio, USA\n"
                         "                                  \xE2\x86\x92 Dayton, , Ohio, USA\n"
                         "  MARR2.DAT MRIN 1 marriage       , Dayton, Ohio, USA\n"
                         "                                  \xE2\x86\x92 Dayton, , Ohio, USA\n"
                         "\n"
                         "3 places in 3 records would change; 0 names would be added\n")
      << run.shown();
  EXPECT_EQ(run.status, 1);  // a from-name was not found
  // A name that is not found is part of the previewed screen, so it belongs to standard output and
  // leaves standard error empty even though the status is 1.
  EXPECT_EQ(run.err, "");
}

// Two places hold Salem with Massachusetts. RIN 1's death place has no county and is counted as a
// change at once; RIN 2's christening place holds Suffolk and becomes the question. Answering N
// leaves 1 change, and answering Y would add 1 more.
TEST(PreviewTool, ListsTheQuestionsOfACountyJobAndWhatYWouldChange) {
  TempDir dir;
  writeFixture(dir);
  const ToolResult run = preview({dir.path(), "county", "--city", "Salem", "--county", "Essex",
                                  "--state", "Massachusetts", "--level", "2", "--policy", "query"});
  SCOPED_TRACE(run.shown());
  // An open question does not count as doing less than asked, so the status stays 0.
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> expected = {
      "The program would ask 1 question; the changes below answer N to each:",
      "  INDIV2.DAT RIN 2, christening: Salem, Suffolk, Massachusetts, USA",
      "    holds Suffolk; Y would put Essex",
      "       1  Salem, , Massachusetts, USA",
      "          \xE2\x86\x92 Salem, Essex, Massachusetts, USA",
      "1 place in 1 record would change; 0 names would be added; answering Y every time",
      "  would change 1 more place",
  };
  // Each line must appear whole somewhere in the output, but neither the order of the lines nor
  // the text between them is checked here.
  for (const std::string& line : expected) {
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), line), run.lines.end()) << line;
  }
  // size() counts bytes, and the arrow takes three bytes for one column on the screen, so the
  // limit is higher than the width in columns.
  for (const std::string& line : run.lines) EXPECT_LE(line.size(), 84u) << line;  // one arrow
}

// With overwrite both Salem places change, the empty county and Suffolk alike. Middlesex is not in
// kNames, so it is the 1 name that would be added.
TEST(PreviewTool, CsvGivesTheChangedPlacesAndTheRestGoesToStandardError) {
  TempDir dir;
  writeFixture(dir);
  const ToolResult run =
      preview({dir.path(), "--format", "csv", "county", "--city", "Salem", "--county", "Middlesex",
               "--state", "Massachusetts", "--level", "2", "--policy", "overwrite"});
  SCOPED_TRACE(run.shown());
  EXPECT_EQ(run.status, 0);
  // Standard output must hold the table and nothing else, with CR LF line ends, so that it can be
  // redirected into a file. An individual's row leaves the mrin column empty.
  EXPECT_EQ(run.out,
            "file,rin,mrin,event,old1,old2,old3,old4,new1,new2,new3,new4\r\n"
            "INDIV2.DAT,1,,death,Salem,,Massachusetts,USA,Salem,Middlesex,Massachusetts,USA\r\n"
            "INDIV2.DAT,2,,christening,Salem,Suffolk,Massachusetts,USA,Salem,Middlesex,"
            "Massachusetts,USA\r\n");
  EXPECT_EQ(run.err, "2 places in 2 records would change; 1 name would be added\n");
  // The name it adds is named by its name number, as every report numbers names.
  const ToolResult text =
      preview({dir.path(), "county", "--city", "Salem", "--county", "Middlesex", "--state",
               "Massachusetts", "--level", "2", "--policy", "overwrite"});
  // A new name takes the number after the last one: kNames holds 8 names, so Middlesex becomes
  // name 9.
  EXPECT_TRUE(hasLine(text, "  Middlesex (name " + std::to_string(kNames.size() + 1) + ")"))
      << text.shown();
}

TEST(PreviewTool, TakesNamesInTheLocalesEncodingAndStoresThemInCodePage437) {
  TempDir dir;
  writeFixture(dir);
  // A plain C locale is taken for UTF-8, as the program takes it.
  for (const std::string locale : {"C.UTF-8", "C", "POSIX"}) {
    // The two UTF-8 bytes C3 BC typed here must match the single stored byte 0x81, and the output
    // must turn it back into UTF-8. Only level 1 changes in the burial place; the same name at
    // level 3 stays.
    const ToolResult run =
        preview({dir.path(), "--format", "csv", "move", "1,1", "Z\xC3\xBCrich,Z\xC3\xBCrich-Stadt"},
                locale);
    SCOPED_TRACE(locale + "\n" + run.shown());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "file,rin,mrin,event,old1,old2,old3,old4,new1,new2,new3,new4\r\n"
              "INDIV2.DAT,3,,burial,Z\xC3\xBCrich,,Z\xC3\xBCrich,,Z\xC3\xBCrich-Stadt,,"
              "Z\xC3\xBCrich,\r\n");
  }
  // The euro sign is valid UTF-8 but has no place in code page 437, so the pair is refused rather
  // than stored with a substitute. Only the first line of standard error is compared.
  const ToolResult refused = preview({dir.path(), "move", "1,1", "Z\xC3\xBCrich,K\xE2\x82\xAC"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')),
            "toposhift-db: pair 1 holds \"\xE2\x82\xAC\", which names cannot hold: they are "
            "stored in the DOS code page 437");
  // A lone byte FC is the u with umlaut in Latin-1 but is not valid UTF-8, so this fails while the
  // argument is being decoded, a step before the code page matters. The message shows the byte as
  // an escape.
  const ToolResult invalid = preview({dir.path(), "move", "1,1", "Z\xFCrich,X"});
  EXPECT_EQ(invalid.status, 2);
  EXPECT_NE(invalid.err.find("no character of the locale's encoding (\\xFC)"), std::string::npos)
      << invalid.err;
}

TEST(PreviewTool, RefusesWhatTheDialogWouldRefuseWithOneLineAndTheUsage) {
  TempDir dir;
  writeFixture(dir);
  const std::string d = dir.path();
  struct Case {
    std::vector<std::string> args;
    std::string line;   // the start of the first line after "toposhift-db: "
    std::string usage;  // the usage that follows it
  };
  const std::string move = "Usage: toposhift-db preview move";
  const std::string county = "Usage: toposhift-db preview county";
  const std::vector<std::string> countyArgs = {d,          "county", "--city",   "Salem",
                                               "--county", "Essex",  "--state",  "Massachusetts",
                                               "--level",  "2",      "--policy", "bypass"};
  // Builds a county command line from the valid one by option and value pairs. An option already
  // present gets the new value, an empty value removes the option together with its value, and an
  // option not present is appended. For example, {"--state", ""} turns the 12 arguments into 10,
  // with --state and Massachusetts gone. The copy keeps countyArgs valid for the next row.
  const auto withCounty = [&](std::vector<std::string> changed) {
    std::vector<std::string> args = countyArgs;
    for (std::size_t i = 0; i + 1 < changed.size(); i += 2) {
      auto at = std::find(args.begin(), args.end(), changed[i]);
      if (at == args.end()) {
        args.push_back(changed[i]);
        args.push_back(changed[i + 1]);
      } else if (changed[i + 1].empty()) {
        args.erase(at, at + 2);
      } else {
        *(at + 1) = changed[i + 1];
      }
    }
    return args;
  };
  // Each row is meant to be wrong in one way, so that the message can be tied to its cause. The
  // pair limit is tested with eleven pairs and the length limit with a name of 300 letters. The
  // smiling face in the last row has a glyph in code page 437, at control code 1, and gets a
  // different message from the euro sign's.
  const std::vector<Case> table = {
      {{}, "DIR is required", "Usage: toposhift-db preview"},
      {{d}, "a subcommand is needed", "Usage: toposhift-db preview"},
      {{d, "rename", "1,1", "a,b"}, "\"rename\" is not a subcommand", "Usage: toposhift-db preview"},
      {{d, "move"}, "LEVELS is required", move},
      {{d, "move", "2,3"}, "PAIR is required", move},
      {{d, "move", "2;3", "a,b"}, "LEVELS must be two numbers separated by a comma", move},
      {{d, "move", "0,3", "a,b"}, "LEVELS must be whole numbers from 1 to 4", move},
      {{d, "move", "2,3.5", "a,b"}, "LEVELS must be whole numbers from 1 to 4", move},
      {{d, "move", "2,3", "Paris"}, "pair 1 has no comma", move},
      {{d, "move", "2,3", "a,b", "END"}, "pair 2 has no comma", move},
      {{d, "move", "2,3", "1,a", "2,a", "3,a", "4,a", "5,a", "6,a", "7,a", "8,a", "9,a", "10,a",
        "11,a"},
       "at most ten pairs: the move dialog takes no eleventh",
       move},
      {{d, "move", "2,3", "a,b", "--exclude", "birth,marriage"},
       "--exclude takes birth, christening, death and burial: the marriage place is always "
       "treated",
       move},
      {{d, "move", "2,3", "a,b", "--exclude", "births"},
       "--exclude takes birth, christening, death and burial, not births",
       move},
      {{d, "move", "2,3", std::string(300, 'a') + ",b"}, "pair 1 is longer than the 255", move},
      {{d, "--format", "html", "move", "2,3", "a,b"},
       "--format: html not in {text,csv}",
       "Usage: toposhift-db preview"},
      {withCounty({"--state", ""}), "--state is required", county},
      {withCounty({"--level", "4"}), "--level: 4 not in {2,3}", county},
      {withCounty({"--policy", "ask"}), "--policy: ask not in {bypass,overwrite,query}", county},
      {withCounty({"--county", "\xE2\x98\xBA"}),
       "--county holds a character the dialog cannot take", county},
  };
  for (const Case& c : table) {
    const ToolResult run = preview(c.args);
    SCOPED_TRACE(run.shown());
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    const std::string first = run.err.substr(0, run.err.find('\n'));
    // rfind with position 0 matches only at the start, so this is a prefix test: a row may give
    // just the beginning of a long message.
    EXPECT_EQ(first.rfind("toposhift-db: " + c.line, 0), 0u) << first;
    // The leading newline requires the usage to begin a line of its own after the message.
    EXPECT_NE(run.err.find("\n" + c.usage + " "), std::string::npos) << c.usage;
  }
}

// Opening a FIFO for reading normally waits until something opens it for writing, so a tool that
// simply opened NAME2.DAT would hang here instead of reporting the fault.
TEST(PreviewTool, SaysWhenTheDatabaseCannotBeRead) {
  TempDir dir;
  writeFixture(dir);
  std::filesystem::remove(dir.file("NAME2.DAT"));
  // mkfifo fails if the path exists, which is why the regular file is removed first. ASSERT stops
  // the test if no FIFO was made, since the message expected below would then have no cause.
  ASSERT_EQ(::mkfifo(dir.file("NAME2.DAT").c_str(), 0644), 0);
  const ToolResult fifo = preview({dir.path(), "move", "1,1", "Salem,Salem"});
  EXPECT_EQ(fifo.status, 2) << fifo.shown();
  EXPECT_EQ(fifo.err, "toposhift-db: " + dir.path() +
                          ": NAME2.DAT cannot be read: it is a FIFO (named pipe), not a regular "
                          "file\n");
  // The comparison is exact, so an unreadable database gives one line without the usage text that
  // a wrong command line gets.
  const ToolResult missing = preview({dir.file("nowhere"), "move", "1,1", "Salem,Salem"});
  EXPECT_EQ(missing.status, 2) << missing.shown();
  EXPECT_EQ(missing.err, "toposhift-db: " + dir.file("nowhere") + ": No such file or directory\n");
}

// Springfield is not in the name file, so the job has no city to look for and ends early. Sangamon
// is missing too, yet 0 names would be added, because a job that gives up adds nothing.
TEST(PreviewTool, SaysWhenACountyJobWouldGiveUp) {
  TempDir dir;
  writeFixture(dir);
  const ToolResult run =
      preview({dir.path(), "county", "--city", "Springfield", "--county", "Sangamon", "--state",
               "Ohio", "--level", "2", "--policy", "bypass"});
  SCOPED_TRACE(run.shown());
  EXPECT_EQ(run.status, 1);
  // The two spaces in the first line are intended: the county job's message is spaced differently
  // from the move job's "Nobody not found."
  for (const std::string& line :
       {std::string("Springfield  not found"),
        std::string("The job would give up here and lead back to the menu."),
        std::string("0 places in 0 records would change; 0 names would be added")}) {
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), line), run.lines.end()) << line;
  }
}

// Two spellings of one name to the name file (the letters A to Z without regard to case): a
// rename at one level writes the same name back and changes nothing. The preview says so, and
// how a spelling is changed, and exits 1: the job would do less than asked.
TEST(PreviewTool, SaysWhenARenamesTwoNamesAreOneName) {
  // Dayton stands only at level 2 in the fixture, so the second pair finds nothing to rename at
  // level 1 and the total stays at 0.
  TempDir dir;
  writeFixture(dir);
  const ToolResult run = preview({dir.path(), "move", "1,1", "salem,SALEM", "Dayton,Ohio"});
  EXPECT_EQ(run.out, "Preview of a move job on \"" + dir.path() +
                         "\": nothing is written\n"
                         "  from level 1 to level 1; all events treated; 2 pairs:\n"
                         "    salem,SALEM\n"
                         "    Dayton,Ohio\n"
                         "\n"
                         "Pair 1 (salem,SALEM) would change nothing: both are the name \"Salem\" "
                         "(name 1) to\n"
                         "  the name file, which matches names without regard to the case of A to "
                         "Z, and a\n"
                         "  rename at one level writes that same name back.\n"
                         "To store it as \"SALEM\", use a plan's respell row (toposhift-db plan, "
                         "apply).\n"
                         "\n"
                         "0 places in 0 records would change; 0 names would be added\n")
      << run.shown();
  EXPECT_EQ(run.status, 1);

  // Typed as it is stored: nothing to respell. In csv the note goes to standard error.
  const ToolResult same =
      preview({dir.path(), "--format", "csv", "move", "2,2", "Dayton,Dayton"});
  EXPECT_EQ(same.status, 1) << same.shown();
  EXPECT_EQ(same.out, "file,rin,mrin,event,old1,old2,old3,old4,new1,new2,new3,new4\r\n");
  EXPECT_EQ(same.err.rfind("Pair 1 (Dayton,Dayton) would change nothing: both are the name "
                           "\"Dayton\" (name 5)",
                           0),
            0u)
      << same.err;
  // The advice on respelling makes sense only when the typed new name differs in case from the
  // stored one, as SALEM does from Salem.
  EXPECT_EQ(same.err.find("respell"), std::string::npos) << same.err;

  // The same two names from one level to another do move the name: no note, status 0.
  const ToolResult moving = preview({dir.path(), "move", "2,1", "dayton,Dayton"});
  EXPECT_EQ(moving.status, 0) << moving.shown();
  EXPECT_EQ(moving.out.find("would change nothing"), std::string::npos) << moving.out;
}

// A new name with a space at its start or end is a name of its own beside the name without it:
// a warning, and status 0, since the job would do what was typed.
TEST(PreviewTool, WarnsOfANewNameWithASpaceAtItsStartOrEnd) {
  TempDir dir;
  writeFixture(dir);
  const ToolResult run =
      preview({dir.path(), "move", "1,1", "Salem, Essex", "Zurich,Bern", "Dayton,Boston "});
  SCOPED_TRACE(run.shown());
  EXPECT_EQ(run.status, 1);  // Zurich is not found (the file holds Z\x81rich)
  const std::vector<std::string> expected = {
      "Warning: pair 1's new name \" Essex\" begins with a space, so it is a name of its",
      "  own: it would be added to NAME2.DAT beside \"Essex\" (name 2).",
      "Warning: pair 3's new name \"Boston \" ends with a space, so it is a name of its",
      "  own: it would be added to NAME2.DAT.",
  };
  for (const std::string& line : expected) EXPECT_TRUE(hasLine(run, line)) << line;
  EXPECT_EQ(run.out.find("pair 2's new name"), std::string::npos) << "a pair skipped is no warning";

  // The same first pair without the unknown Zurich gives status 0, which shows that the 1 above
  // came from the name not found and not from the warnings.
  const ToolResult warned = preview({dir.path(), "move", "1,1", "Salem, Essex"});
  EXPECT_EQ(warned.status, 0) << warned.shown();

  // A county job takes the same warning for its County value. Here both ends have a space, which
  // gives the third wording, and the longer text wraps at another point.
  const ToolResult county =
      preview({dir.path(), "county", "--city", "Salem", "--county", " Essex ", "--state",
               "Massachusetts", "--level", "2", "--policy", "bypass"});
  EXPECT_EQ(county.status, 0) << county.shown();
  EXPECT_TRUE(hasLine(county, "Warning: the County \" Essex \" begins and ends with a space, so "
                              "it is a name of"))
      << county.shown();
  EXPECT_TRUE(hasLine(county, "  its own: it would be added to NAME2.DAT beside \"Essex\" (name 2)."))
      << county.shown();
}

// A move onto a level that holds a name replaces that name: the preview lists which names would
// be lost, and in how many places.
TEST(PreviewTool, ListsTheNamesAMoveWouldOverwriteAtItsTargetLevel) {
  TempDir dir;
  writeFixture(dir);
  const ToolResult run = preview({dir.path(), "move", "1,2", "Salem,Salem", "Z\xC3\xBCrich,Ohio"});
  SCOPED_TRACE(run.shown());
  EXPECT_EQ(run.status, 0);
  // Salem's death place has level 2 empty; its christening place loses Suffolk. Zurich's burial
  // place has level 2 empty.
  const std::vector<std::string> expected = {
      "At level 2 the new name would replace another name in 1 place; the names it",
      "  would replace:",
      "       1  Suffolk",
      "3 places in 3 records would change; 0 names would be added",
  };
  for (const std::string& line : expected) EXPECT_TRUE(hasLine(run, line)) << line;

  // A rename at one level replaces only the old name: nothing listed.
  const ToolResult rename = preview({dir.path(), "move", "2,2", "Suffolk,Essex"});
  EXPECT_EQ(rename.out.find("would replace"), std::string::npos) << rename.out;
}

TEST(DatabaseToolHelp, EverySubcommandExplainsItselfWithin80Columns) {
  // preview takes DIR before its own subcommand, so the word d fills that position to reach the
  // help of move and county.
  const std::vector<std::vector<std::string>> helps = {{"--help"},
                                                       {"check", "--help"},
                                                       {"places", "--help"},
                                                       {"preview", "--help"},
                                                       {"preview", "d", "move", "--help"},
                                                       {"preview", "d", "county", "--help"},
                                                       {"backup", "--help"},
                                                       {"diff", "--help"},
                                                       {"restore", "--help"}};
  for (const std::vector<std::string>& args : helps) {
    const ToolResult run = runTool(toolPath("toposhift-db"), args);
    SCOPED_TRACE(run.shown());
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Usage: toposhift-db"), std::string::npos);
    // The limit is in bytes, so a character outside ASCII in a help text would count as more than
    // one column.
    for (const std::string& line : run.lines) EXPECT_LE(line.size(), 80u) << line;
  }
}

// A word that names no subcommand, or none at all: one line that says so, then the usage with the
// list of subcommands, and status 2.
TEST(DatabaseToolHelp, AMissingOrUnknownSubcommandIsNamed) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> table = {
      {{}, "toposhift-db: a subcommand is needed\n"},
      {{"frob", "d"}, "toposhift-db: \"frob\" is not a subcommand\n"},
  };
  for (const auto& [args, line] : table) {
    const ToolResult run = runTool(toolPath("toposhift-db"), args);
    SCOPED_TRACE(run.shown());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // The expected text ends with a newline, so the first line must match to its end and not
    // merely begin this way.
    EXPECT_EQ(run.err.rfind(line, 0), 0u);
    for (const char* name : {"check", "places", "preview", "backup", "diff", "restore"}) {
      // Looks for the name at the start of a line, indented by two spaces and followed by a space,
      // so a mention inside a sentence does not pass for an entry in the list.
      EXPECT_NE(run.err.find("\n  " + std::string(name) + " "), std::string::npos) << name;
    }
  }
}

}  // namespace
}  // namespace toposhift::testing
