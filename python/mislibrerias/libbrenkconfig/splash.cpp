// `splash`: a borderless, always-on-top start-up window that draws itself
// once and returns. `FtpUploadTracker`: writes each downloaded block to the
// target file and moves the splash bar through the band 45..55.
#include "splash.h"

#include <pybind11/stl.h>

#include <memory>

#include "brenk/tk_py.h"
#include "brenk/toolkit.h"

namespace py = pybind11;
namespace tk = brenk::tk;

namespace {

const char* const kBar = "-PROGRESS_BAR-";

tk::Options notice_style() {
  return {{"text_color", "white"}, {"background_color", "#272727"},
          {"font", "Calibri 6"}};
}

struct Splash {
  std::shared_ptr<tk::Window> shown;
  py::object window;  // the ToolkitWindow of `shown`

  explicit Splash(const std::string& cual) {
    // Python's own upper case, so every letter folds as the caller expects.
    std::string name = py::str(cual).attr("upper")().cast<std::string>();
    tk::Layout layout = {
        {tk::Text(name, {{"justification", "center"},
                         {"text_color", "white"},
                         {"background_color", "#272727"},
                         {"font", "Calibri 20"},
                         {"pad", tk::Pad{20, 20, 20, 20}},
                         {"auto_size_text", true},
                         {"expand_x", true}})},
        {tk::HorizontalSeparator()},
        {tk::Column({{tk::Text("Cargando...", {{"text_color", "white"},
                                               {"font", "Calibri 11"}})}}),
         tk::Column({{tk::Text("Dario Ferrel Quintan", {{"text_color", "white"},
                                                        {"font", "Calibri 11"},
                                                        {"size", tk::Pair{35, 1}},
                                                        {"justification", "right"}})}})},
        {tk::ProgressBar(100, {{"orientation", "h"},
                               {"size", tk::Pair{35, 20}},
                               {"border_width", 4},
                               {"key", std::string(kBar)}})},
        {tk::Text("\u00a9 Dario Ferrel Quintan. Todos los derechos reservados.", notice_style())},
        {tk::Text("Este programa se usa solo con licencia del autor; ", notice_style())},
        {tk::Text("copiarlo o cederlo sin permiso escrito no est\u00e1 permitido.", notice_style())},
    };
    shown = std::make_shared<tk::Window>("Window Title", std::move(layout),
                                         tk::Options{{"margins", tk::Pair{30, 40}},
                                                     {"no_titlebar", true},
                                                     {"keep_on_top", true}});
    window = brenk::tkpy::wrap(shown);
    shown->read(0);  // shows it; the event is not used
  }

  void suma(py::object nactu) { shown->update(kBar, {{"value", brenk::tkpy::value_from_py(nactu)}}); }
  void close() { shown->close(); }
};

// The tracker keeps its state in ordinary instance attributes, over the
// class-level defaults totalSize = sizeWritten = 0, as callers read them.
struct Tracker {};

// The file's buffer gathers the blocks into writes of this size, in place
// of one system call per block; close() flushes the rest. A write that
// fails is raised by the handle() or the close() that makes it.
constexpr int kWriteSize = 1 << 20;

void tracker_init(py::object self, py::object totalSize, py::object file, py::object objsplash) {
  // Opened first: when the file cannot be created nothing else is set.
  py::object opened = py::module_::import("builtins").attr("open")(file, "wb", kWriteSize);
  self.attr("totalSize") = totalSize;
  self.attr("file") = opened;
  self.attr("objsplash") = objsplash;
}

void tracker_handle(py::object self, py::object block) {
  self.attr("file").attr("write")(block);
  py::object written = py::object(self.attr("sizeWritten")) + py::int_(py::len(block));
  self.attr("sizeWritten") = written;
  py::object objsplash = self.attr("objsplash");
  if (objsplash.is_none()) return;
  py::object total = self.attr("totalSize");
  // Python's round(): an exact half goes to the even neighbour.
  py::object step = py::module_::import("builtins").attr("round")(written / total * py::int_(10));
  objsplash.attr("suma")(step + py::int_(40) + py::int_(5));
}

}  // namespace

void bind_splash(py::module_& m) {
  brenk::tkpy::bind_window_classes(m);

  py::class_<Splash>(m, "splash", py::dynamic_attr(), "Start-up window: the application's name, a bar, the terms.")
      .def(py::init<const std::string&>(), py::arg("cual"), "Build the window and show it.")
      .def_readwrite("window", &Splash::window, "The toolkit window; its bar is keyed \"-PROGRESS_BAR-\".")
      .def("suma", &Splash::suma, py::arg("nactu"), "Set the bar (0..100) to nactu.")
      .def("close", &Splash::close, "Close the window.");

  auto tracker = py::class_<Tracker>(m, "FtpUploadTracker", py::dynamic_attr(),
                                     "Per-block sink of a download: writes the file, moves the splash bar.");
  tracker.def(py::init([](py::object, py::object, py::object) { return Tracker{}; }), py::arg("totalSize"),
              py::arg("file"), py::arg("objsplash"));
  // Wrap the constructor so that the attributes land in the instance.
  py::object construct = tracker.attr("__init__");
  tracker.attr("__init__") = py::cpp_function(
      [construct](py::object self, py::object totalSize, py::object file, py::object objsplash) {
        construct(self, totalSize, file, objsplash);
        tracker_init(self, totalSize, file, objsplash);
      },
      py::is_method(tracker), py::arg("totalSize"), py::arg("file"), py::arg("objsplash"));
  tracker.attr("totalSize") = 0;
  tracker.attr("sizeWritten") = 0;
  tracker.def("handle", &tracker_handle, py::arg("block"), "Write the next block and move the bar.");
  tracker.def(
      "close", [](py::object self) { self.attr("file").attr("close")(); }, "Close the target file.");
}
