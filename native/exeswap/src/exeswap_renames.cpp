// The swap where a running executable may be renamed but not replaced:
// Windows. Portable C++ only, so that it is built and tested everywhere.
#include "brenk/exeswap.h"

namespace brenk::exeswap {
namespace {

namespace fs = std::filesystem;

// Callers pass `ec` already set, since its message becomes the second half of the error text.
[[noreturn]] void fail(const std::string& what, const std::error_code& ec) {
  throw SwapError(what + ": " + ec.message());
}

void after(const StepHook& hook, const char* step) {
  if (hook) hook(step);
}

}  // namespace

void replace_executable(const fs::path& executable, const fs::path& fresh, const fs::path& backup,
                        const StepHook& after_step) {
  std::error_code ec;
  if (!fs::exists(executable, ec)) {
    // A plainly missing file gives false with `ec` clear, so a code is set here; otherwise the
    // error would end in a success message.
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    fail("no se encuentra el ejecutable " + executable.string(), ec);
  }
  // An absent backup is no error here, so a first swap passes.
  fs::remove(backup, ec);
  if (ec) fail("no se puede borrar " + backup.string(), ec);

  // From here until the next rename succeeds, no file stands under the executable's name; a kill
  // in between leaves the previous one only in `backup`.
  fs::rename(executable, backup, ec);
  if (ec) fail("no se puede apartar el ejecutable anterior a " + backup.string(), ec);
  after(after_step, "previous moved");

  fs::rename(fresh, executable, ec);
  if (ec) {
    // The text is built first and the put-back has its own code, so the original cause survives
    // either outcome.
    std::string why = "no se puede poner el nuevo ejecutable en " + executable.string() + ": " + ec.message();
    std::error_code back;
    fs::rename(backup, executable, back);
    if (back)
      throw SwapError(why + "; tampoco se puede reponer el anterior (" + back.message() + "), que queda en " +
                      backup.string());
    after(after_step, "previous put back");
    throw SwapError(why + "; se ha repuesto el anterior");
  }
  after(after_step, "replaced");
}

}  // namespace brenk::exeswap
