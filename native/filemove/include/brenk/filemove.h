// Moving a file to a new name within one volume without ever replacing a
// file that already has that name.
//
// The move is one atomic step of the file system, not a test followed by a
// rename: when the new name is taken (also by a file created a moment
// before), the move fails and both files stay as they were. The platform's
// own call does it. Each platform's implementation is a file of its own
// beside this header:
// - Linux (filemove_linux.cpp): renameat2 with RENAME_NOREPLACE, falling
//   back to link() then unlink() on file systems that refuse that flag
//   (link also never replaces).
// - Windows (filemove_windows.cpp): MoveFileExW without
//   MOVEFILE_REPLACE_EXISTING, written through (MOVEFILE_WRITE_THROUGH).
//   A file that another program holds open without sharing it for deletion
//   (as most programs open a file) does not move until it lets go.
//
// Failures come back as an error code, never as an exception: an errno
// (std::generic_category) on Linux, a Win32 error (std::system_category)
// on Windows. Compare it with std::errc values, which tell the causes apart
// on both platforms:
// - std::errc::file_exists: the new name is taken;
// - std::errc::no_such_file_or_directory: the file or the new name's
//   folder is missing;
// - std::errc::device_or_resource_busy: the file is in use (Windows: a
//   sharing or lock violation; Linux moves an open file all the same);
// - std::errc::cross_device_link: the new name is on another volume;
// and whatever else the system says. Thread-safe; it blocks on the file
// system.
#pragma once

#include <filesystem>
#include <system_error>

namespace brenk::filemove {

// Moves `from` to `to`; an empty code on success.
std::error_code move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

#ifndef _WIN32
// The fallback alone (a new hard link, then the old name removed), for file
// systems that refuse the atomic call; exposed so that it can be tested on
// any file system. When the old name cannot be removed, the new link is
// removed again and the error reported. Linux only: Windows moves without
// replacing on every file system.
std::error_code move_by_link(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;
#endif

}  // namespace brenk::filemove
