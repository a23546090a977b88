/*
 * Decides from the arguments alone whether the program runs or answers and exits. readCommandLine
 * makes that decision as a value with its text and status, and answerCommandLine prints it,
 * returning an exit status or nullopt when the program should run.
 */
#include "flow/command_line.h"

#include <algorithm>
#include <cstdio>

namespace toposhift::flow {
namespace {

constexpr int kStatusUsage = 2;

const char* const kUsage =
    "Usage: toposhift [--help | --version]\n"
    "\n"
    "Moves and renames the place names of a PAF family-history database (INDIV2.DAT,\n"
    "MARR2.DAT and NAME2.DAT) in place, in an 80x25 text terminal. It takes no other\n"
    "arguments: it asks for the directory of the data files at its prompt, and for\n"
    "each job at its menu. The README and toposhift(1) say more; toposhift-db(1)\n"
    "previews a job, keeps a copy of the database and shows what a job changed.\n"
    "\n"
    "  --help     print this and exit\n"
    "  --version  print the version and exit\n";

// An argument as the refusal shows it: a control byte would act on the terminal, so it is
// written as \xNN.
std::string shown(const std::string& argument) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : argument) {
    // Where char is signed, bytes from 128 up would be negative and pass the test for below 32;
    // the cast keeps them as they are typed.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      text += "\\x";
      // The high four bits pick the first digit and the low four the second: byte 27 gives 1 and
      // 11, written \x1B.
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

CommandLine readCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return {};
  if (arguments.size() == 1 && arguments[0] == "--help") {
    return {CommandLineAction::Help, kUsage, 0};
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    return {CommandLineAction::Version, std::string("toposhift ") + TOPOSHIFT_VERSION + "\n", 0};
  }
  // A lone --help or --version has returned by now, so when either comes first a second argument
  // exists, and that one is blamed: "--help x" reports x.
  const std::string& first = arguments[0] == "--help" || arguments[0] == "--version"
                                 ? arguments[1]
                                 : arguments[0];
  const std::string why = first.rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ";
  return {CommandLineAction::Refuse,
          "toposhift: " + why + shown(first) + ": it takes no arguments but --help and --version",
          kStatusUsage};
}

std::optional<int> answerCommandLine(int argc, const char* const* argv) {
  const CommandLine line =
      readCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  if (line.action == CommandLineAction::Run) return std::nullopt;
  std::FILE* stream = line.action == CommandLineAction::Refuse ? stderr : stdout;
  std::fputs(line.text.c_str(), stream);
  // The help and version texts carry their own line end; the refusal does not.
  if (line.action == CommandLineAction::Refuse) std::fputc('\n', stream);
  // A failed flush turns the status into 1, so lost output is not reported as success.
  return std::fflush(stream) == 0 ? line.status : 1;
}

}  // namespace toposhift::flow
