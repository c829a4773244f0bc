// System settings: addresses, time limits and built-in credentials of the
// modules, kept in "ajustes.ini" in the working directory, one section per
// subsystem.
//
// Each load builds a settings holder over the file
// (brenk/py/settings_holder.h: ficheroini "ajustes.ini", a
// configparser.ConfigParser without interpolation, so values are taken
// literally, and a one-section modelo), so missing options are added with
// their defaults and the file is rewritten like every other settings file.
// Secret options are stored protected (brenk/secrets.h): a default or a
// value typed in by hand in the clear is protected before the merge writes
// the file; reading gives the clear value, or "" (and a console line that
// names the option, never the value) when it does not open for this user.
//
// A module loads its sections again and again (at every construction of a
// holder), and the file rarely changes: when it holds, byte for byte, what
// the last merge of the same section and model found and left as it was,
// and may still be written, that merge's texts are taken again without
// parsing and merging (the merge would add nothing and the rewrite would be
// skipped); secrets are opened anew at every load, and leftovers of killed
// rewrites removed as a skipped rewrite does.
//
// Needs the GIL; errors of the parser or the merge reach the caller as
// Python exceptions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "brenk/py/settings_holder.h"

namespace brenk::py {

// One option of a section: its name, its default and whether it is secret.
using SystemSetting = ModelOption;

class SystemSettings {
 public:
  static constexpr const char* kFile = "ajustes.ini";

  // Merges the section's defaults into ajustes.ini and reads the section.
  static SystemSettings load(const std::string& section, const std::vector<SystemSetting>& model);

  const std::string& section() const { return section_; }
  // The option's clear text; "" when absent.
  std::string text(const std::string& name) const;
  // A secret option in protected form, to be stored elsewhere: the text
  // ajustes.ini holds when it is protected and opens for this user, as it
  // is (not protected anew); otherwise its clear text protected now.
  std::string protected_text(const std::string& name) const;
  // The option as an address to join paths to: its text without "/" at the end.
  std::string address(const std::string& name) const;
  // The option as a number in [min, max], or as a whole number there. An
  // empty, unreadable, non-finite or out-of-range value gives the fallback,
  // with a console line that names the option.
  double number(const std::string& name, double fallback, double min, double max) const;
  long integer(const std::string& name, long fallback, long min, long max) const;

 private:
  std::optional<double> checked(const std::string& name, double min, double max) const;

  struct Value {
    std::string name;
    std::string text;        // clear
    std::string stored_protected;  // as stored, for a secret stored protected that opens here; else ""
  };
  const Value* find(const std::string& name) const;

  std::string section_;
  std::vector<Value> values_;
};

}  // namespace brenk::py
