/*
 * Walks one snapshot of the process table and turns each wide executable name into UTF-8.
 * Comparison goes the other way, back to UTF-16, because the system's ordinal comparison takes
 * wide text.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include "brenk/files.h"
#include "brenk/processes.h"

namespace brenk::processes {
namespace {

std::string utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The count includes the terminating NUL: "a.exe" gives 6, of which 5 are kept below; 1 is an
  // empty text and 0 a failure.
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

std::wstring utf16(std::string_view text) {
  // The conversion refuses a length of zero, so empty text is answered here.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

}  // namespace

std::vector<std::string> executable_names() {
  std::vector<std::string> names;
  files::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return names;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
    names.push_back(utf8(entry.szExeFile));
  return names;
}

// As the file system compares names: letter by letter, each one's upper case.
bool same_executable_name(std::string_view a, std::string_view b) {
  const std::wstring wa = utf16(a), wb = utf16(b);
  return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace brenk::processes
