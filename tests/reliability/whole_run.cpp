/*
 * Runs the whole program against a scripted keyboard and a file layer that logs calls and can
 * inject faults, then gives tests the means to judge the outcome. A test writes a database image,
 * queues keys, calls run, and afterwards reads the final screen, the files and the parsed call
 * log. The keyboard also watches the console's screen, so it can answer one prompt by itself. The
 * closing checks compare two database images and name the first difference by record and position.
 */
#include "reliability/whole_run.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <sstream>

#include "flow/program_flow.h"
#include "support/paf_layout.h"

namespace toposhift::testing {
namespace {

// Folds ASCII letters only and leaves other bytes as they are, so the result does not depend on
// the locale.
std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Matches without regard to case, so marr2.dat and MARR2.DAT give the same id. Any name outside
// the three data files gives nullopt.
std::optional<DataFileId> dataFileNamed(const std::string& name) {
  for (DataFileId id : {DataFileId::Individuals, DataFileId::Marriages, DataFileId::Names}) {
    if (lowered(name) == lowered(fileNameOf(id))) return id;
  }
  return std::nullopt;
}

std::string trimmedRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The rows a line fills when it is written from column 1: 80 characters a row.
std::vector<std::string> rowsOfLine(const std::string& line) {
  std::vector<std::string> rows;
  // A line of 100 characters gives rows of 80 and 20, and one of exactly 80 gives a single row
  // with no empty row behind it.
  for (std::size_t at = 0; at < line.size(); at += 80) rows.push_back(line.substr(at, 80));
  // An empty line still takes up one row on the screen.
  if (rows.empty()) rows.emplace_back();
  return rows;
}

std::string describe(const Bytes& bytes, std::size_t at) {
  std::ostringstream out;
  out << "byte " << at << " (record " << at / 21 + 1 << " if a name file)";
  // The offset counts from 0 and may lie at or past the end, in which case no value is printed.
  if (at < bytes.size()) out << " holds " << int{bytes[at]};
  return out.str();
}

}  // namespace

void ScriptKeyboard::type(std::string_view text) {
  for (char c : text) press(std::string(1, c));
}

void ScriptKeyboard::line(std::string_view text) {
  type(text);
  press(std::string(1, console::kEnter));
}

// Ties the check to the moment when every key queued so far has been taken: with 2 taken and 3
// queued it is due at 5. Taking a key leaves that sum unchanged and queueing raises it, so checks_
// stays in ascending order and wait need only look at its front.
void ScriptKeyboard::at(std::function<void()> check) {
  checks_.emplace_back(taken_ + keys_.size(), std::move(check));
}

// With no key queued this returns an empty text and goes on, whereas wait treats the same state as
// an error. Due checks are not run here but at the next wait.
console::KeyText ScriptKeyboard::poll() {
  if (keys_.empty()) return {};
  console::KeyText key = keys_.front();
  keys_.pop_front();
  ++taken_;
  return key;
}

console::KeyText ScriptKeyboard::wait() {
  while (!checks_.empty() && checks_.front().first <= taken_) {
    // Taken out of the queue before it runs, so a check may itself add keys or checks, and one
    // that throws is not run again.
    auto check = std::move(checks_.front().second);
    checks_.pop_front();
    check();
  }
  // The prompt counts only when the cursor stands at the start of the row just below it. The row >
  // 1 test keeps the row looked up at 1 or more.
  if (screen != nullptr && screen->column == 1 && screen->row > 1 &&
      trimmedRight(console::rowText(*screen, screen->row - 1)) == kNotFoundPrompt) {
    // This answer does not come from the script: taken_ stays as it is, so later checks keep their
    // positions and unused keys remain pending.
    ++notFoundAnswers;
    return "Q";
  }
  // Thrown because a blocking read has nothing left to return; run turns it into a test failure.
  if (keys_.empty()) throw ScriptExhausted{};
  return poll();
}

// Reads each entry from the right, since a name may hold spaces. For example, "write MY FILE 42 21
// !5" gives injected 5, size 21, offset 42 and the name MY FILE.
std::vector<LoggedCall> parseLog(const std::vector<std::string>& log) {
  std::vector<LoggedCall> calls;
  for (const std::string& entry : log) {
    LoggedCall call;
    std::string body = entry;
    // The fault mark must come off first, or the last space would stand before the mark and not
    // before the final field.
    const std::size_t mark = body.rfind(" !");
    if (mark != std::string::npos) {
      const std::string tail = body.substr(mark + 2);
      if (tail == "short") {
        call.shortWrite = true;
      } else {
        call.injected = std::stoi(tail);
      }
      body.erase(mark);
    }
    const std::size_t space = body.find(' ');
    call.verb = body.substr(0, space);
    std::string rest = space == std::string::npos ? std::string() : body.substr(space + 1);
    if (call.verb == "read" || call.verb == "write") {
      // NAME OFFSET SIZE, the name possibly holding spaces.
      const std::size_t last = rest.rfind(' ');
      const std::size_t middle = rest.rfind(' ', last - 1);
      call.size = std::stoll(rest.substr(last + 1));
      call.offset = std::stoll(rest.substr(middle + 1, last - middle - 1));
      call.name = rest.substr(0, middle);
    } else if (call.verb == "truncate") {
      // NAME LENGTH
      const std::size_t last = rest.rfind(' ');
      call.size = std::stoll(rest.substr(last + 1));
      call.name = rest.substr(0, last);
    } else if (call.verb == "open") {
      const std::size_t last = rest.rfind(' ');
      call.mode = rest.substr(last + 1);
      const std::string path = rest.substr(0, last);
      // Only the part behind the last slash is kept, so opens can be matched with the data file
      // names. Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole
      // path.
      call.name = path.substr(path.rfind('/') + 1);
    } else {
      call.name = rest;
    }
    call.file = dataFileNamed(call.name);
    calls.push_back(call);
  }
  return calls;
}

WholeRun::WholeRun() {
  // Lets wait see what the program has displayed; without it the prompt is never answered
  // automatically.
  keys.screen = &con.screen;
  faulty.keepLog(true);
}

void WholeRun::writeDatabase(const DatabaseImage& image) const {
  for (DataFileId id : {DataFileId::Individuals, DataFileId::Marriages, DataFileId::Names}) {
    // A file absent from the image is not created, so a test can start with an incomplete
    // database.
    if (image.file(id)) writeFile(dir.file(fileNameOf(id)), *image.file(id));
  }
}

// Works from the directory listing and not from fixed names, so a file stored under another case
// is still found. If two names differ only in case, the first in sorted order is kept and a
// failure is recorded.
DatabaseImage WholeRun::readDatabase() const {
  DatabaseImage image;
  for (const std::string& name : directoryNames()) {
    const std::optional<DataFileId> id = dataFileNamed(name);
    if (!id) continue;
    if (image.file(*id)) {
      ADD_FAILURE() << "two files named " << fileNameOf(*id) << " apart from case";
      continue;
    }
    image.file(*id) = readFile(dir.file(name));
  }
  return image;
}

std::vector<std::string> WholeRun::directoryNames() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  // The directory iterator gives no particular order, and callers compare the list with a fixed
  // one.
  std::sort(names.begin(), names.end());
  return names;
}

// Returns the program's own status, or -1 when the script ran out or the call limit was reached.
// Those two cases record a failure without ending the test; other exceptions pass through.
int WholeRun::run() {
  // Each job on these fixtures makes well under a hundred calls.
  constexpr int kBudget = 20000;
  faulty.limitCalls(kBudget);
  int status = -1;
  try {
    status = flow::runProgram(con, faulty).status;
  } catch (const ScriptExhausted&) {
    ADD_FAILURE() << "the program asked for a key the script does not have\n" << rows();
  } catch (const testfs::CallLimitReached&) {
    ADD_FAILURE() << "the program went on calling the file system without end\n" << rows();
  }
  faulty.limitCalls(-1);
  return status;
}

std::string WholeRun::row(int r) const { return console::rowText(con.screen, r); }

std::string WholeRun::rows() const {
  std::string out;
  for (int r = 1; r <= 25; ++r) {
    out += std::to_string(r) + (r < 10 ? " |" : "|") + trimmedRight(row(r)) + "\n";
  }
  return out;
}

int WholeRun::findRow(std::string_view prefix) const {
  for (int r = 1; r <= 24; ++r) {
    if (row(r).compare(0, prefix.size(), prefix) == 0) return r;
  }
  return 0;
}

// Recognises the end screen by its text relative to the cursor: with the cursor on row 10, the
// not-found prompt is sought on row 9 and the fatal text on row 8, because a row of numbers
// follows the latter. The menu is tied to fixed rows instead.
EndScreen WholeRun::endScreen() const {
  const int cursor = con.screen.row;
  const auto above = [&](int n) { return cursor - n >= 1 ? trimmedRight(row(cursor - n)) : ""; };
  if (above(1) == kNotFoundPrompt) return EndScreen::NotFound;
  if (above(2) == kFatalText) return EndScreen::Fatal;
  if (above(1) == trimmedRight(kRunAgainText)) return EndScreen::RunAgain;
  if (trimmedRight(row(2)) == trimmedRight(kMenuTitle) && cursor == 9) return EndScreen::Menu;
  return EndScreen::Other;
}

std::optional<FatalRow> WholeRun::fatalRow() const {
  const int r = findRow(kFatalText);
  // Zero means the text was not found. On row 24 it would have no row below it, within the rows
  // searched, to hold the numbers.
  if (r == 0 || r >= 24) return std::nullopt;
  std::istringstream numbers(row(r + 1));
  FatalRow fatal;
  if (!(numbers >> fatal.code >> fatal.step)) return std::nullopt;
  // The row must read exactly as the number format writes the two numbers.
  const std::string expected =
      " " + std::to_string(fatal.code) + "  " + std::to_string(fatal.step) + " ";
  if (row(r + 1) != fullRow(expected)) return std::nullopt;
  return fatal;
}

// True if the lines stood together on consecutive rows of a single screen, either one kept in
// display.shown or the present one. Long lines are first split into rows, and an empty list counts
// as shown.
bool WholeRun::wasShown(const std::vector<std::string>& lines) const {
  std::vector<std::string> wanted;
  for (const std::string& line : lines) {
    for (const std::string& part : rowsOfLine(line)) wanted.push_back(fullRow(part));
  }
  if (wanted.empty()) return true;
  const auto holds = [&](const console::Screen& screen) {
    // For three wanted rows the last start tried is 22, so that the block ends on row 24.
    for (int first = 1; first + static_cast<int>(wanted.size()) - 1 <= 24; ++first) {
      bool all = true;
      for (std::size_t k = 0; all && k < wanted.size(); ++k) {
        all = console::rowText(screen, first + static_cast<int>(k)) == wanted[k];
      }
      if (all) return true;
    }
    return false;
  };
  return std::any_of(display.shown.begin(), display.shown.end(), holds) || holds(con.screen);
}

::testing::AssertionResult sameFiles(const DatabaseImage& actual, const DatabaseImage& expected) {
  for (DataFileId id : {DataFileId::Individuals, DataFileId::Marriages, DataFileId::Names}) {
    const std::optional<Bytes>& a = actual.file(id);
    const std::optional<Bytes>& e = expected.file(id);
    // Presence is compared before content; a file missing from both images counts as equal.
    if (a.has_value() != e.has_value()) {
      return ::testing::AssertionFailure()
             << fileNameOf(id) << (a ? " exists and should not" : " is missing");
    }
    if (!a) continue;
    if (a->size() != e->size()) {
      return ::testing::AssertionFailure() << fileNameOf(id) << " holds " << a->size()
                                           << " bytes instead of " << e->size();
    }
    // Only the first range has an end here, so the size check above must come first to keep the
    // second from being overrun.
    const auto differ = std::mismatch(a->begin(), a->end(), e->begin());
    if (differ.first != a->end()) {
      // Offsets count from 0 but records and positions from 1: with 21-byte records, offset 45 is
      // record 3, position 4.
      const auto at = static_cast<std::size_t>(differ.first - a->begin());
      const std::size_t length = recordLengthOf(id);
      return ::testing::AssertionFailure()
             << fileNameOf(id) << " differs in record " << at / length + 1 << " at position "
             << at % length + 1 << ": " << int{*differ.first} << " instead of "
             << int{*differ.second};
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult onlyPlacesChanged(const DatabaseImage& before,
                                             const DatabaseImage& after) {
  for (DataFileId id : {DataFileId::Individuals, DataFileId::Marriages}) {
    const std::optional<Bytes>& b = before.file(id);
    const std::optional<Bytes>& a = after.file(id);
    // A file missing from either image is passed over, so its presence has to be checked
    // elsewhere, as sameFiles does.
    if (!b || !a) continue;
    if (a->size() != b->size()) {
      return ::testing::AssertionFailure() << fileNameOf(id) << " changed its length from "
                                           << b->size() << " to " << a->size();
    }
    const std::size_t length = recordLengthOf(id);
    const std::vector<std::size_t> places = placeWordPositions(id);
    const std::size_t whole = b->size() / length;
    for (std::size_t at = 0; at < b->size(); ++at) {
      const std::size_t record = at / length + 1;
      const std::size_t position = at % length + 1;
      // Changes are allowed only at place words in whole records from the second on. The first
      // record and a partial record at the end must match byte for byte.
      const bool place = record >= 2 && record <= whole &&
                         std::find(places.begin(), places.end(), position) != places.end();
      if (!place && (*a)[at] != (*b)[at]) {
        return ::testing::AssertionFailure() << fileNameOf(id) << " record " << record
                                             << " position " << position
                                             << " changed outside the places";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult soundNameFile(const Bytes& before, const Bytes& after) {
  constexpr std::size_t kLength = kNameLength;
  const std::size_t count = before.size() / kLength;
  if (after.size() < before.size()) {
    return ::testing::AssertionFailure() << "the name file shrank";
  }
  // With 21-byte records, growth from 63 to 84 bytes passes, 63 to 80 fails for its incomplete
  // record, and 70 to 91 fails because the old file did not end on a boundary.
  if (after.size() != before.size() &&
      (before.size() % kLength != 0 || (after.size() - before.size()) % kLength != 0)) {
    return ::testing::AssertionFailure()
           << "the name file grew from " << before.size() << " to " << after.size()
           << " bytes, not by whole records at a record boundary";
  }
  // Header: as before, or position 1 and the bytes behind the new digits as before.
  if (count >= 1 && !std::equal(before.begin(), before.begin() + kLength, after.begin())) {
    // The header is a record but not a name: 84 bytes make 4 records and so 3 names. The count >=
    // 1 test and the earlier size check keep this subtraction from going below zero.
    const std::string digits = std::to_string(after.size() / kLength - 1);
    if (after[0] != before[0] || !headerCountMatches(after)) {
      return ::testing::AssertionFailure() << "the header was changed but does not count the "
                                           << digits << " names";
    }
    for (std::size_t at = 1 + digits.size(); at < kLength; ++at) {
      if (after[at] != before[at]) {
        return ::testing::AssertionFailure() << "header " << describe(after, at)
                                             << " behind the count digits changed";
      }
    }
  }
  // Existing nodes: the name field never changes; a link only from 0 to an appended node.
  const std::uint16_t firstNew = static_cast<std::uint16_t>(count);  // index of record count + 1
  for (std::size_t n = 2; n <= count; ++n) {
    const std::size_t base = (n - 1) * kLength;
    // The name field lies between the two links, which take 2 bytes each at offsets 0 and 19 of
    // the record.
    for (std::size_t at = base + 2; at < base + 19; ++at) {
      if (after[at] != before[at]) {
        return ::testing::AssertionFailure() << "the name of record " << n << " changed";
      }
    }
    for (std::size_t link : {base, base + 19}) {
      // Links are stored low byte first, so the bytes 4 and 1 read as 260.
      const auto old = static_cast<std::uint16_t>(before[link] | (before[link + 1] << 8));
      const auto now = static_cast<std::uint16_t>(after[link] | (after[link + 1] << 8));
      if (old == now) continue;
      // A link holds the record number less one. If the file grew from 3 records to 4, a link of 0
      // may become 3 and nothing else.
      if (old != 0 || now < firstNew || std::size_t{now} + 1 > after.size() / kLength) {
        return ::testing::AssertionFailure() << "record " << n << " link changed from " << old
                                             << " to " << now;
      }
    }
  }
  // A partial trailing record stays as it was.
  for (std::size_t at = count * kLength; at < before.size(); ++at) {
    if (after[at] != before[at]) {
      return ::testing::AssertionFailure() << "the partial record changed at "
                                           << describe(after, at);
    }
  }
  // The tree is judged only if it was sound beforehand, so faults already present in a fixture are
  // not blamed on the job.
  if (nameTreeFaults(before).empty()) {
    const std::vector<std::string> faults = nameTreeFaults(after);
    if (!faults.empty()) {
      return ::testing::AssertionFailure() << "the name tree is no longer sound: " << faults[0];
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace toposhift::testing
