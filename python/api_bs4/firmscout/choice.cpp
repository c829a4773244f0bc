/*
 * Shows the candidate companies in a window and returns the address of the one chosen, or nothing
 * when the user closes it. choose_address reads events in a loop: one button opens the selected
 * addresses in the web browser and keeps the window, the other ends the loop once exactly one name
 * is selected. Names and addresses are parallel lists, so a name's position leads to its address.
 * Python objects are used throughout, so the caller must hold the interpreter lock.
 */
#include "choice.h"

#include "brenk/toolkit.h"
#include "brenk/tk_py.h"

namespace py = pybind11;
namespace tk = brenk::tk;

namespace firmscout {
namespace {

tk::Strings names_of(const Candidates& c) {
  tk::Strings out;
  for (auto name : c.plistares) out.push_back(name.cast<std::string>());
  return out;
}

tk::Strings selected(const tk::Event& event) {
  const tk::Value* v = event.value("-LISTBOX-");
  // A missing value and one that is not a list both count as nothing selected.
  if (!v) return {};
  if (const auto* items = std::get_if<tk::Strings>(v)) return *items;
  return {};
}

// A name's address, by its first position among the names.
const std::string& address_of(const Candidates& c, const std::string& name) {
  // Python's index raises ValueError for a name it does not find, which arrives here as a C++
  // exception. With two equal names, both lead to the first one's address.
  long long i = c.plistares.attr("index")(py::str(name)).cast<long long>();
  return c.listaresultado.at(static_cast<size_t>(i));
}

tk::Window choice_window(const Candidates& c) {
  // Sizes in characters and lines: the longest name plus room, every name
  // plus three lines.
  const int width = static_cast<int>(c.totalanchonombre) + 10;
  // With 5 names the list is 8 lines high.
  const int height = static_cast<int>(c.size()) + 3;
  tk::Layout layout = {
      {tk::Listbox(names_of(c), {{"key", "-LISTBOX-"},
                                 {"size", tk::Pair{width, height}},
                                 {"font", "Mambo 10"},
                                 {"select_mode", tk::kSelectMultiple}}),
       tk::Column({{tk::Button("Abrir web informacion",
                               {{"key", "verwer"}, {"size", tk::Pair{10, 3}}})}})},
      {tk::Button("USAR DATOS EINFORMA", {{"key", "-exportar-"},
                                          {"font", "Mambo 10"},
                                          {"expand_x", true}})},
      {tk::StatusBar("", {{"key", "-STATUS-"}, {"size", tk::Pair{30, 1}}})},
  };
  return tk::Window("Empresa eInforma", std::move(layout), {{"finalize", true}, {"keep_on_top", true}});
}

}  // namespace

std::optional<std::string> choose_address(const Candidates& c) {
  tk::Window window = choice_window(c);
  auto webbrowser = py::module_::import("webbrowser");
  for (;;) {
    tk::Event event = brenk::tkpy::read(window);
    if (event.closed()) {
      window.close();
      return std::nullopt;
    }
    if (event.name == "verwer") {
      for (const auto& name : selected(event)) {
        const std::string& address = address_of(c, name);
        // This only journals the address; the call below opens it, where new=2 asks Python's
        // webbrowser for a new tab.
        tk::browser_opened(address, 2);
        webbrowser.attr("open")(address, py::arg("new") = 2, py::arg("autoraise") = true);
      }
    } else if (event.name == "-exportar-") {
      auto chosen = selected(event);
      if (chosen.size() == 1) {
        std::string address = address_of(c, chosen.front());
        window.close();
        return address;
      }
      if (chosen.size() > 1) {
        brenk::tkpy::popup_error({"Solo se permite elegir un Registro por telefono"},
                        {{"keep_on_top", true}, {"auto_close_duration", 2}});
      }
      // Nothing selected: nothing to take yet; the window waits for a choice.
    }
  }
}

}  // namespace firmscout
