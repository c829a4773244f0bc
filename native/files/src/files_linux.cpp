// Whole files on POSIX: read in one piece, put in place by a rename over the
// file or a link under a free name, an advisory lock on the folder among our
// writers.
#include "brenk/files.h"
#include "new_file_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>  // renameat2
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace brenk::files {

Descriptor::~Descriptor() { close(); }

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

int Descriptor::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

int Descriptor::close() {
  if (fd_ < 0) return 0;
  int rc = ::close(release());
  return rc == 0 ? 0 : errno;
}

int write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

namespace {

// Symbolic links to follow before giving up, as the kernel does.
constexpr int kMaxLinks = 40;

// The file a path finally names: its symbolic links followed, each relative
// one from its own folder. A name that does not exist yet is the answer.
fs::path final_file(const fs::path& path) {
  fs::path at = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno == ENOENT) return at;
      throw Error(errno, path, "cannot reach");
    }
    if (!S_ISLNK(st.st_mode)) return at;
    std::error_code ec;
    fs::path target = fs::read_symlink(at, ec);
    if (ec) throw Error(ec.value(), path, "cannot follow the link");
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  throw Error(ELOOP, path, "cannot reach");
}

fs::path folder_of(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

// Creates a new file for `name` in `folder` under a name nobody else uses
// (64 random bits, created exclusively), with `mode` less the umask. Returns
// 0 or the errno of the creation.
int create_new_file(const fs::path& folder, const std::string& name, mode_t mode, Descriptor& fd, fs::path& made) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char bytes[detail::kRandomBytes];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return errno ? errno : EIO;
    made = folder / detail::new_file_name(name, bytes);
    fd = Descriptor(::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
    if (fd) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Removes a new file of ours unless it has been moved into place.
class NewFile {
 public:
  explicit NewFile(fs::path path) : path_(std::move(path)) {}
  ~NewFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  void placed() { path_.clear(); }

 private:
  fs::path path_;
};

// The folder's advisory lock among our own writers: each holds it shared
// while its new file exists; one that gets it exclusively knows no other
// is under way there, so every new file of ours in it is a leftover.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!fd_) return;  // a folder that may not be read: no lock, no cleaning
    if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
      alone_ = true;
      return;
    }
    share();
  }
  bool alone() const { return alone_; }
  int fd() const { return fd_.get(); }
  // From exclusive (or nothing) to shared. Exclusive holders only clean, so
  // the wait is short; past its bound the writer goes on unlocked.
  void share() {
    using namespace std::chrono_literals;
    for (int tries = 0; tries < 200; ++tries) {
      if (::flock(fd_.get(), LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
      std::this_thread::sleep_for(10ms);
    }
  }
  // Makes a rename or link in the folder durable; best effort.
  void sync() const {
    if (fd_) ::fsync(fd_.get());
  }

 private:
  Descriptor fd_;
  bool alone_ = false;
};

// Removes our new files for `name` left by writers that were killed: only
// plain files of this user, only under the exclusive lock.
void remove_leftovers_locked(const FolderLock& lock, const std::string& name) {
  if (!lock.alone()) return;
  DIR* dir = ::fdopendir(::dup(lock.fd()));
  if (!dir) return;
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!detail::is_new_file_for(entry->d_name, name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid())
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

// Gives the new file the old one's owner and group where the process may
// (root may; a user may at least pass it to one of their groups).
void keep_owner(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0 || (now.st_uid == old.st_uid && now.st_gid == old.st_gid)) return;
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
}

// Writes, flushes and closes the new file; 0 or the errno.
int finish(Descriptor& fd, std::string_view content) {
  if (int e = write_all(fd.get(), content)) return e;
  if (::fsync(fd.get()) != 0) return errno;
  return fd.close();
}

// The file itself rewritten, for a folder that takes no new file. Room for
// the whole content is reserved before the first byte changes, so a full
// disk refuses the rewrite and leaves the old content.
void rewrite_in_place(const fs::path& file, const fs::path& shown, std::string_view content) {
  Descriptor fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) throw Error(errno, shown, "cannot write");
  if (!content.empty()) {
    int e;
    do {
      e = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(content.size()));
    } while (e == EINTR);
    if (e) throw Error(e, shown, "no room to rewrite");
  }
  int e = write_all(fd.get(), content);
  if (!e && ::ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0) e = errno;
  if (!e && ::fsync(fd.get()) != 0) e = errno;
  if (!e) e = fd.close();
  if (e) throw Error(e, shown, "cannot write");
}

bool refused_by_folder(int e) { return e == EACCES || e == EPERM; }

// Adds to `into` what the file holds from its offset on, up to `most`
// bytes; 0, or the errno of a failed read.
int read_up_to(int fd, std::size_t most, std::string& into) {
  const std::size_t start = into.size();
  into.resize(start + most);
  std::size_t got = 0;
  int failure = 0;
  while (got < most) {
    ssize_t n = ::read(fd, into.data() + start + got, most - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  into.resize(start + got);
  return failure;
}

}  // namespace

std::string read(const fs::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) throw Error(errno, path, "cannot read");
  // Its size as announced, and one byte more, in the first read; then on in
  // pieces while it grows.
  std::string data;
  for (std::size_t piece = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1;; piece = 64 * 1024) {
    const std::size_t before = data.size();
    if (int e = read_up_to(fd.get(), piece, data)) throw Error(e, path, "cannot read");
    if (data.size() - before < piece) return data;
  }
}

bool holds(const fs::path& path, std::string_view content) {
  // Non-blocking: a pipe in the file's place answers at once.
  Descriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size != static_cast<off_t>(content.size()))
    return false;
  std::string held;  // one byte more than expected: a file that grew meanwhile
  return read_up_to(fd.get(), content.size() + 1, held) == 0 && held == content;
}

void rewrite(const fs::path& path, std::string_view content) {
  const fs::path file = final_file(path);
  const fs::path folder = folder_of(file);
  const std::string name = file.filename().string();

  struct stat old {};
  const bool exists = ::stat(file.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) throw Error(errno, path, "cannot rewrite");
  if (exists) {
    // A rename would replace a file that a plain write may not touch.
    Descriptor probe(::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!probe) throw Error(errno, path, "cannot write");
  }

  FolderLock lock(folder);
  remove_leftovers_locked(lock, name);
  if (exists && holds(file, content)) return;
  lock.share();

  Descriptor fd;
  fs::path made;
  if (int e = create_new_file(folder, name, exists ? (old.st_mode & 0777) : 0666, fd, made)) {
    if (exists && refused_by_folder(e)) return rewrite_in_place(file, path, content);
    throw Error(e, path, "cannot create");
  }
  NewFile guard(made);
  if (exists) {
    keep_owner(fd.get(), old);
    // After the owner: a change of owner clears the set-id bits.
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) throw Error(errno, path, "cannot keep the mode of");
  }
  if (int e = finish(fd, content)) throw Error(e, path, "cannot write");
  if (::rename(made.c_str(), file.c_str()) != 0) {
    int e = errno;
    // A sticky folder lets us create but not replace another user's file.
    if (exists && refused_by_folder(e)) return rewrite_in_place(file, path, content);
    throw Error(e, path, "cannot replace");
  }
  guard.placed();
  lock.sync();
}

bool create(const fs::path& path, std::string_view content, mode_t mode) {
  const fs::path folder = folder_of(path);
  const std::string name = path.filename().string();
  FolderLock lock(folder);
  remove_leftovers_locked(lock, name);
  lock.share();

  Descriptor fd;
  fs::path made;
  if (int e = create_new_file(folder, name, mode, fd, made)) throw Error(e, path, "cannot create");
  NewFile guard(made);
  if (::fchmod(fd.get(), mode) != 0) throw Error(errno, path, "cannot set the mode of");
  if (int e = finish(fd, content)) throw Error(e, path, "cannot write");
  // The name appears with the whole content behind it, and only when free.
  if (::link(made.c_str(), path.c_str()) != 0) {
    int e = errno;
    if (e == EEXIST) return false;
    if (e != EPERM && e != EOPNOTSUPP && e != EMLINK) throw Error(e, path, "cannot create");
    // A file system without hard links: a rename that never replaces.
    if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) return false;
      throw Error(errno, path, "cannot create");
    }
    guard.placed();
  }
  lock.sync();
  return true;
}

void remove_leftovers(const fs::path& path) noexcept {
  try {
    FolderLock lock(folder_of(path));
    remove_leftovers_locked(lock, path.filename().string());
  } catch (...) {
    // Out of memory while naming the folder: the leftovers wait for the next write.
  }
}

}  // namespace brenk::files
