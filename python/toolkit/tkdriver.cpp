// tkdriver: the toolkit's automation driver and journal for tests and the
// gallery, plus a Python way to build any window, pop-up or balloon, so that
// the toolkit itself can be exercised. Not part of the shipped package.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "brenk/py/console.h"
#include "brenk/tk_py.h"
#include "brenk/toolkit.h"
#include "brenk/toolkit_driver.h"

namespace py = pybind11;
namespace tk = brenk::tk;
using brenk::tkpy::options_from_kwargs;

namespace {

// Builds a Python extension module that lets a script create toolkit elements, windows, pop-ups
// and tray messages, and steer the toolkit through its driver and journal. The helpers in the
// unnamed namespace turn loose Python values (nested lists, positional arguments, icon names) into
// toolkit types, and the module body binds small lambdas that call them and pass the remaining
// keywords through options_from_kwargs. Elements come from the factory functions, are gathered
// into rows by layout_from, and end up in a Column, Frame or Window. Toolkit exceptions leave
// through one translator as Python exceptions.
tk::Layout layout_from(const py::handle& rows) {
  tk::Layout layout;
  for (auto row : rows) {
    tk::Row r;
    // The cast throws if an entry is not an Element, so a bad layout fails before the container
    // that asked for it is built.
    for (auto e : row) r.push_back(e.cast<tk::Element>());
    layout.push_back(std::move(r));
  }
  return layout;
}

// A menu as nested lists (["&Ayuda", ["---", "About..."]]) or as paths.
void menu_paths(const py::handle& definition, const std::string& prefix, tk::Strings& out) {
  std::string last;
  for (auto item : definition) {
    // Strings must be caught before the recursion: they are iterable as well, and a one-character
    // string yields itself without end.
    if (py::isinstance<py::str>(item)) {
      last = item.cast<std::string>();
      // Below the top level each string is emitted, even one that also titles a submenu. At the
      // top level a string counts as an entry only if it already is a full path; a bare title is
      // just remembered.
      if (!prefix.empty()) out.push_back(prefix + "::" + last);
      else if (last.find("::") != std::string::npos) out.push_back(last);
    } else {
      menu_paths(item, prefix.empty() ? last : prefix + "::" + last, out);
    }
  }
}

tk::Strings texts_of(const py::args& args) {
  tk::Strings texts;
  // Converts as Python's str() does, so numbers and other objects are accepted and None becomes
  // the text "None".
  for (auto a : args) texts.push_back(py::str(a).cast<std::string>());
  return texts;
}

// Accepts either the plain word or the toolkit's own icon text, which is what the module's
// SYSTEM_TRAY_MESSAGE_ICON constants hold. Unknown text gives no icon rather than an error.
tk::TrayIcon tray_icon_of(const py::object& icon) {
  if (icon.is_none()) return tk::TrayIcon::None;
  std::string text = py::str(icon).cast<std::string>();
  if (text == "information" || text == tk::icon_information()) return tk::TrayIcon::Information;
  if (text == "warning" || text == tk::icon_warning()) return tk::TrayIcon::Warning;
  return tk::TrayIcon::None;
}

}  // namespace

PYBIND11_MODULE(tkdriver, m) {
  m.doc() = "Automation driver and journal of the window toolkit (tests and gallery only).";

  // Both exception objects are static because the translator below captures nothing and still
  // needs them after module initialisation has returned.
  static py::exception<tk::ToolkitError> toolkit_error(m, "ToolkitError", PyExc_RuntimeError);
  // Has ToolkitError as its Python base, so it must be created second, and "except ToolkitError"
  // in a script also catches driver errors.
  static py::exception<tk::DriverError> driver_error(m, "DriverError", toolkit_error.ptr());
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      // Rethrowing is how the stored exception's type is found. Types not caught here leave the
      // lambda, and pybind11 then tries its other translators.
      if (p) std::rethrow_exception(p);
    } catch (const tk::DriverError& e) {
      brenk::py::raise_error(driver_error.ptr(), e.what());
    } catch (const tk::ToolkitError& e) {
      brenk::py::raise_error(toolkit_error.ptr(), e.what());
    }
  });

  m.def("drive", &tk::driver::drive, py::arg("on"), "Switch driven mode on or off.");
  m.def("driven", &tk::driver::driven);
  m.def("reset", &tk::driver::reset, "Clear journal and script; select the default theme.");
  // Steps add up over several calls until reset clears them.
  m.def("script", &tk::driver::script, py::arg("steps_json"), "Append the steps of a JSON array.");
  m.def("steps_left", &tk::driver::steps_left);
  m.def("journal", &tk::driver::journal, "The journal as a JSON array text.");
  m.def("snapshot", &tk::driver::snapshot, py::arg("title"), py::arg("path"),
        "Save the latest open window with this title as a PNG.");
  m.def("backend_loaded", &tk::backend_loaded, "True once Qt is loaded.");

  brenk::tkpy::bind_window_classes(m);
  // No constructor is bound, so scripts get elements only from the factory functions below.
  // module_local keeps this registration from clashing with another extension module that binds
  // the same C++ type.
  py::class_<tk::Element>(m, "Element", py::module_local());

  m.def("Text", [](std::string text, py::kwargs kw) { return tk::Text(std::move(text), options_from_kwargs(kw)); },
        py::arg("text") = "");
  m.attr("T") = m.attr("Text");
  m.def("Input",
        [](std::string text, py::kwargs kw) { return tk::Input(std::move(text), options_from_kwargs(kw)); },
        py::arg("default_text") = "");
  m.attr("In") = m.attr("Input");
  m.def("Button",
        [](std::string text, py::kwargs kw) { return tk::Button(std::move(text), options_from_kwargs(kw)); },
        py::arg("button_text") = "");
  m.def("Listbox", [](tk::Strings values, py::kwargs kw) { return tk::Listbox(std::move(values), options_from_kwargs(kw)); },
        py::arg("values"));
  m.def("Column", [](py::object rows, py::kwargs kw) { return tk::Column(layout_from(rows), options_from_kwargs(kw)); },
        py::arg("layout"));
  m.def("Frame",
        [](std::string title, py::object rows, py::kwargs kw) {
          return tk::Frame(std::move(title), layout_from(rows), options_from_kwargs(kw));
        },
        py::arg("title"), py::arg("layout"));
  m.def("Slider", [](py::kwargs kw) { return tk::Slider(options_from_kwargs(kw)); });
  m.def("Multiline",
        [](std::string text, py::kwargs kw) { return tk::Multiline(std::move(text), options_from_kwargs(kw)); },
        py::arg("default_text") = "");
  m.def("ProgressBar", [](long long max, py::kwargs kw) { return tk::ProgressBar(max, options_from_kwargs(kw)); },
        py::arg("max_value"));
  m.def("HorizontalSeparator", [](py::kwargs kw) { return tk::HorizontalSeparator(options_from_kwargs(kw)); });
  m.def("VerticalSeparator", [](py::kwargs kw) { return tk::VerticalSeparator(options_from_kwargs(kw)); });
  m.def("Menu",
        [](py::object definition, py::kwargs kw) {
          tk::Strings paths;
          // The empty prefix marks the top level, where bare strings are titles and not entries.
          menu_paths(definition, "", paths);
          return tk::Menu(std::move(paths), options_from_kwargs(kw));
        },
        py::arg("menu_definition"));
  m.def("StatusBar", [](std::string text, py::kwargs kw) { return tk::StatusBar(std::move(text), options_from_kwargs(kw)); },
        py::arg("text"));
  m.def("FolderBrowse",
        [](std::string text, py::kwargs kw) { return tk::FolderBrowse(std::move(text), options_from_kwargs(kw)); },
        py::arg("button_text") = "Browse");
  m.def("Yes", [](std::string text, py::kwargs kw) { return tk::Yes(std::move(text), options_from_kwargs(kw)); },
        py::arg("button_text") = "Yes");
  m.def("No", [](std::string text, py::kwargs kw) { return tk::No(std::move(text), options_from_kwargs(kw)); },
        py::arg("button_text") = "No");

  m.def(
      "Window",
      [](std::string title, py::object rows, py::kwargs kw) {
        return brenk::tkpy::wrap(std::make_shared<tk::Window>(std::move(title), layout_from(rows), options_from_kwargs(kw)));
      },
      py::arg("title"), py::arg("layout"));

  // The inner lambda copies fn because it is called long after this function returns; m is held by
  // reference only for the registrations made right here.
  auto popup_kind = [&m](const char* name, std::string (*fn)(tk::Strings, tk::Options)) {
    m.def(name, [fn](py::args args, py::kwargs kw) { return fn(texts_of(args), options_from_kwargs(kw)); });
  };
  popup_kind("popup", &brenk::tkpy::popup);
  popup_kind("popup_error", &brenk::tkpy::popup_error);
  popup_kind("popup_auto_close", &brenk::tkpy::popup_auto_close);
  popup_kind("popup_annoying", &brenk::tkpy::popup_annoying);

  // Reads and writes through one name: without an argument it returns the current theme, with one
  // it selects that theme and returns None.
  m.def("theme", [](py::object name) -> py::object {
    if (name.is_none()) return py::str(tk::theme());
    tk::theme(name.cast<std::string>());
    return py::none();
  }, py::arg("name") = py::none());
  m.def("theme_list", &tk::theme_list);
  m.def("theme_background_color", [] { return tk::theme_background_color(); });

  py::class_<tk::SystemTray>(m, "SystemTray", py::module_local())
      .def(py::init<>())
      .def("show_message",
           [](tk::SystemTray& t, const std::string& title, const std::string& message, py::object messageicon) {
             t.show_message(title, message, tray_icon_of(messageicon));
           },
           py::arg("title"), py::arg("message"), py::arg("messageicon") = py::none())
      .def("close", &tk::SystemTray::close);

  // These texts make a round trip: a script hands them back as messageicon and tray_icon_of
  // recognises them by comparison.
  m.attr("SYSTEM_TRAY_MESSAGE_ICON_INFORMATION") = tk::icon_information();
  m.attr("SYSTEM_TRAY_MESSAGE_ICON_WARNING") = tk::icon_warning();
  m.attr("ICON_BUY_ME_A_COFFEE") = tk::icon_buy_me_a_coffee();
  // Both names are the one None object, so a script may compare with either, or test "is None".
  m.attr("WIN_CLOSED") = py::none();
  m.attr("WINDOW_CLOSED") = py::none();
  m.attr("TIMEOUT_KEY") = "__TIMEOUT__";
  m.attr("LISTBOX_SELECT_MODE_SINGLE") = tk::kSelectSingle;
  m.attr("LISTBOX_SELECT_MODE_MULTIPLE") = tk::kSelectMultiple;
}
