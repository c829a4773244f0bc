// Python face of the window toolkit, shared by every module that shows a
// window: option and value conversion, and `ToolkitWindow`, the Python
// object of a toolkit window (read, update, close).
//
// Header only. Each module calls bind_window_classes(m) once in its
// PYBIND11_MODULE; the classes are local to each module, so several modules
// can bind them.
// Toolkit failures reach Python as RuntimeError; the driver's as the
// DriverError of the test driver module when that is loaded. A window,
// pop-up or tray call from a thread other than the one that first used the
// toolkit is such a RuntimeError too, raised at once and saying so (the
// thread rule, toolkit.h); a ToolkitWindow may still be dropped on any thread.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>

#include "brenk/py/console.h"
#include "brenk/toolkit.h"

namespace brenk::tkpy {

namespace py = pybind11;

// Python value -> option value: bool, int, float, str, None; a list of
// texts; a pair of ints (size, padding); four ints (padding per side); a
// (family, size[, style]) font tuple as "family size style"; a pair of
// colours (button_color) as "fg,bg".
inline tk::Value value_from_py(py::handle h) {
  if (h.is_none()) return std::monostate{};
  if (py::isinstance<py::bool_>(h)) return h.cast<bool>();
  if (py::isinstance<py::int_>(h)) return h.cast<long long>();
  if (py::isinstance<py::float_>(h)) return h.cast<double>();
  if (py::isinstance<py::str>(h)) return h.cast<std::string>();
  if (py::isinstance<py::tuple>(h) || py::isinstance<py::list>(h)) {
    auto seq = py::reinterpret_borrow<py::sequence>(h);
    bool all_int = true, all_text = true;
    for (auto x : seq) {
      all_int = all_int && py::isinstance<py::int_>(x) && !py::isinstance<py::bool_>(x);
      all_text = all_text && py::isinstance<py::str>(x);
    }
    if (py::isinstance<py::tuple>(h)) {
      if (all_int && seq.size() == 2) return tk::Pair{seq[0].cast<int>(), seq[1].cast<int>()};
      if (all_int && seq.size() == 4) return tk::Pad{seq[0].cast<int>(), seq[1].cast<int>(), seq[2].cast<int>(), seq[3].cast<int>()};
      if (all_text && seq.size() == 2) return seq[0].cast<std::string>() + "," + seq[1].cast<std::string>();
      if (seq.size() >= 2 && py::isinstance<py::str>(seq[0]) && py::isinstance<py::int_>(seq[1])) {
        std::string font = seq[0].cast<std::string>() + " " + std::to_string(seq[1].cast<int>());
        for (std::size_t i = 2; i < seq.size(); ++i) font += " " + py::str(seq[i]).cast<std::string>();
        return font;
      }
      if (seq.size() == 2 && py::isinstance<py::tuple>(seq[0]) && py::isinstance<py::tuple>(seq[1])) {
        auto x = seq[0].cast<py::tuple>(), y = seq[1].cast<py::tuple>();
        if (x.size() == 2 && y.size() == 2)
          return tk::Pad{x[0].cast<int>(), x[1].cast<int>(), y[0].cast<int>(), y[1].cast<int>()};
      }
    }
    tk::Strings texts;
    for (auto x : seq) texts.push_back(py::str(x).cast<std::string>());
    return texts;
  }
  return py::str(h).cast<std::string>();
}

inline tk::Options options_from_kwargs(const py::kwargs& kwargs) {
  tk::Options options;
  for (auto [name, value] : kwargs) options.emplace_back(name.cast<std::string>(), value_from_py(value));
  return options;
}

inline py::object value_to_py(const tk::Value& v) {
  return std::visit(
      [](const auto& x) -> py::object {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) return py::none();
        else if constexpr (std::is_same_v<T, tk::Pair>) return py::make_tuple(x.a, x.b);
        else if constexpr (std::is_same_v<T, tk::Pad>) return py::make_tuple(x.left, x.right, x.top, x.bottom);
        else if constexpr (std::is_same_v<T, tk::Strings>) return py::cast(x);
        else return py::cast(x);
      },
      v);
}

// The event as callers see it: the key or button text, None for the
// window-closed event, "__TIMEOUT__" for a time-out.
inline py::object event_to_py(const tk::Event& ev) {
  if (ev.closed()) return py::none();
  return py::str(ev.name);
}

inline py::object values_to_py(const tk::Event& ev) {
  if (!ev.values) return py::none();
  py::dict d;
  for (const auto& [k, v] : *ev.values) d[py::str(k)] = value_to_py(v);
  return d;
}

struct ToolkitWindow {
  std::shared_ptr<tk::Window> window;
};

// One element of a ToolkitWindow, as window[key]: update(value, **changes)
// and update_bar(current_count).
struct WindowElement {
  std::shared_ptr<tk::Window> window;
  std::string key;
};

inline py::object wrap(std::shared_ptr<tk::Window> window) { return py::cast(ToolkitWindow{std::move(window)}); }

// Toolkit messages go through the host's sys.stdout, like every message of
// the system. Every module that shows windows calls this (bind_window_classes
// does).
inline void install_console() {
  tk::set_message_sink([](const std::string& line) {
    py::gil_scoped_acquire gil;
    try {
      brenk::py::say(line);
    } catch (py::error_already_set& failed) {
      // The toolkit speaks from inside its own work, where no Python error
      // can be raised: a console that will not take the line is reported as
      // Python reports what it cannot raise.
      failed.discard_as_unraisable("un mensaje del kit de ventanas");
    }
  });
}

// The start of every module that shows windows: toolkit messages through
// the host's console, and the module's import name back, for what the module
// later imports of itself (its own classes, in a child process).
inline std::string start_module(const py::module_& m) {
  install_console();
  return py::str(m.attr("__name__"));
}

// The calls that wait for the user, made without the interpreter's lock (so
// the host's other threads keep their turns while a window or a pop-up is
// up), for module code that calls the toolkit from C++.
inline tk::Event read(tk::Window& window, std::optional<int> timeout_ms = std::nullopt) {
  return brenk::py::unlocked([&] { return window.read(timeout_ms); });
}
inline std::string popup(tk::Strings texts, tk::Options options = {}) {
  return brenk::py::unlocked([&] { return tk::popup(std::move(texts), std::move(options)); });
}
inline std::string popup_error(tk::Strings texts, tk::Options options = {}) {
  return brenk::py::unlocked([&] { return tk::popup_error(std::move(texts), std::move(options)); });
}
inline std::string popup_auto_close(tk::Strings texts, tk::Options options = {}) {
  return brenk::py::unlocked([&] { return tk::popup_auto_close(std::move(texts), std::move(options)); });
}
inline std::string popup_annoying(tk::Strings texts, tk::Options options = {}) {
  return brenk::py::unlocked([&] { return tk::popup_annoying(std::move(texts), std::move(options)); });
}

inline void bind_window_classes(py::module_& m) {
  install_console();
  py::class_<WindowElement>(m, "WindowElement", py::module_local(), "One element of a toolkit window.")
      .def(
          "update",
          [](WindowElement& e, py::object value, py::kwargs changes) {
            tk::Options options;
            if (!value.is_none()) options.emplace_back("value", value_from_py(value));
            for (auto& o : options_from_kwargs(changes)) options.push_back(std::move(o));
            e.window->update(e.key, std::move(options));
          },
          py::arg("value") = py::none())
      .def(
          "update_bar",
          [](WindowElement& e, py::object current_count) {
            e.window->update(e.key, {{"value", value_from_py(current_count)}});
          },
          py::arg("current_count"))
      .def_readonly("key", &WindowElement::key);
  py::class_<ToolkitWindow>(m, "ToolkitWindow", py::module_local(), "A toolkit window: read its events, update, close.")
      .def("__getitem__", [](ToolkitWindow& v, const std::string& key) { return WindowElement{v.window, key}; })
      .def(
          "read",
          [](ToolkitWindow& v, py::object timeout) {
            std::optional<int> ms;
            if (!timeout.is_none()) ms = static_cast<int>(timeout.cast<double>());  // ms, int or float
            tk::Event ev = read(*v.window, ms);
            return py::make_tuple(event_to_py(ev), values_to_py(ev));
          },
          py::arg("timeout") = py::none(), "Next (event, values); (None, None) once closed.")
      .def(
          "update",
          [](ToolkitWindow& v, const std::string& key, py::kwargs changes) {
            v.window->update(key, options_from_kwargs(changes));
          },
          py::arg("key"), "Change a shown element: value=, values=, text=, image_data=, disabled=, visible=.")
      .def("close", [](ToolkitWindow& v) { v.window->close(); })
      .def("is_closed", [](ToolkitWindow& v) { return v.window->is_closed(); })
      .def_property_readonly("title", [](ToolkitWindow& v) { return v.window->title(); });
}

}  // namespace brenk::tkpy
