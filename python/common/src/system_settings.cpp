#include "brenk/py/system_settings.h"

#include <pybind11/pybind11.h>

#include <charconv>
#include <cmath>
#include <sstream>

#include "brenk/files.h"
#include "brenk/py/console.h"
#include "brenk/py/settings_file.h"
#include "brenk/py/stored_secrets.h"
#include "brenk/secrets.h"

namespace py = pybind11;

namespace brenk::py {

namespace {

using Stored = std::vector<std::string>;  // each option's text as the file holds it, in model order

// Merges the section's defaults into the file (its bytes, read already)
// like every settings holder, and gives each option's stored text.
Stored merge(const std::string& section, const std::vector<SystemSetting>& model, const std::optional<std::string>& bytes) {
  // No interpolation: a "%" typed into the file by hand (an encoded URL, a
  // password) is taken literally instead of failing the load.
  auto parser = ::py::module_::import("configparser").attr("ConfigParser")(::py::arg("interpolation") = ::py::none());
  if (bytes) read_settings(parser, SystemSettings::kFile, *bytes);
  ModelSection defaults{section, {}};
  for (const auto& a : model)
    defaults.options.push_back(
        {a.name, a.secret && !a.default_value.empty() ? protect_secret(a.default_value) : a.default_value, a.secret});
  build_holder(::py::module_::import("types").attr("SimpleNamespace")(), SystemSettings::kFile, parser, {defaults});
  Stored stored;
  for (const auto& a : model) stored.push_back(::py::str(parser.attr("get")(section, a.name)));
  return stored;
}

// A load whose merge found the file as it would have written it: while the
// file keeps those bytes (and may be written), a merge with the same model
// would add nothing and leave it as it is, so its stored texts stand.
struct SteadyLoad {
  std::string section;
  std::vector<SystemSetting> model;
  std::string bytes;
  Stored stored;
};

// One per section and model that the module loads: a few for the life of
// the process. Used with the GIL held only.
std::vector<SteadyLoad>& steady_loads() {
  static std::vector<SteadyLoad> loads;
  return loads;
}

SteadyLoad* steady_load(const std::string& section, const std::vector<SystemSetting>& model) {
  for (auto& s : steady_loads())
    if (s.section == section && s.model == model) return &s;
  return nullptr;
}

}  // namespace

SystemSettings SystemSettings::load(const std::string& section, const std::vector<SystemSetting>& model) {
  const SteadyLoad* steady = steady_load(section, model);
  Stored stored;
  if (steady && unlocked([&] { return files::holds(kFile, steady->bytes); })) {
    stored = steady->stored;
    unlocked([] { remove_settings_leftovers(kFile); });  // as the rewrite that the merge skips would
  } else {
    const std::optional<std::string> bytes = settings_bytes(kFile);
    stored = merge(section, model, bytes);
    if (bytes && unlocked([&] { return files::holds(kFile, *bytes); })) {
      SteadyLoad* kept = steady_load(section, model);
      if (!kept) kept = &steady_loads().emplace_back(SteadyLoad{section, model, {}, {}});
      kept->bytes = *bytes;
      kept->stored = stored;
    }
  }

  SystemSettings result;
  result.section_ = section;
  for (std::size_t i = 0; i < model.size(); ++i) {
    Value v{model[i].name, stored[i], {}};
    if (model[i].secret) {
      auto opened = open_secret(v.text, v.name + " de " + kFile);
      if (opened && secrets::is_protected(v.text)) v.stored_protected = v.text;
      v.text = opened.value_or("");
    }
    result.values_.push_back(std::move(v));
  }
  return result;
}

const SystemSettings::Value* SystemSettings::find(const std::string& name) const {
  for (const auto& v : values_)
    if (v.name == name) return &v;
  return nullptr;
}

std::string SystemSettings::text(const std::string& name) const {
  const Value* v = find(name);
  return v ? v->text : std::string();
}

std::string SystemSettings::protected_text(const std::string& name) const {
  const Value* v = find(name);
  if (v && !v->stored_protected.empty()) return v->stored_protected;
  return protect_secret(v ? v->text : std::string());
}

std::string SystemSettings::address(const std::string& name) const {
  std::string t = text(name);
  while (!t.empty() && t.back() == '/') t.pop_back();
  return t;
}

std::optional<double> SystemSettings::checked(const std::string& name, double min, double max) const {
  std::string t = text(name);
  // from_chars ignores the locale: "1.5" means the same everywhere.
  auto b = t.find_first_not_of(" \t"), e = t.find_last_not_of(" \t");
  if (b != std::string::npos) {
    double d = 0;
    auto [ptr, ec] = std::from_chars(t.data() + b, t.data() + e + 1, d);
    if (ec == std::errc() && ptr == t.data() + e + 1 && std::isfinite(d) && d >= min && d <= max) return d;
  }
  return std::nullopt;
}

namespace {
template <typename T>
std::string shown(T v) {
  std::ostringstream out;
  out << v;
  return out.str();
}
}  // namespace

double SystemSettings::number(const std::string& name, double fallback, double min, double max) const {
  if (auto d = checked(name, min, max)) return *d;
  say(std::string(kFile) + " [" + section_ + "] " + name + ": \"" + text(name) + "\" no es un número entre " +
      shown(min) + " y " + shown(max) + "; se usa " + shown(fallback));
  return fallback;
}

long SystemSettings::integer(const std::string& name, long fallback, long min, long max) const {
  auto d = checked(name, static_cast<double>(min), static_cast<double>(max));
  if (d && *d == std::floor(*d)) return static_cast<long>(*d);
  say(std::string(kFile) + " [" + section_ + "] " + name + ": \"" + text(name) + "\" no es un número entero entre " +
      shown(min) + " y " + shown(max) + "; se usa " + shown(fallback));
  return fallback;
}

}  // namespace brenk::py
