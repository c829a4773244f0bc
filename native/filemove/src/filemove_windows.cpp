/*
 * Moves a file with one system call and turns its last error, read straight after, into the
 * returned code.
 */
#include <windows.h>

#include "brenk/filemove.h"

namespace brenk::filemove {

std::error_code move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
  return {static_cast<int>(GetLastError()), std::system_category()};
}

}  // namespace brenk::filemove
