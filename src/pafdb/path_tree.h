#pragma once
// Paths as a POSIX host takes them, for the file systems that keep a tree of entries of their own
// (the tests' memory file system, the preview's change overlay), so that both answer as the host
// does: '/' separates, empty and "." components are skipped, ".." climbs one directory, and a
// relative path starts at the current directory, above which nothing lies. An entry is named by
// its key: "" is the current directory, "/" the root, "a/b" or "/a/b" an entry below them. A
// tree is a map keyed by the files' keys and a set of the directories' keys ("" and "/" are
// always directories, without being in the set).

#include <cerrno>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "pafdb/file_system.h"

namespace toposhift::pafdb {

// The host's limits on a name and a whole path.
inline constexpr std::size_t kMaxNameLength = 255;
inline constexpr std::size_t kMaxPathLength = 4096;

struct SplitPath {
  bool absolute = false;
  std::vector<std::string> components;  // empty ones left out
  bool namesDirectory = false;          // ends in '/', "." or ".."
};
SplitPath splitPath(const std::string& path);

// The key of the first count components, and of all of them.
std::string joinKey(bool absolute, const std::vector<std::string>& parts, std::size_t count);
std::string joinKey(bool absolute, const std::vector<std::string>& parts);
// The keys of the entries directly below a directory start with this.
std::string childPrefix(const std::string& key);
// The last component of a key: the entry's own name.
std::string lastComponent(const std::string& key);

// A path reduced to the key of its entry, or the errno the host would answer it with.
struct ResolvedPath {
  int error = 0;
  std::string key;
  bool trailingSlash = false;  // the path must name a directory
};

inline bool isDirectoryKey(const std::set<std::string>& directories, const std::string& key) {
  return key.empty() || key == "/" || directories.count(key) != 0;
}

// Walks the path through the tree: every component passed on the way must be a directory.
template <typename FileMap>
ResolvedPath resolvePath(const std::string& path, const FileMap& files,
                         const std::set<std::string>& directories) {
  ResolvedPath result;
  if (path.find('\0') != std::string::npos) {
    result.error = EINVAL;
    return result;
  }
  if (path.empty()) {
    result.error = ENOENT;
    return result;
  }
  if (path.size() >= kMaxPathLength) {
    result.error = ENAMETOOLONG;
    return result;
  }
  const SplitPath split = splitPath(path);
  std::vector<std::string> parts;
  for (const std::string& component : split.components) {
    if (component.size() > kMaxNameLength) {
      result.error = ENAMETOOLONG;
      return result;
    }
    if (!parts.empty()) {
      const std::string here = joinKey(split.absolute, parts);
      if (files.count(here) != 0) {
        result.error = ENOTDIR;
        return result;
      }
      if (!isDirectoryKey(directories, here)) {
        result.error = ENOENT;
        return result;
      }
    }
    if (component == ".") continue;
    if (component == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      } else if (!split.absolute) {
        result.error = ENOENT;  // nothing lies above the current directory
        return result;
      }
      continue;
    }
    parts.push_back(component);
  }
  result.key = joinKey(split.absolute, parts);
  result.trailingSlash = split.namesDirectory;
  return result;
}

// The names of the entries directly below the directory key, files and directories, in byte
// order.
template <typename FileMap>
std::vector<std::string> childNames(const std::string& key, const FileMap& files,
                                    const std::set<std::string>& directories) {
  const std::string prefix = childPrefix(key);
  std::set<std::string> children;
  // Deeper entries are left out: the directories between are entries of their own.
  const auto collect = [&](const std::string& below) {
    if (below.size() <= prefix.size()) return;
    const std::string rest = below.substr(prefix.size());
    if (rest.find('/') == std::string::npos) children.insert(rest);
  };
  for (auto it = files.lower_bound(prefix); it != files.end() && it->first.starts_with(prefix);
       ++it) {
    collect(it->first);
  }
  for (auto it = directories.lower_bound(prefix);
       it != directories.end() && it->starts_with(prefix); ++it) {
    collect(*it);
  }
  return {children.begin(), children.end()};
}

// listDirectory's answer for a directory of the tree: 0 with its names, or -errno.
template <typename FileMap>
int listTreeDirectory(const std::string& directory, const FileMap& files,
                      const std::set<std::string>& directories, std::vector<std::string>& names) {
  names.clear();
  const ResolvedPath where = resolvePath(directory.empty() ? "." : directory, files, directories);
  if (where.error != 0) return -where.error;
  if (files.count(where.key) != 0) return -ENOTDIR;
  if (!isDirectoryKey(directories, where.key)) return -ENOENT;
  names = childNames(where.key, files, directories);
  return 0;
}

// What the path names in the tree.
template <typename FileMap>
FileKind treeKindOf(const std::string& path, const FileMap& files,
                    const std::set<std::string>& directories) {
  const ResolvedPath where = resolvePath(path.empty() ? "." : path, files, directories);
  if (where.error != 0) return FileKind::Missing;
  if (files.count(where.key) != 0) {
    return where.trailingSlash ? FileKind::Missing : FileKind::Regular;
  }
  return isDirectoryKey(directories, where.key) ? FileKind::Directory : FileKind::Missing;
}

}  // namespace toposhift::pafdb
