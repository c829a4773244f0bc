// The automation driver's side of the front (toolkit_driver.h): driven
// mode, the script and how its steps answer reads and pop-ups, the journal
// and snapshots.
#include <algorithm>
#include <deque>
#include <set>
#include <vector>

#include "brenk/toolkit_driver.h"
#include "front.h"

namespace brenk::tk {

using detail::json;
using detail::state_mutex;

// ----------------------------------------------------------------- journal

namespace {
// Atomic because note() and driven() read it without taking the state lock, while any thread may
// switch it.
std::atomic<bool> driven_mode = false;

// Callers hold state_mutex() while they use the returned reference. It starts as an array rather
// than a default null, so a journal with no entries dumps as "[]".
json& journal_entries() {
  static json entries = json::array();
  return entries;
}

const char* kind_name(Kind kind) {
  // Indexed by the enum's number, so the names must stay in the order of Kind in toolkit.h: Slider
  // is the seventh enumerator, value 6, and reads names[6]. A kind added there needs its name at
  // the same position here.
  static const char* names[] = {"Text",      "Input",       "Button",      "Listbox",
                                "Column",    "Frame",       "Slider",      "Multiline",
                                "ProgressBar", "HorizontalSeparator", "VerticalSeparator", "Menu",
                                "StatusBar", "FolderBrowse", "Yes",        "No"};
  return names[static_cast<int>(kind)];
}

// Recurses through rows_json() for Column and Frame, so a nested layout is journalled to its full
// depth.
json element_json(const Element& e) {
  json j = {{"kind", kind_name(e.kind)}, {"key", e.key()}, {"text", e.text}};
  if (e.kind == Kind::Listbox || e.kind == Kind::Menu) j["items"] = e.items;
  if (e.kind == Kind::Column || e.kind == Kind::Frame) j["rows"] = detail::rows_json(e.rows);
  j["options"] = detail::options_json(e.options);
  return j;
}
}  // namespace

namespace detail {
// Only driven runs keep a journal: a user's session would otherwise grow it
// without end, holding every value typed (secrets too).
void note(json entry) {
  // Tested before the lock, so outside driven mode a note costs one atomic read and its entry is
  // dropped.
  if (!driven_mode) return;
  std::lock_guard lock(state_mutex());
  journal_entries().push_back(std::move(entry));
}

json value_json(const Value& v) {
  return std::visit(
      [](const auto& x) -> json {
        using T = std::decay_t<decltype(x)>;
        // An unset value becomes null, and the two structs become plain arrays: Pair{10, 2} gives
        // [10,2], and a Pad gives left, right, top, bottom. The other alternatives convert to JSON
        // directly.
        if constexpr (std::is_same_v<T, std::monostate>) return nullptr;
        else if constexpr (std::is_same_v<T, Pair>) return json::array({x.a, x.b});
        else if constexpr (std::is_same_v<T, Pad>) return json::array({x.left, x.right, x.top, x.bottom});
        else return json(x);
      },
      v);
}

json options_json(const Options& options) {
  json o = json::object();
  // Assignment by name means that an option given twice is journalled once, with its later value.
  for (const auto& [name, value] : options) o[name] = value_json(value);
  return o;
}

json rows_json(const Layout& rows) {
  json out = json::array();
  for (const auto& row : rows) {
    json r = json::array();
    for (const auto& e : row) r.push_back(element_json(e));
    out.push_back(std::move(r));
  }
  return out;
}
}  // namespace detail

// ------------------------------------------------------------------ script

namespace {
// Steps wait here first in, first out. As with the journal, the caller holds state_mutex().
std::deque<json>& steps() {
  static std::deque<json> s;
  return s;
}

std::string describe(const json& step) {
  if (step.contains("window")) return "un paso para la ventana \"" + step["window"].get<std::string>() + "\"";
  if (step.contains("popup")) return "un paso para el aviso \"" + step["popup"].get<std::string>() + "\"";
  return "el paso " + step.dump();
}

// The caller checks that the field is present first: indexing a const JSON object with a missing
// key is undefined.
std::string step_text(const json& step, const char* field) {
  const json& v = step[field];
  if (!v.is_string())
    throw DriverError(std::string("el campo \"") + field + "\" de un paso del guion debe ser un texto: " + step.dump());
  return v.get<std::string>();
}

Value step_value(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  // Must come before is_number(), which is true for integers too: 3 becomes a long long, 3.0 a
  // double.
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return v.get<std::string>();
  if (v.is_array()) {
    Strings s;
    // An item that is not a text is passed as its JSON spelling, so 5 becomes "5".
    for (const auto& x : v) s.push_back(x.is_string() ? x.get<std::string>() : x.dump());
    return s;
  }
  return std::monostate{};
}

// The next step when it names this window or pop-up, taken from the script;
// otherwise none, and `instead` (when asked) says what the script holds.
std::optional<json> take_step(const char* target, const std::string& title, std::string* instead = nullptr) {
  // Matching and removal happen under one lock, so two threads can never take the same step.
  std::lock_guard lock(state_mutex());
  auto& queue = steps();
  // Only the front step is looked at. A step for another title stays there and holds back those
  // behind it, which keeps the script strictly in order.
  if (queue.empty() || !queue.front().contains(target) || queue.front()[target] != title) {
    if (instead)
      *instead = queue.empty() ? "no queda ningún paso en el guion"
                               : "el siguiente paso del guion es " + describe(queue.front());
    return std::nullopt;
  }
  json step = std::move(queue.front());
  queue.pop_front();
  return step;
}

// A window step's actions, in the order toolkit_driver.h gives them.
void apply_step(detail::BackendWindow& widgets, const json& step) {
  if (step.contains("set"))
    for (const auto& [key, v] : step["set"].items()) widgets.set(key, step_value(v));
  if (step.contains("select"))
    for (const auto& [key, v] : step["select"].items()) {
      Strings items;
      // Iterating a JSON text yields that text once, so {"list": "a"} selects the one item "a",
      // just as {"list": ["a"]} does.
      for (const auto& x : v) items.push_back(x.is_string() ? x.get<std::string>() : x.dump());
      widgets.select(key, items);
    }
  // script() checks only that "browse" is an object. A folder that is not a text throws a
  // json::exception here, which answer_read() turns into a DriverError.
  if (step.contains("browse"))
    for (const auto& [key, v] : step["browse"].items()) widgets.browse(key, v.get<std::string>());
  // Placed after the value changes, so the picture shows them, and before the press, menu or close
  // that may end the window.
  if (step.contains("snapshot")) widgets.snapshot(step_text(step, "snapshot"));
  if (step.contains("press")) widgets.press(step_text(step, "press"));
  if (step.contains("menu")) widgets.menu(step_text(step, "menu"));
  if (step.contains("close") && step["close"] == true) widgets.request_close();
}
}  // namespace

namespace detail {
// Alternates between collecting an event and applying one step. With a "set" step followed by a
// "press" step, the first pass sets the value; if that raises no event, the second presses and the
// third returns the click.
std::optional<Event> answer_read(Window::Impl& window, bool has_timeout) {
  for (;;) {
    // Comes first in each pass, so an event already queued, or raised by the previous step, is
    // returned before another step is used up.
    if (auto pending = window.widgets->wait(0)) return pending;
    std::string instead;
    std::optional<json> step = take_step("window", window.title, &instead);
    if (!step) {
      // None tells the caller that nothing answered the read; the step at the front, if any, stays
      // in the script.
      if (has_timeout) return std::nullopt;
      throw DriverError("la ventana \"" + window.title + "\" espera un evento, pero " + instead);
    }
    try {
      apply_step(*window.widgets, *step);
    } catch (const json::exception& e) {
      throw DriverError("ventana \"" + window.title + "\": paso del guion mal formado " + step->dump() + ": " +
                        e.what());
    }
  }
}

// The default answer has an empty press, which closes the pop-up without a button. It is returned
// when the front step is for something else, and that step is left in place.
PopupAnswer answer_popup(const PopupSpec& spec) {
  PopupAnswer answer;
  std::optional<json> step = take_step("popup", spec.title);
  if (!step) return answer;
  if (step->contains("press")) {
    answer.press = step_text(*step, "press");
    // The step has already left the script here, so a wrong label fails this pop-up and is not
    // tried on the next.
    if (std::find(spec.buttons.begin(), spec.buttons.end(), answer.press) == spec.buttons.end())
      throw DriverError("el aviso \"" + spec.title + "\" no tiene el botón \"" + answer.press + "\"");
  }
  if (step->contains("snapshot")) answer.snapshot = step_text(*step, "snapshot");
  return answer;
}
}  // namespace detail

// ------------------------------------------------------------ open windows

namespace {
std::vector<Window::Impl*>& open_windows() {
  static std::vector<Window::Impl*> w;
  return w;
}
}  // namespace

namespace detail {
// The list holds plain pointers and owns nothing: window_ended() must run before the Impl is
// destroyed. Moving a Window keeps its entry valid, since only the unique_ptr moves and not the
// Impl.
void window_opened(Window::Impl* window) {
  std::lock_guard lock(state_mutex());
  open_windows().push_back(window);
}
void window_ended(Window::Impl* window) {
  std::lock_guard lock(state_mutex());
  std::erase(open_windows(), window);
}
}  // namespace detail

// ------------------------------------------------------------------ driver

namespace driver {
// Changes the flag only. Entries and steps already held stay until reset(), which in turn leaves
// the flag alone.
void drive(bool on) { driven_mode = on; }
bool driven() { return driven_mode; }

void reset() {
  std::lock_guard lock(state_mutex());
  journal_entries() = json::array();
  steps().clear();
  detail::select_default_theme();
}

void script(const std::string& steps_json) {
  // With exceptions off, text that does not parse gives a discarded value, which is not an array
  // and so fails the next test.
  json parsed = json::parse(steps_json, nullptr, false);
  if (!parsed.is_array()) throw DriverError("un guion es una lista JSON de pasos");
  static const std::set<std::string> window_fields = {"window", "set",   "select", "browse",
                                                       "snapshot", "press", "menu",   "close"};
  static const std::set<std::string> popup_fields = {"popup", "press", "snapshot"};
  for (const auto& step : parsed) {
    // The equality rejects a step that names both targets as well as one that names neither.
    if (!step.is_object() || step.contains("window") == step.contains("popup"))
      throw DriverError("un paso del guion nombra una \"window\" o un \"popup\": " + step.dump());
    const auto& fields = step.contains("window") ? window_fields : popup_fields;
    for (const auto& [field, value] : step.items()) {
      if (!fields.count(field))
        throw DriverError("un paso del guion tiene un campo desconocido \"" + field + "\": " + step.dump());
      bool fits = field == "set" || field == "select" || field == "browse" ? value.is_object()
                  : field == "close"                                         ? value.is_boolean()
                                                                             : value.is_string();
      if (!fits) throw DriverError("en un paso del guion, \"" + field + "\" está mal formado: " + step.dump());
    }
  }
  // Reached only when every step has passed, so a script with one bad step adds nothing. One lock
  // covers the whole append, so a read on another thread never sees half of it.
  std::lock_guard lock(state_mutex());
  for (auto& step : parsed) steps().push_back(std::move(step));
}

std::size_t steps_left() {
  std::lock_guard lock(state_mutex());
  return steps().size();
}

std::string journal() {
  std::lock_guard lock(state_mutex());
  return journal_entries().dump();
}

void snapshot(const std::string& title, const std::string& path) {
  detail::on_toolkit_thread("tomar una captura de la ventana \"" + title + "\"");
  Window::Impl* found = nullptr;  // only this thread ends windows: it stays valid
  {
    std::lock_guard lock(state_mutex());
    auto& w = open_windows();
    // Walks from the newest window back, so the latest of several with the same title wins.
    for (auto it = w.rbegin(); it != w.rend() && !found; ++it)
      if ((*it)->title == title) found = *it;
  }
  if (!found)
    throw DriverError("no hay ninguna ventana abierta titulada \"" + title + "\" de la que tomar una captura");
  // The lock is released by now, as it must not be held while Qt runs. Showing comes first because
  // a window that has not been read yet may not be on screen.
  found->show();
  found->widgets->snapshot(path);
}
}  // namespace driver

}  // namespace brenk::tk
