// Pop-ups and tray balloons of the Qt back end (popups.h).
#include "qt/popups.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

#include "qt/base.h"
#include "qt/look.h"

namespace brenk::tk::qtback {

// Shows modal pop-ups and short tray notices. A pop-up is a dialog on the stack whose button slots
// write the pressed label into a local variable, read once the dialog's own event loop ends; an
// exception in a slot is kept and raised after that loop. A scripted answer skips the loop and
// returns its own press without clicking a button. Tray messages share one icon, made on the first
// message and kept until tray_close, and fall back to a self-closing notice.
std::string run_popup(const detail::PopupSpec& spec, const detail::Palette& palette,
                      const detail::PopupAnswer* answer) {
  ensure_application();
  QDialog dialog;
  Qt::WindowFlags flags = Qt::Dialog;
  if (spec.no_titlebar) flags |= Qt::FramelessWindowHint;
  if (spec.keep_on_top) flags |= Qt::WindowStaysOnTopHint;
  dialog.setWindowFlags(flags);
  dialog.setWindowTitle(q(spec.title));
  dialog.setStyleSheet(theme_sheet(palette, ""));
  if (!spec.icon.empty()) dialog.setWindowIcon(icon_from(spec.icon));
  dialog.setMinimumWidth(220);

  // Each text on a line of its own, the buttons below them.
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
    // The label is copied into the slot; the other captures are references to locals that outlive
    // exec. The dialog is accepted even when the slot failed, so exec returns and the failure can
    // be raised.
    QObject::connect(b, &QPushButton::clicked, &dialog, [&dialog, &pressed, &failure, label] {
      keeping_failure(failure, [&] { pressed = label; });
      dialog.accept();
    });
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  box->addLayout(buttons);

  if (answer) {
    // Events are processed between show and the snapshot so that the dialog is laid out and
    // painted first.
    dialog.show();
    QApplication::processEvents();
    if (!answer->snapshot.empty()) save_picture(dialog, answer->snapshot);
    dialog.close();
    return answer->press;
  }
  // Seconds become milliseconds, 2.5 giving 2500. Rejecting leaves `pressed` empty, so a timeout
  // returns "".
  if (spec.auto_close_seconds)
    QTimer::singleShot(static_cast<int>(*spec.auto_close_seconds * 1000), &dialog, &QDialog::reject);
  dialog.exec();
  if (failure) std::rethrow_exception(failure);
  return pressed;
}

namespace {
// The QPointer turns null when the icon is deleted, so a message after tray_close makes a new
// icon.
QPointer<QSystemTrayIcon> tray_icon;

// The notice has no parent and outlives this call; closing it after four seconds also deletes it.
void show_notice(const std::string& title, const std::string& message, TrayIcon icon) {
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
  // The size was fixed by adjustSize above, so the width is known here. With an area whose right
  // edge is 1919 and a notice 300 wide, x is 1919 - 300 - 16 = 1603.
  if (auto* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    notice->move(area.right() - notice->width() - 16, area.top() + 16);
  }
  notice->show();
  QTimer::singleShot(4000, notice, &QWidget::close);
}
}  // namespace

void tray_message(const std::string& title, const std::string& message, TrayIcon icon) {
  ensure_application();
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    if (!tray_icon) {
      tray_icon = new QSystemTrayIcon(QIcon(pixmap_from_base64(icon_information())));
      tray_icon->show();
    }
    auto kind = icon == TrayIcon::Warning       ? QSystemTrayIcon::Warning
                : icon == TrayIcon::Information ? QSystemTrayIcon::Information
                                                : QSystemTrayIcon::NoIcon;
    tray_icon->showMessage(q(title), q(message), kind, 4000);
  } else {
    show_notice(title, message, icon);
  }
  // Lets the message appear even if the caller runs no event loop afterwards.
  QApplication::processEvents();
}

void tray_close() {
  if (tray_icon) {
    tray_icon->hide();
    delete tray_icon;
  }
}

}  // namespace brenk::tk::qtback
