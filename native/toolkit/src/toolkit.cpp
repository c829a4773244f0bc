// The toolkit as its callers use it (toolkit.h): the element model, the
// thread rule, themes, windows, pop-ups and the tray, and the loading of the
// Qt back end on first use. The driver's side of the front is driver.cpp.
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>

#include "brenk/toolkit_driver.h"
#include "front.h"
#include "options.h"

namespace brenk::tk {

using detail::json;
using detail::note;
using detail::Palette;

// ---------------------------------------------------------------- elements

const Value* Element::option(const std::string& name) const { return detail::find_option(options, name); }

// A text key is returned as it is and an integer key as its decimal text, so {"key", 6} gives "6".
// No key, or a key of another kind, gives the empty text, which key_positions takes to mean that
// the element still needs one.
std::string Element::key() const {
  const Value* v = option("key");
  if (!v) return {};
  if (auto s = std::get_if<std::string>(v)) return *s;
  if (auto i = std::get_if<long long>(v)) return std::to_string(*i);
  return {};
}

namespace {
// Leaves the two middle fields empty; Listbox, Menu, Column and Frame fill in items or rows on the
// element they get back.
Element make(Kind kind, std::string text, Options options) {
  Element e{kind, std::move(text), {}, {}, std::move(options)};
  return e;
}
}  // namespace

Element Text(std::string text, Options options) { return make(Kind::Text, std::move(text), std::move(options)); }
Element Input(std::string default_text, Options options) {
  return make(Kind::Input, std::move(default_text), std::move(options));
}
Element Button(std::string label, Options options) { return make(Kind::Button, std::move(label), std::move(options)); }
Element Listbox(Strings items, Options options) {
  Element e = make(Kind::Listbox, {}, std::move(options));
  e.items = std::move(items);
  return e;
}
Element Column(Layout rows, Options options) {
  Element e = make(Kind::Column, {}, std::move(options));
  e.rows = std::move(rows);
  return e;
}
Element Frame(std::string title, Layout rows, Options options) {
  Element e = make(Kind::Frame, std::move(title), std::move(options));
  e.rows = std::move(rows);
  return e;
}
Element Slider(Options options) { return make(Kind::Slider, {}, std::move(options)); }
Element Multiline(std::string text, Options options) {
  return make(Kind::Multiline, std::move(text), std::move(options));
}
Element ProgressBar(long long max_value, Options options) {
  Element e = make(Kind::ProgressBar, {}, std::move(options));
  // Goes to the front because a lookup takes the first entry of a name: the argument wins over a
  // max_value that the caller also put among the options.
  e.options.insert(e.options.begin(), {"max_value", max_value});
  return e;
}
Element HorizontalSeparator(Options options) { return make(Kind::HorizontalSeparator, {}, std::move(options)); }
Element VerticalSeparator(Options options) { return make(Kind::VerticalSeparator, {}, std::move(options)); }
Element Menu(Strings entries, Options options) {
  Element e = make(Kind::Menu, {}, std::move(options));
  e.items = std::move(entries);
  return e;
}
Element StatusBar(std::string text, Options options) {
  return make(Kind::StatusBar, std::move(text), std::move(options));
}
Element FolderBrowse(std::string label, Options options) {
  return make(Kind::FolderBrowse, std::move(label), std::move(options));
}
Element Yes(std::string label, Options options) { return make(Kind::Yes, std::move(label), std::move(options)); }
Element No(std::string label, Options options) { return make(Kind::No, std::move(label), std::move(options)); }

// Null both when the event carries no values, as a closed window's does, and when no element has
// this key. The pointer leads into this event's own values, so it must not outlive them.
const Value* Event::value(const std::string& key) const {
  return values ? detail::find_option(*values, key) : nullptr;
}

namespace detail {
// Decides which elements key_positions numbers. A kind that is not listed takes no number, so
// adding one here shifts the positional keys of the unkeyed elements after it in a layout.
bool bears_value(Kind kind) {
  switch (kind) {
    case Kind::Input:
    case Kind::Multiline:
    case Kind::Listbox:
    case Kind::Slider:
    case Kind::ProgressBar:
    case Kind::StatusBar:
    case Kind::FolderBrowse:
      return true;
    default:
      return false;
  }
}
}  // namespace detail

// ------------------------------------------------------------- thread rule

namespace {
// The first thread that needs widgets owns the toolkit. Qt's application
// object stays bound to it, so an owner that ends leaves the toolkit to no
// thread at all.
enum class Owner { None, Alive, Ended };
// Guards owner alone. owner_here needs no lock, since each thread has its own copy.
std::mutex owner_mutex;
Owner owner = Owner::None;
thread_local bool owner_here = false;

// Its destructor runs when the owning thread ends and moves the state to Ended. No code moves it
// back to None, so no other thread can take the toolkit over afterwards.
struct OwnerEnd {
  ~OwnerEnd() {
    std::lock_guard lock(owner_mutex);
    owner = Owner::Ended;
  }
};

// Takes the lock because dispose asks this from threads other than the owner, while the owner may
// be ending.
bool owner_alive() {
  std::lock_guard lock(owner_mutex);
  return owner == Owner::Alive;
}
}  // namespace

namespace detail {
// The first thread to call this becomes the owner, and every later call from it returns at the
// first line without locking. Any other thread gets a ThreadError whose message carries the text
// in call. Windows, pop-ups and the tray call it before they write to the journal or reach the
// back end, so a refused call leaves no trace in either.
void on_toolkit_thread(const std::string& call) {
  if (owner_here) return;
  std::lock_guard lock(owner_mutex);
  if (owner == Owner::None) {
    owner = Owner::Alive;
    owner_here = true;
    // A thread_local inside a block is built only when a thread passes through here, so the
    // claiming thread alone gets one. At namespace scope, the end of some other thread could mark
    // the owner as ended.
    static thread_local OwnerEnd at_thread_end;  // marks the end of this thread
    (void)at_thread_end;
    return;
  }
  throw ThreadError("no se puede " + call + " desde un hilo distinto del que usó primero el kit de ventanas" +
                    (owner == Owner::Ended ? ", y ese hilo ya ha terminado" : "") +
                    "; sus ventanas, avisos y globos de bandeja van todos en ese hilo");
}

// A static inside the function is built on the first call, under the language's own locking, so
// other source files can use it even while their globals are being initialised.
std::mutex& state_mutex() {
  static std::mutex guard;
  return guard;
}
}  // namespace detail

using detail::on_toolkit_thread;

// ------------------------------------------------------------------ themes

namespace {
// Our own palettes. The first is the default.
const std::vector<Palette>& palettes() {
  // current_theme is an index into this list, so the order counts: entry 0 is also what an unknown
  // name falls back to. Names must differ, as theme() stops at the first match. The list is built
  // once and never changed, which keeps references from current_palette() valid.
  static const std::vector<Palette> list = {
      {"DarkBlue16", "#1d3557", "#f1faee", "#e8eef6", "#0b1a2e", "#f1faee", "#2f5d8a", "#7fb3e0", "#0f2238", "", 10},
      {"DarkSlate", "#2e3440", "#eceff4", "#e5e9f0", "#2e3440", "#eceff4", "#4c566a", "#88c0d0", "#3b4252", "", 10},
      {"DarkForest", "#1f3b2c", "#e6f2e8", "#eef5ef", "#12261b", "#e6f2e8", "#3c6e51", "#8fd19e", "#15291e", "", 10},
      {"DarkPlum", "#3a2140", "#f4e9f6", "#f6eef7", "#2a1530", "#f4e9f6", "#6b3f75", "#d39be0", "#28152c", "", 10},
      {"DarkEmber", "#2b2320", "#f5e6d8", "#f7efe8", "#2b2320", "#2b2320", "#e08a3c", "#e08a3c", "#3d322d", "", 10},
      {"LightSky", "#e3f0fb", "#10304d", "#ffffff", "#10304d", "#ffffff", "#2f6fa8", "#2f6fa8", "#c7dcef", "", 10},
      {"LightSand", "#f3ead8", "#3b2f1e", "#fffaf0", "#3b2f1e", "#fffaf0", "#9b7a45", "#9b7a45", "#e0d3b8", "", 10},
      {"LightMint", "#e4f5ec", "#173a2a", "#ffffff", "#173a2a", "#ffffff", "#2e8b62", "#2e8b62", "#c6e6d5", "", 10},
      {"LightPaper", "#fafafa", "#202020", "#ffffff", "#202020", "#202020", "#dcdcdc", "#4a90d9", "#e6e6e6", "", 10},
      {"HighContrast", "#000000", "#ffffff", "#000000", "#ffff00", "#000000", "#ffff00", "#00ff00", "#333333", "", 11},
  };
  return list;
}

// Atomic because any thread may change the theme. As it is a single index, a reader gets the whole
// of one palette and never a mix of two.
std::atomic<std::size_t> current_theme = 0;
}  // namespace

namespace detail {
const Palette& current_palette() { return palettes()[current_theme]; }
void select_default_theme() { current_theme = 0; }
}  // namespace detail

void theme(const std::string& name) {
  const auto& list = palettes();
  auto it = std::find_if(list.begin(), list.end(), [&](const Palette& p) { return p.name == name; });
  // The name must match exactly, case included. "LightSky" is found at offset 5; "NoSuchTheme"
  // reaches the end of the list and gives 0, DarkBlue16. The journal entry holds both the
  // requested name and the selected one, so a fallback can be seen there.
  current_theme = it == list.end() ? 0 : static_cast<std::size_t>(it - list.begin());
  note({{"kind", "theme"}, {"requested", name}, {"name", list[current_theme].name}});
}
std::string theme() { return palettes()[current_theme].name; }
Strings theme_list() {
  Strings names;
  for (const auto& p : palettes()) names.push_back(p.name);
  return names;
}
std::string theme_background_color() { return palettes()[current_theme].background; }

// ------------------------------------------------------- back-end loading

namespace {
// Read and replaced only with state_mutex held; the returned reference carries no lock of its own.
std::function<void(const std::string&)>& message_sink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}
// The back end calls this from inside Qt too, whose frames no exception may
// cross: a line the sink cannot take is dropped.
void say(const std::string& line) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard lock(detail::state_mutex());
    // The sink is copied under the lock and called after its release. Called inside it, a sink
    // that itself used set_message_sink would wait for ever on the mutex its own thread holds.
    sink = message_sink();
  }
  if (!sink) return;
  try {
    sink(line);
  } catch (...) {
  }
}

// Null until a load has fully succeeded. Atomic because backend_loaded() and dispose() read it
// from any thread.
std::atomic<detail::Backend*> loaded_backend = nullptr;

// Only the owning thread loads and uses the back end.
detail::Backend& backend() {
  // After the first success every call ends here. A failed load leaves the pointer null, so the
  // next call tries again from the start.
  if (auto* loaded = loaded_backend.load()) return *loaded;
  // The back end sits beside this library.
  Dl_info info{};
  // dladdr tells which loaded file holds an address, and a function defined in this library serves
  // as that address.
  if (!dladdr(reinterpret_cast<void*>(&backend_loaded), &info) || !info.dli_fname)
    throw ToolkitError("kit de ventanas: no se encuentra su propia biblioteca");
  auto path = std::filesystem::path(info.dli_fname).parent_path() / "libbrenk_toolkit_qt.so";
  // RTLD_NOW resolves the symbols at once, so a missing one fails here with a message and not in
  // the middle of a later call. RTLD_LOCAL keeps the back end's symbols out of the lookup of other
  // libraries. The handle is not closed, because the back-end object lives inside that library.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw ToolkitError(std::string("kit de ventanas: no se puede cargar su motor Qt: ") + dlerror());
  // The type comes from the entry point's own declaration, so the cast follows any change to its
  // signature. The plain name works because the function is extern "C" and keeps it unmangled.
  auto make = reinterpret_cast<decltype(&brenk_tk_make_backend)>(dlsym(handle, "brenk_tk_make_backend"));
  if (!make) throw ToolkitError("kit de ventanas: el motor Qt no tiene punto de entrada");
  detail::Backend* made = make(&say);
  if (!made) throw ToolkitError("kit de ventanas: el motor Qt no ha arrancado");
  loaded_backend = made;
  return *made;
}
}  // namespace

void set_message_sink(std::function<void(const std::string&)> sink) {
  // An empty function turns the messages off. A say() already running on another thread works on
  // its own copy, so the old sink may still receive that one line after this returns.
  std::lock_guard lock(detail::state_mutex());
  message_sink() = std::move(sink);
}
bool backend_loaded() { return loaded_backend.load() != nullptr; }

// ------------------------------------------------------------------ window

Window::Impl::~Impl() {
  // Runs also for a window that end() has already ended, or whose constructor threw before
  // window_opened, so window_ended has to accept both.
  detail::window_ended(this);
  // widgets is null when the constructor threw before the back end made them, for instance on a
  // wrong thread; then there is nothing to close.
  if (!closed && widgets) widgets->close();
}

void Window::Impl::show() {
  // Shows the window once, whether the finalize option or the first read gets here first.
  if (!shown) {
    widgets->show();
    shown = true;
  }
}

void Window::Impl::end(bool by_user) {
  if (closed) return;
  // Set before anything else, so that a second end() returns at once and the destructor does not
  // close the widgets again. Only the first end is journalled: "closed" when the user did it,
  // "close" when the program did.
  closed = true;
  detail::window_ended(this);
  if (widgets) widgets->close();
  note({{"kind", by_user ? "closed" : "close"}, {"window", title}});
}

namespace {
// Keys every value-bearing element that has none with its position among
// them ("0", "1", ...), in layout order.
void key_positions(Layout& rows, int& next) {
  for (auto& row : rows)
    for (auto& e : row) {
      // The counter is shared with nested columns and frames, and an element with its own key uses
      // up no number. An Input, a Slider keyed "s" and a Column holding a Listbox end up as "0",
      // "s" and "1".
      if (e.kind == Kind::Column || e.kind == Kind::Frame) key_positions(e.rows, next);
      else if (detail::bears_value(e.kind) && e.key().empty())
        e.options.emplace_back("key", std::to_string(next++));
    }
}

// Ends a window on the owning thread: at once when this is it, else handed
// over to run when it next handles its events. Once the owner has ended, no
// thread may touch the widgets, and they stay as they are.
void dispose(std::unique_ptr<Window::Impl> impl) noexcept {
  // A window that has been moved from has no Impl left.
  if (!impl) return;
  if (owner_here) {
    impl.reset();
    return;
  }
  // From here on no path may destroy the Impl on this thread, so it leaves the unique_ptr before
  // anything can return or throw.
  Window::Impl* handed = impl.release();
  detail::Backend* qt = loaded_backend.load();
  if (!qt || !owner_alive()) return;
  try {
    // The task captures a plain pointer because std::function needs a callable that can be copied,
    // which a captured unique_ptr would prevent.
    qt->run_on_toolkit_thread([handed] { delete handed; });
  } catch (...) {  // out of memory: left as it is, like an ended owner's
  }
}
}  // namespace

Window::Window(std::string title, Layout layout, Options options) : impl_(std::make_unique<Impl>()) {
  // Comes first, while title can still be read: it is moved into impl_ further down.
  on_toolkit_thread("crear la ventana \"" + title + "\"");
  int next = 0;
  // The keys are set before the layout is journalled and handed to the back end, so both see the
  // same ones.
  key_positions(layout, next);
  impl_->title = std::move(title);
  impl_->layout = std::move(layout);
  impl_->options = std::move(options);
  // The palette is taken once, here. A later theme() call changes what new windows get and is not
  // passed on to this one.
  const Palette& palette = detail::current_palette();
  note({{"kind", "window"},
        {"title", impl_->title},
        {"theme", palette.name},
        {"options", detail::options_json(impl_->options)},
        {"rows", detail::rows_json(impl_->layout)}});
  impl_->widgets = backend().window(impl_->title, impl_->layout, impl_->options, palette);
  // Announced only when its widgets exist. Without the finalize option the window stays hidden
  // until the first read.
  detail::window_opened(impl_.get());
  if (detail::OptionReader(impl_->options).flag("finalize")) impl_->show();
}

Window::~Window() { dispose(std::move(impl_)); }
// Leaves the source without an Impl. Its other methods use impl_ unchecked, so it may then only be
// destroyed or assigned to.
Window::Window(Window&&) noexcept = default;
Window& Window::operator=(Window&& other) noexcept {
  // Without this test, assigning a window to itself would end it and then keep nothing.
  if (this != &other) {
    dispose(std::move(impl_));
    impl_ = std::move(other.impl_);
  }
  return *this;
}

Event Window::read(std::optional<int> timeout_ms) {
  Impl& w = *impl_;
  on_toolkit_thread("leer la ventana \"" + w.title + "\"");
  // Reading a closed window again gives Closed at once and adds nothing to the journal.
  if (w.closed) return Event{Event::Type::Closed, {}, std::nullopt};
  w.show();
  std::optional<Event> got;
  // Under the driver the answer comes from the script, which is told only whether a timeout was
  // given, not how long it is. Otherwise the back end waits for a real event.
  if (driver::driven())
    got = detail::answer_read(w, timeout_ms.has_value());
  else
    got = w.widgets->wait(timeout_ms);
  // No event means that the time ran out.
  Event ev = got ? *got : Event{Event::Type::Timeout, "__TIMEOUT__", std::nullopt};
  json entry = {{"kind", "read"},
                {"window", w.title},
                {"timeout", timeout_ms ? json(*timeout_ms) : json(nullptr)},
                {"type", ev.closed() ? "closed" : ev.timed_out() ? "timeout" : "event"},
                {"event", ev.closed() ? json(nullptr) : json(ev.name)}};
  // A closed window's values are not read. The read is noted before end() runs, so in the journal
  // "read" comes before "closed".
  if (ev.closed()) {
    note(std::move(entry));
    w.end(true);
    return ev;
  }
  // Taken after the event arrived, and for a timeout as well, so the caller gets the state of the
  // widgets in both cases.
  ev.values = w.widgets->values();
  json vals = json::object();
  for (const auto& [k, v] : *ev.values) vals[k] = detail::value_json(v);
  entry["values"] = std::move(vals);
  note(std::move(entry));
  return ev;
}

void Window::update(const std::string& key, Options changes) {
  on_toolkit_thread("actualizar la ventana \"" + impl_->title + "\"");
  if (impl_->closed) throw ToolkitError("la ventana \"" + impl_->title + "\" está cerrada");
  // Noted before the back end is called, so an update it throws on is still in the journal.
  note({{"kind", "update"}, {"window", impl_->title}, {"key", key}, {"changes", detail::options_json(changes)}});
  impl_->widgets->update(key, changes);
}

void Window::close() {
  on_toolkit_thread("cerrar la ventana \"" + impl_->title + "\"");
  impl_->end(false);
}
bool Window::is_closed() const { return impl_->closed; }
const std::string& Window::title() const { return impl_->title; }

// ----------------------------------------------------------------- pop-ups

namespace {
std::string run_popup(const char* function, Strings texts, const Options& options, Strings buttons, bool error,
                      bool no_titlebar, std::optional<double> auto_close_default) {
  const detail::OptionReader option(options);
  detail::PopupSpec spec;
  spec.function = function;
  spec.texts = std::move(texts);
  // Reads spec.texts, so it must follow the move above. popup({"hola"}) without a title option is
  // titled "hola"; with no texts either, the title is empty.
  spec.title = option.text("title").value_or(spec.texts.empty() ? std::string() : spec.texts.front());
  on_toolkit_thread("mostrar el aviso \"" + spec.title + "\"");
  spec.buttons = std::move(buttons);
  spec.keep_on_top = option.flag("keep_on_top");
  spec.no_titlebar = no_titlebar || option.flag("no_titlebar");
  spec.error = error;
  spec.icon = option.text("icon").value_or("");
  // The duration counts only when something asks for closing. popup_auto_close passes 2.0 and so
  // always closes by itself, after 5 seconds if auto_close_duration is 5. A plain popup needs the
  // auto_close flag and then also falls back to 2.0; a duration alone does nothing.
  if (auto_close_default || option.flag("auto_close"))
    spec.auto_close_seconds = option.number("auto_close_duration").value_or(auto_close_default.value_or(2.0));

  json entry = {{"kind", "popup"},
                {"function", spec.function},
                {"title", spec.title},
                {"texts", spec.texts},
                {"buttons", spec.buttons},
                {"options", detail::options_json(options)},
                {"auto_close", spec.auto_close_seconds.has_value()},
                {"duration", spec.auto_close_seconds ? json(*spec.auto_close_seconds) : json(nullptr)},
                {"theme", detail::current_palette().name}};
  std::string answer;
  if (driver::driven()) {
    // The script gives its answer first, and the pop-up is still run by the real back end with
    // that answer. A driven pop-up therefore loads Qt, unlike a driven balloon.
    const detail::PopupAnswer scripted = detail::answer_popup(spec);
    answer = backend().popup(spec, detail::current_palette(), &scripted);
  } else {
    answer = backend().popup(spec, detail::current_palette(), nullptr);
  }
  // The entry is noted only once the answer is known, so whatever is journalled while the pop-up
  // is open comes before it.
  entry["answer"] = answer;
  note(std::move(entry));
  return answer;
}
}  // namespace

std::string popup(Strings texts, Options options) {
  return run_popup("popup", std::move(texts), options, {"OK"}, false, false, std::nullopt);
}
std::string popup_error(Strings texts, Options options) {
  return run_popup("popup_error", std::move(texts), options, {"Error"}, true, false, std::nullopt);
}
std::string popup_auto_close(Strings texts, Options options) {
  return run_popup("popup_auto_close", std::move(texts), options, {"OK"}, false, false, 2.0);
}
std::string popup_annoying(Strings texts, Options options) {
  return run_popup("popup_annoying", std::move(texts), options, {"OK"}, false, true, std::nullopt);
}

// -------------------------------------------------------------------- tray

struct SystemTray::Impl {
  bool closed = false;
};

SystemTray::SystemTray() : impl_(std::make_unique<Impl>()) {
  // Claims the toolkit for this thread if no other has it. The back end is not loaded until a
  // balloon is really shown.
  on_toolkit_thread("crear el icono de bandeja");
  note({{"kind", "tray"}});
}
// Defined here because unique_ptr needs the complete Impl to delete it.
SystemTray::~SystemTray() = default;

namespace {
const char* icon_name(TrayIcon icon) {
  // Indexed by the enum's value, so the names must stay in the order of TrayIcon and grow with it.
  static const char* names[] = {"none", "information", "warning"};
  return names[static_cast<int>(icon)];
}

// `extra`, when given, is journalled and not shown.
void show_balloon(const std::string& title, const std::string& message, const std::string* extra, TrayIcon icon) {
  on_toolkit_thread("mostrar el globo \"" + title + "\" de la bandeja");
  json entry = {{"kind", "balloon"}, {"title", title}, {"message", message}};
  if (extra) entry["extra"] = *extra;
  entry["icon"] = icon_name(icon);
  note(std::move(entry));
  // Under the driver the journal entry is all that happens, so tray code can run where Qt is not
  // available.
  if (!driver::driven()) backend().tray_message(title, message, icon);
}
}  // namespace

void SystemTray::show_message(const std::string& title, const std::string& message, TrayIcon icon) {
  show_balloon(title, message, nullptr, icon);
}
void SystemTray::show_message(const std::string& title, const std::string& message, const std::string& extra,
                              TrayIcon icon) {
  show_balloon(title, message, &extra, icon);
}

void SystemTray::close() {
  on_toolkit_thread("cerrar el icono de bandeja");
  if (impl_->closed) return;
  impl_->closed = true;
  note({{"kind", "tray_close"}});
  // With no back end loaded no balloon was ever shown, and Qt is not loaded just to close nothing.
  if (!driver::driven() && backend_loaded()) backend().tray_close();
}

// ----------------------------------------------------------------- browser

void browser_opened(const std::string& url, int new_tab) {
  // Only records the address; opening it is left to the caller. There is no thread check, so any
  // thread may call this.
  note({{"kind", "browser"}, {"url", url}, {"new", new_tab}});
}

}  // namespace brenk::tk
