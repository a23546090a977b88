/*
 * Gives a test its own directory below the system's temporary one, and the file helpers to work in
 * it. Paths travel as UTF-8 strings and become library paths only where the disk is touched, so
 * the helpers behave alike whatever encoding the host uses for names. Writing and reading throw
 * when a file cannot be opened, while the existence check answers false and the listing stays
 * empty.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace toposhift::testing {

TempDir::TempDir() {
  // A name nobody holds yet, taken by the directory's creation itself, on every host; short, so
  // that a typed path of a test still fits on its row.
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  // sizeof counts the closing NUL and the range includes its upper end: 36 characters make 37
  // bytes, so the indexes run from 0 to 35.
  std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "tps-";
    for (int i = 0; i < 6; ++i) name.push_back(kLetters[letter(random)]);
    std::error_code error;
    if (std::filesystem::create_directory(base / name, error)) {
      // Slashes on every host, as the record layer writes the paths it forms.
      const std::u8string generic = (base / name).generic_u8string();
      path_.assign(generic.begin(), generic.end());
      return;
    }
    // A name already taken by a directory gives false without an error, and the loop draws
    // another; a real error would meet the next name too, so it ends the attempts at once.
    if (error) throw std::runtime_error("cannot make a test directory: " + error.message());
  }
  throw std::runtime_error("cannot make a test directory");
}

TempDir::~TempDir() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(libraryPath(path_), ignored);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::filesystem::path libraryPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Name(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(libraryPath(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes readFile(const std::string& path) {
  std::ifstream in(libraryPath(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) {
  // Spelled exactly so: on a host whose names ignore case, "INDIV2.DAT" is not "indiv2.dat".
  const std::filesystem::path file = libraryPath(path);
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return false;
  // A bare name has no parent path, so the current directory is searched for it.
  const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : ".";
  for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
    if (entry.path().filename() == file.filename()) return true;
  }
  return false;
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // A directory that cannot be opened gives the end iterator, so the loop does not run and the
  // list stays empty.
  for (const auto& entry : std::filesystem::directory_iterator(libraryPath(dir), error)) {
    names.push_back(utf8Name(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

Bytes randomBytes(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  // Xorshift would stay at zero for good, so the added 1 makes seed 0 start from 1. Unsigned
  // arithmetic wraps, which makes a seed repeat its bytes on each run.
  std::uint32_t x = seed * 2654435761U + 1U;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

}  // namespace toposhift::testing
