// Whole files: a settings file read and rewritten whole, a key file created
// once. Whatever happens part-way through a write (a kill, a full disk, a
// failed write), a reader finds the old content or the new one, never less.
//
// Both write the new content into a new file beside the destination (in the
// folder of a symbolic link's target, so the link stays a link), created with
// its final mode or attributes from the start, flush it to disk and move it
// into place in one step: rewrite() replaces the file, create() links the
// new file under its name only when no file stands there yet.
//
// Each platform's implementation is a file of its own beside this header:
// files_linux.cpp (POSIX) and files_windows.cpp. read(), holds(), rewrite()
// and Error are the same on both. create(), remove_leftovers(), Descriptor and
// write_all() are POSIX only: their one user is the secrets' key file, and
// Windows keeps secrets without a key file (its per-user data protection).
//
// Failures throw Error with the system's code and the file meant; nothing is
// retried. The functions block on the disk (callers that hold a lock of their
// own, such as Python's, release it around them). Several threads and
// processes may call them at once, also on one file: see each function.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace brenk::files {

class Error : public std::runtime_error {
 public:
  // `error`: the system's own code, an errno (std::generic_category) on
  // POSIX, a Win32 error (std::system_category) on Windows.
  Error(std::error_code error, const std::filesystem::path& file, std::string_view doing);
  Error(int errno_code, const std::filesystem::path& file, std::string_view doing)
      : Error(std::error_code(errno_code, std::generic_category()), file, doing) {}

  // The system's own code; compare it with std::errc values on either
  // platform (std::errc::device_or_resource_busy: another program holds the
  // file open in a way that forbids the change, which only Windows does).
  const std::error_code& error() const { return error_; }
  // The errno: on Windows, the one the Win32 error stands for (EACCES,
  // EBUSY, ENOENT, ...), or EIO where none does.
  int code() const;
  const std::filesystem::path& file() const { return file_; }

 private:
  std::error_code error_;
  std::filesystem::path file_;
};

// The whole content of the file that `path` names (its links followed), as
// it stands: every byte, a byte-order mark and CR LF line ends included.
// Throws Error with ENOENT when no file stands there, EISDIR for a folder,
// and the system's own code for any other failure to open or read it
// (EACCES: no right to read it).
std::string read(const std::filesystem::path& path);

// True when `path` names a plain file that this process may read and
// rewrite, and that holds exactly `content`: a file that rewrite() with the
// same content leaves as it is. Any doubt (it cannot be read, or not
// written) answers false; never throws Error.
bool holds(const std::filesystem::path& path, std::string_view content);

// Rewrites `path` whole with `content`.
//
// The new file is created as ".<name>.<16 hex digits>.tmp" beside the file,
// written, flushed and put in place of the file in one step. An existing
// file that may not be written is refused as a plain write would refuse it.
// One that holds exactly `content` already (holds()) is left as it is:
// nothing is written, flushed or put in its place. Concurrent rewrites of one
// file each complete; the last one stands. Leftovers of rewrites of the same
// file that were killed part-way are removed first, also when the file is
// left as it is: only this user's new files for the name, never one that a
// rewrite under way still uses.
//
// POSIX: the new file has the file's mode (for a new file, 0666 less the
// umask) and, where the process may, its owner and group, set before any
// byte is written, and is renamed over the file. A folder that takes no new
// file (the file alone is writable) gets the content in place, keeping the
// file itself, but only once room for all of it is reserved on the disk: on
// a full disk the file is left as it was. (A kill during an in-place write
// can still leave a mix: that folder leaves no other way.) Leftovers are
// removed when no other rewrite in that folder is under way (an advisory
// lock on the folder tells).
//
// Windows: the new file has the file's attributes (hidden, system, archive)
// from the start; room for the content is reserved before it is written
// (where the file system can); ReplaceFileW puts it in place, keeping the
// file's attributes and access rights, or, for a new file, a move
// (MoveFileExW, written through). A file another program holds open without
// sharing it for deletion (as most programs open a file) refuses the
// rewrite: the file keeps its old content whole and the Error carries the
// sharing violation. A folder that takes no new file refuses the rewrite
// (but for a file left as it is). A leftover is ours when it has the owner
// that a new file of ours gets there, so a new file is made (and removed
// again) also for a file left as it is; a leftover is in use while anyone
// holds it open (it is opened for removal sharing nothing, which Windows
// then refuses). A lock among our rewrites of the folder the path names (a
// named mutex) covers the moment between a rewrite closing its new file and
// putting it in place, and every look at the file (a replacement may fail
// while the file is open at all); a rewrite through a link to a file in
// another folder shares it only with the rewrites through that folder.
void rewrite(const std::filesystem::path& path, std::string_view content);

#ifdef _WIN32

// An open handle of the system's (a file, a mutex, a snapshot, a process),
// closed when it goes. Null and INVALID_HANDLE_VALUE both mean none.
class Handle {
 public:
  using native = void*;  // HANDLE
  explicit Handle(native handle = nullptr) : handle_(handle) {}
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept;

  native get() const { return handle_; }
  explicit operator bool() const;
  native release();
  // Closes now and reports what CloseHandle said (0, or the Win32 error).
  unsigned long close();

 private:
  native handle_;
};

#else

// An open file descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  // Closes now and reports what close() said (0, or the errno).
  int close();

 private:
  int fd_;
};

// Writes all of `content` at the file's offset, going on after interrupted
// and short writes; 0, or the errno.
int write_all(int fd, std::string_view content);

// Creates `path` with `content` and `mode` unless a file stands there
// already; true when this call made it, false when another stood (it is left
// untouched, and whoever made it wrote it whole before it appeared). The
// folder must exist.
bool create(const std::filesystem::path& path, std::string_view content, mode_t mode);

// Removes what killed rewrites and creations of `path` left beside it (this
// user's new files for its name, as rewrite() and create() make them), when
// no other writer of ours is under way in its folder; rewrite() and create()
// do it first themselves. For a file that is only read most of the time (a
// key), so that its leftovers do not wait for the next write. Best effort:
// never throws.
void remove_leftovers(const std::filesystem::path& path) noexcept;

#endif

}  // namespace brenk::files
