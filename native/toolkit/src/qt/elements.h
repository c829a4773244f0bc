// The widgets of each element kind: one maker per kind, each building its
// widget from the element's options as the layout gives them, and the
// window items that keep them.
#pragma once

#include <QFont>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "backend.h"
#include "options.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QSlider;
class QTextEdit;
class QVBoxLayout;
class QWidget;

namespace brenk::tk::qtback {

// A slider's position counts steps from the low end of its range.
struct SliderControl {
  QSlider* slider = nullptr;
  QLabel* number = nullptr;  // its value beside it, unless the layout hides it
  double low = 0;
  double step = 1;
  double value() const;
  void show_number() const;
};

// A folder browse's button, the key of the input that shows its folder, and
// the folder chosen.
struct FolderControl {
  QPushButton* button = nullptr;
  std::string target;
  std::string folder;
};

// The widget that holds an element's value or takes its clicks: a label
// (Text, StatusBar), an input, a multi-line text, a list box, a slider, a
// progress bar, a button (Button, Yes, No) or a folder browse; none for
// separators, columns and frames.
using Control = std::variant<std::monostate, QLabel*, QLineEdit*, QTextEdit*, QListWidget*, SliderControl,
                             QProgressBar*, QPushButton*, FolderControl>;

// One element of a shown window.
struct Item {
  Element element;  // options and text as built; a label as updated since
  std::string key;
  QWidget* widget = nullptr;  // the element itself (inside any padding)
  Control control;
  bool suppress = false;  // a selection the program makes raises no event

  QPushButton* button() const;  // of a button or folder browse, else null
};

// What the makers need of the window they build in.
class ElementHost {
 public:
  // A slot for one of the window's widgets: what fails in it ends the
  // window's wait, which raises it.
  virtual std::function<void()> slot(std::function<void()> body) = 0;
  // Queues an event: an element's key, a keyless button's text, a menu entry.
  virtual void raise_event(const std::string& name) = 0;
  // A folder chosen in a folder browse.
  virtual void folder_chosen(Item& browse, const std::string& folder) = 0;
  // Builds a column's or frame's rows into its box.
  virtual void add_rows(QVBoxLayout& into, const Layout& rows, Qt::Alignment justification) = 0;
  // The window's own widget, over which its dialogs open.
  virtual QWidget* window_widget() = 0;

 protected:
  ~ElementHost() = default;
};

// Makes the widget of `item.element` (any kind but Menu) and sets its
// control. `font` is the window's; `previous_key` the key of the last keyed
// element before it in its row.
QWidget* make_element(Item& item, const QFont& font, const std::string& previous_key, const detail::Palette& palette,
                      ElementHost& host);

// Adds a menu element's entries ("Menu::entry" paths, "---" a separator
// line) to the window's menu bar; each entry raises its label.
void add_menu(QMenuBar& bar, const Element& menu, ElementHost& host, std::vector<QAction*>& entries);

// A multi-line text's lines, aligned as its justification asks.
void align_lines(QTextEdit& text, const Element& element);

}  // namespace brenk::tk::qtback
