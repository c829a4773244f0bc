#include "holder.h"

#include <pybind11/stl.h>

#include "brenk/py/console.h"
#include "brenk/py/crm_settings.h"
#include "brenk/py/paths.h"
#include "brenk/py/settings_holder.h"
#include "main_window.h"

namespace py = pybind11;

namespace conf {

std::string module_name = "conf";

namespace {

constexpr const char* kFile = "config.ini";
// The local authorisation web app's callback (crmgate serves it on this
// loopback address and port).
constexpr const char* kRedirectUri = "http://127.0.0.1:5000/callback";

// The name of the default locale, as the host's locale facility reports it;
// none when it has none or names one it does not know.
py::object default_locale_name() {
  auto warnings = py::module_::import("warnings");
  py::object quiet = warnings.attr("catch_warnings")();
  quiet.attr("__enter__")();
  py::object name;
  try {
    // getdefaultlocale is the call that names the user's default locale (on
    // Windows, from the user's locale id); 3.11 marks it deprecated.
    warnings.attr("simplefilter")("ignore", py::module_::import("builtins").attr("DeprecationWarning"));
    name = py::module_::import("locale").attr("getdefaultlocale")()[py::int_(0)];
  } catch (py::error_already_set& e) {
    quiet.attr("__exit__")(py::none(), py::none(), py::none());
    if (!brenk::py::is_failure(e)) throw;
    return py::none();
  }
  quiet.attr("__exit__")(py::none(), py::none(), py::none());
  return name;
}

// The model's language: the first two characters of LANG or, with LANG not
// set, of the default locale's name, when they are two letters (a Spanish
// locale gives "es"); "en" otherwise ("C.UTF-8", no locale at all).
std::string language_default() {
  py::object lang = py::module_::import("os").attr("environ").attr("get")("LANG");
  py::object name = lang.is_none() ? default_locale_name() : lang;
  if (py::isinstance<py::str>(name)) {
    py::object head = name[py::slice(0, 2, 1)];
    if (py::len(head) == 2 && head.attr("isascii")().cast<bool>() && head.attr("isalpha")().cast<bool>())
      return head.cast<std::string>();
  }
  return "en";
}

// The stored language, folded to lower case; none when it cannot be read.
std::optional<std::string> stored_language(py::object parser) {
  try {
    py::object code = parser.attr("get")("windows", "idioma", py::arg("fallback") = py::none());
    if (py::isinstance<py::str>(code)) return code.attr("lower")().cast<std::string>();
  } catch (py::error_already_set& e) {
    if (!brenk::py::is_failure(e)) throw;
  }
  return std::nullopt;
}

// The stored language, else English, else the untranslated texts (so no
// window lacks a translation function).
void install_stored_language(py::object parser) {
  auto code = stored_language(parser);
  if (code && install_language(*code)) return;
  if (install_language("en")) return;
  py::module_::import("gettext").attr("NullTranslations")().attr("install")();
}

// REDIRECT_URI and the CRM's addresses, from the same [crmgate] settings of
// ajustes.ini that the CRM link reads.
void add_crm_addresses(py::object self) {
  py::dict cvariables = self.attr("cvariables");
  try {
    brenk::py::SystemSettings crm = brenk::py::load_crm_settings();
    const std::string web = crm.address("servidor_web");
    cvariables["REDIRECT_URI"] = kRedirectUri;
    cvariables["authorization_base_url"] = web + "/oauth2/authorize";
    cvariables["token_url"] = web + "/oauth2/access_token";
    cvariables["urlapi"] = crm.address("urlapi");
    self.attr("lcorrectoini") = true;
  } catch (py::error_already_set& e) {
    if (!brenk::py::is_failure(e)) throw;
    brenk::py::say(py::str(e.value()));
    self.attr("lcorrectoini") = false;
  }
}

bool empty_text(py::handle value) { return py::isinstance<py::str>(value) && py::len(value) == 0; }

}  // namespace

void construct(py::object self) {
  brenk::py::build_holder(self, kFile,
                          {{"api", {{"client_id", ""}, {"client_secret", "", true}, {"camposlibres", ""}}},
                           {"windows",
                            {{"idioma", language_default()},
                             {"autocierre_tiempo", "60"},
                             {"tema", "DarkBlue16"},
                             {"appandroid", "1"}}}});

  install_stored_language(self.attr("configparser"));

  self.attr("cvariables") = py::dict();
  actualizar_variables(self);
  add_crm_addresses(self);

  py::dict cvariables = self.attr("cvariables");
  if (empty_text(cvariables["client_id"]) || empty_text(cvariables["client_secret"])) {
    self.attr("apiteam") = py::none();
    inicioconfig(self);
  }
}

void actualizar_variables(py::object self) {
  py::dict cvariables = self.attr("cvariables");
  brenk::py::read_model_options(self, cvariables, "client_secret");
  // A text that is no decimal integer fails here, as int() fails on it.
  py::object minutes = py::module_::import("builtins").attr("int")(cvariables["autocierre_tiempo"]);
  cvariables["autocierre_tiempo"] = minutes * py::int_(10);
  py::object android = cvariables["appandroid"];
  bool on = py::isinstance<py::str>(android) && android.attr("lower")().cast<std::string>() == "si";
  cvariables["appandroid"] = on;
  if (!on) self.attr("app") = py::none();
  cvariables["autocierre"] = false;
  if (py::object(cvariables["autocierre_tiempo"]) > py::int_(0)) cvariables["autocierre"] = true;
}

bool install_language(const std::string& code) {
  const std::string folder = resource("locale");
  try {
    py::list languages;
    languages.append(code);
    py::module_::import("gettext")
        .attr("translation")(code, py::arg("localedir") = folder, py::arg("languages") = languages)
        .attr("install")();
    return true;
  } catch (py::error_already_set& e) {
    if (!brenk::py::is_failure(e)) throw;
    brenk::py::say(py::str(e.value()));
    return false;
  }
}

std::string resource(const std::string& windows_name) {
  py::object file = py::module_::import(module_name.c_str()).attr("__file__");
  return brenk::py::foldimg(brenk::py::platform_path(windows_name), brenk::py::module_folder(file));
}

std::string window_icon() { return resource("img") + brenk::py::platform_path("\\hola.ico"); }

std::string tr(const std::string& text) {
  py::object translate = py::getattr(py::module_::import("builtins"), "_", py::none());
  if (translate.is_none() || !PyCallable_Check(translate.ptr())) return text;
  return py::str(translate(text));
}

std::optional<std::string> first_selected(const brenk::tk::Event& event, const std::string& key) {
  const brenk::tk::Value* v = event.value(key);
  const auto* items = v ? std::get_if<brenk::tk::Strings>(v) : nullptr;
  if (!items || items->empty()) return std::nullopt;
  return items->front();
}

}  // namespace conf
