// The swap where a running executable may be renamed but not replaced:
// Windows.
#include <windows.h>

#include <system_error>

#include "brenk/exeswap.h"
#include "brenk/files.h"

namespace brenk::exeswap {
namespace {

namespace fs = std::filesystem;

std::string shown(const fs::path& file) {
  const std::u8string name = file.u8string();
  return std::string(name.begin(), name.end());
}

std::string reason(DWORD error) { return std::error_code(static_cast<int>(error), std::system_category()).message(); }

// Throws the step's failure, with the system's reason, unless `done`.
void check(bool done, const char* what, const fs::path& file) {
  if (done) return;
  const DWORD error = GetLastError();
  throw SwapError(std::string(what) + " " + shown(file) + ": " + reason(error));
}

void after(const StepHook& hook, const char* step) {
  if (hook) hook(step);
}

bool move(const fs::path& from, const fs::path& to, DWORD flags = 0) {
  return MoveFileExW(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH);
}

}  // namespace

void replace_executable(const fs::path& executable, const fs::path& fresh, const fs::path& backup,
                        const StepHook& after_step) {
  check(GetFileAttributesW(executable.c_str()) != INVALID_FILE_ATTRIBUTES, "no se encuentra el ejecutable",
        executable);

  // The new one reaches the disk before anything is moved.
  {
    files::Handle file(
        CreateFileW(fresh.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    check(bool(file), "no se puede abrir el nuevo ejecutable", fresh);
    check(FlushFileBuffers(file.get()), "no se puede preparar el nuevo ejecutable", fresh);
  }
  after(after_step, "new prepared");

  // The previous one takes the backup's name (an earlier backup goes in the
  // same step), which frees its own.
  check(move(executable, backup, MOVEFILE_REPLACE_EXISTING), "no se puede apartar el ejecutable anterior a", backup);
  after(after_step, "previous moved");

  // The new one takes the free name; never one that something took meanwhile.
  if (!move(fresh, executable)) {
    const DWORD error = GetLastError();
    const std::string why = "no se puede poner el nuevo ejecutable en " + shown(executable) + ": " + reason(error);
    if (!move(backup, executable)) {
      const DWORD back = GetLastError();
      throw SwapError(why + "; tampoco se puede reponer el anterior (" + reason(back) + "), que queda en " +
                      shown(backup));
    }
    after(after_step, "previous put back");
    throw SwapError(why + "; se ha repuesto el anterior");
  }
  after(after_step, "replaced");
}

}  // namespace brenk::exeswap
