// The look of windows and pop-ups (look.h).
#include "qt/look.h"

#include <QApplication>
#include <QByteArray>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPushButton>
#include <QStringList>

#include <algorithm>

#include "options.h"
#include "qt/base.h"

namespace brenk::tk::qtback {

// Turns theme and option values into Qt fonts, colours, alignments and pictures, keeping no state
// between calls. Most helpers take an option that may be absent and fall back to what the caller
// hands in, so a window's theme font serves as the fallback for its own font option. Pictures that
// cannot be decoded come back null, which callers test for. The style sheet is meant for a whole
// window or dialog, and element_colours then overrides it on single widgets.
QString theme_sheet(const detail::Palette& p, const std::string& background) {
  QString bg = q(background.empty() ? p.background : background);
  // The values are passed in one arg call, so they are substituted together and a "%1" inside a
  // value is not replaced in turn. The numbers follow the argument order: %6 is the button
  // background, which also marks selected list rows.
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

// Call it after ensure_application, as the window's constructor does, since it starts from the
// application's font.
QFont theme_font(const detail::Palette& palette) {
  QFont font = QApplication::font();
  if (!palette.font_family.empty()) font.setFamily(q(palette.font_family));
  font.setPointSize(palette.font_size);
  return font;
}

// The last whole number is the size, the words before it the family and those after it styles.
// "Noto Sans 12 bold" gives family "Noto Sans", size 12 and bold.
QFont font_from(const Value* option, const QFont& fallback) {
  auto spec = detail::text_of(option);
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
  // With no number the whole text is taken as a family name, and the fallback's size stays.
  QString family = (size_at < 0 ? tokens : tokens.mid(0, size_at)).join(' ');
  QFont font = fallback;
  if (!family.isEmpty() && QFontDatabase::hasFamily(family)) font.setFamily(family);
  // Qt wants a point size above zero, so "0" becomes 1.
  if (size_at >= 0) font.setPointSize(std::max(1, tokens[size_at].toInt()));
  // The test on size_at keeps family words from being read as styles when no size was found.
  // Unknown styles are ignored.
  for (int i = size_at + 1; size_at >= 0 && i < tokens.size(); ++i) {
    QString style = tokens[i].toLower();
    if (style == "bold") font.setBold(true);
    if (style == "italic") font.setItalic(true);
    if (style == "underline") font.setUnderline(true);
  }
  return font;
}

// The advance of the digit zero stands for the width of one character.
int char_width(const QFont& font) { return QFontMetrics(font).horizontalAdvance(QLatin1Char('0')); }
int line_height(const QFont& font) { return QFontMetrics(font).lineSpacing(); }

// The fallback serves a missing or empty option; a text starting with anything but "c" or "r"
// means left.
Qt::Alignment alignment_of(const Value* option, Qt::Alignment fallback) {
  auto j = detail::text_of(option);
  if (!j || j->empty()) return fallback;
  char c = (*j)[0];
  if (c == 'c') return Qt::AlignHCenter;
  if (c == 'r') return Qt::AlignRight;
  return Qt::AlignLeft;
}

// A widget's own sheet wins over the one it inherits from the window. With neither colour given,
// the widget's sheet is left as it was.
void element_colours(QWidget& widget, const Element& element, const char* selector) {
  const detail::OptionReader option(element.options);
  QString sheet;
  if (auto c = option.text("text_color")) sheet += "color: " + q(*c) + ";";
  if (auto c = option.text("background_color")) sheet += "background-color: " + q(*c) + ";";
  if (!sheet.isEmpty()) widget.setStyleSheet(QString(selector) + " { " + sheet + " }");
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

// The icon size is set too, because a button otherwise scales its icon to the style's default
// size.
void set_picture(QPushButton& button, const QPixmap& picture) {
  if (picture.isNull()) return;
  button.setIcon(QIcon(picture));
  button.setIconSize(picture.size());
}

}  // namespace brenk::tk::qtback
