// The machine's registry on Windows (brenk/registry.h).
#include <windows.h>

#include <algorithm>
#include <optional>

#include "brenk/registry.h"

namespace brenk::registry {
namespace {

// An open registry key, closed when it goes.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // Opens `path` below `parent` for reading its values: ERROR_SUCCESS or
  // the failure.
  LSTATUS open(HKEY parent, const std::wstring& path) {
    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExW(parent, path.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (rc == ERROR_SUCCESS) key_ = key;
    return rc;
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::optional<std::wstring> wide(std::string_view text) {
  if (text.empty()) return std::wstring();
  int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// A half of a surrogate pair that has no other half becomes U+FFFD.
std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int length = static_cast<int>(text.size());
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

Text failed(LSTATUS rc, Failure if_missing) {
  Failure failure = rc == ERROR_FILE_NOT_FOUND    ? if_missing
                    : rc == ERROR_ACCESS_DENIED    ? Failure::denied
                    : rc == ERROR_UNSUPPORTED_TYPE ? Failure::not_text
                                                   : Failure::other;
  return Text{{}, failure, std::error_code(static_cast<int>(rc), std::system_category())};
}

// Calls fill(buffer, size in characters) until the text fits: fill answers
// the size it needs, or 0 for a failure. A text that keeps growing past
// every answer, or beyond any sane setting, is a failure too.
template <typename Fill>
std::optional<std::wstring> grown(Fill fill) {
  constexpr std::size_t kMost = std::size_t{1} << 24;
  std::wstring buffer(256, L'\0');
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::size_t needed = fill(buffer.data(), buffer.size());
    if (needed == 0) return std::nullopt;
    if (needed <= buffer.size()) {
      buffer.resize(needed);
      return buffer;
    }
    if (needed > kMost) break;
    buffer.assign(std::max(needed, buffer.size() * 2), L'\0');
  }
  SetLastError(ERROR_MORE_DATA);
  return std::nullopt;
}

// Text ends at its first NUL (the terminating one included).
std::wstring until_nul(std::wstring text) {
  text.resize(std::min(text.find(L'\0'), text.size()));
  return text;
}

}  // namespace

Text LocalMachine::read_text(std::string_view key_path, std::string_view name) const {
  auto path = wide(key_path);
  auto value_name = wide(name);
  if (!path || !value_name) return failed(ERROR_NO_UNICODE_TRANSLATION, Failure::other);
  Key key;
  if (LSTATUS rc = key.open(HKEY_LOCAL_MACHINE, *path); rc != ERROR_SUCCESS) return failed(rc, Failure::no_key);

  // REG_EXPAND_SZ unexpanded first, so that both text types are told apart
  // and the expansion is ours.
  constexpr DWORD kText = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  DWORD type = REG_NONE;
  LSTATUS rc = ERROR_SUCCESS;
  auto data = grown([&](wchar_t* buffer, std::size_t chars) -> std::size_t {
    DWORD bytes = static_cast<DWORD>(chars * sizeof(wchar_t));
    rc = RegGetValueW(key.get(), nullptr, value_name->c_str(), kText, &type, buffer, &bytes);
    if (rc == ERROR_SUCCESS) return std::max<std::size_t>(bytes / sizeof(wchar_t), 1);
    if (rc == ERROR_MORE_DATA) return std::max<std::size_t>(bytes / sizeof(wchar_t), chars + 1);
    return 0;
  });
  if (!data) return failed(rc, Failure::no_value);
  std::wstring text = until_nul(std::move(*data));

  if (type == REG_EXPAND_SZ) {
    auto expanded = grown([&](wchar_t* buffer, std::size_t chars) -> std::size_t {
      return ExpandEnvironmentStringsW(text.c_str(), buffer, static_cast<DWORD>(chars));
    });
    if (!expanded) return failed(static_cast<LSTATUS>(GetLastError()), Failure::other);
    text = until_nul(std::move(*expanded));
  }
  return Text{utf8(text), Failure::none, {}};
}

}  // namespace brenk::registry
