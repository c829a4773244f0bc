// The look of windows and pop-ups: the theme's style sheet and font, the
// fonts, colours and alignment that options ask for, and pictures from
// files or base64 PNG.
#pragma once

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <string>

#include "backend.h"

class QPushButton;
class QWidget;

namespace brenk::tk::qtback {

// The whole window in the theme's colours; `background` ("" for the
// theme's) is the window's own background.
QString theme_sheet(const detail::Palette& palette, const std::string& background);

// The theme's font: the platform's family unless the theme names one.
QFont theme_font(const detail::Palette& palette);

// A font option, "Family size" or "Family size style...": a family that is
// not installed keeps the fallback's, the size and styles still apply.
QFont font_from(const Value* option, const QFont& fallback);

// Sizes given in characters and lines are measured in this font.
int char_width(const QFont& font);
int line_height(const QFont& font);

// "left", "center" or "right" (the first letter counts).
Qt::Alignment alignment_of(const Value* option, Qt::Alignment fallback = Qt::AlignLeft);

// The element's own text_color and background_color, for widgets that
// `selector` names.
void element_colours(QWidget& widget, const Element& element, const char* selector);

QPixmap pixmap_from_base64(const std::string& data);
// A window icon: a file when one is there, else base64 PNG data.
QIcon icon_from(const std::string& spec);
// A button's picture; a null one leaves it as it is.
void set_picture(QPushButton& button, const QPixmap& picture);

}  // namespace brenk::tk::qtback
