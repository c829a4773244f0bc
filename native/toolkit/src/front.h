// What the two halves of the Qt-free front share: toolkit.cpp (toolkit.h:
// elements, the thread rule, themes, windows, pop-ups, the tray) and
// driver.cpp (toolkit_driver.h: driven mode, the script and its answers,
// the journal).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "backend.h"
#include "brenk/toolkit.h"

namespace brenk::tk {

// One window of the front: its model as built, and its widgets once made.
struct Window::Impl {
  std::string title;
  Layout layout;
  Options options;
  std::unique_ptr<detail::BackendWindow> widgets;
  bool shown = false;
  std::atomic<bool> closed = false;  // asked from any thread (is_closed)

  ~Impl();
  void show();  // once
  // Closes the widgets and journals it: by the title bar or by the caller.
  void end(bool by_user);
};

namespace detail {

using json = nlohmann::ordered_json;

// Guards the journal, the script, the list of open windows and the message
// sink, which any thread may reach. Held for a change or a copy only: never
// while Qt runs or the sink is called, so no thread ever waits on it for
// long, nor while holding Python's lock waits on one that needs it.
std::mutex& state_mutex();

// The thread rule (toolkit.h): lets the owning thread through, makes the
// caller the owner while there is none, and refuses every other thread with
// ThreadError before it touches anything. `call` names what was refused.
void on_toolkit_thread(const std::string& call);

void select_default_theme();

// The journal, kept in driven mode only.
void note(json entry);
json value_json(const Value& value);
json options_json(const Options& options);
json rows_json(const Layout& rows);

// The windows open now, for snapshots by title.
void window_opened(Window::Impl* window);
void window_ended(Window::Impl* window);

// Driven mode: applies the script's steps for this window until one raises
// an event. None when the window has a time-out and the next step is not
// its own; DriverError when it has none.
std::optional<Event> answer_read(Window::Impl& window, bool has_timeout);

// Driven mode: the next step's answer when it names this pop-up (it is
// taken), else the empty answer (the pop-up closes at once).
PopupAnswer answer_popup(const PopupSpec& spec);

}  // namespace detail
}  // namespace brenk::tk
