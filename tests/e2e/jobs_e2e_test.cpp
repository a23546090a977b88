// Whole jobs in the real program at a real 80x25 terminal: typed as a user would, read off the
// screen as the terminal shows it, and checked byte for byte in the files afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/paf_fixture.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace toposhift::testing {
namespace {

constexpr auto kPlaces = kIndividualPlaces;

const std::vector<std::string> kNames = {"Boston", "Suffolk", "Massachusetts", "Salem", "Essex",
                                         "Middlesex"};

// Six individuals and four marriages with random bytes around their places, whose places are
// Boston / Suffolk / Massachusetts, Salem / - / Massachusetts or Salem / Middlesex /
// Massachusetts by turns.
struct JobDatabase {
  TempDir dir;
  Bytes indiv = dataFile(kIndivLength, 7, 31);
  Bytes marr = dataFile(kMarrLength, 5, 32);
  Bytes names = nameFile(kNames);

  JobDatabase() {
    for (std::size_t n = 2; n <= 7; ++n) {
      for (std::size_t k = 0; k < 4; ++k) setPlace(indiv, kIndivLength, n, kPlaces[k], n + k);
    }
    for (std::size_t n = 2; n <= 5; ++n) setPlace(marr, kMarrLength, n, 11, n);
    writeDatabase(dir, indiv, marr, names);
  }

  static void setPlace(Bytes& file, std::size_t length, std::size_t n, std::size_t at,
                       std::size_t which) {
    const std::string shapes[3][3] = {{"Boston", "Suffolk", "Massachusetts"},
                                      {"Salem", "", "Massachusetts"},
                                      {"Salem", "Middlesex", "Massachusetts"}};
    const auto& shape = shapes[which % 3];
    for (int level = 1; level <= 3; ++level) {
      const std::string& name = shape[level - 1];
      setLevelAt(file, length, n, at, level, name.empty() ? 0 : nameIndexOf(kNames, name));
    }
    setLevelAt(file, length, n, at, 4, 0);
  }
};

void reachMenu(PtySession& session, const TempDir& dir) {
  ASSERT_TRUE(session.waitForText("Press any key to continue..."));
  session.send("k");
  ASSERT_TRUE(session.waitForText("Enter drive:/path of PAF Data Files : "));
  session.sendLine(dir.typed());
  ASSERT_TRUE(session.waitForText("Select by number..."));
}

void reachMenu(PtySession& session, const JobDatabase& db) { reachMenu(session, db.dir); }

// From the menu, a county job for Essex between Salem and Massachusetts at level 2, up to its
// policy question.
void reachCountyPolicy(PtySession& session) {
  session.send("2");
  ASSERT_TRUE(session.waitForText("          Enter name of City: "));
  session.sendLine("Salem");
  ASSERT_TRUE(session.waitForText("          Enter name of County: "));
  session.sendLine("Essex");
  ASSERT_TRUE(session.waitForText("          Enter name of State: "));
  session.sendLine("Massachusetts");
  ASSERT_TRUE(session.waitForText("Enter Place Level your County is in <2> or <3> : "));
  session.send("2");
  ASSERT_TRUE(session.waitForText("          Select by number..."));
}

TEST(JobsEndToEnd, MoveJobFromTheTitleToAllDone) {
  JobDatabase db;
  PtySession session(TOPOSHIFT_BINARY);
  ASSERT_NO_FATAL_FAILURE(reachMenu(session, db));
  session.send("1");
  ASSERT_TRUE(session.waitForText("Examples:   2,3     or   3,3"));
  session.sendLine("2,2");
  ASSERT_TRUE(session.waitForText("Do you wish to exclude any events from these changes ? [Y/N]"));
  session.send("y");
  ASSERT_TRUE(session.waitForText("Do you wish to exclude the BIRTH field ? [Y/N]"));
  session.send("ynnn");  // the birth place is left as it is
  ASSERT_TRUE(session.waitForText(" 1 : "));
  session.sendLine("suffolk,Norfolk");  // found whatever its case; Norfolk is added
  ASSERT_TRUE(session.waitForText(" 2 : "));
  session.sendLine("END");
  ASSERT_TRUE(session.waitForScreen(
      {{{5, at(28, "***** STANDBY *****")},
        {8, at(24, "Checking/Modifying RIN#  6")},
        {10, at(23, "Checking/Modifying MRIN#  4")},
        {12, "              All Done.  Do you want to <R>un again or <Q>uit ?"}},
       {},
       CursorPosition{13, 1}}));
  session.send("q");
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();

  // Expected: every treated level 2 holding Suffolk now holds Norfolk, the seventh name.
  std::vector<std::string> namesAfter = kNames;
  namesAfter.push_back("Norfolk");
  const std::uint16_t suffolk = nameIndexOf(kNames, "Suffolk");
  const std::uint16_t norfolk = nameIndexOf(namesAfter, "Norfolk");
  Bytes indiv = db.indiv;
  for (std::size_t n = 2; n <= 7; ++n) {
    for (std::size_t k = 1; k < 4; ++k) {
      if (levelAt(indiv, kIndivLength, n, kPlaces[k], 2) == suffolk) {
        setLevelAt(indiv, kIndivLength, n, kPlaces[k], 2, norfolk);
      }
    }
  }
  Bytes marr = db.marr;
  for (std::size_t n = 2; n <= 5; ++n) {
    if (levelAt(marr, kMarrLength, n, 11, 2) == suffolk) setLevelAt(marr, kMarrLength, n, 11, 2, norfolk);
  }
  ASSERT_NE(indiv, db.indiv) << "the fixture gives the job something to do";
  EXPECT_EQ(readFile(db.dir.file("INDIV2.DAT")), indiv);
  EXPECT_EQ(readFile(db.dir.file("MARR2.DAT")), marr);
  EXPECT_EQ(readFile(db.dir.file("NAME2.DAT")), nameFile(namesAfter));
}

// A directory whose name holds a letter outside ASCII, typed in the terminal's UTF-8: it is shown
// as typed and opened. A name typed wrong then does nothing, and its line waits to be read.
TEST(JobsEndToEnd, DirectoryTypedWithAnUmlautOpensAndAMistypedNameIsSeen) {
  JobDatabase db;
  const std::string zurich = db.dir.file("Z\xC3\xBCrich");  // UTF-8 on the disk
  std::filesystem::create_directory(zurich);
  std::filesystem::create_directory(db.dir.file("M\xC3\xBCnchen"));  // holds no database
  writeFile(zurich + "/INDIV2.DAT", db.indiv);
  writeFile(zurich + "/MARR2.DAT", db.marr);
  writeFile(zurich + "/NAME2.DAT", db.names);
  const std::string typed = db.dir.typed() + "/Z\xC3\xBCrich";
  const std::string typedEmpty = db.dir.typed() + "/M\xC3\xBCnchen";
  ASSERT_LE(38 + typed.size(), 80U) << "the fixture path must fit on the prompt's row";

  PtySession session(TOPOSHIFT_BINARY);
  ASSERT_TRUE(session.waitForText("Press any key to continue..."));
  session.send("k");
  ASSERT_TRUE(session.waitForText("Enter drive:/path of PAF Data Files : "));
  session.sendLine(typedEmpty);
  ASSERT_TRUE(session.waitForScreen({{{3, "Enter drive:/path of PAF Data Files : " + typedEmpty},
                                      {5, "PAF data files not found in " + typedEmpty + "\\"},
                                      {7, "Press <ENTER> to re-enter or <Q> to Quit"}},
                                     {},
                                     CursorPosition{8, 1}}));
  session.sendEnter();
  ASSERT_TRUE(session.waitForText("Enter drive:/path of PAF Data Files : "));
  session.sendLine(typed);
  ASSERT_TRUE(session.waitForText("Select by number..."));

  session.send("1");
  ASSERT_TRUE(session.waitForText("Examples:   2,3     or   3,3"));
  session.sendLine("3,3");
  ASSERT_TRUE(session.waitForText("Do you wish to exclude any events from these changes ? [Y/N]"));
  session.send("n");
  ASSERT_TRUE(session.waitForText(" 1 : "));
  session.sendLine("Massachusets,MA");
  ASSERT_TRUE(session.waitForText(" 2 : "));
  session.sendLine("END");
  ASSERT_TRUE(session.waitFor(
      [](const EmulatedScreen& s) {
        const int r = s.cursor().row;
        return r > 4 && s.row(r - 4) == " 2 : END" && s.row(r - 3) == "Massachusets not found." &&
               s.row(r - 2).empty() && s.row(r - 1) == "Press any key to continue...";
      },
      "the not-found line held below the dialog"));
  session.send("x");
  ASSERT_TRUE(session.waitForText("All Done.  Do you want to <R>un again or <Q>uit ?"));
  session.send("q");
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();

  EXPECT_EQ(readFile(zurich + "/INDIV2.DAT"), db.indiv);
  EXPECT_EQ(readFile(zurich + "/MARR2.DAT"), db.marr);
  EXPECT_EQ(readFile(zurich + "/NAME2.DAT"), db.names) << "MA is not added for a missing name";
}

// Calls visit(file, record length, record number, place start) for every place of the two data
// files, in the order the passes visit them.
template <typename Visit>
void forEachPlace(Bytes& indiv, Bytes& marr, Visit visit) {
  for (std::size_t n = 2; n <= indiv.size() / kIndivLength; ++n) {
    for (std::size_t at : kPlaces) visit(indiv, kIndivLength, n, at);
  }
  for (std::size_t n = 2; n <= marr.size() / kMarrLength; ++n) visit(marr, kMarrLength, n, 11);
}

// The county word of a place that holds Salem before it and Massachusetts after it, or nothing.
std::optional<std::uint16_t> salemCounty(const Bytes& file, std::size_t length, std::size_t n,
                                         std::size_t at) {
  if (levelAt(file, length, n, at, 1) != nameIndexOf(kNames, "Salem") ||
      levelAt(file, length, n, at, 3) != nameIndexOf(kNames, "Massachusetts")) {
    return std::nullopt;
  }
  return levelAt(file, length, n, at, 2);
}

// Answers the question on the screen with the key. The question drops what was typed before it
// just after it is drawn, so a key that reaches the program in between is dropped too: it is
// sent again until answered says the question has taken it.
void answerQuestion(PtySession& session, char key,
                    const std::function<bool(const EmulatedScreen&)>& answered) {
  for (int tries = 0; tries < 5; ++tries) {
    session.send(std::string(1, key));
    if (session.waitFor(answered, "the question answered", Millis(2000))) return;
  }
  ADD_FAILURE() << "the question never took " << key << "\n" << session.screen().grid();
}

TEST(JobsEndToEnd, CountyJobUnderQueryAnsweredYesAndNo) {
  JobDatabase db;
  PtySession session(TOPOSHIFT_BINARY);
  ASSERT_NO_FATAL_FAILURE(reachMenu(session, db));
  ASSERT_NO_FATAL_FAILURE(reachCountyPolicy(session));
  session.send("3");

  // Expected, in the order the pass visits the places: every empty county between Salem and
  // Massachusetts gets Essex (already a name, so nothing is added); a place holding another
  // county asks, and only the first is answered yes.
  const std::uint16_t essex = nameIndexOf(kNames, "Essex");
  Bytes indiv = db.indiv;
  Bytes marr = db.marr;
  int conflicts = 0;
  forEachPlace(indiv, marr, [&](Bytes& file, std::size_t length, std::size_t n, std::size_t at) {
    const std::optional<std::uint16_t> county = salemCounty(file, length, n, at);
    if (!county || *county == essex) return;
    if (*county == 0 || ++conflicts == 1) setLevelAt(file, length, n, at, 2, essex);
  });
  ASSERT_GE(conflicts, 2);

  // Salem / Middlesex / Massachusetts: the first such place is put to the user.
  const std::string question =
      "                Do you want to replace Middlesex with Essex ?  [Y/N]";
  ASSERT_TRUE(session.waitForScreen(
      {{{5, at(28, "******  STANDBY  *******")},
        {7, at(24, "Inserting County Name \"Essex\"")},
        {8, at(24, "Between \"Salem\" and \"Massachusetts\"")},
        {10, at(24, "Checking/Correcting RIN# 1")},
        {12, "                    Place is now Salem, Middlesex, Massachusetts"},
        {13, question}},
       {},
       std::nullopt}));
  EXPECT_GE(session.screen().bells(), 1) << "the question comes with its tone";
  // Not an answer, then yes to the first question and no to every later one, each answered
  // once it stands: keys typed ahead of a question never answer it.
  const int bells = session.screen().bells();
  session.send("x");
  for (int q = 1; q <= conflicts; ++q) {
    answerQuestion(session, q == 1 ? 'y' : 'n', [&](const EmulatedScreen& s) {
      return s.bells() >= bells + q || rowHolds(s, "All Done.");
    });
  }
  ASSERT_TRUE(session.waitForText("All Done.  Do you want to <R>un again or <Q>uit ?"));
  EXPECT_FALSE(rowHolds(session.screen(), "Do you want to replace")) << "question rows blanked";
  session.send("q");
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();

  EXPECT_EQ(readFile(db.dir.file("INDIV2.DAT")), indiv);
  EXPECT_EQ(readFile(db.dir.file("MARR2.DAT")), marr);
  EXPECT_EQ(readFile(db.dir.file("NAME2.DAT")), db.names);
}

// A Y typed while the county pass runs, before its one question is shown, does not answer it:
// the question takes only the N pressed once it stands, and the place keeps its county.
TEST(JobsEndToEnd, ACountyQuestionIgnoresAKeyTypedBeforeItWasShown) {
  TempDir dir;
  Bytes indiv = dataFile(kIndivLength, 40, 33);
  Bytes marr = dataFile(kMarrLength, 2, 34);
  for (std::size_t n = 2; n <= 40; ++n) {
    for (std::size_t at : kPlaces) {
      for (int level = 1; level <= 4; ++level) setLevelAt(indiv, kIndivLength, n, at, level, 0);
    }
  }
  for (int level = 1; level <= 4; ++level) setLevelAt(marr, kMarrLength, 2, kMarriagePlace, level, 0);
  // The last individual's burial place alone holds another county between Salem and
  // Massachusetts.
  const std::uint16_t middlesex = nameIndexOf(kNames, "Middlesex");
  setLevelAt(indiv, kIndivLength, 40, kBurialPlace, 1, nameIndexOf(kNames, "Salem"));
  setLevelAt(indiv, kIndivLength, 40, kBurialPlace, 2, middlesex);
  setLevelAt(indiv, kIndivLength, 40, kBurialPlace, 3, nameIndexOf(kNames, "Massachusetts"));
  writeDatabase(dir, indiv, marr, nameFile(kNames));

  PtySession session(TOPOSHIFT_BINARY);
  ASSERT_NO_FATAL_FAILURE(reachMenu(session, dir));
  ASSERT_NO_FATAL_FAILURE(reachCountyPolicy(session));
  // The policy Query, and a Y typed with it: it waits while the pass visits 39 records.
  session.send("3Y");
  ASSERT_TRUE(session.waitForScreen(
      {{{5, at(28, "******  STANDBY  *******")},
        {7, at(24, "Inserting County Name \"Essex\"")},
        {8, at(24, "Between \"Salem\" and \"Massachusetts\"")},
        {10, at(24, "Checking/Correcting RIN# 39")},
        {12, "                    Place is now Salem, Middlesex, Massachusetts"},
        {13, "                Do you want to replace Middlesex with Essex ?  [Y/N]"}},
       {},
       std::nullopt}));
  answerQuestion(session, 'N',
                 [](const EmulatedScreen& s) { return rowHolds(s, "All Done."); });
  session.send("q");
  EXPECT_EQ(session.waitExit(), 0) << session.screen().grid();

  EXPECT_EQ(levelAt(readFile(dir.file("INDIV2.DAT")), kIndivLength, 40, kBurialPlace, 2),
            middlesex);
  EXPECT_EQ(readFile(dir.file("INDIV2.DAT")), indiv);
}

}  // namespace
}  // namespace toposhift::testing
