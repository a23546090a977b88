// The plan reader over arbitrary text: it never fails to answer; it gives rows or refusals,
// never both; its refusals name lines of the file and hold nothing that acts on a terminal; and
// the rows it accepts, written out again as a plan (in either separator, with either line end
// and with or without a byte-order mark), read back as the same rows on the lines written.
//
// Input: a byte of choices (bit 0: write with ';', bit 1: CRLF, bit 2: a byte-order mark, bit 3:
// default policies left empty), then the text of the plan file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "companion/plan_rows.h"
#include "text/cp437.h"
#include "fuzz_support.h"
#include "support/name_oracle.h"

namespace toposhift::fuzz {
namespace {

using namespace companion;

struct Dialect {
  char separator = ',';
  std::string_view lineEnd = "\n";
  bool byteOrderMark = false;
  bool emptyDefaults = false;
};

// The line ends of a text as the plan counts them: LF, CRLF once, a CR alone.
int lineEnds(std::string_view text) {
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++count;
    }
  }
  return count;
}

// A field as a spreadsheet-safe RFC 4180 writer puts it: an apostrophe before what a
// spreadsheet would run as a formula, quotes around what holds a separator, a quote or a line
// end.
std::string field(std::string_view text, const Dialect& dialect) {
  std::string out;
  if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) {
    out += '\'';
  }
  out += text;
  if (out.find_first_of(std::string{dialect.separator, '"', '\r', '\n'}) == std::string::npos) {
    return out;
  }
  std::string quoted = "\"";
  for (const char c : out) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string utf8(std::string_view cp437) {
  std::string out;
  for (const char c : cp437) {
    text::appendUtf8(out, text::cp437Glyph(static_cast<std::uint8_t>(c)));
  }
  return out;
}

std::string whereText(const std::vector<LevelCondition>& where) {
  std::string out;
  for (const LevelCondition& condition : where) {
    if (!out.empty()) out += ';';
    out += "level" + std::to_string(condition.level) + "=" + utf8(condition.name);
  }
  return out;
}

std::string policyText(PlanPolicy policy, PlanPolicy fallback, const Dialect& dialect) {
  if (dialect.emptyDefaults && policy == fallback) return "";
  return policy == PlanPolicy::Bypass ? "bypass" : "overwrite";
}

std::vector<std::string> fieldsOf(const PlanRow& row, const Dialect& dialect) {
  std::vector<std::string> fields(kPlanColumnCount);
  const auto set = [&](PlanColumn column, std::string text) {
    fields[static_cast<std::size_t>(column)] = std::move(text);
  };
  set(PlanColumn::Apply, "yes");
  if (const auto* move = std::get_if<MoveChange>(&row.change)) {
    set(PlanColumn::Job, "move");
    set(PlanColumn::Levels, std::to_string(move->fromLevel) + "," + std::to_string(move->toLevel));
    set(PlanColumn::Old, utf8(move->oldName));
    set(PlanColumn::New, utf8(move->newName));
    set(PlanColumn::Policy, policyText(move->policy, PlanPolicy::Overwrite, dialect));
    std::string events;
    const auto event = [&](bool excluded, const char* name) {
      if (!excluded) return;
      if (!events.empty()) events += ';';
      events += name;
    };
    event(move->excludeBirth, "birth");
    event(move->excludeChristening, "christening");
    event(move->excludeDeath, "death");
    event(move->excludeBurial, "burial");
    set(PlanColumn::Exclude, events);
    set(PlanColumn::Where, whereText(move->where));
  } else if (const auto* county = std::get_if<CountyChange>(&row.change)) {
    set(PlanColumn::Job, "county");
    set(PlanColumn::Levels, std::to_string(county->countyLevel));
    set(PlanColumn::City, utf8(county->city));
    set(PlanColumn::County, utf8(county->county));
    set(PlanColumn::State, utf8(county->state));
    set(PlanColumn::Policy, policyText(county->policy, PlanPolicy::Bypass, dialect));
    set(PlanColumn::Where, whereText(county->where));
  } else {
    const auto& respell = std::get<RespellChange>(row.change);
    set(PlanColumn::Job, "respell");
    set(PlanColumn::Old, utf8(respell.oldName));
    set(PlanColumn::New, utf8(respell.newName));
  }
  set(PlanColumn::Note, row.note);
  return fields;
}

// The rows written as a plan file, each row's line set to the line it is written on.
std::string written(std::vector<PlanRow>& rows, const Dialect& dialect) {
  std::string out = dialect.byteOrderMark ? "\xEF\xBB\xBF" : "";
  for (std::size_t i = 0; i < kPlanColumnCount; ++i) {
    if (i > 0) out += dialect.separator;
    out += kPlanColumnNames[i];
  }
  out += dialect.lineEnd;
  for (PlanRow& row : rows) {
    row.line = lineEnds(out) + 1;
    const std::vector<std::string> fields = fieldsOf(row, dialect);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) out += dialect.separator;
      out += field(fields[i], dialect);
    }
    out += dialect.lineEnd;
  }
  return out;
}

void checkName(const std::string& name, bool mayBeEmpty) {
  FUZZ_CHECK(name.size() <= 17);
  FUZZ_CHECK(mayBeEmpty || !name.empty());
  FUZZ_CHECK(name.find('\0') == std::string::npos);
}

void checkWhere(const std::vector<LevelCondition>& where, std::vector<int> changed) {
  std::vector<int> seen;
  for (const LevelCondition& condition : where) {
    FUZZ_CHECK(condition.level >= 1 && condition.level <= 4);
    for (const int level : changed) FUZZ_CHECK(condition.level != level);
    for (const int level : seen) FUZZ_CHECK(condition.level != level);
    seen.push_back(condition.level);
    checkName(condition.name, false);
  }
}

// What every accepted row must be, whatever the text it came from.
void checkRow(const PlanRow& row) {
  if (const auto* move = std::get_if<MoveChange>(&row.change)) {
    FUZZ_CHECK(move->fromLevel >= 1 && move->fromLevel <= 4);
    FUZZ_CHECK(move->toLevel >= 1 && move->toLevel <= 4);
    checkName(move->oldName, true);
    checkName(move->newName, false);
    checkWhere(move->where, {move->fromLevel, move->toLevel});
  } else if (const auto* county = std::get_if<CountyChange>(&row.change)) {
    FUZZ_CHECK(county->countyLevel == 2 || county->countyLevel == 3);
    checkName(county->city, true);
    checkName(county->county, false);
    checkName(county->state, true);
    checkWhere(county->where, county->countyLevel == 2 ? std::vector<int>{1, 2, 3}
                                                       : std::vector<int>{2, 3, 4});
  } else {
    const auto& respell = std::get<RespellChange>(row.change);
    checkName(respell.oldName, false);
    checkName(respell.newName, false);
    FUZZ_CHECK(testing::folded(respell.oldName) == testing::folded(respell.newName));
  }
}

// A refusal is read on a terminal: no control byte of the file may reach it.
void checkRefusalText(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    FUZZ_CHECK(byte >= 0x20 && byte != 0x7F);
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<std::uint8_t>(text[i + 1]);
      FUZZ_CHECK(next < 0x80 || next > 0x9F);
    }
  }
}

bool samePlan(const Plan& a, const Plan& b) { return a.rows == b.rows && a.refusals == b.refusals; }

void checkPlan(const std::uint8_t* data, std::size_t size) {
  ByteReader in{data, size};
  const std::uint8_t choices = in.byte();
  const std::vector<std::uint8_t> bytes = in.rest();
  const std::string text(bytes.begin(), bytes.end());

  const Plan plan = parsePlan(text);
  FUZZ_CHECK(plan.accepted() || plan.rows.empty());
  FUZZ_CHECK(samePlan(parsePlan(text), plan));
  const int lastLine = lineEnds(text) + 1;
  int previous = 0;
  for (const PlanRefusal& refusal : plan.refusals) {
    FUZZ_CHECK(refusal.line >= 1 && refusal.line <= lastLine);
    FUZZ_CHECK(refusal.line >= previous);
    FUZZ_CHECK(!refusal.reason.empty());
    checkRefusalText(refusalText(refusal));
    previous = refusal.line;
  }
  previous = 1;  // the header's line at the least
  for (const PlanRow& row : plan.rows) {
    FUZZ_CHECK(row.line > previous && row.line <= lastLine);
    previous = row.line;
    checkRow(row);
  }

  // A byte-order mark in front changes nothing, unless the text already begins with one.
  const std::string_view view(text);
  if (view.substr(0, 3) != "\xEF\xBB\xBF" && view.substr(0, 2) != "\xFF\xFE" &&
      view.substr(0, 2) != "\xFE\xFF") {
    FUZZ_CHECK(samePlan(parsePlan("\xEF\xBB\xBF" + text), plan));
  }

  if (!plan.accepted()) return;
  Dialect dialect;
  if ((choices & 1U) != 0) dialect.separator = ';';
  if ((choices & 2U) != 0) dialect.lineEnd = "\r\n";
  dialect.byteOrderMark = (choices & 4U) != 0;
  dialect.emptyDefaults = (choices & 8U) != 0;
  std::vector<PlanRow> rows = plan.rows;
  const std::string again = written(rows, dialect);
  const Plan reread = parsePlan(again);
  FUZZ_CHECK(reread.accepted());
  FUZZ_CHECK(reread.rows == rows);
}

}  // namespace
}  // namespace toposhift::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  toposhift::fuzz::checkPlan(data, size);
  return 0;
}
