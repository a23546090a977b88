#pragma once
// The binary search tree of names in the name file, ordered by the folded key of each name.
// Every walk starts afresh at record 2 and reads only the nodes it visits.

#include <string>
#include <string_view>

#include "pafdb/data_files.h"
#include "pafdb/name_file.h"

namespace toposhift::pafdb {

using NameKey = std::string;

struct InsertPoint {
  RecordNumber record = 0;
  Side side = Side::Left;
};

enum class WalkStatus { Found, NotFound, BrokenLink };

struct WalkResult {
  WalkStatus status = WalkStatus::BrokenLink;
  RecordNumber record = 0;  // Found: the matching node
  InsertPoint insertPoint;  // NotFound: where the name belongs
};

enum class KeyOrder { Below, Equal, Above };

// Every byte above 'Z' lowered by 32, once.
NameKey foldName(std::string_view text);
KeyOrder compareKeys(std::string_view a, std::string_view b);
// Walks the tree in the name file (slot 2). A walk that has visited as many nodes as the file has
// records (a cycle), or meets a link it cannot follow, ends BrokenLink.
WalkResult findName(Files& files, std::string_view key, bool dropLeadingSpaces);

// Damaged: the file ends in a partial record, or the insert point is no record of the file.
enum class InsertStatus { Inserted, NameTooLong, Unstorable, TreeFull, NoHeader, Damaged };
struct InsertResult {
  InsertStatus status = InsertStatus::Inserted;
  RecordNumber record = 0;  // the new node's record number
};
// Appends a node for text at the insert point findName gave, links it into its parent and
// rewrites the header's digits, in that order. Refuses, writing nothing, a text over 17 bytes, a
// new record that no walk could reach, a file without its header and a damaged file. A step that
// fails (a full disk) raises after the name file is put back as it was: the records rewritten
// get their old bytes again and the file is cut back to its old length, so that no partial
// record is left behind.
InsertResult insertName(Files& files, std::string_view text, const InsertPoint& point);

}  // namespace toposhift::pafdb
