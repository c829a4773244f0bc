// This test program run again as a child process, for the running test
// only, for the native libraries' test programs on Linux and on Windows:
// work done in another process, so that a test can kill it part-way or
// keep copies of a program running.
//
// The child runs the running test alone (--gtest_filter) with
// BRENK_TEST_ROLE=<role> in its environment; the test's body asks
// child_role() and, in the child, does the child's part only. The program
// may be a copy of this one under another name. On POSIX a launcher may go
// in front of it (strace and its options).
//
// A ChildProcess that goes while the child runs kills it and waits for it.
// A child that ends by kill_this_process() or by kill(), and one killed by a
// signal on POSIX, exits with kKilled, on every platform. Failures to start
// or to wait fail the running test.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace brenk::testing {

// The exit status of a killed child: 128 + SIGKILL, as a shell shows it.
constexpr int kKilled = 137;

// The role this program was started in, or "" in the test runner itself.
inline std::string child_role() {
  const char* role = std::getenv("BRENK_TEST_ROLE");
  return role ? role : "";
}

// This program's own executable file.
inline std::filesystem::path this_program() {
#ifdef _WIN32
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
#else
  return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

// Ends this process at once, as a kill would: no destructor, no flush.
[[noreturn]] inline void kill_this_process() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), kKilled);
#else
  kill(getpid(), SIGKILL);
#endif
  std::abort();
}

class ChildProcess {
 public:
  ChildProcess(const std::string& role, const std::filesystem::path& program = this_program(),
               const std::vector<std::string>& launcher = {}) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const std::string role_entry = "BRENK_TEST_ROLE=" + role;
#ifdef _WIN32
    EXPECT_TRUE(launcher.empty()) << "no launcher on Windows";
    // The environment block: this process's, then the role.
    std::wstring env;
    if (wchar_t* block = GetEnvironmentStringsW()) {
      for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) env.append(entry).push_back(L'\0');
      FreeEnvironmentStringsW(block);
    }
    env.append(std::filesystem::path(role_entry).wstring()).push_back(L'\0');
    std::wstring command = L"\"" + program.wstring() + L"\" " + std::filesystem::path(filter).wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        env.data(), nullptr, &startup, &info)) {
      ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
      return;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
#else
    std::vector<std::string> args = launcher;
    args.push_back(program.string());
    args.push_back(filter);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
    envp.push_back(const_cast<char*>(role_entry.c_str()));
    envp.push_back(nullptr);
    if (int e = posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data())) {
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(e);
      pid_ = -1;
    }
#endif
  }
  ~ChildProcess() {
    if (running()) kill();
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Kills the child and waits for it.
  void kill() {
#ifdef _WIN32
    if (running()) TerminateProcess(process_, kKilled);
#else
    if (running()) ::kill(pid_, SIGKILL);
#endif
    wait();
  }

  // Waits for the child to end; its exit status (kKilled when killed), or -1.
  int wait() {
    if (!running()) return status_;
#ifdef _WIN32
    DWORD code = 0;
    if (WaitForSingleObject(process_, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process_, &code))
      status_ = static_cast<int>(code);
    else
      ADD_FAILURE() << "cannot wait for the child: error " << GetLastError();
    CloseHandle(process_);
    process_ = nullptr;
#else
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_)
      status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    else
      ADD_FAILURE() << "cannot wait for the child: " << std::strerror(errno);
    pid_ = -1;
#endif
    return status_;
  }

 private:
#ifdef _WIN32
  bool running() const { return process_ != nullptr; }
  HANDLE process_ = nullptr;
#else
  bool running() const { return pid_ > 0; }
  pid_t pid_ = -1;
#endif
  int status_ = -1;
};

}  // namespace brenk::testing
