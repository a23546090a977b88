#pragma once
// One whole run of the program in-process, for the reliability tests: a database in a fresh
// directory, a keyboard that plays a finite script, a display that keeps every screen shown,
// and the files, the screen and the file-system calls read back afterwards.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "support/job_model.h"
#include "support/temp_dir.h"
#include "support/test_console.h"
#include "testfs/faulty_file_system.h"

namespace toposhift::testing {

inline const std::string kNotFoundPrompt = "Press <ENTER> to re-enter or <Q> to Quit";
inline const std::string kNotFoundText = "PAF data files not found in ";
inline const std::string kFatalText = "UNKNOWN INTERNAL ERROR--Program Terminated";
inline const std::string kRunAgainText =
    "              All Done.  Do you want to <R>un again or <Q>uit ?";
inline const std::string kMenuTitle = "            Would you like to:  ";

// Plays its keys in order and throws ScriptExhausted when the program asks for one more, so a
// run can never hang. At the not-found screen's question it answers Q itself, wherever in the
// run the screen came, and counts that it did.
class ScriptKeyboard : public console::Keyboard {
 public:
  void type(std::string_view text);
  void line(std::string_view text);
  void press(const console::KeyText& key) { keys_.push_back(key); }
  // Runs when the program next waits for a key after every key queued so far was taken.
  void at(std::function<void()> check);

  console::KeyText poll() override;
  console::KeyText wait() override;
  // Each key of the script is typed when the program waits for it: none is waiting before.
  void discardWaiting() override {}

  const console::Screen* screen = nullptr;
  int notFoundAnswers = 0;
  std::size_t pending() const { return keys_.size(); }

 private:
  std::deque<console::KeyText> keys_;
  std::size_t queued_ = 0;
  std::size_t taken_ = 0;
  std::deque<std::pair<std::size_t, std::function<void()>>> checks_;
};

class HistoryDisplay : public console::Display {
 public:
  void show(const console::Screen& screen) override { shown.push_back(screen); }
  std::vector<console::Screen> shown;
};

// The screen a run ends on.
enum class EndScreen { RunAgain, NotFound, Fatal, Menu, Other };

struct FatalRow {
  int code = 0;
  int step = 0;
};

// One parsed entry of the faulty file system's log.
struct LoggedCall {
  std::string verb;  // open, read, write, size, truncate, sync, close, list, ...
  std::string name;  // the file's name as opened (last component), or the directory for list
  std::optional<DataFileId> file;
  std::int64_t offset = -1;
  std::int64_t size = -1;  // the length, for a truncate
  std::string mode;  // open: ro, rw, wo
  int injected = 0;  // the errno the fault returned, 0 for none
  bool shortWrite = false;
};

std::vector<LoggedCall> parseLog(const std::vector<std::string>& log);

struct WholeRun {
  WholeRun();

  TempDir dir;
  std::unique_ptr<pafdb::FileSystem> posix = pafdb::makeHostFileSystem();
  testfs::FaultyFileSystem faulty{*posix};
  ScriptKeyboard keys;
  HistoryDisplay display;
  RecordingSpeaker speaker;
  FakeClock clock;
  console::Console con{keys, display, speaker, clock};

  std::string dataPath() const { return dir.path() + "\\"; }
  void writeDatabase(const DatabaseImage& image) const;
  // The three files as they now stand, each found whatever the case of its name.
  DatabaseImage readDatabase() const;
  // Every name in the directory, sorted.
  std::vector<std::string> directoryNames() const;

  // Runs the program over the faulty file system; a script that runs out, or a run that never
  // stops calling the file system, is reported as a failure, never a hang. Returns the exit
  // status (-1 for such a failure).
  int run();

  std::string row(int r) const;
  std::string rows() const;
  // The first row (1..24) that begins with the text, or 0.
  int findRow(std::string_view prefix) const;
  EndScreen endScreen() const;
  std::optional<FatalRow> fatalRow() const;
  // Whether some screen shown during the run held these lines on consecutive rows (lines of
  // more than 80 characters taking as many rows as they fill).
  bool wasShown(const std::vector<std::string>& lines) const;
};

// The files equal to the expected images byte for byte (a missing file equal only to a missing
// one).
::testing::AssertionResult sameFiles(const DatabaseImage& actual, const DatabaseImage& expected);
// Record 1 and every byte outside the place words of the data records as before, a partial
// trailing record included.
::testing::AssertionResult onlyPlacesChanged(const DatabaseImage& before,
                                             const DatabaseImage& after);
// What a job may do to a name file and nothing more: whole records appended, an existing node's
// empty link pointed at an appended one, the header as before or its count digits rewritten;
// and a tree that was sound before is sound after. Never a partial record appended, not even by
// an append that fell short.
::testing::AssertionResult soundNameFile(const Bytes& before, const Bytes& after);

}  // namespace toposhift::testing
