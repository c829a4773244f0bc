// A shown window of the Qt back end (window.h).
#include "qt/window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <utility>

#include "options.h"
#include "qt/base.h"
#include "qt/elements.h"
#include "qt/look.h"

namespace brenk::tk::qtback {

namespace {

// The top-level widget, which asks before it lets the title bar close it.
class Shell : public QWidget {
 public:
  std::function<bool()> on_close;  // false: keep the window open
  bool ending = false;             // closed by the program: no asking

 protected:
  // Every close of the shell passes here, whether from the title bar or from a call to close().
  // Asking has a side effect, as on_close queues the Closed event, so `ending` must be set
  // beforehand when the program itself closes the window.
  void closeEvent(QCloseEvent* event) override {
    if (ending || !on_close || on_close()) event->accept();
    else event->ignore();
  }
};

// Replaces the whole list. A value that is not a list of strings leaves it empty.
void show_items(QListWidget& list, const Value& items) {
  list.clear();
  if (auto texts = std::get_if<Strings>(&items))
    for (const auto& x : *texts) list.addItem(q(x));
}

// One window, its elements and its queue of events. The constructor turns each layout element but
// menus into an Item with its widget. Afterwards, slots on those widgets call raise_event, which
// puts an event in pending_, and wait hands the events out one at a time, oldest first. An
// exception in a slot is kept in failure_ and leaves through wait instead of through Qt. The
// driver's actions at the end of the public part work on the same items and widgets, so what they
// cause arrives by the same queue.
class QtWindow final : public detail::BackendWindow, ElementHost {
 public:
  QtWindow(const std::string& title, const Layout& layout, const Options& options, const detail::Palette& palette)
      : title_(title), palette_(palette) {
    // The application must exist before the first widget or font is made, so this comes before the
    // shell.
    ensure_application();
    const detail::OptionReader option(options);
    shell_ = std::make_unique<Shell>();
    shell_->setWindowTitle(q(title));
    Qt::WindowFlags flags = Qt::Window;
    if (option.flag("no_titlebar")) flags |= Qt::FramelessWindowHint;
    if (option.flag("keep_on_top")) flags |= Qt::WindowStaysOnTopHint;
    shell_->setWindowFlags(flags);
    shell_->setStyleSheet(theme_sheet(palette, option.text("background_color").value_or("")));
    if (auto icon = option.text("icon")) shell_->setWindowIcon(icon_from(*icon));
    // Set before add_rows, which hands this font to the makers.
    font_ = font_from(option.find("font"), theme_font(palette));
    const bool disable_close = option.flag("disable_close");
    // Accepting the close only hides the shell; its widgets live until close(), so values() can
    // still read them after the Closed event.
    shell_->on_close = [this, disable_close] {
      if (disable_close) return false;
      // Called at once through slot, so that an exception here is kept for wait and does not
      // escape into Qt's event handling.
      slot([this] { push(Event{Event::Type::Closed, {}, std::nullopt}); })();
      return true;
    };

    auto* top = new QVBoxLayout(shell_.get());
    Pad margins = option.pad("margins").value_or(Pad{10, 10, 10, 10});
    top->setContentsMargins(margins.left, margins.top, margins.right, margins.bottom);
    top->setSpacing(3);
    // Windows take the size their rows ask for, whatever the screen's, and
    // are not resized by hand.
    top->setSizeConstraint(QLayout::SetFixedSize);
    add_rows(*top, layout, alignment_of(option.find("element_justification")));
    // Only after add_rows, which makes the menu bar when it meets a menu, also one inside a column
    // or frame.
    if (menubar_) top->setMenuBar(menubar_);
    // A folder browse with no keyed element before it shows its folder as
    // its own value only.
    for (auto& item : items_)
      if (auto folder = std::get_if<FolderControl>(&item.control); folder && folder->target.empty())
        folder->target = item.key;
  }

  ~QtWindow() override { close(); }

  void show() override {
    shell_->show();
    shell_->raise();
    QApplication::processEvents();
  }

  // Queued events are handed out without running a loop. Otherwise a timeout of zero or less polls
  // Qt once, a positive one waits at most that long, and none waits until an event or a failure
  // comes. An empty result means that nothing happened in time.
  std::optional<Event> wait(std::optional<int> timeout_ms) override {
    if (pending_.empty()) {
      if (timeout_ms && *timeout_ms <= 0) {
        QApplication::processEvents();
      } else {
        QEventLoop loop;
        // Lets push and the slots end this loop from inside it. The loop is a local, so the
        // pointer is cleared as soon as exec returns.
        loop_ = &loop;
        QTimer timer;
        if (timeout_ms) {
          timer.setSingleShot(true);
          QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
          timer.start(*timeout_ms);
        }
        loop.exec();
        loop_ = nullptr;
      }
    }
    // A failure goes before queued events, which stay for the next wait. The exchange clears it,
    // so it is raised once.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    if (pending_.empty()) return std::nullopt;
    Event ev = std::move(pending_.front());
    pending_.pop_front();
    return ev;
  }

  // Values come in layout order, and elements without a key are listed too, with an empty one.
  Values values() override {
    Values out;
    for (const auto& item : items_)
      if (detail::bears_value(item.element.kind)) out.emplace_back(item.key, value_of(item));
    return out;
  }

  // The changes are applied in the order they are given, and names that do not fit the element are
  // skipped. An unknown key throws a ToolkitError.
  void update(const std::string& key, const Options& changes) override {
    Item& item = keyed(key, false);
    auto* list = std::get_if<QListWidget*>(&item.control);
    for (const auto& [name, v] : changes) {
      if (name == "value") {
        // Not typed, so an input raises no event for a value that the program sets.
        set_value(item, v, false);
      } else if (name == "values" && list) {
        show_items(**list, v);
      } else if (name == "set_to_index" && list) {
        item.suppress = true;
        (*list)->clearSelection();
        // Without a number, or with an index outside the list, the selection simply stays cleared:
        // item() returns null for such an index.
        if (auto n = detail::number_of(&v, name))
          if (auto* entry = (*list)->item(static_cast<int>(*n))) entry->setSelected(true);
        item.suppress = false;
      } else if (name == "text") {
        std::string t = detail::text_of(&v).value_or("");
        if (QPushButton* button = item.button()) button->setText(q(t));
        else if (auto label = std::get_if<QLabel*>(&item.control)) (*label)->setText(q(t));
        // Kept in step with the widget because press finds buttons by this text when no key
        // matches.
        item.element.text = t;
      } else if (name == "image_data" && item.button()) {
        set_picture(*item.button(), pixmap_from_base64(detail::text_of(&v).value_or("")));
      } else if (name == "disabled") {
        item.widget->setEnabled(!detail::flag_of(&v));
      } else if (name == "visible") {
        item.widget->setVisible(detail::flag_of(&v, true));
      }
    }
    // Draw the change now: some windows are never read again (splash).
    QApplication::processEvents();
  }

  // May be called again, and the destructor does so; the second call returns at once. `ending` is
  // set first so that no Closed event is queued. The items remain, but their widgets are deleted
  // with the shell, so do not read or update elements afterwards.
  void close() override {
    if (!shell_) return;
    shell_->ending = true;
    shell_->close();
    shell_.reset();
    QApplication::processEvents();
  }

  // ---- the driver's actions

  void set(const std::string& key, const Value& v) override {
    Item& item = keyed(key, true);
    const Control& c = item.control;
    // Only inputs, multi-line texts and sliders can be written to by the driver; set_value itself
    // would accept more, such as a label.
    if (!std::holds_alternative<QLineEdit*>(c) && !std::holds_alternative<QTextEdit*>(c) &&
        !std::holds_alternative<SliderControl>(c))
      throw DriverError("ventana \"" + title_ + "\": en el elemento \"" + key + "\" no se puede escribir");
    // Typed, so an input with enable_events also raises its event.
    set_value(item, v, true);
  }

  // Selects by exact item text, replacing the earlier selection. An item that is not in the list
  // throws, with the old selection already cleared.
  void select(const std::string& key, const Strings& chosen) override {
    Item& item = keyed(key, true);
    auto* found_list = std::get_if<QListWidget*>(&item.control);
    if (!found_list) throw DriverError("ventana \"" + title_ + "\": el elemento \"" + key + "\" no es una lista");
    QListWidget* list = *found_list;
    // Selection changes one item at a time, so events are held back here and a single one is
    // raised at the end.
    item.suppress = true;
    list->clearSelection();
    for (const auto& want : chosen) {
      auto found = list->findItems(q(want), Qt::MatchExactly);
      if (found.isEmpty()) {
        // Reset before the throw as well, or the list would stay silent for later selections.
        item.suppress = false;
        throw DriverError("ventana \"" + title_ + "\": la lista \"" + key + "\" no tiene el elemento \"" + want + "\"");
      }
      found.front()->setSelected(true);
      // A single-selection list takes just the first wanted item.
      if (list->selectionMode() == QAbstractItemView::SingleSelection) break;
    }
    item.suppress = false;
    if (detail::flag_of(item.element.option("enable_events"))) raise_event(key);
  }

  // Answers a folder browse without opening a dialog. The key may be the browse's own or that of
  // the input it fills, and the first match in layout order is used.
  void browse(const std::string& key, const std::string& folder) override {
    for (auto& item : items_) {
      auto* browse = std::get_if<FolderControl>(&item.control);
      if (browse && (item.key == key || browse->target == key)) {
        folder_chosen(item, folder);
        return;
      }
    }
    throw DriverError("la ventana \"" + title_ + "\" no tiene ningún selector de carpeta para \"" + key + "\"");
  }

  // Looks for a key first and for a label only when no key matches, so a key wins over another
  // button's equal label. Among equal labels the first in layout order is pressed.
  void press(const std::string& name) override {
    Item* hit = nullptr;
    for (auto& item : items_)
      if (item.button() && item.key == name) hit = &item;
    if (!hit)
      for (auto& item : items_)
        if (item.button() && item.element.text == name) {  // by label when no key matched
          hit = &item;
          break;
        }
    if (!hit) {
      std::string names;
      // Names the buttons for the message, by key or, for those without one, by label.
      for (auto& item : items_)
        if (item.button()) names += (names.empty() ? "" : ", ") + (item.key.empty() ? item.element.text : item.key);
      throw DriverError("la ventana \"" + title_ + "\" no tiene el botón \"" + name + "\" (botones: " + names + ")");
    }
    // A folder browse counts as a button in the search above, so it has to be turned away here.
    if (std::holds_alternative<FolderControl>(hit->control))
      throw DriverError("ventana \"" + title_ + "\": el selector de carpeta \"" + name +
                        "\" se contesta con un paso \"browse\"");
    // click() does nothing on a disabled button, so without this test the step would pass
    // unnoticed.
    if (!hit->button()->isEnabled())
      throw DriverError("ventana \"" + title_ + "\": el botón \"" + name + "\" está desactivado");
    hit->button()->click();
  }

  // Goes through closeEvent with `ending` unset, just like the title bar: disable_close still
  // holds, and a close that is allowed queues the Closed event.
  void request_close() override { shell_->close(); }

  void menu(const std::string& entry) override {
    // Action texts are compared with their mnemonic marks removed, so the driver names an entry as
    // it reads on screen. The first match is triggered.
    for (auto* action : menu_entries_)
      if (without_mnemonic(action->text()) == q(entry)) {
        action->trigger();
        return;
      }
    throw DriverError("la ventana \"" + title_ + "\" no tiene la entrada de menú \"" + entry + "\"");
  }

  void snapshot(const std::string& path) override {
    // Pending layout and paint work is done first, so the picture shows the latest state.
    QApplication::processEvents();
    if (!save_picture(*shell_, path)) throw ToolkitError("no se puede guardar la captura en " + path);
  }

 private:
  // ---- what the makers need of the window (ElementHost)

  std::function<void()> slot(std::function<void()> body) override {
    // An exception must not travel through Qt's event loop, so it is stored in failure_. Quitting
    // the loop makes a running wait return to its own code and raise it; with no wait running, it
    // stays for the next one.
    return [this, body = std::move(body)] {
      keeping_failure(failure_, body);
      if (failure_ && loop_) loop_->quit();
    };
  }

  void raise_event(const std::string& name) override { push(Event{Event::Type::Element, name, std::nullopt}); }

  // Shared by the browse's own widget and the driver's browse(). It stores the folder, shows it in
  // the input named by the target, and raises the event last, so whoever handles it finds both up
  // to date. The item must hold a FolderControl, or std::get throws.
  void folder_chosen(Item& browse, const std::string& folder) override {
    auto& control = std::get<FolderControl>(browse.control);
    control.folder = folder;
    for (auto& other : items_)
      if (auto line = std::get_if<QLineEdit*>(&other.control); line && other.key == control.target)
        (*line)->setText(q(folder));
    if (detail::flag_of(browse.element.option("enable_events"))) raise_event(browse.key);
  }

  // Each row left to right; a row that nothing stretches keeps to the side
  // that `justification` names.
  void add_rows(QVBoxLayout& into, const Layout& rows, Qt::Alignment justification) override {
    for (const auto& row : rows) {
      // Owned here until `into` takes it, so a row that is dropped, or a maker that throws, does
      // not leak the layout.
      auto line = std::make_unique<QHBoxLayout>();
      line->setSpacing(5);
      bool expands = false;
      // Stays true for an empty row as well, so neither that nor a row of menus takes up space.
      bool only_menu = true;
      std::string previous_key;
      for (const auto& e : row) {
        if (e.kind == Kind::Menu) {
          // Menus anywhere in the layout share the window's one menu bar.
          if (!menubar_) menubar_ = new QMenuBar(shell_.get());
          add_menu(*menubar_, e, *this, menu_entries_);
          continue;
        }
        only_menu = false;
        // The item is stored before its widget is made, since slots may keep a reference to it.
        // Making a column or frame calls add_rows again and appends more items meanwhile; a deque
        // leaves this reference valid.
        Item& item = items_.emplace_back(Item{e, e.key(), nullptr, {}, false});
        QWidget* w = make_element(item, font_, previous_key, palette_, *this);
        const detail::OptionReader option(e.options);
        // Separators and status bars fill the row without being asked. Just the horizontal policy
        // changes; the vertical one is the widget's own.
        if (option.flag("expand_x") || e.kind == Kind::HorizontalSeparator || e.kind == Kind::StatusBar) {
          w->setSizePolicy(QSizePolicy::Expanding, w->sizePolicy().verticalPolicy());
          expands = true;
        }
        QWidget* placed = padded(w, option.pad("pad"));
        if (!option.flag("visible", true)) placed->hide();
        line->addWidget(placed);
        // Elements without a key leave it unchanged, so a maker sees the nearest key to its left,
        // within this row only.
        if (!item.key.empty()) previous_key = item.key;
      }
      if (only_menu) continue;
      if (!expands) {
        // The stretch takes the spare width: right puts it before the widgets, left after them,
        // and centre on both sides in equal parts.
        if (justification & (Qt::AlignHCenter | Qt::AlignRight)) line->insertStretch(0, 1);
        if (justification & (Qt::AlignHCenter | Qt::AlignLeft)) line->addStretch(1);
      }
      into.addLayout(line.release());
    }
  }

  QWidget* window_widget() override { return shell_.get(); }

  // ---- the window's own

  // The element inside its padding, when the layout gives it one.
  static QWidget* padded(QWidget* w, std::optional<Pad> pad) {
    if (!pad) return w;
    auto* holder = new QWidget();
    holder->setStyleSheet("background: transparent;");
    auto* around = new QHBoxLayout(holder);
    around->setContentsMargins(pad->left, pad->top, pad->right, pad->bottom);
    around->addWidget(w);
    // The holder takes over the widget's policy, or expand_x would end at the holder. This is why
    // add_rows sets the policy before it pads.
    holder->setSizePolicy(w->sizePolicy());
    return holder;
  }

  // Ends a running wait; with none running, the event stays queued for the next one.
  void push(Event ev) {
    pending_.push_back(std::move(ev));
    if (loop_) loop_->quit();
  }

  // The first element with the key is taken, and elements without a key are never matched.
  // `driver` only picks the type of the error: DriverError for scripted steps, ToolkitError for
  // the program's calls.
  Item& keyed(const std::string& key, bool driver) {
    for (auto& item : items_)
      if (!item.key.empty() && item.key == key) return item;
    std::string message = "la ventana \"" + title_ + "\" no tiene ningún elemento con la clave \"" + key + "\"";
    if (driver) throw DriverError(message);
    throw ToolkitError(message);
  }

  // Reads the widget itself, so what the user has typed or chosen is included. The last, generic
  // case is picked for controls that no other case names, buttons among them, and gives an empty
  // value.
  static Value value_of(const Item& item) {
    return std::visit(
        Overloaded{
            [](QLineEdit* line) -> Value { return s(line->text()); },
            [](QTextEdit* text) -> Value { return s(text->toPlainText()); },
            [](QListWidget* list) -> Value {
              Strings chosen;  // in the list's order
              for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->isSelected()) chosen.push_back(s(list->item(i)->text()));
              return chosen;
            },
            [](const SliderControl& slider) -> Value { return slider.value(); },
            [](QProgressBar* bar) -> Value { return static_cast<long long>(bar->value()); },
            [](QLabel* label) -> Value { return s(label->text()); },
            [](const FolderControl& browse) -> Value { return browse.folder; },
            [](const auto&) -> Value { return std::monostate{}; },
        },
        item.control);
  }

  // A value from an update, or typed by the driver (`typed`: an input then
  // raises its event, as when a person types).
  void set_value(Item& item, const Value& v, bool typed) {
    auto text = [&v] { return q(detail::text_of(&v).value_or("")); };
    std::visit(
        Overloaded{
            [&](QLineEdit* line) {
              // A number is looked for only when the value is not text, so the text "007" keeps
              // its zeros.
              auto number = detail::text_of(&v) ? std::nullopt : detail::number_of(&v, "value");
              line->setText(number ? QString::number(*number) : text());
              if (typed && detail::flag_of(item.element.option("enable_events"))) raise_event(item.key);
            },
            [&](QTextEdit* multiline) {
              // Setting the text rebuilds the document and loses its alignment, so the lines are
              // aligned again.
              multiline->setPlainText(text());
              align_lines(*multiline, item.element);
            },
            [&](const SliderControl& slider) {
              // Turns a value into the nearest step. With low 10 and step 5, the value 23 gives
              // 2.6, hence position 3. The step must not be zero. Without a number the slider
              // stays where it is.
              if (auto n = detail::number_of(&v, "value"))
                slider.slider->setValue(static_cast<int>(std::lround((*n - slider.low) / slider.step)));
              slider.show_number();
            },
            [&](QProgressBar* bar) {
              // Clamped because QProgressBar ignores a value outside its range: with 0 to 100, 150
              // shows as 100.
              if (auto n = detail::number_of(&v, "value"))
                bar->setValue(static_cast<int>(std::clamp<double>(*n, bar->minimum(), bar->maximum())));
            },
            [&](QLabel* label) { label->setText(text()); },
            // A list box's value is its items, as callers pass them by position.
            [&](QListWidget* list) { show_items(*list, v); },
            [&](QPushButton* button) { relabel(item, *button, v); },
            [&](const FolderControl& browse) { relabel(item, *browse.button, v); },
            [&](std::monostate) {
              throw ToolkitError("ventana \"" + title_ + "\": el elemento \"" + item.key + "\" no tiene valor");
            },
        },
        item.control);
  }

  // A button's label, kept in its element too: the driver presses by it.
  static void relabel(Item& item, QPushButton& button, const Value& v) {
    item.element.text = detail::text_of(&v).value_or("");
    button.setText(q(item.element.text));
  }

  std::string title_;
  // A copy, so the window does not depend on the caller's palette staying alive.
  detail::Palette palette_;
  QFont font_;  // the window's, which elements without a font of their own take
  QMenuBar* menubar_ = nullptr;  // made with the first menu
  std::vector<QAction*> menu_entries_;
  std::deque<Item> items_;  // in layout order; a deque keeps them in place for the slots
  std::deque<Event> pending_;
  std::exception_ptr failure_;  // from a slot, for the next wait to raise
  // The loop of the wait in progress, null at other times.
  QEventLoop* loop_ = nullptr;
  // Last, so that its widgets go first, before what their slots reach, also
  // when the window cannot be built.
  std::unique_ptr<Shell> shell_;
};

}  // namespace

// The window is built but not yet visible; show() does that. An exception from a maker reaches the
// caller.
std::unique_ptr<detail::BackendWindow> make_window(const std::string& title, const Layout& layout,
                                                   const Options& options, const detail::Palette& palette) {
  return std::make_unique<QtWindow>(title, layout, options, palette);
}

}  // namespace brenk::tk::qtback
