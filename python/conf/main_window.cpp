/*
 * Runs the settings window as an event loop around two pieces of state: the holder's Python
 * attributes and an Opening that outlives each build. Control enters at inicioconfig, which has
 * prepare fill the shared lists once; main_window then builds the layout from the stored values
 * and the loop acts on each event by its key. The mapping window works on those same lists and
 * leaves its result in cvariables, where save picks it up. Pressing "Ok" moves everything through
 * configparser to the file and back into cvariables, in that order.
 */
#include "main_window.h"

#include <cmath>
#include <string>

#include "brenk/py/console.h"
#include "brenk/py/paths.h"
#include "brenk/py/settings_file.h"
#include "brenk/py/stored_secrets.h"
#include "brenk/py/toggle_pictures.h"
#include "brenk/tk_py.h"
#include "brenk/toolkit.h"
#include "help_pages.h"
#include "holder.h"
#include "mapping.h"

namespace py = pybind11;
namespace tk = brenk::tk;

namespace conf {
namespace {

const std::string kMambo = "Mambo 10";
// Each code serves as the picture's file name, the start of the button's key and the catalogue to
// install. The event loop takes the first two characters of the key as the code, so an entry must
// have exactly two.
const char* kLanguages[] = {"es", "ca", "gl", "eu", "en", "fr", "de", "nl", "it", "pt", "no"};
constexpr int kFirstForeign = 4;  // the separator stands before "en"

// What one opening of the window keeps across its builds.
struct Opening {
  std::string language;  // the code saved on "Ok", as stored until a flag is pressed
  bool android = true;   // the phone-app toggle
};

// The values the window shows of what is stored.
struct Stored {
  std::string client_id;
  std::string client_secret;  // in clear
  std::string autocierre_tiempo;
};

// Reads configparser rather than cvariables, because cvariables holds converted values: a stored
// "6" minutes is 60 there, which would not fit the slider's 0 to 10.
Stored stored_values(py::object self) {
  py::object parser = self.attr("configparser");
  auto text = [&](const char* section, const char* option) {
    // The fallback turns a missing section or option into None instead of an exception, and the
    // next line turns None into an empty field.
    py::object v = parser.attr("get")(section, option, py::arg("fallback") = py::none());
    return v.is_none() ? std::string() : v.cast<std::string>();
  };
  return {text("api", "client_id"),
          brenk::py::read_secret_option(parser, py::str(self.attr("ficheroini")), "api", "client_secret").value_or(""),
          text("windows", "autocierre_tiempo")};
}

// ---- preparation --------------------------------------------------------

void prepare(py::object self, const HelpPages& pages) {
  // These attributes are reset before the CRM is asked, so they exist and are empty even when
  // there is no apiteam. The list and the dict are shared references: filling the local objects
  // below also fills what self holds.
  self.attr("presentacioncamposlibre") = "";
  py::list listalibre;
  py::dict libreteamleader;
  self.attr("listalibre") = listalibre;
  self.attr("libreteamleader") = libreteamleader;
  py::object apiteam = self.attr("apiteam");
  if (!apiteam.is_none()) {
    py::object fields = apiteam.attr("teamlistalibre")();
    if (!fields.is_none()) {
      for (py::handle field : fields) {
        if (!py::object(field["context"]).equal(py::str("company"))) continue;
        py::list id_type;
        id_type.append(field["id"]);
        id_type.append(field["type"]);
        // Keyed by label, so two company fields with the same label leave one entry, the later
        // one. The value is the [id, type] pair from which the mapping window writes its entries.
        libreteamleader[field["label"]] = id_type;
      }
      // Taken from the dict's keys, so each label appears once, in the order the CRM first gave
      // it.
      for (auto item : libreteamleader) listalibre.append(item.first);
    }
  }

  py::dict record = py::module_::import("api_bs4.firmscout").attr("firmscout")("Vemro TECNOLOGIA");
  // The mapping window offers this record's keys as the fields that can be joined to a CRM label.
  self.attr("jsoneinforma") = record;

  // The stored mappings still valid: their CRM field listed, their record
  // key holding a value in the sample record.
  std::string shown;
  py::object stored = py::dict(self.attr("cvariables")).attr("get")("camposlibres");
  auto entries = read_mapping(stored);
  // An empty or absent mapping comes back as an empty list; only text that cannot be read as
  // entries gives no value. The emplace below then supplies an empty list, since the loop
  // dereferences the optional.
  if (!entries) {
    brenk::py::say("camposlibres de config.ini no es una lista de campos asignados: no se muestra ninguno");
    entries.emplace();
  }
  for (const MappingEntry& entry : *entries) {
    py::object value = record.attr("get")(entry.key);
    // A key that is absent, or whose value is empty, zero or None, counts as not filled, and its
    // mapping is left out of the text shown. The stored mapping itself is not changed here.
    if (!py::bool_(value)) continue;
    for (auto [label, id_type] : libreteamleader) {
      // Matches on the identifier, not the label, so a field renamed in the CRM is still found.
      // For example, a stored "7|text|cif" with field 7 labelled "Tax" shows as "Tax <---> cif".
      if (!py::object(id_type[py::int_(0)]).equal(entry.id)) continue;
      shown += py::str(label).cast<std::string>() + " <---> " + entry.key.cast<std::string>() + "\n";
      // One field may be stored against several keys. The first match removes its label from those
      // on offer, and without the check the second removal would raise ValueError.
      if (listalibre.contains(label)) listalibre.attr("remove")(label);
    }
  }
  self.attr("presentacioncamposlibre") = shown;

  if (py::bool_(self.attr("lnuevo"))) first_run_guidance(pages);
}

// ---- the window -----------------------------------------------------------

tk::Element flag_button(const std::string& code) {
  return tk::Button("", {{"image_filename", resource("img\\" + code + ".png")},
                         {"border_width", 0},
                         {"size", tk::Pair{1, 1}},
                         {"key", code + "-I-"}});
}

tk::Row flag_row() {
  tk::Row row;
  // The bound is the number of entries in kLanguages and must change with it. The separator goes
  // in before the button at index 4, so four flags stand to its left and seven to its right.
  for (int i = 0; i < 11; ++i) {
    if (i == kFirstForeign) row.push_back(tk::VerticalSeparator());
    row.push_back(flag_button(kLanguages[i]));
  }
  return row;
}

// `about`: the help menu's entry as shown, by which its event is known.
tk::Window main_window(py::object self, const Opening& opening, const std::string& about) {
  const Stored stored = stored_values(self);
  // Used for both colours of the toggle button, so that only its picture stands out from the
  // window.
  const std::string background = tk::theme_background_color();
  const std::string help_menu = tr("&Ayuda");
  tk::Layout rows = {
      {tk::Text(tr(">> CAMBIAR IDIOMA / CHANGE LANGUAGE <<"), {{"font", kMambo}, {"justification", "center"}})},
      flag_row(),
      {tk::HorizontalSeparator()},
      {tk::Menu({help_menu + "::---", help_menu + "::" + about},
                {{"tearoff", true}, {"key", "-MENUBAR-"}})},
      {tk::Text(tr("APi/APP Procesos: "), {{"font", kMambo}}),
       tk::Button(tr("Obtener APi TeamLeader"), {{"key", "-proceso-"}, {"font", kMambo}, {"expand_x", true}}),
       tk::Button(tr("App enlace Window "), {{"key", "-win-"}, {"font", kMambo}, {"expand_x", true}}),
       tk::Button(tr("App enlace Android"), {{"key", "-remote-"}, {"font", kMambo}, {"expand_x", true}})},
      {tk::HorizontalSeparator()},
      {tk::Frame(tr("Introduzca los datos del API"),
                 {{tk::Text("Client_id API Teamleader:       "),
                   tk::Input(stored.client_id, {{"key", "client_id"}})},
                  {tk::Text("Client_secret API Teamleader: "),
                   tk::Input(stored.client_secret, {{"key", "client_secret"}, {"password_char", "*"}})}},
                 {{"font", kMambo}})},
      {tk::HorizontalSeparator()},
      {tk::Column({{tk::Frame(tr("AutoCierre") + " (Minutos):",
                              {{tk::Slider({{"range", tk::Pair{0, 10}},
                                            {"resolution", 1},
                                            {"tick_interval", 1},
                                            {"disable_number_display", false},
                                            {"key", "-tiempo-"},
                                            {"default_value", stored.autocierre_tiempo},
                                            {"size", tk::Pair{40, 20}},
                                            {"orientation", "horizontal"},
                                            {"font", "Helvetica 10"}})}},
                              {{"font", kMambo}})}}),
       tk::Column({{tk::Text(tr("¿Usar APP Android?"), {{"font", kMambo}, {"key", "6"}})},
                   {tk::Text(tr("Remote Call "), {{"font", kMambo}, {"key", "6"}})},
                   {tk::Button("", {{"image_data", opening.android ? brenk::py::toggle_on_png() : brenk::py::toggle_off_png()},
                                    {"key", "-ANDROID-"},
                                    {"button_color", background + "," + background},
                                    {"border_width", 0},
                                    {"auto_size_button", true}})}})},
      {tk::HorizontalSeparator()},
      {tk::Frame(tr("Campos libre asignados:"),
                 {{tk::Multiline(py::str(self.attr("presentacioncamposlibre")),
                                 {{"key", "-RES-"}, {"justification", "c"}, {"size", tk::Pair{72, 5}}})}})},
      {tk::Button(tr("Vincular nuevos campos"), {{"key", "-CAMPOS-"}, {"font", kMambo}, {"expand_x", true}})},
      {tk::HorizontalSeparator()},
      {tk::Button("Ok", {{"font", "Mambo 20"}, {"expand_x", true}}),
       tk::Text(std::string(20, ' ')),
       tk::Button("Cerrar", {{"key", "Quit"}, {"font", kMambo}})},
  };
  return tk::Window(tr("Configuración Conmutel TEAMLeader"), std::move(rows),
                    {{"finalize", true},
                     {"keep_on_top", true},
                     {"icon", window_icon()},
                     {"auto_size_text", true},
                     {"auto_size_buttons", true}});
}

// ---- "Ok" ------------------------------------------------------------------

std::string text_value(const tk::Event& event, const std::string& key) {
  // A key that is missing, or a value that is not text, reads as an empty string, which the "Ok"
  // check treats as a credential not filled in.
  const tk::Value* v = event.value(key);
  if (const auto* s = v ? std::get_if<std::string>(v) : nullptr) return *s;
  return {};
}

// The slider reports a double. Rounding to an integer makes the stored text "6" and not
// "6.000000", which int() in actualizar_variables would reject.
long long slider_value(const tk::Event& event) {
  const tk::Value* v = event.value("-tiempo-");
  if (const auto* d = v ? std::get_if<double>(v) : nullptr) return std::llround(*d);
  return 0;
}

// The secret as config.ini keeps it: protected, with the blanks around it
// dropped as the file's reader drops them around a clear value; a secret of
// blanks only is no secret.
std::string stored_secret(const std::string& typed) {
  std::string clear = py::str(typed).attr("strip")().cast<std::string>();
  return clear.empty() ? clear : brenk::py::protect_secret(clear);
}

void save(py::object self, const tk::Event& event, const Opening& opening) {
  py::object parser = self.attr("configparser");
  auto set = [&](const char* section, const char* option, const std::string& value) {
    parser.attr("set")(section, option, value);
  };
  // Taken from cvariables because the mapping window puts newly joined entries there, not in
  // configparser. It has to be read before actualizar_variables refills cvariables at the end.
  py::object mapping = py::dict(self.attr("cvariables")).attr("get")("camposlibres");
  set("api", "client_id", brenk::py::ini_escape(text_value(event, "client_id")));
  set("api", "client_secret", stored_secret(text_value(event, "client_secret")));
  set("windows", "idioma", brenk::py::ini_escape(opening.language));
  set("windows", "autocierre_tiempo", std::to_string(slider_value(event)));
  set("windows", "appandroid", opening.android ? "Si" : "No");
  set("api", "camposlibres", brenk::py::ini_escape(mapping.is_none() ? std::string() : std::string(py::str(mapping))));
  brenk::py::write_settings(parser, self.attr("ficheroini"));
  // Runs after the options are set, as it reads them back from configparser. A slider at 6 gives
  // autocierre_tiempo 60 and autocierre true, one at 0 gives 0 and false, and "Si" gives
  // appandroid true.
  actualizar_variables(self);
}

bool ends_with(const std::string& text, const std::string& tail) {
  // The size test comes first because the subtraction is unsigned: with a shorter text it would
  // wrap round and compare would throw out_of_range.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

void inicioconfig(py::object self) {
  const HelpPages pages = HelpPages::load();
  prepare(self, pages);
  // Declared outside the loop, so the toggle and the chosen language survive the rebuild that
  // follows a flag button.
  Opening opening;
  py::object code = self.attr("configparser").attr("get")("windows", "idioma", py::arg("fallback") = py::none());
  // With no flag pressed, "Ok" writes this text back as it was read; a missing option becomes an
  // empty one.
  opening.language = code.is_none() ? std::string() : code.cast<std::string>();

  for (;;) {  // one build per pass: the first, then one after each language change
    // Translated again for each build, because the menu entry changes with the language and its
    // event is recognised by comparing with this exact text.
    const std::string about = tr("About...");
    tk::Window window = main_window(self, opening, about);
    for (bool rebuild = false; !rebuild;) {
      tk::Event event = brenk::tkpy::read(window);
      // Tested before anything else, since the branches below rely on a live window and on the
      // values read from it. Leaving here writes nothing to the file.
      if (event.closed() || !event.values || event.name == "Quit") {
        window.close();
        return;
      }
      const std::string& name = event.name;
      if (name == "-CAMPOS-") {
        // Runs the mapping window to its end before returning. Entries applied there reach the
        // file only if "Ok" is pressed here afterwards.
        py::object shown = unircamposlibre(self);
        window.update("-RES-", {{"value", py::str(shown).cast<std::string>()}});
      } else if (name == "-ANDROID-") {
        opening.android = !opening.android;
        window.update("-ANDROID-", {{"image_data", opening.android ? brenk::py::toggle_on_png()
                                                                   : brenk::py::toggle_off_png()}});
      } else if (ends_with(name, "-I-")) {
        // The key "es-I-" gives "es". The language is installed before the next pass builds its
        // window, because tr looks up the translation while the layout is being made.
        opening.language = name.substr(0, 2);
        install_language(opening.language);
        window.close();
        rebuild = true;
      } else if (is_help_button(name)) {
        help_action(name, pages);
      } else if (name == about) {
        open_publisher_site(pages);
      } else if (name == "Ok") {
        if (text_value(event, "client_id").empty() || text_value(event, "client_secret").empty()) {
          tk::Strings lines = {tr("Error"), tr("No se puede dejar vació Datos API") + "\n" +
                                                tr("Necesita soporte Telefono +34 91 72 04 853")};
          brenk::tkpy::popup_error(std::move(lines), {{"keep_on_top", true}});
          // Goes back to reading the same window, so what was already typed stays in its fields.
          continue;
        }
        save(self, event, opening);
        window.close();
        return;
      }
    }
  }
}

}  // namespace conf
