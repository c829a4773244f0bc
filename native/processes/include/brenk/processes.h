// The running processes of this machine, by the file name of their
// executable: what a program needs to tell how many copies of itself run.
//
// The name is the executable file's own name (without its folder), not the
// kernel's shortened process name, so long names compare whole. Each
// platform's implementation is a file of its own beside this header: on
// Linux the target of /proc/PID/exe, or else the first argument of the
// process's command line; on Windows it would be the process snapshot's
// executable names.
//
// Processes that end while the list is read, or that may not be looked at,
// are left out; a list that cannot be read at all is empty. Never throws
// but for running out of memory; thread-safe; reads the system's process
// table, which takes a moment on a busy machine.
#pragma once

#include <string>
#include <vector>

namespace brenk::processes {

// The executable's file name of every running process, this one included.
std::vector<std::string> executable_names();

}  // namespace brenk::processes
