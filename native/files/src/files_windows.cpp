// Whole files on Windows: read in one piece, put in place by ReplaceFileW
// over the file, Windows' refusal to remove a file in use, a named mutex
// among our rewrites of one folder.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <bcrypt.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>

#include "brenk/files.h"
#include "new_file_name.h"

namespace fs = std::filesystem;

namespace brenk::files {

Handle::~Handle() { close(); }

Handle& Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.release();
  }
  return *this;
}

Handle::operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

Handle::native Handle::release() {
  native handle = handle_;
  handle_ = nullptr;
  return handle;
}

unsigned long Handle::close() {
  const bool open = bool(*this);
  native handle = release();
  if (!open) return 0;
  return CloseHandle(handle) ? 0 : GetLastError();
}

namespace {

std::error_code win32(DWORD error) { return {static_cast<int>(error), std::system_category()}; }
std::error_code last_error() { return win32(GetLastError()); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attributes a rewritten file keeps (a read-only one refuses the rewrite).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// How long a rewrite waits for the folder's mutex: its holders only clean
// or move one file, so the wait is short; past it the rewrite goes on
// without the mutex (and without cleaning).
constexpr DWORD kMutexWaitMs = 2000;

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path from_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// The file that `path` finally names, its links followed, as a full path,
// with its attributes; no attributes for a file that does not exist yet.
struct Target {
  fs::path file;
  std::optional<DWORD> attributes;
};

Target target_of(const fs::path& path) {
  Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) {
    const DWORD e = GetLastError();
    if (e != ERROR_FILE_NOT_FOUND) throw Error(win32(e), path, "cannot rewrite");
    std::error_code ec;
    fs::path full = fs::absolute(path, ec);
    if (ec) throw Error(ec, path, "cannot rewrite");
    return {full, std::nullopt};
  }
  std::wstring final_path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(file.get(), final_path.data(), static_cast<DWORD>(final_path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) throw Error(last_error(), path, "cannot reach");
    if (n < final_path.size()) {
      final_path.resize(n);
      break;
    }
    final_path.resize(n);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info)) throw Error(last_error(), path, "cannot rewrite");
  return {fs::path(final_path), info.dwFileAttributes};
}

// The mutex of our rewrites of one folder, named after the folder's
// identity (volume and file index), so that every spelling of its path
// meets the same one. None for a folder that cannot be looked at.
class FolderMutex {
 public:
  explicit FolderMutex(const fs::path& folder) {
    Handle dir(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!dir || !GetFileInformationByHandle(dir.get(), &info)) return;
    wchar_t name[64];
    std::swprintf(name, std::size(name), L"Local\\brenk-files-%08lx-%08lx%08lx", info.dwVolumeSerialNumber,
                  info.nFileIndexHigh, info.nFileIndexLow);
    mutex_ = Handle(CreateMutexW(nullptr, FALSE, name));
  }

  // Holds the mutex while it lives, once it is had within its bound. A
  // holder that was killed leaves it abandoned, which is had all the same.
  class Held {
   public:
    explicit Held(const FolderMutex& of) : mutex_(of.mutex_.get()) {
      if (!of.mutex_) return;
      const DWORD got = WaitForSingleObject(mutex_, kMutexWaitMs);
      held_ = got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
    }
    ~Held() {
      if (held_) ReleaseMutex(mutex_);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    bool held() const { return held_; }

   private:
    HANDLE mutex_;
    bool held_ = false;
  };

 private:
  Handle mutex_;
};

// A file's owner, as its security descriptor says; none where it may not
// be read.
class Owner {
 public:
  explicit Owner(HANDLE file) {
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid_, nullptr, nullptr, nullptr,
                        &descriptor_) != ERROR_SUCCESS)
      sid_ = nullptr;
  }
  ~Owner() {
    if (descriptor_) LocalFree(descriptor_);
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  bool same(const Owner& other) const { return sid_ && other.sid_ && EqualSid(sid_, other.sid_); }

 private:
  PSID sid_ = nullptr;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// Removes a new file of ours unless it has been put in place; its handle
// must be closed first (it refuses removal while open).
class NewFile {
 public:
  NewFile() = default;
  ~NewFile() {
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  void made(fs::path path) { path_ = std::move(path); }
  void placed() { path_.clear(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Creates a new file for `name` in `folder` under a name nobody else uses
// (64 random bits, created only where no file stands), with `attributes`.
// While it is held open, no cleaner may open it (see remove_leftovers).
std::error_code create_new_file(const fs::path& folder, const std::string& name, DWORD attributes, Handle& file,
                                NewFile& made) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char bytes[detail::kRandomBytes];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return std::make_error_code(std::errc::io_error);
    const fs::path candidate = folder / from_utf8(detail::new_file_name(name, bytes));
    file = Handle(CreateFileW(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              attributes ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) {
      made.made(candidate);
      return {};
    }
    const DWORD e = GetLastError();
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return win32(e);
  }
  return win32(ERROR_FILE_EXISTS);
}

struct FindClose_ {
  void operator()(HANDLE find) const { FindClose(find); }
};

// Removes our new files for `name` in `folder` that killed rewrites left:
// plain files with the owner that `ours` (a new file of ours there) has,
// that nobody holds open. Only under the folder's mutex, so that no
// rewrite is between closing its new file and putting it in place, when
// it holds it open no longer.
void remove_leftovers(const fs::path& folder, const std::string& name, const fs::path& ours_path, const Owner& ours) {
  WIN32_FIND_DATAW found;
  const fs::path pattern = folder / from_utf8("." + name + ".*.tmp");
  HANDLE first = FindFirstFileW(pattern.c_str(), &found);
  if (first == INVALID_HANDLE_VALUE) return;
  std::unique_ptr<void, FindClose_> find(first);
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    if (!detail::is_new_file_for(utf8(found.cFileName), name)) continue;
    const fs::path leftover = folder / found.cFileName;
    if (leftover == ours_path) continue;
    // Shared with nobody: Windows refuses that for a file anyone holds open.
    Handle file(CreateFileW(leftover.c_str(), DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES, 0, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file || !Owner(file.get()).same(ours)) continue;
    FILE_DISPOSITION_INFO dispose{TRUE};
    SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose);
  } while (FindNextFileW(find.get(), &found));
}

// Room for `size` bytes before they are written. Only a full disk fails
// it: a file system that reserves nothing leaves the write to find out.
std::error_code reserve(HANDLE file, std::size_t size) {
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation)) return {};
  const DWORD e = GetLastError();
  return e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL ? win32(e) : std::error_code();
}

std::error_code write_all(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, content.data(), chunk, &written, nullptr)) return last_error();
    if (written == 0) return win32(ERROR_WRITE_FAULT);
    content.remove_prefix(written);
  }
  return {};
}

// Puts the new file in place of `file` in one step: ReplaceFileW keeps the
// file's attributes and access rights; a new file takes its name by a move.
std::error_code put_in_place(const fs::path& made, const fs::path& file, bool exists) {
  if (exists) {
    if (ReplaceFileW(file.c_str(), made.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
      return {};
    const DWORD e = GetLastError();
    // The file went and ours stayed under its own name: the name is free
    // for it.
    if (e != ERROR_UNABLE_TO_MOVE_REPLACEMENT) return win32(e);
  }
  if (MoveFileExW(made.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
  return last_error();
}

// Adds to `into` up to `most` bytes from the file's position on; the Win32
// error of a failed read, or none.
std::error_code read_up_to(HANDLE file, std::size_t most, std::string& into) {
  const std::size_t start = into.size();
  into.resize(start + most);
  std::size_t got = 0;
  std::error_code failure;
  while (got < most) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(most - got, 1u << 30));
    DWORD n = 0;
    if (!ReadFile(file, into.data() + start + got, chunk, &n, nullptr)) failure = last_error();
    if (failure || n == 0) break;
    got += n;
  }
  into.resize(start + got);
  return failure;
}

std::size_t size_of(HANDLE file) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(file, &size) ? static_cast<std::size_t>(size.QuadPart) : 0;
}

}  // namespace

std::string read(const fs::path& path) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD e = GetLastError();
    // Windows opens no folder as a file, refusing it as a file it may not
    // read: told apart here, as POSIX tells it.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      throw Error(std::make_error_code(std::errc::is_a_directory), path, "cannot read");
    throw Error(win32(e), path, "cannot read");
  }
  // Its size as announced, and one byte more, in the first read; then on in
  // pieces while it grows.
  std::string data;
  for (std::size_t piece = size_of(file.get()) + 1;; piece = 64 * 1024) {
    const std::size_t before = data.size();
    if (auto e = read_up_to(file.get(), piece, data)) throw Error(e, path, "cannot read");
    if (data.size() - before < piece) return data;
  }
}

bool holds(const fs::path& path, std::string_view content) {
  // What a rewrite needs (see rewrite()), and reading.
  Handle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  // A read-only file, which refuses the rewrite, is told by its attribute:
  // the open alone does not refuse it where the process runs with every
  // right.
  if (!file || GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) || size_of(file.get()) != content.size())
    return false;
  std::string held;  // one byte more than expected: a file that grew meanwhile
  return !read_up_to(file.get(), content.size() + 1, held) && held == content;
}

void rewrite(const fs::path& path, std::string_view content) {
  // The mutex of the folder the path names, which is the file's own but
  // for a link to a file elsewhere. It is had before the file is opened at
  // all: a replacement may fail while the file is open, so no rewrite's
  // look at the file may meet another's replacement.
  FolderMutex mutex(path.has_parent_path() ? path.parent_path() : fs::path("."));

  // Declared before the handle, so the handle closes before the removal.
  NewFile made;
  Handle file;
  Target target;
  {
    FolderMutex::Held held(mutex);
    target = target_of(path);
    if (target.attributes) {
      // Replacing the file needs what a plain write needs (not read-only,
      // the right to write, nobody holding it open against writers) and
      // that nobody holds it open against its deletion.
      Handle probe(CreateFileW(target.file.c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr, OPEN_EXISTING, 0,
                               nullptr));
      if (!probe) throw Error(last_error(), path, "cannot write");
    }
    // Left as it is, but for its leftovers: the new file made next tells
    // which are ours, and goes again with `made`.
    const bool same = target.attributes && holds(target.file, content);
    const DWORD attributes = target.attributes ? *target.attributes & kKeptAttributes : 0;
    const std::string name = utf8(target.file.filename());
    if (auto e = create_new_file(target.file.parent_path(), name, attributes, file, made)) {
      if (same) return;
      throw Error(e, path, "cannot create");
    }
    if (held.held()) remove_leftovers(target.file.parent_path(), name, made.path(), Owner(file.get()));
    if (same) return;
  }
  if (auto e = reserve(file.get(), content.size())) throw Error(e, path, "no room to rewrite");
  if (auto e = write_all(file.get(), content)) throw Error(e, path, "cannot write");
  if (!FlushFileBuffers(file.get())) throw Error(last_error(), path, "cannot write");

  FolderMutex::Held held(mutex);
  if (DWORD e = file.close()) throw Error(win32(e), path, "cannot write");
  if (auto e = put_in_place(made.path(), target.file, target.attributes.has_value()))
    throw Error(e, path, "cannot replace");
  made.placed();
}

}  // namespace brenk::files
