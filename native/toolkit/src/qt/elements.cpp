// One maker per element kind (elements.h). Sizes come in characters and
// lines of the element's font, as the layout gives them.
#include "qt/elements.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

#include "qt/base.h"
#include "qt/look.h"

namespace brenk::tk::qtback {

namespace {

// A whole number without its ".0".
QString number_text(double v) {
  // Whole values go through an integer because QString::number keeps six significant digits of a
  // double: 1234567.0 would otherwise show as 1.23457e+06. 2.5 stays "2.5".
  return v == std::floor(v) ? QString::number(static_cast<long long>(v)) : QString::number(v);
}

// What one element is made from.
struct Making {
  // The reference members are borrowed, and the struct itself lives only while make_element runs.
  // A slot must therefore never capture it, but take the item, the host or copied values instead.
  const Element& element;
  detail::OptionReader option;
  QFont font;               // the element's own, else the window's
  int cw = 0, lh = 0;       // a character's width and a line's height in it
  // Empty when not given, and each maker then picks its own default. Sliders and progress bars
  // read the second number as a thickness in pixels, and make_box reads both as pixels.
  std::optional<Pair> size;  // characters x lines
  const detail::Palette& palette;
  const std::string& previous_key;
  ElementHost& host;
};

QLabel* make_label(Item& item, const Making& m) {
  auto* label = new QLabel(q(m.element.text));
  element_colours(*label, m.element, "QLabel");
  item.control = label;
  return label;
}

// Without a size the label keeps its natural width and does not wrap.
QWidget* make_text(Item& item, const Making& m) {
  QLabel* label = make_label(item, m);
  label->setAlignment(alignment_of(m.option.find("justification")) | Qt::AlignVCenter);
  if (m.size) {
    // A sized text breaks its lines between words to stay that wide.
    label->setWordWrap(true);
    // The width is fixed but the height is only a minimum, so a wrapped text can grow downwards.
    // With characters 8 pixels wide, a size of 20 gives 20 * 8 + 4 = 164 pixels.
    label->setFixedWidth(m.size->a * m.cw + 4);
    label->setMinimumHeight(m.size->b * m.lh);
  }
  return label;
}

QWidget* make_status_bar(Item& item, const Making& m) {
  QLabel* label = make_label(item, m);
  label->setObjectName("statusbar");
  // The bar stretches across its row; a size option is not applied here.
  label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return label;
}

QWidget* make_input(Item& item, const Making& m) {
  auto* line = new QLineEdit(q(m.element.text));
  // Any non-empty text turns hiding on; the character itself is not used, as Qt's password mode
  // draws its own.
  if (auto mask = m.option.text("password_char"); mask && !mask->empty()) line->setEchoMode(QLineEdit::Password);
  line->setAlignment(alignment_of(m.option.find("justification")));
  // Only the width in characters counts, since the field has a single line. The default of 45 at 8
  // pixels each gives 370 pixels.
  line->setFixedWidth((m.size ? m.size->a : 45) * m.cw + 10);
  element_colours(*line, m.element, "QLineEdit");
  // textEdited comes from the user's typing and not from setText, so this slot needs no check of
  // item.suppress, unlike those of the list and the slider.
  if (m.option.flag("enable_events"))
    QObject::connect(line, &QLineEdit::textEdited,
                     m.host.slot([&host = m.host, key = item.key] { host.raise_event(key); }));
  item.control = line;
  return line;
}

// Button, Yes, No and FolderBrowse: a label or a picture, the caller's
// colours and border.
QWidget* make_button(Item& item, const Making& m) {
  auto* button = new QPushButton(q(m.element.text));
  QPixmap picture;
  // Embedded data wins over a file name, which is looked at only when the data is missing or
  // empty.
  if (auto data = m.option.text("image_data"); data && !data->empty()) picture = pixmap_from_base64(*data);
  else if (auto file = m.option.text("image_filename"); file && !file->empty()) picture = QPixmap(q(*file));
  set_picture(*button, picture);
  // The size in characters fits a label, so it is left out once a picture has loaded. A picture
  // that fails to load is null and the size applies again.
  if (m.size && picture.isNull()) button->setMinimumSize(m.size->a * m.cw + 12, m.size->b * m.lh + 6);
  QString sheet;
  if (auto colours = m.option.text("button_color")) {
    QStringList fg_bg = q(*colours).split(',');
    // Exactly two parts are needed, text colour first: "white, navy" becomes "color: white;
    // background-color: navy;". With any other count the option is ignored.
    if (fg_bg.size() == 2) sheet += "color: " + fg_bg[0].trimmed() + "; background-color: " + fg_bg[1].trimmed() + ";";
  }
  if (auto border = m.option.number("border_width")) {
    int px = static_cast<int>(*border);
    // The number was cut to whole pixels, so 0.5 also ends up as no border.
    sheet += px == 0 ? QString("border: none;") : QString("border-width: %1px;").arg(px);
  }
  // Colours and border are gathered into one sheet because setStyleSheet replaces the sheet set
  // before it.
  if (!sheet.isEmpty()) button->setStyleSheet("QPushButton { " + sheet + " }");

  if (m.element.kind == Kind::FolderBrowse) {
    // Without a "target" the chosen folder goes to the element whose key came in as the previous
    // one.
    item.control = FolderControl{button, m.option.text("target").value_or(m.previous_key), {}};
    // The options are read at the click, not copied now, and the slot holds the item by reference,
    // so the item must stay at the same address as long as the button lives. A cancelled dialog
    // returns an empty text and changes nothing.
    QObject::connect(button, &QPushButton::clicked, m.host.slot([&item, &host = m.host] {
      const detail::OptionReader option(item.element.options);
      QString start = q(option.text("initial_folder").value_or(""));
      QString chosen = QFileDialog::getExistingDirectory(host.window_widget(), q(item.element.text), start);
      if (!chosen.isEmpty()) host.folder_chosen(item, s(chosen));
    }));
  } else {
    item.control = button;
    // The event carries the key, or the label when the key is empty. It is copied into the slot,
    // which outlives `m`.
    std::string name = item.key.empty() ? m.element.text : item.key;
    QObject::connect(button, &QPushButton::clicked, m.host.slot([&host = m.host, name] { host.raise_event(name); }));
  }
  return button;
}

QWidget* make_listbox(Item& item, const Making& m) {
  auto* list = new QListWidget();
  for (const auto& entry : m.element.items) list->addItem(q(entry));
  std::string mode = m.option.text("select_mode").value_or(kSelectSingle);
  // An unknown mode falls back to single selection.
  list->setSelectionMode(mode == kSelectMultiple ? QAbstractItemView::MultiSelection
                         : mode == "extended"     ? QAbstractItemView::ExtendedSelection
                                                  : QAbstractItemView::SingleSelection);
  if (m.option.flag("no_scrollbar")) list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setFont(m.font);
  Pair size = m.size.value_or(Pair{20, 10});
  int row = QFontMetrics(m.font).height() + 2;
  // Rows are measured from the font plus 2 pixels, not from m.lh. With characters 8 wide and a
  // font 16 high, the default (20, 10) gives 184 by 186 pixels.
  list->setFixedSize(size.a * m.cw + 24, size.b * row + 6);
  if (m.option.flag("enable_events"))
    QObject::connect(list, &QListWidget::itemSelectionChanged, m.host.slot([&item, &host = m.host] {
      // Qt also reports selections changed by code, so the flag is looked at when the signal
      // arrives: code that sets it can change the selection without raising an event.
      if (!item.suppress) host.raise_event(item.key);
    }));
  item.control = list;
  return list;
}

QWidget* make_multiline(Item& item, const Making& m) {
  auto* text = new QTextEdit();
  text->setAcceptRichText(false);
  text->setFont(m.font);
  text->setPlainText(q(m.element.text));
  // This must follow setPlainText, because it formats the lines that exist at the time.
  align_lines(*text, m.element);
  Pair size = m.size.value_or(Pair{45, 5});
  text->setFixedSize(size.a * m.cw + 16, size.b * m.lh + 10);
  element_colours(*text, m.element, "QTextEdit");
  item.control = text;
  return text;
}

// Numbers under the ticks of a horizontal slider, spread like them.
QWidget* tick_numbers(const QSlider& slider, Pair range, double tick) {
  // The small addition keeps a quotient that rounding left just under a whole number from losing
  // its last tick. A range of 0 to 10 with a tick of 2.5 gives 4 + 1 = 5 numbers.
  int count = static_cast<int>(std::floor((range.b - range.a) / tick + 1e-9)) + 1;
  // With null the caller adds no row of numbers; the ticks themselves stay.
  if (count < 2 || count > 41) return nullptr;
  auto* numbers = new QWidget();
  auto* line = new QHBoxLayout(numbers);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  for (int k = 0; k < count; ++k) {
    auto* n = new QLabel(number_text(range.a + k * tick));
    // The outer numbers hug the two ends of the slider, while the inner ones are centred in equal
    // shares of the width.
    n->setAlignment(k == 0 ? Qt::AlignLeft : k + 1 == count ? Qt::AlignRight : Qt::AlignHCenter);
    line->addWidget(n, 1);
  }
  // The width is meaningful only because make_slider has already fixed the slider's size.
  numbers->setFixedWidth(slider.width());
  return numbers;
}

// QSlider knows whole positions only, so a position counts steps from the low end. A range of 0 to
// 10 with a resolution of 0.5 gives positions 0 to 20, and position 7 stands for 3.5.
// SliderControl keeps the low end and the step to convert back.
QWidget* make_slider(Item& item, const Making& m) {
  Pair range = m.option.pair("range").value_or(Pair{0, 10});
  double step = m.option.number("resolution").value_or(1.0);
  // The step is a divisor below, so zero and negative values are replaced.
  if (step <= 0) step = 1.0;
  // Only the first letter is tested, and anything not starting with "h" is vertical.
  bool horizontal = m.option.text("orientation").value_or("vertical").rfind("h", 0) == 0;
  const double tick = m.option.number("tick_interval").value_or(0);  // none unless above 0

  auto* slider = new QSlider(horizontal ? Qt::Horizontal : Qt::Vertical);
  slider->setRange(0, static_cast<int>(std::lround((range.b - range.a) / step)));
  if (tick > 0) {
    // The interval is in positions: a tick of 2 with steps of 0.5 gives 4. It is kept at 1 or more
    // because Qt takes 0 as leave to choose an interval itself.
    slider->setTickInterval(std::max(1, static_cast<int>(std::lround(tick / step))));
    slider->setTickPosition(horizontal ? QSlider::TicksBelow : QSlider::TicksRight);
  }
  Pair size = m.size.value_or(Pair{20, 20});
  // The first number is the length, in characters or, when upright, in lines. The second is the
  // thickness in pixels, at least 16 before the 8 added.
  if (horizontal) slider->setFixedSize(size.a * m.cw, std::max(size.b, 16) + 8);
  else slider->setFixedSize(std::max(size.b, 16) + 8, size.a * m.lh);

  SliderControl control{slider, nullptr, static_cast<double>(range.a), step};
  auto* holder = new QWidget();
  // The number stands above a horizontal slider and to the side of a vertical one. The cast gives
  // both branches a common pointer type.
  auto* box = horizontal ? static_cast<QBoxLayout*>(new QVBoxLayout(holder)) : new QHBoxLayout(holder);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(1);
  if (!m.option.flag("disable_number_display")) {
    control.number = new QLabel();
    control.number->setAlignment(Qt::AlignCenter);
    box->addWidget(control.number);
  }
  box->addWidget(slider);
  if (horizontal && tick > 0)
    if (QWidget* numbers = tick_numbers(*slider, range, tick)) box->addWidget(numbers);

  // The starting value is set before the slider reports its changes.
  if (auto start = m.option.number("default_value"))
    slider->setValue(static_cast<int>(std::lround((*start - range.a) / step)));
  // The slot is not connected yet, so the label is filled by hand.
  control.show_number();
  // The control must be in place before the connection, since the slot fetches it with std::get,
  // which throws on another alternative.
  item.control = control;
  bool events = m.option.flag("enable_events");
  // The number follows every change, suppressed or not; the flag holds back the event alone.
  QObject::connect(slider, &QSlider::valueChanged, m.host.slot([&item, &host = m.host, events] {
    std::get<SliderControl>(item.control).show_number();
    if (events && !item.suppress) host.raise_event(item.key);
  }));
  return holder;
}

QWidget* make_progress_bar(Item& item, const Making& m) {
  bool vertical = m.option.text("orientation").value_or("h").rfind("v", 0) == 0;
  auto* bar = new QProgressBar();
  bar->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
  bar->setRange(0, static_cast<int>(m.option.number("max_value").value_or(100)));
  bar->setValue(0);
  bar->setTextVisible(false);
  // Its length in characters (in lines when upright), its thickness in pixels.
  Pair size = m.size.value_or(Pair{20, 20});
  if (vertical) bar->setFixedSize(size.b, size.a * m.lh);
  else bar->setFixedSize(size.a * m.cw, size.b);
  if (auto border = m.option.number("border_width"))
    bar->setStyleSheet(
        QString("QProgressBar { border-width: %1px; border-style: solid; }").arg(static_cast<int>(*border)));
  item.control = bar;
  return bar;
}

QWidget* make_separator(const Making& m) {
  const bool across = m.element.kind == Kind::HorizontalSeparator;
  auto* line = new QFrame();
  line->setFrameShape(across ? QFrame::HLine : QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setStyleSheet(QString("QFrame { color: %1; background-color: %1; }").arg(q(m.palette.text)));
  if (across) {
    // One direction is fixed at a pixel and the other expands, so the line fills whatever its
    // layout offers.
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  } else {
    line->setFixedWidth(1);
    line->setMinimumHeight(m.lh);
    line->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }
  return line;
}

// Column and Frame: their rows inside a box; a frame's title takes the
// frame's font, its contents keep the window's.
QWidget* make_box(const Making& m) {
  const bool frame = m.element.kind == Kind::Frame;
  QWidget* box = nullptr;
  if (frame) {
    auto* group = new QGroupBox(q(m.element.text));
    group->setFont(m.font);
    box = group;
  } else {
    box = new QWidget();
  }
  element_colours(*box, m.element, frame ? "QGroupBox" : "QWidget");
  auto* inner = new QVBoxLayout(box);
  if (frame) inner->setContentsMargins(6, 8, 6, 6);
  else inner->setContentsMargins(0, 0, 0, 0);
  inner->setSpacing(3);
  // The nested rows go back to the host, which adds them to this box's layout.
  m.host.add_rows(*inner, m.element.rows, alignment_of(m.option.find("element_justification")));
  // A box's size is in pixels.
  if (m.size) box->setFixedSize(m.size->a, m.size->b);
  return box;
}

}  // namespace

// With a low end of -5 and steps of 0.5, position 4 reads as -3.
double SliderControl::value() const { return low + slider->value() * step; }

void SliderControl::show_number() const {
  if (number) number->setText(number_text(value()));
}

// Covers plain and folder buttons alike; null for every other control.
QPushButton* Item::button() const {
  if (auto b = std::get_if<QPushButton*>(&control)) return *b;
  if (auto f = std::get_if<FolderControl>(&control)) return f->button;
  return nullptr;
}

// Gathers the font, its measures and the options, lets the maker for the kind build the widget and
// fill item.control, then applies what the kinds share. Makers connect slots that refer to the
// item and the host, so both must outlive the widget and the item must not move.
QWidget* make_element(Item& item, const QFont& font, const std::string& previous_key, const detail::Palette& palette,
                      ElementHost& host) {
  const Element& e = item.element;
  const detail::OptionReader option(e.options);
  const QFont own = font_from(option.find("font"), font);
  const Making m{e, option, own, char_width(own), line_height(own), option.size("size"), palette, previous_key, host};
  QWidget* w = nullptr;
  switch (e.kind) {
    case Kind::Text: w = make_text(item, m); break;
    case Kind::StatusBar: w = make_status_bar(item, m); break;
    case Kind::Input: w = make_input(item, m); break;
    case Kind::Button:
    case Kind::Yes:
    case Kind::No:
    case Kind::FolderBrowse: w = make_button(item, m); break;
    case Kind::Listbox: w = make_listbox(item, m); break;
    case Kind::Multiline: w = make_multiline(item, m); break;
    case Kind::Slider: w = make_slider(item, m); break;
    case Kind::ProgressBar: w = make_progress_bar(item, m); break;
    case Kind::HorizontalSeparator:
    case Kind::VerticalSeparator: w = make_separator(m); break;
    case Kind::Column:
    case Kind::Frame: w = make_box(m); break;
    // Returns before the shared steps, so item.widget is left as it was, and callers must expect
    // null.
    case Kind::Menu: return nullptr;  // the window's menu bar: add_menu
  }
  // The same font was used to measure, so sizes in characters match what is drawn. Boxes are left
  // out because Qt hands a widget's font down to its children; a frame has set its title's font
  // already.
  if (e.kind != Kind::Column && e.kind != Kind::Frame) w->setFont(own);
  if (auto tip = option.text("tooltip")) w->setToolTip(q(*tip));
  if (option.flag("disabled")) w->setEnabled(false);
  item.widget = w;
  return w;
}

// Each item is a path: "File::Export::PDF" finds or makes the menu "File" and its submenu
// "File::Export", then adds the entry "PDF". A path with a single part makes a top menu with
// nothing in it yet.
void add_menu(QMenuBar& bar, const Element& menu, ElementHost& host, std::vector<QAction*>& entries) {
  std::map<QString, QMenu*> menus;  // by their path
  for (const auto& path : menu.items) {
    QStringList parts = q(path).split("::");
    if (parts.size() < 2) {
      menus[parts[0]] = bar.addMenu(parts[0]);
      continue;
    }
    QString prefix = parts[0];
    // The reference stays valid while further menus are inserted, as std::map does not move its
    // elements.
    QMenu*& first = menus[prefix];
    if (!first) first = bar.addMenu(parts[0]);
    QMenu* current = first;
    for (int i = 1; i + 1 < parts.size(); ++i) {
      // Submenus are looked up by their full path, so equal names under different parents stay
      // apart.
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
    // The event carries the last part alone, so entries with the same label in two menus raise the
    // same name.
    std::string name = s(without_mnemonic(leaf));
    QObject::connect(action, &QAction::triggered, host.slot([&host, name] { host.raise_event(name); }));
    // Separators have been skipped above, so the list holds clickable entries only.
    entries.push_back(action);
  }
}

void align_lines(QTextEdit& text, const Element& element) {
  QTextCursor cursor(text.document());
  cursor.select(QTextCursor::Document);
  QTextBlockFormat format;
  format.setAlignment(alignment_of(element.option("justification")));
  // Merging changes the alignment and leaves the other block settings alone.
  cursor.mergeBlockFormat(format);
}

}  // namespace brenk::tk::qtback
