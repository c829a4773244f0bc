// The seam between the Qt-free front and the Qt back end.
//
// The front keeps the model, journal and driver; the back end (a separate
// shared library loaded with dlopen) owns every widget. Both are built
// together, so C++ types cross the seam as they are. The front calls the
// back end on the toolkit's own thread only (the thread rule, toolkit.h),
// save run_on_toolkit_thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "brenk/toolkit.h"

#pragma GCC visibility push(default)

namespace brenk::tk::detail {

struct Palette {
  std::string name;
  std::string background;
  std::string text;
  std::string input_background;
  std::string input_text;
  std::string button_text;
  std::string button_background;
  std::string bar;             // progress bar fill
  std::string bar_background;
  std::string font_family;     // "" : the platform's default
  int font_size = 10;
};
const Palette& current_palette();

// Elements that bear a value in a read (they get a positional key when the
// layout gives them none).
bool bears_value(Kind kind);

// One shown window. Every action that names an element it does not have
// throws DriverError with the window's title in the message.
class BackendWindow {
 public:
  virtual ~BackendWindow() = default;
  virtual void show() = 0;
  // An event queued by the widgets (values not filled), or none when the
  // time-out passed first; nullopt time-out waits without end, 0 only lets
  // the widgets draw.
  virtual std::optional<Event> wait(std::optional<int> timeout_ms) = 0;
  virtual Values values() = 0;
  virtual void update(const std::string& key, const Options& changes) = 0;
  virtual void close() = 0;

  // Driver actions on the real widgets.
  virtual void set(const std::string& key, const Value& value) = 0;
  virtual void select(const std::string& key, const Strings& items) = 0;
  virtual void browse(const std::string& key, const std::string& folder) = 0;
  virtual void press(const std::string& name) = 0;
  virtual void request_close() = 0;
  virtual void menu(const std::string& entry) = 0;
  virtual void snapshot(const std::string& path) = 0;
};

struct PopupSpec {
  std::string function;  // "popup", "popup_error", ...
  std::string title;
  Strings texts;
  Strings buttons;
  bool keep_on_top = false;
  bool no_titlebar = false;
  bool error = false;
  std::string icon;
  std::optional<double> auto_close_seconds;
};

// What the script answers to a pop-up in driven mode.
struct PopupAnswer {
  std::string press;  // "" : closed without a button
  std::string snapshot;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // `layout` has every value-bearing element keyed.
  virtual std::unique_ptr<BackendWindow> window(const std::string& title, const Layout& layout,
                                                const Options& options, const Palette& palette) = 0;
  // Runs the pop-up until closed (answer null), or shows it and closes it at
  // once with the scripted answer.
  virtual std::string popup(const PopupSpec& spec, const Palette& palette, const PopupAnswer* answer) = 0;
  virtual void tray_message(const std::string& title, const std::string& message, TrayIcon icon) = 0;
  virtual void tray_close() = 0;
  // The one call open to any thread: queues `task` to run on the toolkit's
  // thread the next time that thread handles its events.
  virtual void run_on_toolkit_thread(std::function<void()> task) = 0;
};

using SayFunction = void (*)(const std::string&);

}  // namespace brenk::tk::detail

// The back end's one entry point, looked up with dlsym.
extern "C" brenk::tk::detail::Backend* brenk_tk_make_backend(brenk::tk::detail::SayFunction say);

#pragma GCC visibility pop
