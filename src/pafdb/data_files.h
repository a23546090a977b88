#pragma once
// The two file slots of the system and the record operations on them. Nothing of a data file is
// cached: every record is one positioned read or write at its offset.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pafdb/file_system.h"
#include "pafdb/records.h"
#include "pafdb/run_error.h"

namespace toposhift::pafdb {

enum class Slot { PassFile = 1, NameFile = 2 };

enum class Access { None, ReadWrite, WriteOnly, ReadOnly };

struct DataFile {
  int handle = -1;  // -1: the slot is free
  Access access = Access::None;
  int recordLength = 0;
  std::string path;     // the host path that was opened
  // The errno that refused the fuller access, when the file is held with less: a record write
  // to a file held for reading only fails 75 whatever the cause, and this keeps the cause.
  int refusal = 0;
  bool written = false;  // flushed to the disk when closed
  RecordBuffer buffer;  // one record of recordLength bytes
};

struct Files {
  explicit Files(FileSystem& fileSystem) : fs(&fileSystem) {}
  FileSystem* fs;
  DataFile passFile;  // slot 1
  DataFile nameFile;  // slot 2
};

DataFile& slotFile(Files& files, Slot slot);
bool isOpen(const Files& files, Slot slot);

// Whether two file names are the same without regard to the case of ASCII letters.
bool sameFileName(std::string_view a, std::string_view b);
// The entry of a directory listing that a name finds: the name itself when it is there, else the
// first case-insensitive match in byte order; "" when none matches.
std::string matchingEntry(std::vector<std::string> entries, std::string_view name);

// The host path of DataPath + fileName: every backslash and slash separates directories; the
// last component is matched without regard to case (an exact match first, else the first
// case-insensitive match in byte order), and a name with no match keeps the given spelling.
std::string hostPath(FileSystem& fs, std::string_view dataPath, std::string_view fileName);
// As above, also giving the errno of a directory listing that failed other than for a missing
// directory (0 when none did): the given spelling is then a guess, not a match.
std::string hostPath(FileSystem& fs, std::string_view dataPath, std::string_view fileName,
                     int& listError);

// The DataPath as the host spells its directories: the typed text is CP437 bytes, the host names
// directories in the locale's encoding (UTF-8, and UTF-8 too in a C locale; always UTF-8 on
// Windows), so each byte above 127 becomes its character in that encoding and a directory shown
// as typed is the directory opened. ASCII bytes, separators included, stay as they are. A
// character the locale cannot spell raises 64.
std::string hostDataPath(std::string_view dataPath, Step step);

// The error number for a host errno (given as errno or -errno) at an open, or at a read, write
// or size of an open file. ENOENT at a read-only open asks the file system whether the directory
// exists (53) or not (76).
ErrorCode errorCodeForOpen(FileSystem& fs, const std::string& path, int err, OpenMode mode);
ErrorCode errorCodeForIo(int err);

// Opens the file for reading only and closes it at once; fails when it cannot be opened.
void probeDataFile(Files& files, std::string_view dataPath, std::string_view fileName, Step step,
                   Step closeStep);
// Random-access open without truncation; a missing file is created empty (never through a
// dangling symbolic link: 75). When read-write
// access is refused (EACCES, EPERM, EROFS) it falls back to write-only and then read-only
// access; when every access is refused, the first refusal gives the error number. A slot that
// still holds a file is closed first, so no handle is lost.
void openDataFile(Files& files, Slot slot, std::string_view dataPath, std::string_view fileName,
                  int recordLength, Step step);
// As openDataFile, for a file that the step needs as it is: a missing one is not created but
// raises 53 (76 when the directory is missing), so nothing is left behind.
void openExistingDataFile(Files& files, Slot slot, std::string_view dataPath,
                          std::string_view fileName, int recordLength, Step step);
// Finds out, before a job writes anything, whether its pass could rewrite the file's data
// records: raises what the pass's random-access open would raise, or 75 when the file would be
// held for reading only or writing only and has records to visit. Nothing is written and no
// slot is used; a missing file is left for the pass to create.
void checkPassFile(Files& files, std::string_view dataPath, std::string_view fileName,
                   int recordLength, Step step);
// Closes the slot (a free slot: nothing); a written file is flushed to the disk first. The slot
// is free afterwards even when the flush or the close fails (61 or 57).
void closeDataFile(Files& files, Slot slot, Step step);
// The file's length in bytes.
std::int64_t fileLength(Files& files, Slot slot, Step step);
// Whole records only: a partial trailing record is not counted.
RecordCount recordCount(Files& files, Slot slot, Step step);
// Fills the slot's buffer with record n; bytes past the end of the file read as zero. A file
// held write-only cannot be read: 75.
void readRecord(Files& files, Slot slot, RecordNumber n, Step step);
// Writes the slot's buffer as record n; record count + 1 appends. A file held read-only: 75.
void writeRecord(Files& files, Slot slot, RecordNumber n, Step step);
// Sets the file's length in bytes, cutting off what lies beyond it; fails as a write does.
void setFileLength(Files& files, Slot slot, std::int64_t length, Step step);

}  // namespace toposhift::pafdb
