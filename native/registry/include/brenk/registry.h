// Reading text values of the registry below HKEY_LOCAL_MACHINE, where other
// products record their settings (Sage 50 its SQL Server instance).
//
// Each platform's implementation is a file of its own beside this header.
// On Windows, LocalMachine is the machine's registry: each read opens the
// key for reading values (KEY_QUERY_VALUE), reads the value with
// RegGetValueW and closes the key again, whatever happens. Text is REG_SZ,
// or REG_EXPAND_SZ with the environment references in it expanded (what
// that type stands for); text ends at its first NUL.
// Linux has no registry: there LocalMachine is a stand-in that its owner
// fills with keys and their text values (the accounting link reads them
// from an ini file through the host's configparser, so that the stand-in's
// files follow the one ini dialect of every other settings file).
//
// Key paths and value names compare as the registry compares them: without
// regard to case (each character's simple uppercase, for every language).
// The stand-in also takes "/" for "\" and ignores separators at the ends of
// a key path.
//
// Failures come back in the result, never as exceptions (only running out
// of memory throws). Reads are thread-safe; filling the stand-in is not.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#ifndef _WIN32
#include <vector>
#endif

namespace brenk::registry {

enum class Failure {
  none,
  no_key,    // the key does not exist
  no_value,  // the key has no value of that name
  denied,    // this user may not read the key's values
  not_text,  // the value holds another type than text
  other,     // any other failure of the registry: `code` says which
};

// What a read found.
struct Text {
  std::string value;  // the data, in UTF-8, when it was read
  Failure failure = Failure::none;
  std::error_code code;  // the platform's own error (a Win32 code on Windows)

  explicit operator bool() const { return failure == Failure::none; }
};

class LocalMachine {
 public:
  // The data of text value `name` (UTF-8; "" is the key's default value) of
  // key `key`, a path below HKEY_LOCAL_MACHINE.
  Text read_text(std::string_view key, std::string_view name) const;

#ifndef _WIN32
  // Puts value `name` of key `key` into the stand-in. A value the key
  // already has (compared as above) keeps its data.
  void add(std::string_view key, std::string_view name, std::string data);

 private:
  struct Value {
    std::u32string name;  // as compared
    std::string data;
  };
  struct Key {
    std::u32string path;  // as compared
    std::vector<Value> values;
  };
  std::vector<Key> keys_;
#endif
};

}  // namespace brenk::registry
