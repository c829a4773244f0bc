// The swap where the file system can replace a file in use: POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "brenk/exeswap.h"

namespace brenk::exeswap {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) { throw SwapError(what + ": " + std::strerror(errno)); }

void after(const StepHook& hook, const char* step) {
  if (hook) hook(step);
}

// Flushes a folder's entries, so that a link or rename in it outlives a
// power cut. Only durability hangs on it: the change is made and seen
// already, and a folder that cannot be flushed does not undo it.
void flush_folder(const fs::path& folder) {
  int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

void replace_executable(const fs::path& executable, const fs::path& fresh, const fs::path& backup,
                        const StepHook& after_step) {
  struct stat previous;
  if (stat(executable.c_str(), &previous) != 0) fail("no se encuentra el ejecutable " + executable.string());

  // The previous executable gets its second name; it keeps its first.
  if (unlink(backup.c_str()) != 0 && errno != ENOENT) fail("no se puede borrar " + backup.string());
  if (link(executable.c_str(), backup.c_str()) != 0)
    fail("no se puede guardar el ejecutable anterior como " + backup.string());
  flush_folder(backup.parent_path());
  after(after_step, "previous kept");

  // The new one gets the previous one's permission bits and reaches the disk
  // before it takes the name.
  int fd = open(fresh.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("no se puede abrir el nuevo ejecutable " + fresh.string());
  bool prepared = fchmod(fd, previous.st_mode & 07777) == 0 && fsync(fd) == 0;
  int reason = errno;
  close(fd);
  errno = reason;
  if (!prepared) fail("no se puede preparar el nuevo ejecutable " + fresh.string());
  after(after_step, "new prepared");

  // One rename: the name goes from the previous executable to the new one.
  if (rename(fresh.c_str(), executable.c_str()) != 0)
    fail("no se puede poner el nuevo ejecutable en " + executable.string());
  flush_folder(executable.parent_path());
  after(after_step, "replaced");
}

}  // namespace brenk::exeswap
