// Linux has no registry: the stand-in (brenk/registry.h), keys and their
// text values as its owner put them in.
#include <locale.h>

#include <cwchar>
#include <cwctype>

#include <algorithm>

#include "brenk/registry.h"

namespace brenk::registry {
namespace {

// C.UTF-8 for reading the names' characters, whatever locale the program
// runs in; it is built into the C library.
locale_t utf8_locale() {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return locale;
}

// A name as the registry compares it: each character's simple uppercase.
// A byte that is not UTF-8 stays itself, beyond every character.
std::u32string compared(std::string_view name) {
  std::u32string out;
  out.reserve(name.size());
  locale_t utf8 = utf8_locale();
  locale_t previous = ::uselocale(utf8 ? utf8 : LC_GLOBAL_LOCALE);
  std::mbstate_t state{};
  while (!name.empty()) {
    wchar_t c = 0;
    std::size_t used = std::mbrtowc(&c, name.data(), name.size(), &state);
    if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
      state = {};
      out += static_cast<char32_t>(0x110000 + static_cast<unsigned char>(name.front()));
      used = 1;
    } else {
      out += static_cast<char32_t>(std::towupper(static_cast<wint_t>(c)));
      used = std::max<std::size_t>(used, 1);  // 0 is a NUL's one byte
    }
    name.remove_prefix(used);
  }
  ::uselocale(previous);
  return out;
}

// A key path as the stand-in compares it: "/" for "\", no separators at
// its ends.
std::u32string compared_path(std::string_view path) {
  std::u32string out = compared(path);
  std::replace(out.begin(), out.end(), U'/', U'\\');
  auto first = out.find_first_not_of(U'\\');
  if (first == std::u32string::npos) return {};
  return out.substr(first, out.find_last_not_of(U'\\') - first + 1);
}

Text missing(Failure failure) {
  return Text{{}, failure, std::make_error_code(std::errc::no_such_file_or_directory)};
}

}  // namespace

void LocalMachine::add(std::string_view key, std::string_view name, std::string data) {
  std::u32string path = compared_path(key);
  auto k = std::find_if(keys_.begin(), keys_.end(), [&](const Key& each) { return each.path == path; });
  if (k == keys_.end()) k = keys_.insert(keys_.end(), Key{std::move(path), {}});
  std::u32string value_name = compared(name);
  for (const Value& v : k->values)
    if (v.name == value_name) return;
  k->values.push_back(Value{std::move(value_name), std::move(data)});
}

Text LocalMachine::read_text(std::string_view key, std::string_view name) const {
  std::u32string path = compared_path(key);
  auto k = std::find_if(keys_.begin(), keys_.end(), [&](const Key& each) { return each.path == path; });
  if (k == keys_.end()) return missing(Failure::no_key);
  std::u32string value_name = compared(name);
  for (const Value& v : k->values)
    if (v.name == value_name) return Text{v.data, Failure::none, {}};
  return missing(Failure::no_value);
}

}  // namespace brenk::registry
