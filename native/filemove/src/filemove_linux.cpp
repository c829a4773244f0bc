/*
 * Moves a file with one renameat2 call and turns to link and unlink only when that answers EINVAL;
 * any other failure goes back to the caller as its errno.
 */
#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <unistd.h>

#include <cerrno>

#include "brenk/filemove.h"

namespace brenk::filemove {
namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }
}  // namespace

std::error_code move_by_link(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
  if (::link(from.c_str(), to.c_str()) != 0) return last_error();
  if (::unlink(from.c_str()) != 0) {
    // Taken before the clean-up, whose own unlink could overwrite errno.
    std::error_code failed = last_error();
    ::unlink(to.c_str());
    return failed;
  }
  return {};
}

std::error_code move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
  // AT_FDCWD makes relative paths start at the working directory.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  std::error_code failed = last_error();
  // EINVAL: this file system does not know the flag (or refuses it here).
  if (failed.value() == EINVAL) return move_by_link(from, to);
  return failed;
}

}  // namespace brenk::filemove
