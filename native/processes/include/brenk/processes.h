// The running processes of this machine, by the file name of their
// executable: what a program needs to tell how many copies of itself run.
//
// The name is the executable file's own name (without its folder), not the
// kernel's shortened process name, so long names compare whole, in UTF-8.
// Names compare as the platform compares file names: exactly on Linux,
// without regard to letter case on Windows (where "App.exe" and "APP.EXE"
// name one file). Each platform's implementation is a file of its own
// beside this header: on Linux (processes_linux.cpp) the target of
// /proc/PID/exe, or else the first argument of the process's command line;
// on Windows (processes_windows.cpp) the executable names of a process
// snapshot.
//
// Processes that end while the list is read, or that may not be looked at,
// are left out; a list that cannot be read at all is empty. Never throws
// but for running out of memory; thread-safe; reads the system's process
// table, which takes a moment on a busy machine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brenk::processes {

// The executable's file name of every running process, this one included.
std::vector<std::string> executable_names();

// Whether two executable file names name the same file name on this platform.
bool same_executable_name(std::string_view a, std::string_view b);

// The number of running processes (this one included) whose executable
// file is named `name`.
std::size_t count_running(std::string_view name);

}  // namespace brenk::processes
