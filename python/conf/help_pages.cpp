#include "help_pages.h"

#include <pybind11/pybind11.h>

#include <vector>

#include "brenk/py/console.h"
#include "brenk/py/system_settings.h"
#include "brenk/tk_py.h"
#include "brenk/toolkit.h"
#include "holder.h"

namespace py = pybind11;
namespace tk = brenk::tk;

namespace conf {
namespace {

constexpr const char* kSection = "conf";
constexpr const char* kMarketplacePath = "/es/es/construir/integraciones";
constexpr const char* kInstallerPath = "/v6.10/VavoRuzizi.msi";
constexpr const char* kAppId = "justPhone.remotePhoneTrial";

// Defaults are the public addresses known for certain; the others are the
// site's to fill in. Two options name a host, to which the page's fixed path
// is added.
const std::vector<brenk::py::SystemSetting>& settings_model() {
  static const std::vector<brenk::py::SystemSetting> model = {
      {"guia", ""},                                                   // quick-start guide, publisher's help pages
      {"servidor_marketplace", "https://marketplace.teamleader.eu"},  // host of the integrations page
      {"video_api", ""},                                              // tutorial: registering the API integration
      {"video_remotephone", ""},                                      // tutorial: linking the phone
      {"google_play", std::string("https://play.google.com/store/apps/details?id=") + kAppId},
      {"servidor_instalador", ""},                                    // phone-link vendor's host of the installer
      {"web_editor", ""},                                             // the publisher's home page
  };
  return model;
}

// A host joined to a fixed path; empty while the host is.
std::string on_host(const std::string& host, const char* path) { return host.empty() ? host : host + path; }

enum class Mode { NewTab, NewWindow, OpenNew };

void open_page(const std::string& url, const char* setting, Mode mode) {
  if (url.empty()) {
    brenk::py::say(std::string("Página omitida: falta su dirección (") + setting + ") en [" + kSection + "] de " +
                   brenk::py::SystemSettings::kFile);
    return;
  }
  tk::browser_opened(url, mode == Mode::NewTab ? 2 : 1);
  try {
    auto webbrowser = py::module_::import("webbrowser");
    switch (mode) {
      case Mode::NewTab:
        webbrowser.attr("open")(url, py::arg("new") = 2, py::arg("autoraise") = true);
        break;
      case Mode::NewWindow:
        webbrowser.attr("open")(url, py::arg("new") = 1, py::arg("autoraise") = true);
        break;
      case Mode::OpenNew:
        webbrowser.attr("open_new")(url);
        break;
    }
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;  // a page that cannot be opened is passed over
  }
}

// Two lines that close themselves after 2 seconds; the first names the
// pop-up when no title is given.
void notice(const std::string& first, const std::string& second, const std::string& title,
            const std::string& icon) {
  tk::Strings lines = {tr(first), tr(second)};
  tk::Options options;
  if (!title.empty()) options.emplace_back("title", tr(title));
  options.emplace_back("keep_on_top", true);
  options.emplace_back("icon", icon);
  options.emplace_back("auto_close_duration", 2);
  brenk::tkpy::popup_auto_close(std::move(lines), std::move(options));
}

const std::string kRunInstaller = "Ejecute vuzaduzode.msi para unir Terminal Android con Windows";

}  // namespace

HelpPages HelpPages::load() {
  const brenk::py::SystemSettings a = brenk::py::SystemSettings::load(kSection, settings_model());
  return {a.text("guia"),
          on_host(a.address("servidor_marketplace"), kMarketplacePath),
          a.text("video_api"),
          a.text("video_remotephone"),
          a.text("google_play"),
          on_host(a.address("servidor_instalador"), kInstallerPath),
          a.text("web_editor")};
}

void first_run_guidance(const HelpPages& p) {
  open_page(p.guide, "guia", Mode::NewTab);
  notice("Obtenga Client_id API Teamleader", "Obtenga Password_id API Teamleader", "Proceso API", tk::icon_warning());
  open_page(p.marketplace, "servidor_marketplace", Mode::NewWindow);
  open_page(p.api_video, "video_api", Mode::OpenNew);
  notice(kRunInstaller, "Instale en su terminal Android remotePhone", "Proceso remotePhone", tk::icon_warning());
  open_page(p.app_store, "google_play", Mode::NewTab);
  open_page(p.phone_video, "video_remotephone", Mode::NewTab);
  open_page(p.installer, "servidor_instalador", Mode::NewTab);
}

bool is_help_button(const std::string& event) {
  return event == "-proceso-" || event == "-win-" || event == "-remote-";
}

void help_action(const std::string& event, const HelpPages& p) {
  if (event == "-proceso-") {
    open_page(p.marketplace, "servidor_marketplace", Mode::NewWindow);
    open_page(p.api_video, "video_api", Mode::OpenNew);
  } else if (event == "-win-") {
    notice("Proceso Descarga", kRunInstaller, "", tk::icon_information());
    open_page(p.installer, "servidor_instalador", Mode::NewTab);
  } else if (event == "-remote-") {
    notice("Enlace Google Play ", "Instalación necesarias en Terminal Android.", "", tk::icon_information());
    open_page(p.phone_video, "video_remotephone", Mode::NewTab);
    open_page(p.app_store, "google_play", Mode::NewTab);
  }
}

void open_publisher_site(const HelpPages& p) { open_page(p.publisher, "web_editor", Mode::NewTab); }

}  // namespace conf
