// Putting complete files in place: a settings file rewritten whole, a key
// file created once. Whatever happens part-way (a kill, a full disk, a failed
// write), a reader finds the old content or the new one, never less.
//
// Both write the new content into a new file beside the destination (in the
// folder of a symbolic link's target, so the link stays a link), created with
// its final mode from the start, flush it to disk and move it into place in
// one step: rewrite() replaces the file by a rename, create() links the new
// file under its name only when no file stands there yet.
//
// Failures throw Error with the errno and the file meant; nothing is retried.
// The functions block on the disk (callers that hold a lock of their own,
// such as Python's, release it around them). Several threads and processes
// may call them at once, also on one file: see each function.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace brenk::files {

class Error : public std::runtime_error {
 public:
  Error(int code, const std::filesystem::path& file, std::string_view doing);
  int code() const { return code_; }  // the errno
  const std::filesystem::path& file() const { return file_; }

 private:
  int code_;
  std::filesystem::path file_;
};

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

// Rewrites `path` whole with `content`.
//
// The new file is created as ".<name>.<16 hex digits>.tmp" beside the file,
// with the file's mode (for a new file, 0666 less the umask) and, where the
// process may, its owner and group, set before any byte is written; it is
// written, flushed and renamed over the file. An existing file that may not
// be written is refused as a plain write would refuse it.
//
// A folder that takes no new file (the file alone is writable) gets the
// content in place, keeping the file itself, but only once room for all of it
// is reserved on the disk: on a full disk the file is left as it was. (A kill
// during an in-place write can still leave a mix: that folder leaves no
// other way.)
//
// Leftovers of rewrites of the same file that were killed part-way are
// removed first, when no other rewrite in that folder is under way (an
// advisory lock on the folder tells). Concurrent rewrites of one file each
// complete; the last rename stands.
void rewrite(const std::filesystem::path& path, std::string_view content);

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

}  // namespace brenk::files
