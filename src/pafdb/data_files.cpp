#include "pafdb/data_files.h"

#include <stdexcept>

namespace toposhift::pafdb {
DataFile& slotFile(Files&, Slot) { throw std::logic_error("unbuilt"); }
bool isOpen(const Files&, Slot) { throw std::logic_error("unbuilt"); }
std::string hostPath(FileSystem&, std::string_view, std::string_view) { throw std::logic_error("unbuilt"); }
int errorCodeForOpen(FileSystem&, const std::string&, int, OpenMode) { throw std::logic_error("unbuilt"); }
int errorCodeForIo(int) { throw std::logic_error("unbuilt"); }
void probeDataFile(Files&, std::string_view, std::string_view, int, int) { throw std::logic_error("unbuilt"); }
void openDataFile(Files&, Slot, std::string_view, std::string_view, int, int) { throw std::logic_error("unbuilt"); }
void closeDataFile(Files&, Slot, int) { throw std::logic_error("unbuilt"); }
RecordCount recordCount(Files&, Slot, int) { throw std::logic_error("unbuilt"); }
void readRecord(Files&, Slot, RecordNumber, int) { throw std::logic_error("unbuilt"); }
void writeRecord(Files&, Slot, RecordNumber, int) { throw std::logic_error("unbuilt"); }
std::uint16_t getIndex(const RecordBuffer&, int, int) { throw std::logic_error("unbuilt"); }
void putIndex(RecordBuffer&, int, std::uint16_t, int) { throw std::logic_error("unbuilt"); }
}  // namespace toposhift::pafdb
