// Window toolkit: the windows, pop-ups, themes and tray balloons of every
// module, built from rows of elements and read one event at a time.
//
// One shared library (libbrenk_toolkit.so) serves all modules of a process,
// so the theme, the process-wide state and the automation driver are one.
// This front has no Qt in it: it holds the element model, the journal and
// the driver hooks, and loads its Qt 6 back end (libbrenk_toolkit_qt.so) on
// the first window, pop-up or balloon. Importing a module that links it
// costs no Qt start-up.
//
// Every call runs on the caller's thread and blocks it while a window waits
// for its next event or a pop-up waits to be closed (auto-closing pop-ups
// close themselves after their duration).
//
// Thread rule. Qt's widgets live on one thread, so the toolkit does too: the
// first thread that makes a window, shows a pop-up or makes a tray icon owns
// it for the rest of the process, even after that thread has ended. Every
// call of a window (making, read, update, close), pop-up or tray icon from
// another thread raises ThreadError at once, before anything is shown or
// journalled; it is never carried over to the owning thread, which may be
// busy elsewhere or blocked in a read of its own. What holds no widget (the
// element builders, a window's title and is_closed, themes, browser_opened,
// the message sink, and the driver's script and journal) is process-wide
// state that any thread may use at any time; one lock guards it, never held
// while Qt runs or the sink is called. A Window destroyed on another thread
// is handed to the owning thread, which closes it when it next handles its
// events (or never, once that thread has ended).
//
// Options are ordered (name, value) lists with the names the callers use:
//   windows:  finalize, keep_on_top, icon, margins (Pair), no_titlebar,
//             disable_close, font, auto_size_text, auto_size_buttons,
//             element_justification, background_color
//   elements: key, size (Pair, characters x lines; a sized Text breaks its
//             lines between words to keep that width), font ("Family size" or
//             "Family size style"; a family that is not installed falls back
//             to the theme font), text_color, background_color, justification
//             ("left", "center", "right"), expand_x, pad (Pair or Pad),
//             auto_size_text, button_color (Pair of colours as text "fg,bg"),
//             border_width, password_char, image_data (base64 PNG),
//             image_filename, select_mode (kSelectSingle / kSelectMultiple),
//             enable_events, range (Pair), resolution, tick_interval,
//             orientation, default_value, disable_number_display (Slider),
//             disabled, target and initial_folder (FolderBrowse; the target
//             defaults to the keyed element before it in its row), tooltip,
//             visible, no_scrollbar
// An option a kind does not use is kept in the journal and otherwise ignored.
// A number option takes a number, true or false (1, 0) or a text that is a
// number in full ("12", not "12abc"); any other text raises ToolkitError. A
// value of another kind (a list for a size) reads as not given.
//
// Failures: a window or element that cannot be built raises ToolkitError;
// a call against the thread rule raises ThreadError; under the automation
// driver, a read or pop-up with no script step left to answer it raises
// DriverError instead of waiting. A failure inside a callback that Qt makes
// (a click, a close, a typed key) never unwinds through Qt: it is kept and
// raised by the read that waits on that window.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The whole interface is exported from the shared library, whatever the
// visibility preset of the code that includes it.
#pragma GCC visibility push(default)

namespace brenk::tk {

class ToolkitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class DriverError : public ToolkitError {
 public:
  using ToolkitError::ToolkitError;
};
// A window, pop-up or tray call from a thread that does not own the toolkit.
class ThreadError : public ToolkitError {
 public:
  using ToolkitError::ToolkitError;
};

struct Pair {  // a size (width, height) or a symmetric padding (x, y)
  int a = 0;
  int b = 0;
  bool operator==(const Pair&) const = default;
};
struct Pad {  // padding per side
  int left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const Pad&) const = default;
};

using Strings = std::vector<std::string>;
// An option's value. A string literal makes a text and a plain int a
// number, as written ({"key", "-OK-"}, {"border_width", 0}): a pointer never
// turns into a flag.
using Value = std::variant<std::monostate, bool, long long, double, std::string, Strings, Pair, Pad>;
using Options = std::vector<std::pair<std::string, Value>>;

inline const std::string kSelectSingle = "single";
inline const std::string kSelectMultiple = "multiple";

enum class Kind {
  Text, Input, Button, Listbox, Column, Frame, Slider, Multiline, ProgressBar,
  HorizontalSeparator, VerticalSeparator, Menu, StatusBar, FolderBrowse, Yes, No,
};

struct Element;
using Row = std::vector<Element>;
using Layout = std::vector<Row>;

// One element of a layout. Build them with the functions below.
struct Element {
  Kind kind;
  std::string text;    // text, input default, button label, frame title, status text
  Strings items;       // list box items; menu: "Menu::entry" paths, "---" a separator line
  Layout rows;         // Column and Frame contents
  Options options;

  const Value* option(const std::string& name) const;
  std::string key() const;  // the "key" option, or "" when none
};

Element Text(std::string text, Options options = {});
Element Input(std::string default_text = {}, Options options = {});
Element Button(std::string label, Options options = {});
Element Listbox(Strings items, Options options = {});
Element Column(Layout rows, Options options = {});
Element Frame(std::string title, Layout rows, Options options = {});
Element Slider(Options options = {});
Element Multiline(std::string text = {}, Options options = {});
Element ProgressBar(long long max_value, Options options = {});
Element HorizontalSeparator(Options options = {});
Element VerticalSeparator(Options options = {});
Element Menu(Strings entries, Options options = {});
Element StatusBar(std::string text, Options options = {});
Element FolderBrowse(std::string label = "Browse", Options options = {});
Element Yes(std::string label = "Yes", Options options = {});
Element No(std::string label = "No", Options options = {});

// Values of a read, keyed by element key, in layout order: Input, Multiline,
// StatusBar and FolderBrowse give text; Listbox gives the selected items
// (Strings); Slider gives a double; ProgressBar its value (long long).
using Values = std::vector<std::pair<std::string, Value>>;

struct Event {
  enum class Type { Element, Closed, Timeout };
  Type type = Type::Timeout;
  std::string name;               // the element key, or a keyless button's text, a
                                  // menu entry's label without "&"; "__TIMEOUT__"
  std::optional<Values> values;   // none when the window was closed

  bool closed() const { return type == Type::Closed; }
  bool timed_out() const { return type == Type::Timeout; }
  const Value* value(const std::string& key) const;
};

class Window {
 public:
  Window(std::string title, Layout layout, Options options = {});
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  Window(Window&&) noexcept;
  Window& operator=(Window&&) noexcept;

  // Shows the window when not shown yet, then waits for the next event; a
  // time-out in milliseconds (0: draw and return at once) gives a Timeout
  // event when nothing happened.
  Event read(std::optional<int> timeout_ms = std::nullopt);

  // Changes a shown element: "value" (input/multiline text, slider or bar
  // value, status or text element's text, list box items, button label),
  // "values" (list box items), "set_to_index",
  // "text" (text or button label), "image_data" (button picture), "disabled",
  // "visible".
  void update(const std::string& key, Options changes);

  void close();
  bool is_closed() const;
  const std::string& title() const;

  struct Impl;
 private:
  std::unique_ptr<Impl> impl_;
};

// Pop-ups show each text on a line of its own and return when closed: the
// label of the button that closed it, or "" when closed otherwise.
// Options: title, keep_on_top, icon, auto_close, auto_close_duration (seconds).
std::string popup(Strings texts, Options options = {});
std::string popup_error(Strings texts, Options options = {});
std::string popup_auto_close(Strings texts, Options options = {});
std::string popup_annoying(Strings texts, Options options = {});

// Themes: the named palette applies to every window made afterwards.
void theme(const std::string& name);   // an unknown name selects the default
std::string theme();                   // the current name ("DarkBlue16" at start)
Strings theme_list();
std::string theme_background_color();  // "#rrggbb"

// Tray icon with balloons.
enum class TrayIcon { None, Information, Warning };
class SystemTray {
 public:
  SystemTray();
  ~SystemTray();
  SystemTray(const SystemTray&) = delete;
  SystemTray& operator=(const SystemTray&) = delete;
  void show_message(const std::string& title, const std::string& message,
                    TrayIcon icon = TrayIcon::None);
  // A balloon with a third value from the caller (the application's name):
  // journalled as "extra", not shown.
  void show_message(const std::string& title, const std::string& message, const std::string& extra,
                    TrayIcon icon);
  void close();

  struct Impl;
 private:
  std::unique_ptr<Impl> impl_;
};

// Base64 PNG of our own drawings for the named icons.
const std::string& icon_information();
const std::string& icon_warning();
const std::string& icon_buy_me_a_coffee();

// Records in the driver's journal that a page was opened in the browser
// (the caller opens it, through the host's webbrowser); `new_tab` as given
// to it. Does nothing outside driven mode.
void browser_opened(const std::string& url, int new_tab = 0);

// Console messages of the toolkit itself (e.g. why it fell back to the
// off-screen platform) go to this sink; none set: they are dropped.
void set_message_sink(std::function<void(const std::string&)> sink);

// True once the Qt back end has been loaded into the process.
bool backend_loaded();

}  // namespace brenk::tk

#pragma GCC visibility pop
