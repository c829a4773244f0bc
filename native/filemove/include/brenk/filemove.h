// Moving a file to a new name within one volume without ever replacing a
// file that already has that name.
//
// The move is one atomic step of the file system, not a test followed by a
// rename: when the new name is taken (also by a file created a moment
// before), the move fails and both files stay as they were. The platform's
// own call does it: renameat2 with RENAME_NOREPLACE on Linux, falling back
// to link() then unlink() on file systems that refuse that flag (link also
// never replaces); on Windows MoveFileEx without MOVEFILE_REPLACE_EXISTING.
// Each platform's implementation is a file of its own beside this header.
//
// Failures come back as an error code (errno values on Linux), never as an
// exception: EEXIST when the name is taken, ENOENT when the file is missing,
// EXDEV across volumes, and whatever else the system says. Thread-safe; it
// blocks on the file system.
#pragma once

#include <filesystem>
#include <system_error>

namespace brenk::filemove {

// Moves `from` to `to`; an empty code on success.
std::error_code move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// The fallback alone (a new hard link, then the old name removed), for file
// systems that refuse the atomic call; exposed so that it can be tested on
// any file system. When the old name cannot be removed, the new link is
// removed again and the error reported.
std::error_code move_by_link(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

}  // namespace brenk::filemove
