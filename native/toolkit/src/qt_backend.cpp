// The Qt 6 Widgets back end: every widget of every window, pop-up and
// balloon. Loaded by the front with dlopen on first use.
#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <utility>

#include "backend.h"
#include "options.h"
#include "brenk/toolkit.h"

namespace brenk::tk::qtback {
namespace {

using detail::Palette;
using detail::find_option;
using detail::flag_of;
using detail::number_of;
using detail::pad_of;
using detail::pair_of;
using detail::size_of;
using detail::text_of;

detail::SayFunction say = nullptr;

// Qt calls our slots and event handlers from its own frames, which no
// exception may cross: a failure in one is kept, to be raised again once Qt
// has returned to our code.
template <class Body>
void keeping_failure(std::exception_ptr& kept, Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    if (!kept) kept = std::current_exception();
  }
}

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

// ------------------------------------------------------------ application

QApplication* application() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (say) say("No hay pantalla (ni DISPLAY ni WAYLAND_DISPLAY): las ventanas se dibujan fuera de pantalla.");
  }
  // Qt's own diagnostics (unsupported calls of the off-screen platform and
  // the like) are no messages of the system.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    std::exception_ptr dropped;  // nothing may leave a message handler
    if (type == QtFatalMsg && say) keeping_failure(dropped, [&] { say(text.toStdString()); });
  });
  static int argc = 1;
  static char name[] = "brenk";
  static char* argv[] = {name, nullptr};
  auto* app = new QApplication(argc, argv);
  app->setQuitOnLastWindowClosed(false);
  return app;
}

// ------------------------------------------------------------------ looks

QFont font_from(const Value* v, const QFont& fallback) {
  auto spec = text_of(v);
  if (!spec || spec->empty()) return fallback;
  QStringList tokens = q(*spec).split(' ', Qt::SkipEmptyParts);
  int size_at = -1;
  for (int i = tokens.size() - 1; i >= 0; --i) {
    bool ok = false;
    tokens[i].toInt(&ok);
    if (ok) {
      size_at = i;
      break;
    }
  }
  QString family = (size_at < 0 ? tokens : tokens.mid(0, size_at)).join(' ');
  QFont font = fallback;
  // A family that is not installed falls back to the theme's.
  if (!family.isEmpty() && QFontDatabase::hasFamily(family)) font.setFamily(family);
  if (size_at >= 0) font.setPointSize(std::max(1, tokens[size_at].toInt()));
  for (int i = size_at + 1; size_at >= 0 && i < tokens.size(); ++i) {
    QString style = tokens[i].toLower();
    if (style == "bold") font.setBold(true);
    if (style == "italic") font.setItalic(true);
    if (style == "underline") font.setUnderline(true);
  }
  return font;
}

int char_width(const QFont& font) { return QFontMetrics(font).horizontalAdvance(QLatin1Char('0')); }
int line_height(const QFont& font) { return QFontMetrics(font).lineSpacing(); }

Qt::Alignment alignment_of(const Value* v, Qt::Alignment fallback = Qt::AlignLeft) {
  auto j = text_of(v);
  if (!j || j->empty()) return fallback;
  char c = (*j)[0];
  if (c == 'c') return Qt::AlignHCenter;
  if (c == 'r') return Qt::AlignRight;
  return Qt::AlignLeft;
}

QString theme_sheet(const Palette& p, const std::string& background) {
  QString bg = q(background.empty() ? p.background : background);
  return QString(
             "QWidget { background-color: %1; color: %2; }"
             "QLineEdit, QTextEdit, QListWidget { background-color: %3; color: %4; border: 1px solid %2; }"
             "QListWidget::item:selected { background-color: %6; color: %5; }"
             "QPushButton { background-color: %6; color: %5; border: 1px solid %5; padding: 3px 8px; }"
             "QPushButton:disabled { color: #888888; }"
             "QProgressBar { background-color: %8; border: 1px solid %2; text-align: center; color: transparent; }"
             "QProgressBar::chunk { background-color: %7; }"
             "QGroupBox { border: 1px solid %2; margin-top: 1.1em; padding-top: 4px; }"
             "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"
             "QMenuBar { background-color: %3; color: %4; } QMenu { background-color: %3; color: %4; }"
             "QLabel#statusbar { border-top: 1px solid %2; padding: 2px 4px; }")
      .arg(bg, q(p.text), q(p.input_background), q(p.input_text), q(p.button_text), q(p.button_background),
           q(p.bar), q(p.bar_background));
}

QPixmap pixmap_from_base64(const std::string& data) {
  QPixmap pm;
  pm.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(data)), "PNG");
  return pm;
}

QIcon icon_from(const std::string& spec) {
  if (spec.empty()) return {};
  if (QFileInfo::exists(q(spec))) return QIcon(q(spec));
  QPixmap pm = pixmap_from_base64(spec);
  return pm.isNull() ? QIcon() : QIcon(pm);
}

// ---------------------------------------------------------------- windows

class Shell : public QWidget {
 public:
  std::function<bool()> on_close;  // false: keep the window open
  bool ending = false;

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (ending || !on_close || on_close()) event->accept();
    else event->ignore();
  }
};

struct Item {
  Element element;  // options and text as built
  std::string key;
  QWidget* widget = nullptr;  // the element itself (inside any padding)
  QLineEdit* line = nullptr;
  QTextEdit* text = nullptr;
  QListWidget* list = nullptr;
  QSlider* slider = nullptr;
  QLabel* slider_number = nullptr;
  double slider_low = 0, slider_step = 1;
  QProgressBar* bar = nullptr;
  QLabel* label = nullptr;
  QPushButton* button = nullptr;
  std::string target;  // FolderBrowse: key of the input it fills
  std::string folder;  // FolderBrowse: the folder chosen
  bool suppress = false;
};

class QtWindow final : public detail::BackendWindow {
  // A slot of this window: what fails in it ends the wait and is raised by it.
  template <class Body>
  auto guarded(Body body) {
    return [this, body = std::move(body)] {
      keeping_failure(failure_, body);
      if (failure_ && loop_) loop_->quit();
    };
  }

 public:
  QtWindow(const std::string& title, const Layout& layout, const Options& options, const Palette& palette)
      : title_(title), palette_(palette) {
    application();
    shell_ = new Shell();
    shell_->setWindowTitle(q(title));
    Qt::WindowFlags flags = Qt::Window;
    if (flag_of(find_option(options, "no_titlebar"))) flags |= Qt::FramelessWindowHint;
    if (flag_of(find_option(options, "keep_on_top"))) flags |= Qt::WindowStaysOnTopHint;
    shell_->setWindowFlags(flags);
    shell_->setStyleSheet(theme_sheet(palette, text_of(find_option(options, "background_color")).value_or("")));
    if (auto icon = text_of(find_option(options, "icon"))) shell_->setWindowIcon(icon_from(*icon));
    base_font_ = QApplication::font();
    if (!palette.font_family.empty()) base_font_.setFamily(q(palette.font_family));
    base_font_.setPointSize(palette.font_size);
    base_font_ = font_from(find_option(options, "font"), base_font_);
    disable_close_ = flag_of(find_option(options, "disable_close"));
    shell_->on_close = [this] {
      if (disable_close_) return false;
      guarded([this] { push(Event{Event::Type::Closed, {}, std::nullopt}); })();
      return true;
    };

    auto* top = new QVBoxLayout(shell_);
    Pad margins{10, 10, 10, 10};
    if (auto p = pad_of(find_option(options, "margins"))) margins = *p;
    top->setContentsMargins(margins.left, margins.top, margins.right, margins.bottom);
    top->setSpacing(3);
    // Windows take the size their rows ask for, whatever the screen's, and
    // are not resized by hand.
    top->setSizeConstraint(QLayout::SetFixedSize);
    build_rows(top, layout, alignment_of(find_option(options, "element_justification")));
    if (menubar_) top->setMenuBar(menubar_);
    for (auto& item : items_)
      if (item.element.kind == Kind::FolderBrowse && item.target.empty()) item.target = item.key;
  }

  ~QtWindow() override { close(); }

  void show() override {
    shell_->show();
    shell_->raise();
    QApplication::processEvents();
  }

  std::optional<Event> wait(std::optional<int> timeout_ms) override {
    if (pending_.empty()) {
      if (timeout_ms && *timeout_ms <= 0) {
        QApplication::processEvents();
      } else {
        QEventLoop loop;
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
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    if (pending_.empty()) return std::nullopt;
    Event ev = std::move(pending_.front());
    pending_.pop_front();
    return ev;
  }

  Values values() override {
    Values out;
    for (const auto& item : items_) {
      if (!detail::bears_value(item.element.kind)) continue;
      switch (item.element.kind) {
        case Kind::Input:
          out.emplace_back(item.key, s(item.line->text()));
          break;
        case Kind::Multiline:
          out.emplace_back(item.key, s(item.text->toPlainText()));
          break;
        case Kind::Listbox: {
          Strings chosen;
          for (int i = 0; i < item.list->count(); ++i)
            if (item.list->item(i)->isSelected()) chosen.push_back(s(item.list->item(i)->text()));
          out.emplace_back(item.key, chosen);
          break;
        }
        case Kind::Slider:
          out.emplace_back(item.key, slider_value(item));
          break;
        case Kind::ProgressBar:
          out.emplace_back(item.key, static_cast<long long>(item.bar->value()));
          break;
        case Kind::StatusBar:
          out.emplace_back(item.key, s(item.label->text()));
          break;
        case Kind::FolderBrowse:
          out.emplace_back(item.key, item.folder);
          break;
        default:
          break;
      }
    }
    return out;
  }

  void update(const std::string& key, const Options& changes) override {
    Item& item = keyed(key, false);
    for (const auto& [name, v] : changes) {
      if (name == "value") set_value(item, v, false);
      else if (name == "values" && item.list) {
        item.list->clear();
        if (auto list = std::get_if<Strings>(&v))
          for (const auto& x : *list) item.list->addItem(q(x));
      } else if (name == "set_to_index" && item.list) {
        item.suppress = true;
        item.list->clearSelection();
        if (auto n = number_of(&v, name))
          if (auto* it = item.list->item(static_cast<int>(*n))) it->setSelected(true);
        item.suppress = false;
      } else if (name == "text") {
        std::string t = text_of(&v).value_or("");
        if (item.button) item.button->setText(q(t));
        else if (item.label) item.label->setText(q(t));
        item.element.text = t;
      } else if (name == "image_data" && item.button) {
        set_picture(item.button, pixmap_from_base64(text_of(&v).value_or("")));
      } else if (name == "disabled") {
        item.widget->setEnabled(!flag_of(&v));
      } else if (name == "visible") {
        item.widget->setVisible(flag_of(&v, true));
      }
    }
    // Draw the change now: some windows are never read again (splash).
    QApplication::processEvents();
  }

  void close() override {
    if (!shell_) return;
    shell_->ending = true;
    shell_->close();
    delete shell_;
    shell_ = nullptr;
    QApplication::processEvents();
  }

  void set(const std::string& key, const Value& v) override {
    Item& item = keyed(key, true);
    if (!item.line && !item.text && !item.slider)
      throw DriverError("window \"" + title_ + "\": element \"" + key + "\" cannot be typed into");
    set_value(item, v, true);
  }

  void select(const std::string& key, const Strings& chosen) override {
    Item& item = keyed(key, true);
    if (!item.list) throw DriverError("window \"" + title_ + "\": element \"" + key + "\" is not a list box");
    item.suppress = true;
    item.list->clearSelection();
    for (const auto& want : chosen) {
      auto found = item.list->findItems(q(want), Qt::MatchExactly);
      if (found.isEmpty()) {
        item.suppress = false;
        throw DriverError("window \"" + title_ + "\": list box \"" + key + "\" has no item \"" + want + "\"");
      }
      found.front()->setSelected(true);
      if (item.list->selectionMode() == QAbstractItemView::SingleSelection) break;
    }
    item.suppress = false;
    if (flag_of(item.element.option("enable_events"))) push_element(key);
  }

  void browse(const std::string& key, const std::string& folder) override {
    for (auto& item : items_) {
      if (item.element.kind != Kind::FolderBrowse) continue;
      if (item.key == key || item.target == key) {
        chose_folder(item, folder);
        return;
      }
    }
    throw DriverError("window \"" + title_ + "\" has no folder browse for \"" + key + "\"");
  }

  void press(const std::string& name) override {
    Item* hit = nullptr;
    for (auto& item : items_)
      if (item.button && item.key == name) hit = &item;
    if (!hit)
      for (auto& item : items_)
        if (item.button && item.element.text == name) {  // by label when no key matched
          hit = &item;
          break;
        }
    if (!hit) {
      std::string names;
      for (auto& item : items_)
        if (item.button) names += (names.empty() ? "" : ", ") + (item.key.empty() ? item.element.text : item.key);
      throw DriverError("window \"" + title_ + "\" has no button \"" + name + "\" (buttons: " + names + ")");
    }
    if (hit->element.kind == Kind::FolderBrowse)
      throw DriverError("window \"" + title_ + "\": folder browse \"" + name + "\" is answered by a browse step");
    if (!hit->button->isEnabled())
      throw DriverError("window \"" + title_ + "\": button \"" + name + "\" is disabled");
    hit->button->click();
  }

  void request_close() override { shell_->close(); }

  void menu(const std::string& entry) override {
    for (auto* action : menu_actions_)
      if (plain(action->text()) == q(entry)) {
        action->trigger();
        return;
      }
    throw DriverError("window \"" + title_ + "\" has no menu entry \"" + entry + "\"");
  }

  void snapshot(const std::string& path) override {
    QApplication::processEvents();
    std::error_code ignored;
    auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    if (!shell_->grab().save(q(path), "PNG")) throw ToolkitError("cannot save a snapshot to " + path);
  }

 private:
  static QString plain(QString text) { return text.remove('&'); }

  void push(Event ev) {
    pending_.push_back(std::move(ev));
    if (loop_) loop_->quit();
  }
  void push_element(const std::string& name) { push(Event{Event::Type::Element, name, std::nullopt}); }

  Item& keyed(const std::string& key, bool driver) {
    for (auto& item : items_)
      if (!item.key.empty() && item.key == key) return item;
    std::string message = "window \"" + title_ + "\" has no element keyed \"" + key + "\"";
    if (driver) throw DriverError(message);
    throw ToolkitError(message);
  }

  double slider_value(const Item& item) const {
    return item.slider_low + item.slider->value() * item.slider_step;
  }
  void show_slider_number(Item& item) {
    if (!item.slider_number) return;
    double v = slider_value(item);
    item.slider_number->setText(v == std::floor(v) ? QString::number(static_cast<long long>(v)) : QString::number(v));
  }

  void set_value(Item& item, const Value& v, bool typed) {
    if (item.line) {
      auto number = text_of(&v) ? std::nullopt : number_of(&v, "value");
      item.line->setText(number ? QString::number(*number) : q(text_of(&v).value_or("")));
      if (typed && flag_of(item.element.option("enable_events"))) push_element(item.key);
    } else if (item.text) {
      item.text->setPlainText(q(text_of(&v).value_or("")));
      align_text(item.text, item.element);
    } else if (item.slider) {
      if (auto n = number_of(&v, "value")) item.slider->setValue(static_cast<int>(std::lround((*n - item.slider_low) / item.slider_step)));
      show_slider_number(item);
    } else if (item.bar) {
      if (auto n = number_of(&v, "value")) item.bar->setValue(static_cast<int>(std::clamp<double>(*n, item.bar->minimum(), item.bar->maximum())));
    } else if (item.label) {
      item.label->setText(q(text_of(&v).value_or("")));
    } else if (item.list) {
      // A list box's value is its items, as callers pass them by position.
      item.list->clear();
      if (auto list = std::get_if<Strings>(&v))
        for (const auto& x : *list) item.list->addItem(q(x));
    } else if (item.button) {
      std::string t = text_of(&v).value_or("");
      item.button->setText(q(t));
      item.element.text = t;
    } else {
      throw ToolkitError("window \"" + title_ + "\": element \"" + item.key + "\" holds no value");
    }
  }

  static void align_text(QTextEdit* text, const Element& e) {
    Qt::Alignment a = alignment_of(e.option("justification"));
    QTextCursor cursor(text->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(a);
    cursor.mergeBlockFormat(format);
  }

  void chose_folder(Item& item, const std::string& folder) {
    item.folder = folder;
    for (auto& other : items_)
      if (other.key == item.target && other.line) other.line->setText(q(folder));
    if (flag_of(item.element.option("enable_events"))) push_element(item.key);
  }

  static void set_picture(QPushButton* button, const QPixmap& pm) {
    if (pm.isNull()) return;
    button->setIcon(QIcon(pm));
    button->setIconSize(pm.size());
  }

  // Colours, font, size and padding common to every element.
  QFont element_font(const Element& e, const QFont& inherited) { return font_from(e.option("font"), inherited); }

  void style(QWidget* w, const Element& e, const char* selector) {
    QString sheet;
    if (auto c = text_of(e.option("text_color"))) sheet += "color: " + q(*c) + ";";
    if (auto c = text_of(e.option("background_color"))) sheet += "background-color: " + q(*c) + ";";
    if (!sheet.isEmpty()) w->setStyleSheet(QString(selector) + " { " + sheet + " }");
  }

  void build_rows(QVBoxLayout* into, const Layout& rows, Qt::Alignment justification, const QFont* inherited = nullptr) {
    for (const auto& row : rows) {
      auto* line = new QHBoxLayout();
      line->setSpacing(5);
      bool expands = false;
      bool only_menu = true;
      std::string previous_key;
      for (const auto& e : row) {
        if (e.kind == Kind::Menu) {
          build_menu(e);
          continue;
        }
        only_menu = false;
        QWidget* w = build(e, previous_key, inherited ? *inherited : base_font_);
        if (flag_of(e.option("expand_x")) || e.kind == Kind::HorizontalSeparator || e.kind == Kind::StatusBar) {
          w->setSizePolicy(QSizePolicy::Expanding, w->sizePolicy().verticalPolicy());
          expands = true;
        }
        QWidget* placed = w;
        if (auto pad = pad_of(e.option("pad"))) {
          auto* holder = new QWidget();
          holder->setStyleSheet("background: transparent;");
          auto* hl = new QHBoxLayout(holder);
          hl->setContentsMargins(pad->left, pad->top, pad->right, pad->bottom);
          hl->addWidget(w);
          holder->setSizePolicy(w->sizePolicy());
          placed = holder;
        }
        if (auto v = e.option("visible"); v && !flag_of(v, true)) placed->hide();
        line->addWidget(placed);
        if (!e.key().empty()) previous_key = e.key();
      }
      if (only_menu) {
        delete line;
        continue;
      }
      if (!expands) {
        if (justification & (Qt::AlignHCenter | Qt::AlignRight)) line->insertStretch(0, 1);
        if (justification & (Qt::AlignHCenter | Qt::AlignLeft)) line->addStretch(1);
      }
      into->addLayout(line);
    }
  }

  void build_menu(const Element& e) {
    if (!menubar_) menubar_ = new QMenuBar();
    std::map<QString, QMenu*> menus;
    for (const auto& path : e.items) {
      QStringList parts = q(path).split("::");
      if (parts.size() < 2) {
        menus[parts[0]] = menubar_->addMenu(parts[0]);
        continue;
      }
      QString prefix = parts[0];
      QMenu*& first = menus[prefix];
      if (!first) first = menubar_->addMenu(parts[0]);
      QMenu* current = first;
      for (int i = 1; i + 1 < parts.size(); ++i) {
        prefix += "::" + parts[i];
        QMenu*& sub = menus[prefix];
        if (!sub) sub = current->addMenu(parts[i]);
        current = sub;
      }
      QString leaf = parts.back();
      if (leaf == "---") {
        current->addSeparator();
        continue;
      }
      QAction* action = current->addAction(leaf);
      std::string name = s(plain(leaf));
      QObject::connect(action, &QAction::triggered, guarded([this, name] { push_element(name); }));
      menu_actions_.push_back(action);
    }
  }

  QWidget* build(const Element& e, const std::string& previous_key, const QFont& inherited) {
    Item item;
    item.element = e;
    item.key = e.key();
    QFont font = element_font(e, inherited);
    const int cw = char_width(font), lh = line_height(font);
    auto size = size_of(e.option("size"));
    QWidget* w = nullptr;

    switch (e.kind) {
      case Kind::Text: {
        auto* label = new QLabel(q(e.text));
        label->setAlignment(alignment_of(e.option("justification")) | Qt::AlignVCenter);
        if (size) {
          // A sized text breaks its lines between words to stay that wide.
          label->setWordWrap(true);
          label->setFixedWidth(size->a * cw + 4);
          label->setMinimumHeight(size->b * lh);
        }
        style(label, e, "QLabel");
        item.label = label;
        w = label;
        break;
      }
      case Kind::StatusBar: {
        auto* label = new QLabel(q(e.text));
        label->setObjectName("statusbar");
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        style(label, e, "QLabel");
        item.label = label;
        w = label;
        break;
      }
      case Kind::Input: {
        auto* line = new QLineEdit(q(e.text));
        if (auto mask = text_of(e.option("password_char")); mask && !mask->empty()) line->setEchoMode(QLineEdit::Password);
        line->setAlignment(alignment_of(e.option("justification")));
        line->setFixedWidth((size ? size->a : 45) * cw + 10);
        if (flag_of(e.option("enable_events")))
          QObject::connect(line, &QLineEdit::textEdited, guarded([this, k = item.key] { push_element(k); }));
        style(line, e, "QLineEdit");
        item.line = line;
        w = line;
        break;
      }
      case Kind::Button:
      case Kind::Yes:
      case Kind::No:
      case Kind::FolderBrowse: {
        auto* button = new QPushButton(q(e.text));
        QPixmap pm;
        if (auto data = text_of(e.option("image_data")); data && !data->empty()) pm = pixmap_from_base64(*data);
        else if (auto file = text_of(e.option("image_filename")); file && !file->empty()) pm = QPixmap(q(*file));
        set_picture(button, pm);
        if (size && pm.isNull()) button->setMinimumSize(size->a * cw + 12, size->b * lh + 6);
        QString sheet;
        if (auto colours = text_of(e.option("button_color"))) {
          QStringList fg_bg = q(*colours).split(',');
          if (fg_bg.size() == 2)
            sheet += "color: " + fg_bg[0].trimmed() + "; background-color: " + fg_bg[1].trimmed() + ";";
        }
        if (auto border = number_of(e.option("border_width"), "border_width")) {
          int px = static_cast<int>(*border);
          sheet += px == 0 ? QString("border: none;") : QString("border-width: %1px;").arg(px);
        }
        if (!sheet.isEmpty()) button->setStyleSheet("QPushButton { " + sheet + " }");
        if (e.kind == Kind::FolderBrowse) {
          item.target = text_of(e.option("target")).value_or(previous_key);
          std::size_t index = items_.size();
          QObject::connect(button, &QPushButton::clicked, guarded([this, index] {
            const Element& e = items_[index].element;
            QString start = q(text_of(e.option("initial_folder")).value_or(""));
            QString chosen = QFileDialog::getExistingDirectory(shell_, q(e.text), start);
            if (!chosen.isEmpty()) chose_folder(items_[index], s(chosen));
          }));
        } else {
          std::string name = item.key.empty() ? e.text : item.key;
          QObject::connect(button, &QPushButton::clicked, guarded([this, name] { push_element(name); }));
        }
        item.button = button;
        w = button;
        break;
      }
      case Kind::Listbox: {
        auto* list = new QListWidget();
        for (const auto& x : e.items) list->addItem(q(x));
        std::string mode = text_of(e.option("select_mode")).value_or(kSelectSingle);
        list->setSelectionMode(mode == kSelectMultiple ? QAbstractItemView::MultiSelection
                               : mode == "extended"     ? QAbstractItemView::ExtendedSelection
                                                        : QAbstractItemView::SingleSelection);
        if (flag_of(e.option("no_scrollbar"))) list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setFont(font);
        Pair sz = size.value_or(Pair{20, 10});
        int row = QFontMetrics(font).height() + 2;
        list->setFixedSize(sz.a * cw + 24, sz.b * row + 6);
        if (flag_of(e.option("enable_events"))) {
          std::size_t index = items_.size();
          QObject::connect(list, &QListWidget::itemSelectionChanged, guarded([this, index] {
            if (!items_[index].suppress) push_element(items_[index].key);
          }));
        }
        item.list = list;
        w = list;
        break;
      }
      case Kind::Multiline: {
        auto* text = new QTextEdit();
        text->setAcceptRichText(false);
        text->setFont(font);
        text->setPlainText(q(e.text));
        align_text(text, e);
        Pair sz = size.value_or(Pair{45, 5});
        text->setFixedSize(sz.a * cw + 16, sz.b * lh + 10);
        style(text, e, "QTextEdit");
        item.text = text;
        w = text;
        break;
      }
      case Kind::Slider: {
        auto range = pair_of(e.option("range")).value_or(Pair{0, 10});
        double step = number_of(e.option("resolution"), "resolution").value_or(1.0);
        if (step <= 0) step = 1.0;
        bool horizontal = text_of(e.option("orientation")).value_or("vertical").rfind("h", 0) == 0;
        auto* slider = new QSlider(horizontal ? Qt::Horizontal : Qt::Vertical);
        slider->setRange(0, static_cast<int>(std::lround((range.b - range.a) / step)));
        if (auto tick = number_of(e.option("tick_interval"), "tick_interval"); tick && *tick > 0) {
          slider->setTickInterval(std::max(1, static_cast<int>(std::lround(*tick / step))));
          slider->setTickPosition(horizontal ? QSlider::TicksBelow : QSlider::TicksRight);
        }
        Pair sz = size.value_or(Pair{20, 20});
        if (horizontal) slider->setFixedSize(sz.a * cw, std::max(sz.b, 16) + 8);
        else slider->setFixedSize(std::max(sz.b, 16) + 8, sz.a * lh);
        item.slider = slider;
        item.slider_low = range.a;
        item.slider_step = step;
        auto* holder = new QWidget();
        auto* box = horizontal ? static_cast<QBoxLayout*>(new QVBoxLayout(holder)) : new QHBoxLayout(holder);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(1);
        if (!flag_of(e.option("disable_number_display"))) {
          item.slider_number = new QLabel();
          item.slider_number->setAlignment(Qt::AlignCenter);
          box->addWidget(item.slider_number);
        }
        box->addWidget(slider);
        // Numbers under the ticks of a horizontal slider, spread like them.
        if (auto tick = number_of(e.option("tick_interval"), "tick_interval"); horizontal && tick && *tick > 0) {
          int count = static_cast<int>(std::floor((range.b - range.a) / *tick + 1e-9)) + 1;
          if (count >= 2 && count <= 41) {
            auto* numbers = new QWidget();
            auto* line = new QHBoxLayout(numbers);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(0);
            for (int k = 0; k < count; ++k) {
              double v = range.a + k * *tick;
              auto* n = new QLabel(v == std::floor(v) ? QString::number(static_cast<long long>(v)) : QString::number(v));
              n->setAlignment(k == 0 ? Qt::AlignLeft : k + 1 == count ? Qt::AlignRight : Qt::AlignHCenter);
              line->addWidget(n, 1);
            }
            numbers->setFixedWidth(slider->width());
            box->addWidget(numbers);
          }
        }
        // The starting value is set before the widget reports changes; the
        // item joins items_ only at the end of build.
        if (auto n = number_of(e.option("default_value"), "default_value"))
          slider->setValue(static_cast<int>(std::lround((*n - range.a) / step)));
        show_slider_number(item);
        std::size_t index = items_.size();
        bool events = flag_of(e.option("enable_events"));
        QObject::connect(slider, &QSlider::valueChanged, guarded([this, index, events] {
          show_slider_number(items_[index]);
          if (events && !items_[index].suppress) push_element(items_[index].key);
        }));
        holder->setFont(font);
        w = holder;
        break;
      }
      case Kind::ProgressBar: {
        bool vertical = text_of(e.option("orientation")).value_or("h").rfind("v", 0) == 0;
        auto* bar = new QProgressBar();
        bar->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
        bar->setRange(0, static_cast<int>(number_of(e.option("max_value"), "max_value").value_or(100)));
        bar->setValue(0);
        bar->setTextVisible(false);
        Pair sz = size.value_or(Pair{20, 20});
        if (vertical) bar->setFixedSize(sz.b, sz.a * lh);
        else bar->setFixedSize(sz.a * cw, sz.b);
        if (auto border = number_of(e.option("border_width"), "border_width"))
          bar->setStyleSheet(QString("QProgressBar { border-width: %1px; border-style: solid; }").arg(static_cast<int>(*border)));
        item.bar = bar;
        w = bar;
        break;
      }
      case Kind::HorizontalSeparator:
      case Kind::VerticalSeparator: {
        auto* line = new QFrame();
        line->setFrameShape(e.kind == Kind::HorizontalSeparator ? QFrame::HLine : QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setStyleSheet(QString("QFrame { color: %1; background-color: %1; }").arg(q(palette_.text)));
        if (e.kind == Kind::HorizontalSeparator) {
          line->setFixedHeight(1);
          line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        } else {
          line->setFixedWidth(1);
          line->setMinimumHeight(lh);
          line->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        }
        w = line;
        break;
      }
      case Kind::Column:
      case Kind::Frame: {
        QWidget* box = nullptr;
        if (e.kind == Kind::Frame) {
          auto* group = new QGroupBox(q(e.text));
          group->setFont(font);
          box = group;
        } else {
          box = new QWidget();
        }
        style(box, e, e.kind == Kind::Frame ? "QGroupBox" : "QWidget");
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(e.kind == Kind::Frame ? 6 : 0, e.kind == Kind::Frame ? 8 : 0, e.kind == Kind::Frame ? 6 : 0,
                                  e.kind == Kind::Frame ? 6 : 0);
        inner->setSpacing(3);
        // Stored before its contents, to keep layout order.
        std::size_t index = items_.size();
        item.widget = box;
        items_.push_back(std::move(item));
        // Frame titles take the frame's font; contents keep the window's.
        build_rows(inner, e.rows, alignment_of(e.option("element_justification")), &inherited);
        if (size) box->setFixedSize(size->a, size->b);
        if (auto tip = text_of(e.option("tooltip"))) box->setToolTip(q(*tip));
        if (auto d = e.option("disabled"); d && flag_of(d)) box->setEnabled(false);
        w = items_[index].widget;
        return w;
      }
      case Kind::Menu:
        break;
    }
    if (e.kind != Kind::Slider && e.kind != Kind::Column && e.kind != Kind::Frame) w->setFont(font);
    if (auto tip = text_of(e.option("tooltip"))) w->setToolTip(q(*tip));
    if (auto d = e.option("disabled"); d && flag_of(d)) w->setEnabled(false);
    item.widget = w;
    items_.push_back(std::move(item));
    return w;
  }

  std::string title_;
  Palette palette_;
  QFont base_font_;
  bool disable_close_ = false;
  Shell* shell_ = nullptr;
  QMenuBar* menubar_ = nullptr;
  std::vector<QAction*> menu_actions_;
  std::deque<Item> items_;
  std::deque<Event> pending_;
  std::exception_ptr failure_;  // from a slot, for the next wait to raise
  QEventLoop* loop_ = nullptr;
};

// ---------------------------------------------------------------- pop-ups

std::string run_popup(const detail::PopupSpec& spec, const Palette& palette, const detail::PopupAnswer* answer) {
  application();
  QDialog dialog;
  Qt::WindowFlags flags = Qt::Dialog;
  if (spec.no_titlebar) flags |= Qt::FramelessWindowHint;
  if (spec.keep_on_top) flags |= Qt::WindowStaysOnTopHint;
  dialog.setWindowFlags(flags);
  dialog.setWindowTitle(q(spec.title));
  dialog.setStyleSheet(theme_sheet(palette, ""));
  if (!spec.icon.empty()) dialog.setWindowIcon(icon_from(spec.icon));
  dialog.setMinimumWidth(220);
  auto* box = new QVBoxLayout(&dialog);
  box->setContentsMargins(14, 12, 14, 12);
  for (const auto& text : spec.texts) {
    auto* label = new QLabel(q(text));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->addWidget(label);
  }
  auto* buttons = new QHBoxLayout();
  std::string pressed;
  std::exception_ptr failure;
  for (const auto& label : spec.buttons) {
    auto* b = new QPushButton(q(label));
    if (spec.error) b->setStyleSheet("QPushButton { background-color: #b3261e; color: #ffffff; }");
    QObject::connect(b, &QPushButton::clicked, &dialog, [&dialog, &pressed, &failure, label] {
      keeping_failure(failure, [&] { pressed = label; });
      dialog.accept();
    });
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  box->addLayout(buttons);

  if (answer) {
    dialog.show();
    QApplication::processEvents();
    if (!answer->snapshot.empty()) {
      std::error_code ignored;
      auto parent = std::filesystem::path(answer->snapshot).parent_path();
      if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
      dialog.grab().save(q(answer->snapshot), "PNG");
    }
    dialog.close();
    return answer->press;
  }
  if (spec.auto_close_seconds)
    QTimer::singleShot(static_cast<int>(*spec.auto_close_seconds * 1000), &dialog, &QDialog::reject);
  dialog.exec();
  if (failure) std::rethrow_exception(failure);
  return pressed;
}

// ------------------------------------------------------------------- tray

QPointer<QSystemTrayIcon> tray_icon;

void tray_message(const std::string& title, const std::string& message, TrayIcon icon) {
  application();
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    if (!tray_icon) {
      tray_icon = new QSystemTrayIcon(QIcon(pixmap_from_base64(icon_information())));
      tray_icon->show();
    }
    auto kind = icon == TrayIcon::Warning       ? QSystemTrayIcon::Warning
                : icon == TrayIcon::Information ? QSystemTrayIcon::Information
                                                : QSystemTrayIcon::NoIcon;
    tray_icon->showMessage(q(title), q(message), kind, 4000);
    QApplication::processEvents();
    return;
  }
  // No tray here: a small notice in the screen's corner that closes itself.
  auto* notice = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  notice->setAttribute(Qt::WA_DeleteOnClose);
  notice->setStyleSheet(theme_sheet(detail::current_palette(), ""));
  auto* row = new QHBoxLayout(notice);
  if (icon != TrayIcon::None) {
    auto* picture = new QLabel();
    picture->setPixmap(pixmap_from_base64(icon == TrayIcon::Warning ? icon_warning() : icon_information()));
    row->addWidget(picture);
  }
  auto* texts = new QVBoxLayout();
  auto* heading = new QLabel(q(title));
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  texts->addWidget(heading);
  texts->addWidget(new QLabel(q(message)));
  row->addLayout(texts);
  notice->adjustSize();
  if (auto* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    notice->move(area.right() - notice->width() - 16, area.top() + 16);
  }
  notice->show();
  QTimer::singleShot(4000, notice, &QWidget::close);
  QApplication::processEvents();
}

class QtBackend final : public detail::Backend {
 public:
  std::unique_ptr<detail::BackendWindow> window(const std::string& title, const Layout& layout, const Options& options,
                                                const Palette& palette) override {
    return std::make_unique<QtWindow>(title, layout, options, palette);
  }
  std::string popup(const detail::PopupSpec& spec, const Palette& palette, const detail::PopupAnswer* answer) override {
    return run_popup(spec, palette, answer);
  }
  void tray_message(const std::string& title, const std::string& message, TrayIcon icon) override {
    qtback::tray_message(title, message, icon);
  }
  void tray_close() override {
    if (tray_icon) {
      tray_icon->hide();
      delete tray_icon;
    }
  }
  void run_on_toolkit_thread(std::function<void()> task) override {
    // A queued call runs on the thread of the object it names: the
    // application's, the toolkit's own.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;  // nothing was ever shown
    QMetaObject::invokeMethod(
        app,
        [task = std::move(task)] {
          std::exception_ptr dropped;  // no caller is left to raise it to
          keeping_failure(dropped, task);
        },
        Qt::QueuedConnection);
  }
};

}  // namespace
}  // namespace brenk::tk::qtback

extern "C" brenk::tk::detail::Backend* brenk_tk_make_backend(brenk::tk::detail::SayFunction say) {
  brenk::tk::qtback::say = say;
  static brenk::tk::qtback::QtBackend backend;
  return &backend;
}
