// Putting a new executable in the place of the one that is running, with the
// previous one kept for a way back.
//
// replace_executable(executable, fresh, backup): afterwards `executable`
// holds what `fresh` held, `backup` holds the previous executable and
// `fresh` is gone. `backup` and `fresh` lie on the file system of
// `executable` (a folder beside it); an existing `backup` is replaced.
//
// Each platform has its own implementation, one file each:
// - Linux (exeswap_linux.cpp): the previous executable gets its second
//   name, `backup`, by a hard link; `fresh` takes the previous one's
//   permission bits (a download is made without them, and an executable
//   without them would not start) and is flushed to disk; then it replaces
//   `executable` in one rename. At every instant a complete executable
//   stands under `executable`: a kill or a failure at any step leaves the
//   previous one or the new one, never none.
// - Windows (exeswap_windows.cpp): a running executable may be renamed but
//   not replaced (its file is open as the loader maps it, shared for
//   reading and deletion only), so `fresh` is flushed to disk, the previous
//   one is moved to `backup` and `fresh` to `executable` (MoveFileExW,
//   written through; the second move replaces nothing); when the second
//   move fails, the first is undone. Only a kill between the two, or the
//   undoing failing too, leaves no executable; the error then says that
//   the previous one lies under `backup`.
//
// Failure: SwapError, whose text says which step failed and the system's
// reason, in words fit for the user. Nothing is swallowed.
//
// `after_step`, for tests: called with the step's name after each step that
// changed the file system, so that a test can kill the process between
// steps. Nothing else observes it.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace brenk::exeswap {

struct SwapError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using StepHook = std::function<void(const std::string& step)>;

void replace_executable(const std::filesystem::path& executable, const std::filesystem::path& fresh,
                        const std::filesystem::path& backup, const StepHook& after_step = {});

}  // namespace brenk::exeswap
