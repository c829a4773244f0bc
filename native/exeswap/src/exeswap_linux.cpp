// The swap where the file system can replace a file in use: POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "brenk/exeswap.h"
#include "brenk/files.h"

namespace brenk::exeswap {
namespace {

namespace fs = std::filesystem;

// Throws the step's failure, with the system's reason, unless `done`.
void check(bool done, const char* what, const fs::path& file) {
  if (done) return;
  int reason = errno;
  throw SwapError(std::string(what) + " " + file.string() + ": " + std::strerror(reason));
}

void after(const StepHook& hook, const char* step) {
  if (hook) hook(step);
}

// Flushes a folder's entries, so that a link or rename in it outlives a
// power cut. Only durability hangs on it: the change is made and seen
// already, and a folder that cannot be flushed does not undo it.
void flush_folder(const fs::path& folder) {
  files::Descriptor fd(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) fsync(fd.get());
}

}  // namespace

void replace_executable(const fs::path& executable, const fs::path& fresh, const fs::path& backup,
                        const StepHook& after_step) {
  struct stat previous;
  check(stat(executable.c_str(), &previous) == 0, "no se encuentra el ejecutable", executable);

  // The previous executable gets its second name; it keeps its first.
  check(unlink(backup.c_str()) == 0 || errno == ENOENT, "no se puede borrar", backup);
  check(link(executable.c_str(), backup.c_str()) == 0, "no se puede guardar el ejecutable anterior como", backup);
  flush_folder(backup.parent_path());
  after(after_step, "previous kept");

  // The new one gets the previous one's permission bits and reaches the disk
  // before it takes the name.
  files::Descriptor fd(open(fresh.c_str(), O_RDONLY | O_CLOEXEC));
  check(bool(fd), "no se puede abrir el nuevo ejecutable", fresh);
  check(fchmod(fd.get(), previous.st_mode & 07777) == 0 && fsync(fd.get()) == 0,
        "no se puede preparar el nuevo ejecutable", fresh);
  fd.close();
  after(after_step, "new prepared");

  // One rename: the name passes from the previous executable to the new one.
  check(rename(fresh.c_str(), executable.c_str()) == 0, "no se puede poner el nuevo ejecutable en", executable);
  flush_folder(executable.parent_path());
  after(after_step, "replaced");
}

}  // namespace brenk::exeswap
