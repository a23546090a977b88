/*
 * Plays a script against the program: keys leave a queue as the program asks for them, and screen
 * checks run at the places between keys where they were queued. The keyboard counts keys read and
 * keys discarded alike, so a check keeps its place when typed-ahead keys are dropped. What is left
 * of the script when the keyboard goes becomes a test failure. The display, the speaker and the
 * row helpers keep or format what reached them.
 */
#include "support/test_console.h"

#include <gtest/gtest.h>

#include <sstream>

namespace toposhift::testing {

void ScriptedKeyboard::type(std::string_view text) {
  for (char c : text) press(std::string(1, c));
}

void ScriptedKeyboard::typeAhead(std::string_view text) {
  for (char c : text) keys_.push_back({std::string(1, c), true});
}

void ScriptedKeyboard::line(std::string_view text) {
  type(text);
  enter();
}

namespace {

// A key as a failure message shows it: its bytes, or the scan code of a key without a character.
std::string describe(const console::KeyText& key) {
  if (key.size() == 2 && key[0] == '\0') {
    return "scan " + std::to_string(static_cast<unsigned char>(key[1]));
  }
  std::string out;
  for (char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127) {
      out += "'" + std::string(1, c) + "'";
    } else {
      out += "byte " + std::to_string(byte);
    }
  }
  return out;
}

}  // namespace

ScriptedKeyboard::~ScriptedKeyboard() {
  if (keys_.empty() && checks_.empty()) return;
  std::string unread;
  for (const Scripted& key : keys_) unread += (unread.empty() ? "" : ", ") + describe(key.key);
  ADD_FAILURE() << "the script was not played out: " << keys_.size() << " key(s) never taken ["
                << unread << "] and " << checks_.size() << " screen check(s) never reached";
}

void ScriptedKeyboard::expectUnread(std::size_t count) {
  EXPECT_EQ(keys_.size(), count) << "keys left unread";
  // Emptied so that the destructor does not report these keys again; checks not yet reached still
  // fail the test there.
  keys_.clear();
}

void ScriptedKeyboard::runDueChecks() {
  // A check's number is the keys queued plus the keys taken when it was added: with 3 queued and 2
  // taken it is 5, due once those 3 are gone.
  while (!checks_.empty() && checks_.front().first <= taken_) {
    // Taken off the queue before it runs, so a check that throws is not run a second time.
    auto check = std::move(checks_.front().second);
    checks_.pop_front();
    check();
  }
}

console::KeyText ScriptedKeyboard::poll() {
  runDueChecks();
  if (keys_.empty()) return {};
  console::KeyText key = std::move(keys_.front().key);
  keys_.pop_front();
  ++taken_;
  return key;
}

void ScriptedKeyboard::discardWaiting() {
  // Stops at the first key not typed ahead: keys behind it come later in the script, even those
  // marked as ahead.
  while (!keys_.empty() && keys_.front().ahead) {
    keys_.pop_front();
    ++taken_;
    ++discarded_;
  }
}

console::KeyText ScriptedKeyboard::wait() {
  // Checks come before the throw below, so one queued after the last key still sees its screen.
  runDueChecks();
  // Like the terminal, a wait gives up on a stop request rather than handing out a key.
  if (console::stopRequested()) return {};
  if (keys_.empty()) throw ScriptExhausted{};
  return poll();
}

void RecordingDisplay::show(const console::Screen& screen) {
  ++shows;
  lastShown = screen;
}

void RecordingSpeaker::tone(int frequencyHz, float ticks) {
  std::ostringstream out;
  out << "tone " << frequencyHz << ' ' << ticks;
  sounds.push_back(out.str());
}

void RecordingSpeaker::beep() { sounds.emplace_back("beep"); }

std::string TestConsole::row(int r) const { return console::rowText(con.screen, r); }

std::string TestConsole::trimmedRow(int r) const {
  std::string text = row(r);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string TestConsole::rows(int first, int last) const {
  std::string out;
  for (int r = first; r <= last; ++r) {
    out += std::to_string(r) + (r < 10 ? " |" : "|") + trimmedRow(r) + "\n";
  }
  return out;
}

std::string fullRow(std::string_view text) {
  std::string row(text);
  // A text of 80 bytes or more is returned uncut.
  if (row.size() < 80) row.resize(80, ' ');
  return row;
}

}  // namespace toposhift::testing
