/*
 * Renders proposed plan rows as a CSV plan file or as a fixed-width text table, and runs the
 * subcommand that obtains and delivers them. Both renderers take their job, levels and policy
 * cells from the same helpers, so the two formats agree on these; they differ in the names, which
 * the CSV spells with planNameText and the table with shownText. planReport settles the problem
 * and the notes first and only then hands a render callback to deliverReport, so an unreadable
 * database yields no report at all.
 */
#include "companion/plan_report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

#include "companion/plan_file.h"
#include "companion/report_output.h"
#include "companion/report_text.h"
#include "text/cp437.h"

namespace toposhift::companion {
namespace {

// The text table's columns: the plan line, apply, job, levels, the change, the policy.
constexpr std::size_t kLineWidth = 4;
constexpr std::size_t kApplyWidth = 5;
constexpr std::size_t kJobWidth = 7;
constexpr std::size_t kLevelsWidth = 6;
// A full row takes 79 columns: six gaps of two blanks (12) and cells of 4, 5, 7, 6, 36 and 9, the
// last for "overwrite".
constexpr std::size_t kChangeWidth = 36;
constexpr std::size_t kPolicyWidth = 9;
constexpr std::string_view kGap = "  ";
// Where a row's note and a change too wide for its column begin.
constexpr std::size_t kNoteIndent = 8;

// A move gives both levels, as in 2,3, and a county row its single level. A respell gives nothing,
// because the plan reader refuses a respell row whose levels column is filled.
std::string levelsText(const PlanChange& change) {
  if (const auto* m = std::get_if<MoveChange>(&change)) {
    return std::to_string(m->fromLevel) + "," + std::to_string(m->toLevel);
  }
  if (const auto* c = std::get_if<CountyChange>(&change)) return std::to_string(c->countyLevel);
  return {};
}

// These words are the ones checkPlanRecord compares the job column with, so both sides must change
// together.
const char* jobText(const PlanChange& change) {
  if (std::holds_alternative<MoveChange>(change)) return "move";
  if (std::holds_alternative<CountyChange>(change)) return "county";
  return "respell";
}

// The policy is written out even where it is the default, since the defaults differ: overwrite for
// a move, bypass for a county row. A respell leaves it empty, as its row may not use the column.
std::string policyText(const PlanChange& change) {
  const auto named = [](PlanPolicy policy) {
    return policy == PlanPolicy::Bypass ? "bypass" : "overwrite";
  };
  if (const auto* m = std::get_if<MoveChange>(&change)) {
    // A rename in place has nothing at its target to keep or lose: no policy is given.
    if (m->fromLevel == m->toLevel) return {};
    return named(m->policy);
  }
  if (const auto* c = std::get_if<CountyChange>(&change)) return named(c->policy);
  return {};
}

// Joins conditions in the form whereConditions reads, as in level3=Maine;level4=USA. The caller
// passes the function that spells the names, so the CSV and the table share the joining.
std::string whereText(const std::vector<LevelCondition>& where,
                      std::string (*name)(const std::string&)) {
  std::string text;
  for (const LevelCondition& condition : where) {
    if (!text.empty()) text += ";";
    text += "level" + std::to_string(condition.level) + "=" + name(condition.name);
  }
  return text;
}

// Gives the excluded events in a fixed order, as in birth;burial. The words must match those
// excludeEvents accepts.
std::string excludeText(const MoveChange& move) {
  std::string text;
  const std::array<std::pair<bool, const char*>, 4> events = {
      std::pair{move.excludeBirth, "birth"}, std::pair{move.excludeChristening, "christening"},
      std::pair{move.excludeDeath, "death"}, std::pair{move.excludeBurial, "burial"}};
  for (const auto& [excluded, event] : events) {
    if (!excluded) continue;
    if (!text.empty()) text += ";";
    text += event;
  }
  return text;
}

// Has the signature that whereText's function pointer asks for.
std::string shownName(const std::string& cp437) { return shownText(cp437); }

// What the row changes, as the table shows it.
std::string changeText(const PlanChange& change) {
  if (const auto* m = std::get_if<MoveChange>(&change)) {
    return shownText(m->oldName) + " -> " + shownText(m->newName) +
           (m->where.empty() ? "" : " where " + whereText(m->where, shownName));
  }
  if (const auto* c = std::get_if<CountyChange>(&change)) {
    return shownText(c->county) + " into " + shownText(c->city) + ", " + shownText(c->state) +
           (c->where.empty() ? "" : " where " + whereText(c->where, shownName));
  }
  // The last alternative is taken without a test: std::get throws if a change of some further type
  // reaches this point.
  const auto& r = std::get<RespellChange>(change);
  return shownText(r.oldName) + " -> " + shownText(r.newName);
}

}  // namespace

std::string planNameText(const std::string& cp437) {
  std::string out;
  out.reserve(cp437.size());
  // The cast comes first because char may be signed, and a byte from 0x80 up would then turn
  // negative. One byte can become several: 0x82 is é, which UTF-8 writes as C3 A9.
  for (const char c : cp437) text::appendUtf8(out, text::cp437Glyph(static_cast<std::uint8_t>(c)));
  return out;
}

// Cells are placed by column number, not by the order of the set calls, so a column that the row's
// job does not use stays empty, as checkUnused demands when the plan is read back.
void writePlanCsv(std::ostream& out, const std::vector<PlanProposal>& rows) {
  out << planHeaderText() << "\r\n";
  for (const PlanProposal& row : rows) {
    std::array<std::string, kPlanColumnCount> fields{};
    const auto set = [&](PlanColumn column, std::string value) {
      fields[static_cast<std::size_t>(column)] = std::move(value);
    };
    set(PlanColumn::Apply, row.apply ? "yes" : "no");
    set(PlanColumn::Job, jobText(row.change));
    set(PlanColumn::Levels, levelsText(row.change));
    set(PlanColumn::Policy, policyText(row.change));
    if (const auto* m = std::get_if<MoveChange>(&row.change)) {
      set(PlanColumn::Old, planNameText(m->oldName));
      set(PlanColumn::New, planNameText(m->newName));
      set(PlanColumn::Exclude, excludeText(*m));
      set(PlanColumn::Where, whereText(m->where, planNameText));
    } else if (const auto* c = std::get_if<CountyChange>(&row.change)) {
      set(PlanColumn::City, planNameText(c->city));
      set(PlanColumn::County, planNameText(c->county));
      set(PlanColumn::State, planNameText(c->state));
      set(PlanColumn::Where, whereText(c->where, planNameText));
    } else {
      const auto& r = std::get<RespellChange>(row.change);
      set(PlanColumn::Old, planNameText(r.oldName));
      set(PlanColumn::New, planNameText(r.newName));
    }
    set(PlanColumn::Note, row.note);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) out << ',';
      // Quoting matters even for plain rows: the levels of a move, such as 2,3, hold the
      // separator, and written bare they would push every later field one column on.
      out << csvField(fields[i]);
    }
    out << "\r\n";
  }
}

void writePlanText(std::ostream& out, const std::string& directory,
                   const std::vector<PlanProposal>& rows) {
  TextWriter text{out};
  const auto applied = std::count_if(rows.begin(), rows.end(),
                                     [](const PlanProposal& row) { return row.apply; });
  text.wrapped(quotedPath(directory) + ": " + countText(static_cast<std::int64_t>(rows.size()),
                                                        "row", "rows") +
                   " proposed, " + countText(applied) + " of them to apply",
               "Plan for ", "  ");
  text.gap();
  // With no rows the heading with its count still stands, but the table's head and the closing
  // advice are left out.
  if (rows.empty()) {
    text.line("The database gives no evidence for a change.");
    return;
  }
  const std::string head = std::string(kGap) + padLeft("line", kLineWidth) + std::string(kGap) +
                           padRight("apply", kApplyWidth) + std::string(kGap) +
                           padRight("job", kJobWidth) + std::string(kGap) +
                           padRight("levels", kLevelsWidth) + std::string(kGap);
  text.line(head + padRight("change", kChangeWidth) + std::string(kGap) + "policy");
  const std::string indent(kNoteIndent, ' ');
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PlanProposal& row = rows[i];
    const std::string columns =
        std::string(kGap) + padLeft(std::to_string(i + 2), kLineWidth) + std::string(kGap) +
        padRight(row.apply ? "yes" : "no", kApplyWidth) + std::string(kGap) +
        padRight(jobText(row.change), kJobWidth) + std::string(kGap) +
        padRight(levelsText(row.change), kLevelsWidth) + std::string(kGap);
    const std::string change = changeText(row.change);
    const std::string policy = policyText(row.change);
    if (textWidth(change) <= kChangeWidth) {
      std::string line = columns + padRight(change, kChangeWidth) + std::string(kGap) + policy;
      // Cuts the padding at the end, which a row without a policy would otherwise leave. The apply
      // cell is never blank, so a last non-blank character is always found.
      text.line(line.substr(0, line.find_last_not_of(' ') + 1));
    } else {
      // A change too wide for its column goes on lines of its own below the row.
      std::string line = columns + std::string(kChangeWidth, ' ') + std::string(kGap) + policy;
      text.line(line.substr(0, line.find_last_not_of(' ') + 1));
      // Continuation lines stand two blanks deeper, which sets a wrapped change apart from the
      // note that follows at the same indent.
      text.wrapped(change, indent, indent + "  ");
    }
    text.wrapped(row.note, indent, indent);
  }
  text.gap();
  text.wrapped("The notes give what each row would do to the database as it stands, tried alone. "
               "Write the plan as CSV (the default format) to review and edit it; the rows "
               "marked yes are the ones apply carries out, from the top down.",
               "", "");
}

int planReport(pafdb::FileSystem& fs, const PlanRequest& request, ReportStreams streams) {
  const PlanProposals proposals = proposePlan(fs, request.directory);
  if (!proposals.problem.empty()) {
    errorLine(streams.err, shownPath(request.directory) + ": " + proposals.problem);
    return kStatusUsage;
  }
  // Notes do not stop the plan. They go to the error stream, so that a CSV sent to the report
  // stream holds plan rows alone.
  for (const std::string& note : proposals.notes) {
    errorLine(streams.err, shownPath(request.directory) + ": " + note);
  }
  // Holds request and proposals by reference, so it may be called only while this function runs.
  const auto render = [&](std::ostream& out) {
    if (request.format == PlanFormat::Csv) {
      writePlanCsv(out, proposals.rows);
    } else {
      writePlanText(out, request.directory, proposals.rows);
    }
  };
  if (!deliverReport(fs, request.output, proposals.view, render, streams)) return kStatusUsage;
  return kStatusDone;
}

}  // namespace toposhift::companion
