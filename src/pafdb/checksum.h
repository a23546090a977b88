#pragma once
// The one checksum of the system: CRC-32C (Castagnoli's polynomial, as iSCSI and ext4 compute
// it), by the processor's own instruction where it has one. An apply's journal names its files
// by it, and a copy is read back against the checksum of its source as it was read.

#include <cstddef>
#include <cstdint>

namespace toposhift::pafdb {

// The CRC-32C of data, going on from crc (0 to begin): crc32c(crc32c(0, a), b) is the checksum
// of a followed by b.
std::uint32_t crc32c(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

}  // namespace toposhift::pafdb
