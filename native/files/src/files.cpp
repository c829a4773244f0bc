// What both platforms share: the error and the new files' names.
#include <cerrno>

#include "brenk/files.h"
#include "new_file_name.h"

namespace fs = std::filesystem;

namespace brenk::files {
namespace {

// Copies the UTF-8 bytes one by one into a plain string, so the name in a message does not depend
// on the system's code page.
std::string shown(const fs::path& file) {
  const std::u8string name = file.u8string();
  return std::string(name.begin(), name.end());
}

}  // namespace

Error::Error(std::error_code error, const fs::path& file, std::string_view doing)
    : std::runtime_error(std::string(doing) + " " + shown(file) + ": " + error.message()), error_(error), file_(file) {}

int Error::code() const {
  // A system code with a portable meaning maps to the generic category, as ERROR_FILE_NOT_FOUND
  // does to ENOENT; one without keeps its own category and becomes EIO.
  const std::error_condition condition = error_.default_error_condition();
  return condition.category() == std::generic_category() ? condition.value() : EIO;
}

namespace detail {
namespace {

constexpr std::size_t kHexDigits = 2 * kRandomBytes;
constexpr std::string_view kSuffix = ".tmp";

}  // namespace

// For the name `key` and a first byte 0x3f the result starts `.key.3f`. is_new_file_for() must
// accept exactly this form, so the two change together.
std::string new_file_name(std::string_view name, const unsigned char (&random)[kRandomBytes]) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = ".";
  out.append(name).push_back('.');
  for (unsigned char byte : random) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xf]);
  }
  return out.append(kSuffix);
}

bool is_new_file_for(std::string_view entry, std::string_view name) {
  // The exact length comes first, which keeps every index and substr below in range; `key` with 16
  // digits needs 1 + 3 + 1 + 16 + 4 = 25.
  if (entry.size() != 1 + name.size() + 1 + kHexDigits + kSuffix.size()) return false;
  if (entry[0] != '.' || entry.substr(1, name.size()) != name || entry[1 + name.size()] != '.') return false;
  if (!entry.ends_with(kSuffix)) return false;
  // Capitals are refused, as new_file_name() writes only lower-case digits.
  for (char c : entry.substr(name.size() + 2, kHexDigits))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace detail
}  // namespace brenk::files
