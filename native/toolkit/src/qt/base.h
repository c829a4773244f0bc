// What every part of the Qt back end stands on: the one application
// object, the front's console line, text between Qt and the model, and Qt
// callbacks that keep their failures.
#pragma once

#include <QString>

#include <exception>
#include <string>

#include "backend.h"

class QWidget;

namespace brenk::tk::qtback {

// The front's console line, given at start.
extern detail::SayFunction say;

// The process's QApplication, made on first use. Without a display it draws
// off screen, and says so.
void ensure_application();

inline QString q(const std::string& text) { return QString::fromStdString(text); }
inline std::string s(const QString& text) { return text.toStdString(); }

// A menu or button label as its event names it: without the "&" that marks
// its shortcut letter.
inline QString without_mnemonic(QString label) { return label.remove('&'); }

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

// Saves what `widget` shows as a PNG, making the folder when needed.
bool save_picture(QWidget& widget, const std::string& path);

// Visits a variant with one lambda per alternative.
template <class... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};

}  // namespace brenk::tk::qtback
