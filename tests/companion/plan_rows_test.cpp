// The rows of a plan checked into changes: what each job's row gives, the defaults, and every
// reason a row is refused, each with its line.

#include "companion/plan_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace toposhift::companion {

// How a row shows in a failure: every field, names as their bytes.
void PrintTo(const PlanRow& row, std::ostream* out) {
  // Both kinds of change that carry a where share this. Each condition prints with a leading
  // space, so the list can follow the word "where" directly, and an empty list leaves that word
  // standing alone.
  const auto conditions = [&](const std::vector<LevelCondition>& where) {
    for (const LevelCondition& c : where)
      *out << " level" << c.level << "=" << ::testing::PrintToString(c.name);
  };
  *out << "line " << row.line << " ";
  // The branches try the kinds of change in turn. The four exclude flags print as digits in the
  // order birth, christening, death, burial, so a move that excludes birth and death shows
  // "exclude 1010". Names go through PrintToString, which quotes them and shows a byte such as
  // 0x81 as an escape instead of sending it raw to the terminal.
  if (const auto* move = std::get_if<MoveChange>(&row.change)) {
    *out << "move " << move->fromLevel << "," << move->toLevel << " "
         << ::testing::PrintToString(move->oldName) << " -> "
         << ::testing::PrintToString(move->newName)
         << (move->policy == PlanPolicy::Bypass ? " bypass" : " overwrite") << " exclude "
         << move->excludeBirth << move->excludeChristening << move->excludeDeath
         << move->excludeBurial << " where";
    conditions(move->where);
  } else if (const auto* county = std::get_if<CountyChange>(&row.change)) {
    *out << "county " << county->countyLevel << " " << ::testing::PrintToString(county->city) << " "
         << ::testing::PrintToString(county->county) << " "
         << ::testing::PrintToString(county->state)
         << (county->policy == PlanPolicy::Bypass ? " bypass" : " overwrite") << " where";
    conditions(county->where);
  } else {
    // Whatever is neither a move nor a county change must be a respell here. std::get throws
    // std::bad_variant_access otherwise, so a further kind of change needs its own branch above
    // this one.
    const auto& respell = std::get<RespellChange>(row.change);
    *out << "respell " << ::testing::PrintToString(respell.oldName) << " -> "
         << ::testing::PrintToString(respell.newName);
  }
  *out << " note " << ::testing::PrintToString(row.note);
}

namespace {

// The order of these twelve columns fixes where each value stands in the rows below, so a row's
// empty columns are written out as bare commas. There is no line ending here: planOf adds a plain
// newline, and the header-only test adds CR LF.
const std::string kHeader = "apply,job,levels,old,new,city,county,state,policy,exclude,where,note";

// The texts keep the order of plan.refusals, so comparing the result with a list checks the order
// and number of refusals as well as their wording.
std::vector<std::string> refusalTexts(const Plan& plan) {
  std::vector<std::string> out;
  for (const PlanRefusal& refusal : plan.refusals) out.push_back(refusalText(refusal));
  return out;
}

Plan planOf(const std::string& rows) { return parsePlan(kHeader + "\n" + rows); }

TEST(PlanRows, GivesEachJobsRowAsItsChange) {
  const Plan plan = planOf(
      "yes,move,\"2,3\",Salem,Salem,,,,,,,moves the city\n"
      "YES,move,\" 3 , 3 \",Z\xC3\xBCrich,Z\xC3\x9CRICH,,,,Bypass,\"birth; Death\","
      "level4=Schweiz,\n"
      "yes,move,\"&H4,1\",'-x,'=y,,,,OVERWRITE,burial;christening,\"level2=A; level3=B\",\n"
      "yes,county,2,,,Salem,Essex,Massachusetts,,,level4=USA,\"23 places lack a county;\n"
      "25 give Essex\"\n"
      " yes ,county,3,,,Boston,Suffolk,MA,overwrite,,Level1=Beacon Hill,\n"
      "yes,respell,,kent,Kent,,,,,,,\n"
      "yes,move,\"1,2\",,Nowhere,,,,,,,\n");
  // On failure this prints the refusals, which say which row was not taken and why. It has to stop
  // the test, as the checks below index into plan.rows.
  ASSERT_TRUE(plan.accepted()) << ::testing::PrintToString(refusalTexts(plan));
  ASSERT_EQ(plan.rows.size(), 7U);

  // The row leaves policy, exclude and where blank, and this value leaves the same members
  // untouched. The comparison therefore also ties the defaults of a fresh MoveChange to what blank
  // columns give.
  MoveChange salem;
  salem.fromLevel = 2;
  salem.toLevel = 3;
  salem.oldName = "Salem";
  salem.newName = "Salem";
  EXPECT_EQ(plan.rows[0], (PlanRow{2, salem, "moves the city"}));

  // A move from level 3 to level 3 renames in place. The row writes its levels as " 3 , 3 ", its
  // policy as Bypass and its events as "birth; Death", so neither blanks nor case may matter. Its
  // names arrive as UTF-8, two bytes for the accented letter, and are expected as one code page
  // 437 byte.
  MoveChange zurich;
  zurich.fromLevel = 3;
  zurich.toLevel = 3;
  zurich.oldName = "Z\x81rich";  // u with diaeresis is 0x81 in code page 437
  zurich.newName = "Z\x9ARICH";  // and capital U with diaeresis 0x9A
  zurich.policy = PlanPolicy::Bypass;
  zurich.excludeBirth = true;
  zurich.excludeDeath = true;
  zurich.where = {{4, "Schweiz"}};
  EXPECT_EQ(plan.rows[1], (PlanRow{3, zurich, ""}));

  // &H4 reads as 4, as the move dialog reads it; the guards come off the names.
  MoveChange guarded;
  guarded.fromLevel = 4;
  guarded.toLevel = 1;
  guarded.oldName = "-x";
  guarded.newName = "=y";
  // The row lists burial before christening: the order of the events has no effect, since each one
  // only sets its own flag.
  guarded.excludeBurial = true;
  guarded.excludeChristening = true;
  // The conditions are expected in the order the row writes them, and the blank after the
  // semicolon is not part of the second one.
  guarded.where = {{2, "A"}, {3, "B"}};
  EXPECT_EQ(plan.rows[2], (PlanRow{4, guarded, ""}));

  // Level and policy are not set here although the row gives level 2 and a blank policy. The
  // comparison holds only while a fresh CountyChange starts at level 2 with the policy a blank
  // column means, which is bypass for a county row and not overwrite as for a move.
  CountyChange essex;
  essex.city = "Salem";
  essex.county = "Essex";
  essex.state = "Massachusetts";
  essex.where = {{4, "USA"}};
  EXPECT_EQ(plan.rows[3], (PlanRow{5, essex, "23 places lack a county;\n25 give Essex"}));

  // With the county at level 3 the row uses levels 2 to 4, so level 1 is the one level its where
  // may name; the row above, with its county at level 2, may name only level 4. The condition is
  // written Level1, with a capital, and is still taken.
  CountyChange suffolk;
  suffolk.city = "Boston";
  suffolk.county = "Suffolk";
  suffolk.state = "MA";
  suffolk.countyLevel = 3;
  suffolk.policy = PlanPolicy::Overwrite;
  suffolk.where = {{1, "Beacon Hill"}};
  EXPECT_EQ(plan.rows[4], (PlanRow{7, suffolk, ""}));

  EXPECT_EQ(plan.rows[5], (PlanRow{8, RespellChange{"kent", "Kent"}, ""}));

  // An empty old name is allowed, as the dialog allows it: it is simply not found.
  MoveChange nothing;
  // oldName stays empty to match the row's blank old column. Only the new name of a move must be
  // filled in.
  nothing.fromLevel = 1;
  nothing.toLevel = 2;
  nothing.newName = "Nowhere";
  EXPECT_EQ(plan.rows[6], (PlanRow{9, nothing, ""}));
}

// Each of the first five rows has a fault that would be refused if it were checked: an unknown
// job, bytes that are no UTF-8, levels of 0, a county level of 7, a respell to another name, or 15
// fields instead of 12. Their apply column holds no, nothing, y, yes please and n, which shows
// that only the whole word yes marks a row.
TEST(PlanRows, LeavesOutEveryRowNotMarkedYesWithoutCheckingIt) {
  const Plan plan = planOf(
      "no,teleport,99,\xFF\xFE,ABCDEFGHIJKLMNOPQRSTUVWXYZ,,,,query,wedding,level9=x,\n"
      ",move,\"0,0\",,,,,,,,,\n"
      "y,county,7,,,,,,,,,\n"
      "yes please,respell,,kent,Kant,,,,,,,\n"
      "n,move,\"2,3\",a,b,c,d,e,f,g,h,i,j,k,l\n"
      "yes,respell,,york,York,,,,,,,\n");
  ASSERT_TRUE(plan.accepted()) << ::testing::PrintToString(refusalTexts(plan));
  ASSERT_EQ(plan.rows.size(), 1U);
  EXPECT_EQ(plan.rows[0], (PlanRow{7, RespellChange{"york", "York"}, ""}));
}

// A refused plan has no rows either, so the empty list alone would not show that this one is
// accepted. The header here ends in CR LF, which must not become part of the last column's name.
TEST(PlanRows, AcceptsAHeaderOnlyPlanAsNothingToDo) {
  const Plan plan = parsePlan(kHeader + "\r\n");
  EXPECT_TRUE(plan.accepted());
  EXPECT_TRUE(plan.rows.empty());
}

struct BadRowCase {
  // Only a label for the failure message; nothing is compared with it.
  const char* what;
  std::string rows;  // after the header, from line 2
  // The full texts, in the order the plan gives them, and all of them: a row with two faults lists
  // both.
  std::vector<std::string> refusals;
};

// Every case is a plan of its own, so its lines start again at 2 whatever its place in the table.
TEST(PlanRows, RefusesEachBadRowWithItsLineAndWhy) {
  // The end of the message shared by the cases with bad levels. It begins with a blank because it
  // follows the quoted value, and it is a std::string because two plain literals cannot be joined
  // with +.
  const std::string levelsRefused =
      " are not two whole numbers from 1 to 4 separated by a comma, as in 2,3";
  // Likewise for a condition that names no level from 1 to 4, has another word in its place, or
  // lacks the equals sign.
  const std::string whereForm =
      " names no level: a condition is level1 to level4, =, and a name, as in level3=Maine, "
      "separated by ;";
  const std::vector<BadRowCase> table = {
      {"an unknown job",
       "yes,shift,\"2,3\",a,b,,,,,,,\n",
       {"line 2: unknown job \"shift\"; a job is move, county or respell"}},
      {"no job",
       "yes,,\"2,3\",a,b,,,,,,,\n",
       {"line 2: the job column is empty; a job is move, county or respell"}},
      {"levels with a semicolon",
       "yes,move,2;3,a,b,,,,,,,\n",
       {"line 2: the levels \"2;3\"" + levelsRefused}},
      {"a level 0 and a level 5",
       "yes,move,\"0,5\",a,b,,,,,,,\n",
       {"line 2: the levels \"0,5\"" + levelsRefused}},
      {"a fraction",
       "yes,move,\"2.5,3\",a,b,,,,,,,\n",
       {"line 2: the levels \"2.5,3\"" + levelsRefused}},
      {"one level for a move",
       "yes,move,2,a,b,,,,,,,\n",
       {"line 2: the levels \"2\"" + levelsRefused}},
      {"levels too large for a number",
       "yes,move,\"1E40,1\",a,b,,,,,,,\n",
       {"line 2: the levels \"1E40,1\"" + levelsRefused}},
      {"a guarded negative level",
       "yes,move,\"'-1,2\",a,b,,,,,,,\n",
       {"line 2: the levels \"-1,2\"" + levelsRefused}},
      {"no levels for a move",
       "yes,move,,a,b,,,,,,,\n",
       {"line 2: the levels column is empty; a move gives the level to move from and the level "
        "to move to, whole numbers from 1 to 4, as in 2,3"}},
      {"an empty new name", "yes,move,\"2,3\",a,,,,,,,,\n", {"line 2: the new name is empty"}},
      {"an old name of 18 characters",
       "yes,move,\"2,3\",ABCDEFGHIJKLMNOPQR,b,,,,,,,\n",
       {"line 2: the old name \"ABCDEFGHIJKLMNOPQR\" has 18 characters; a name holds at most 17"}},
      {"17 accented characters are 17 bytes and fit; 18 do not",
       "yes,move,\"2,3\",\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9,"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9,,,,,,,\n",
       {"line 2: the new name \"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
        "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\" has 18 "
        "characters; a name holds at most 17"}},
      {"a character code page 437 lacks",
       "yes,move,\"2,3\",a,K\xC3\xB8ln,,,,,,,\n",
       {"line 2: the new name \"K\xC3\xB8ln\" holds \"\xC3\xB8\" (U+00F8), a character that code "
        "page 437 lacks"}},
      {"a tab in a name",
       "yes,move,\"2,3\",\"a\tb\",b,,,,,,,\n",
       {"line 2: the old name \"a\\x09b\" holds \"\\x09\" (U+0009), a character that code page "
        "437 lacks"}},
      {"bytes that are no UTF-8",
       "yes,move,\"2,3\",K\xF6ln,b,,,,,,,\n",
       {"line 2: the old name \"K\\xF6ln\" holds bytes that are no UTF-8 (save the plan as CSV in "
        "UTF-8)"}},
      {"query for a move",
       "yes,move,\"2,3\",a,b,,,,query,,,\n",
       {"line 2: unknown policy \"query\" for a move; its policy is overwrite (the default) or "
        "bypass"}},
      {"an unknown policy",
       "yes,move,\"2,3\",a,b,,,,skip,,,\n",
       {"line 2: unknown policy \"skip\" for a move; its policy is overwrite (the default) or "
        "bypass"}},
      {"an unknown event",
       "yes,move,\"2,3\",a,b,,,,,birth;wedding,,\n",
       {"line 2: unknown event \"wedding\" in the exclude column; the events are birth, "
        "christening, death and burial, separated by ;"}},
      {"events separated by a comma",
       "yes,move,\"2,3\",a,b,,,,,\"birth,death\",,\n",
       {"line 2: unknown event \"birth,death\" in the exclude column; the events are birth, "
        "christening, death and burial, separated by ;"}},
      {"a where on the target level",
       "yes,move,\"2,3\",a,b,,,,,,level3=Maine,\n",
       {"line 2: the where column names level 3, which this row changes; a where names only "
        "levels the row leaves as they are"}},
      {"a where on the source level",
       "yes,move,\"2,3\",a,b,,,,,,level2=Maine,\n",
       {"line 2: the where column names level 2, which this row changes; a where names only "
        "levels the row leaves as they are"}},
      {"a where on the level renamed in place",
       "yes,move,\"3,3\",a,b,,,,,,level3=Maine,\n",
       {"line 2: the where column names level 3, which this row changes; a where names only "
        "levels the row leaves as they are"}},
      {"a where on a level that is no level",
       "yes,move,\"2,3\",a,b,,,,,,level5=X,\n",
       {"line 2: the where condition \"level5=X\"" + whereForm}},
      {"a where by another name",
       "yes,move,\"2,3\",a,b,,,,,,state=Maine,\n",
       {"line 2: the where condition \"state=Maine\"" + whereForm}},
      {"a where without =",
       "yes,move,\"2,3\",a,b,,,,,,level4,\n",
       {"line 2: the where condition \"level4\"" + whereForm}},
      {"a where without a name",
       "yes,move,\"2,3\",a,b,,,,,,level4=,\n",
       {"line 2: the name of level 4 in the where column is empty"}},
      {"a where naming a level twice",
       "yes,move,\"2,3\",a,b,,,,,,level4=A;level4=B,\n",
       {"line 2: the where column names level 4 twice"}},
      {"a where name too long",
       "yes,move,\"2,3\",a,b,,,,,,level4=United States of America,\n",
       {"line 2: the name of level 4 in the where column \"United States of America\" has 24 "
        "characters; a name holds at most 17"}},
      {"a move row with a City",
       "yes,move,\"2,3\",a,b,Salem,,,,,,\n",
       {"line 2: a move row does not use the city column, which holds \"Salem\""}},
      {"a county level of 4",
       "yes,county,4,,,Salem,Essex,MA,,,,\n",
       {"line 2: the county level \"4\" is not 2 or 3"}},
      {"two levels for a county row",
       "yes,county,\"2,3\",,,Salem,Essex,MA,,,,\n",
       {"line 2: the county level \"2,3\" is not 2 or 3"}},
      {"no county level",
       "yes,county,,,,Salem,Essex,MA,,,,\n",
       {"line 2: the levels column is empty; a county row gives the county's level, 2 or 3"}},
      {"an empty County", "yes,county,2,,,Salem,,MA,,,,\n", {"line 2: the County is empty"}},
      {"a State over 17 characters",
       "yes,county,2,,,Salem,Essex,Massachusetts Bay Colony,,,,\n",
       {"line 2: the State \"Massachusetts Bay Colony\" has 24 characters; a name holds at most "
        "17"}},
      {"query for a county row",
       "yes,county,2,,,Salem,Essex,MA,query,,,\n",
       {"line 2: the policy query asks a person at the program about each place; a plan's "
        "county row says bypass (the default) or overwrite"}},
      {"an unknown county policy",
       "yes,county,2,,,Salem,Essex,MA,keep,,,\n",
       {"line 2: unknown policy \"keep\" for a county row; its policy is bypass (the default) or "
        "overwrite"}},
      {"a county row at level 2 with a where on level 1",
       "yes,county,2,,,Salem,Essex,MA,,,level1=x,\n",
       {"line 2: the where column names level 1, which a county row at level 2 uses; its where "
        "may name level 4 only"}},
      {"a county row at level 3 with a where on level 4",
       "yes,county,3,,,Salem,Essex,MA,,,level4=USA,\n",
       {"line 2: the where column names level 4, which a county row at level 3 uses; its where "
        "may name level 1 only"}},
      {"a county row with an old name and events",
       "yes,county,2,,,Salem,Essex,MA,,,,\nyes,county,2,Salem,,Salem,Essex,MA,,birth,,\n",
       {"line 3: a county row does not use the old column, which holds \"Salem\"",
        "line 3: a county row does not use the exclude column, which holds \"birth\""}},
      {"a respell that changes the name",
       "yes,respell,,Kent,Kant,,,,,,,\n",
       {"line 2: \"Kant\" is not the same name as \"Kent\" to the name file: a respell changes "
        "only the case of letters"}},
      {"a respell that changes the length",
       "yes,respell,,Kent,Kents,,,,,,,\n",
       {"line 2: \"Kents\" is not the same name as \"Kent\" to the name file: a respell changes "
        "only the case of letters"}},
      // e with acute is 0x82 and its capital 0x90: the name file's key does not fold them alike.
      {"a respell of accented letters in another case",
       "yes,respell,,\xC3\xA9,\xC3\x89,,,,,,,\n",
       {"line 2: \"\xC3\x89\" is not the same name as \"\xC3\xA9\" to the name file: a respell "
        "changes only the case of letters"}},
      {"a respell without a new name",
       "yes,respell,,kent,,,,,,,,\n",
       {"line 2: the new name is empty"}},
      {"a respell without an old name",
       "yes,respell,,,Kent,,,,,,,\n",
       {"line 2: the old name is empty"}},
      {"a respell of 18 bytes",
       "yes,respell,,abcdefghijklmnopqr,ABCDEFGHIJKLMNOPQR,,,,,,,\n",
       {"line 2: the old name \"abcdefghijklmnopqr\" has 18 characters; a name holds at most 17",
        "line 2: the new name \"ABCDEFGHIJKLMNOPQR\" has 18 characters; a name holds at most 17"}},
      {"a respell with levels and a where",
       "yes,respell,\"2,2\",kent,Kent,,,,,,level4=UK,\n",
       {"line 2: a respell row does not use the levels column, which holds \"2,2\"",
        "line 2: a respell row does not use the where column, which holds \"level4=UK\""}},
      {"more fields than columns",
       "yes,move,2,3,a,b,,,,,,,x\n",
       {"line 2: the levels \"2\"" + levelsRefused,
        "line 2: a move row does not use the city column, which holds \"b\"",
        "line 2: the row has more fields than the plan's 12 columns (a field that holds the "
        "separator is written in quotes)"}},
      {"every fault of a row, and rows after a note of two lines",
       "no,move,,,,,,,,,,\"two\nlines\"\nyes,move,\"9,9\",a,,,,,,,,\n",
       {"line 4: the levels \"9,9\"" + levelsRefused, "line 4: the new name is empty"}},
  };
  // The checks in the loop are EXPECTs, so one failing case does not hide those after it.
  for (const BadRowCase& c : table) {
    // Adds the case's label to any failure in this pass; without it, every failure would point at
    // the same few lines.
    SCOPED_TRACE(c.what);
    const Plan plan = planOf(c.rows);
    EXPECT_FALSE(plan.accepted());
    // This holds even where a good row stands beside the bad one, as in the case whose first
    // county row has no fault.
    EXPECT_TRUE(plan.rows.empty());
    // Comparing the whole lists makes a surplus refusal fail as surely as a missing one.
    EXPECT_EQ(refusalTexts(plan), c.refusals);
  }
}

TEST(PlanRows, ARefusedRowRefusesTheWholePlan) {
  const Plan plan = planOf(
      "yes,respell,,kent,Kent,,,,,,,\n"
      "yes,move,\"2,3\",a,b,,,,,,,\n"
      "yes,respell,,york,Yorkshire,,,,,,,\n"
      "yes,move,\"2,3\",c,d,,,,,,,\n");
  EXPECT_TRUE(plan.rows.empty());
  // The good rows add no refusals of their own: only the row at fault is named.
  EXPECT_EQ(refusalTexts(plan),
            (std::vector<std::string>{"line 4: \"Yorkshire\" is not the same name as \"york\" to "
                                      "the name file: a respell changes only the case of "
                                      "letters"}));
}

// The last row is marked no, so its unknown job goes unmentioned. Its unclosed quote is still
// refused, because that is a fault in the text of the file and not in what the row asks for. It is
// reported after the faults of the rows above, at the line where the quote opens.
TEST(PlanRows, RefusesInLineOrderWithAFaultOfTheFileLast) {
  const Plan plan = planOf(
      "yes,move,\"2,3\",a,,,,,,,,\n"
      "yes,respell,,a,b,,,,,,,\n"
      "no,x,\"never closed\n");
  EXPECT_EQ(refusalTexts(plan),
            (std::vector<std::string>{
                "line 2: the new name is empty",
                "line 3: \"b\" is not the same name as \"a\" to the name file: a respell changes "
                "only the case of letters",
                "line 4: a quoted field begins here and is never closed (a quote inside a quoted "
                "field is written twice)"}));
}

TEST(PlanRows, ChecksNoRowUnderAHeaderItRefuses) {
  const Plan plan = parsePlan("apply,job,old,new\nyes,teleport,a,b\n");
  EXPECT_TRUE(plan.rows.empty());
  // Without this the loop below would pass on an empty list and prove nothing.
  ASSERT_FALSE(plan.refusals.empty());
  for (const PlanRefusal& refusal : plan.refusals) EXPECT_EQ(refusal.line, 1);
}

// Here the semicolon separates the fields, so 2,3 needs no quotes, while the exclude and where
// values do, as they hold semicolons themselves. The three bytes in front are the UTF-8 byte order
// mark, which must not count as part of the name apply. They stand in a literal of their own
// because the a of apply would otherwise be read as one more hex digit of the escape.
TEST(PlanRows, ReadsASpreadsheetsSemicolonPlan) {
  const Plan plan = parsePlan(
      "\xEF\xBB\xBF"
      "apply;job;levels;old;new;city;county;state;policy;exclude;where;note\r\n"
      "yes;move;2,3;Salem;Salem;;;;bypass;\"birth;death\";\"level4=USA;level1=x\";\r\n"
      "yes;respell;;k\xC3\xB6ln;K\xC3\xB6ln;;;;;;;'=ok\r\n");
  ASSERT_TRUE(plan.accepted()) << ::testing::PrintToString(refusalTexts(plan));
  ASSERT_EQ(plan.rows.size(), 2U);
  MoveChange move;
  move.fromLevel = 2;
  move.toLevel = 3;
  move.oldName = "Salem";
  move.newName = "Salem";
  move.policy = PlanPolicy::Bypass;
  move.excludeBirth = true;
  move.excludeDeath = true;
  // The conditions stay in the written order, level 4 before level 1, and are not sorted. Both
  // levels are allowed because a move from 2 to 3 changes neither.
  move.where = {{4, "USA"}, {1, "x"}};
  EXPECT_EQ(plan.rows[0], (PlanRow{2, move, ""}));
  // The o with diaeresis is 0x94 in code page 437. It is the same byte in both names, so only the
  // k changes case. The apostrophe that guards =ok comes off the note as it does off names.
  EXPECT_EQ(plan.rows[1], (PlanRow{3, RespellChange{"k\x94ln", "K\x94ln"}, "=ok"}));
}

// In the first row [ x ] are 0x5B, 0x78 and 0x5D; less 32 they are 0x3B, 0x58 and 0x3D, which is
// ;X= exactly. The second row goes from capitals to small letters, which is as good a respelling
// as the reverse, since both names fold to PEORIA. By the same rule e acute (0x82) and its capital
// (0x90) become 0x62 and 0x70, which is why the table above has that pair refused.
TEST(PlanRows, ARespellKeepsTheNameFilesKey) {
  // The name file's key lowers every byte above Z by 32, so bytes that fold alike are the same
  // name to it, letters or not: [ (0x5B) and ; (0x3B), ` (0x60) and @ (0x40).
  const Plan plan = planOf(
      "yes,respell,,[x],;X=,,,,,,,\n"
      "yes,respell,,PEORIA,peoria,,,,,,,\n"
      "yes,respell,,a`b,A@B,,,,,,,\n");
  ASSERT_TRUE(plan.accepted()) << ::testing::PrintToString(refusalTexts(plan));
  // Only the change is compared here, not the line or the note. std::get also checks the kind, as
  // it throws if the row holds anything but a respell.
  EXPECT_EQ(std::get<RespellChange>(plan.rows[0].change), (RespellChange{"[x]", ";X="}));
  EXPECT_EQ(std::get<RespellChange>(plan.rows[1].change), (RespellChange{"PEORIA", "peoria"}));
  EXPECT_EQ(std::get<RespellChange>(plan.rows[2].change), (RespellChange{"a`b", "A@B"}));
}

}  // namespace
}  // namespace toposhift::companion
