// The splash window's layout and the tracker's steps (splash.h).
#include "splash.h"

#include <pybind11/stl.h>

#include "brenk/tk_py.h"

namespace py = pybind11;
namespace tk = brenk::tk;

namespace libbrenkconfig {
namespace {

const char* const kBar = "-PROGRESS_BAR-";

// The tracker's file buffer gathers the blocks into writes of this size, in
// place of one system call per block; close() flushes the rest. A write
// that fails is raised by the handle() or the close() that makes it.
constexpr int kWriteSize = 1 << 20;

tk::Options notice_style() {
  return {{"text_color", "white"}, {"background_color", "#272727"},
          {"font", "Calibri 6"}};
}

}  // namespace

Splash::Splash(const std::string& cual) {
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

void Splash::suma(py::object nactu) { shown->update(kBar, {{"value", brenk::tkpy::value_from_py(nactu)}}); }

void Splash::close() { shown->close(); }

void start_tracking(py::object self, py::object totalSize, py::object file, py::object objsplash) {
  // Opened first: when the file cannot be created nothing else is set.
  py::object opened = py::module_::import("builtins").attr("open")(file, "wb", kWriteSize);
  self.attr("totalSize") = totalSize;
  self.attr("file") = opened;
  self.attr("objsplash") = objsplash;
}

void track_block(py::object self, py::object block) {
  self.attr("file").attr("write")(block);
  py::object written = py::object(self.attr("sizeWritten")) + py::int_(py::len(block));
  self.attr("sizeWritten") = written;
  py::object objsplash = self.attr("objsplash");
  if (objsplash.is_none()) return;
  py::object total = self.attr("totalSize");
  // The download's band of the bar: 45, then one more for each tenth of the
  // bytes received, rounded as Python's round() does (an exact half to the
  // even neighbour).
  py::object tenths = py::module_::import("builtins").attr("round")(written / total * py::int_(10));
  objsplash.attr("suma")(tenths + py::int_(45));
}

void stop_tracking(py::object self) { self.attr("file").attr("close")(); }

}  // namespace libbrenkconfig
