/*
 * Splits paths into components and joins components into keys by text alone; "." and ".." stay
 * among the components for resolvePath to settle against a tree.
 */
#include "pafdb/path_tree.h"

#include <algorithm>

namespace toposhift::pafdb {

SplitPath splitPath(const std::string& path) {
  SplitPath split;
  split.absolute = !path.empty() && path.front() == '/';
  std::string last;
  // The bound includes path.size(), so a closing '/' yields one more, empty piece: "a/" gives "a",
  // then "", which sets namesDirectory.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    last = path.substr(start, slash - start);
    start = slash + 1;
    if (!last.empty()) split.components.push_back(last);
  }
  split.namesDirectory = last.empty() || last == "." || last == "..";
  return split;
}

std::string joinKey(bool absolute, const std::vector<std::string>& parts, std::size_t count) {
  std::string key = absolute ? "/" : "";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) key += '/';
    key += parts[i];
  }
  return key;
}

std::string joinKey(bool absolute, const std::vector<std::string>& parts) {
  return joinKey(absolute, parts, parts.size());
}

std::string childPrefix(const std::string& key) {
  // The root's key already ends in '/', and keys below the current directory carry no prefix.
  if (key.empty() || key == "/") return key;
  return key + '/';
}

std::string lastComponent(const std::string& key) {
  const std::size_t slash = key.rfind('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

}  // namespace toposhift::pafdb
