// The Qt 6 Widgets back end, loaded by the front with dlopen on first use:
// its entry point, which hands the front the windows (qt/window.h), the
// pop-ups and the tray (qt/popups.h). The look is qt/look.h, the widgets
// of each element kind qt/elements.h.
#include <QCoreApplication>
#include <QMetaObject>

#include <exception>

#include "backend.h"
#include "qt/base.h"
#include "qt/popups.h"
#include "qt/window.h"

namespace brenk::tk::qtback {
namespace {

class QtBackend final : public detail::Backend {
 public:
  std::unique_ptr<detail::BackendWindow> window(const std::string& title, const Layout& layout, const Options& options,
                                                const detail::Palette& palette) override {
    return make_window(title, layout, options, palette);
  }
  std::string popup(const detail::PopupSpec& spec, const detail::Palette& palette,
                    const detail::PopupAnswer* answer) override {
    return run_popup(spec, palette, answer);
  }
  void tray_message(const std::string& title, const std::string& message, TrayIcon icon) override {
    qtback::tray_message(title, message, icon);
  }
  void tray_close() override { qtback::tray_close(); }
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
