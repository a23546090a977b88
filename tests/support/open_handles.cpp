/*
 * Counts the entries of /proc/self/fd, including the descriptor the listing itself opens, so only
 * differences between counts mean anything.
 */
#include "support/open_handles.h"

#include <filesystem>
#include <iterator>

namespace toposhift::testing {

std::size_t openHandleCount() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

}  // namespace toposhift::testing
