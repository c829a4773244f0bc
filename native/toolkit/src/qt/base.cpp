// The application object and the pictures of the Qt back end (base.h).
#include "qt/base.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <filesystem>

namespace brenk::tk::qtback {

detail::SayFunction say = nullptr;

void ensure_application() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) return;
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
}

bool save_picture(QWidget& widget, const std::string& path) {
  std::error_code ignored;  // a folder that cannot be made fails the save
  auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  return widget.grab().save(q(path), "PNG");
}

}  // namespace brenk::tk::qtback
