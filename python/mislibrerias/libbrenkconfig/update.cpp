// The self-update: records the running version in "version.ver", checks that
// the application is not already running, asks the update server for a newer
// version folder, downloads its executable into "bak", checks its size and
// signature, swaps it with the running one and asks for a restart.
#include "update.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brenk/ftp.h"
#include "brenk/py/ajustes.h"
#include "brenk/py/host.h"
#include "brenk/py/settings_file.h"
#include "brenk/signature.h"
#include "brenk/toolkit.h"

namespace py = pybind11;
namespace tk = brenk::tk;

namespace {

const char* const kVersionFile = "version.ver";
const char* const kBak = "bak";
const char* const kRunning = "ya se esta ejecutando";
constexpr std::size_t kMaxSignature = 4096;

#ifdef _WIN32
const char* const kExeSuffix = ".exe";
#else
const char* const kExeSuffix = "";
#endif

// --- process list -----------------------------------------------------------

std::string base_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The executable's file name of every running process (this one included):
// the target of /proc/PID/exe, or else the first argument of its command
// line. Processes that end meanwhile or cannot be read are left out.
std::vector<std::string> process_names() {
  std::vector<std::string> names;
  DIR* proc = opendir("/proc");
  if (!proc) return names;
  while (dirent* entry = readdir(proc)) {
    std::string pid = entry->d_name;
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
    std::string dir = "/proc/" + pid;
    char target[4096];
    ssize_t n = readlink((dir + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
      std::string path(target, static_cast<std::size_t>(n));
      const std::string deleted = " (deleted)";  // the file was replaced meanwhile
      if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
      names.push_back(base_name(path));
      continue;
    }
    std::ifstream cmdline(dir + "/cmdline", std::ios::binary);
    std::string first;
    if (cmdline && std::getline(cmdline, first, '\0') && !first.empty()) names.push_back(base_name(first));
  }
  closedir(proc);
  return names;
}

// --- version file -------------------------------------------------------------

py::object load_versions() {
  py::object parser = py::module_::import("configparser").attr("ConfigParser")();
  brenk::py::read_settings(parser, kVersionFile);
  return parser;
}

void write_versions(const py::object& parser) {
  brenk::py::use_file(py::module_::import("builtins").attr("open")(kVersionFile, "w", py::arg("encoding") = "utf-8"),
                      [&](const py::object& f) { parser.attr("write")(f); });
}

std::string version_text(const py::object& nversion) {
  if (nversion.is_none()) return "1.0";
  return py::str(nversion);
}

// --- failures -------------------------------------------------------------------

// The error text of the exception being handled; for an operating-system
// failure its system message.
std::string failure_text(bool system_message) {
  try {
    throw;
  } catch (py::error_already_set& e) {
    if (system_message && e.matches(PyExc_OSError)) {
      py::object message = e.value().attr("strerror");
      if (!message.is_none()) return py::str(message);
    }
    return py::str(e.value());
  } catch (std::exception& e) {
    return e.what();
  }
}

// Reads a small file of the current server folder whole; nothing when the
// server does not have it.
std::optional<std::string> fetch_small(brenk::ftp::Client& client, const std::string& name) {
  std::string data;
  try {
    client.retr(name, [&](std::string_view block) {
      if (data.size() + block.size() > kMaxSignature) throw brenk::ftp::Error("the signature file is too large");
      data += block;
    });
  } catch (std::exception&) {
    return std::nullopt;
  }
  return data;
}

struct Bar {
  py::object splash;  // None in silent mode
  void set(int value) {
    if (!splash.is_none()) splash.attr("suma")(value);
  }
  void close() {
    if (!splash.is_none()) splash.attr("close")();
  }
};

void update(const std::string& cual, py::object nversion) {
  py::module_ self = py::module_::import("mislibrerias.libbrenkconfig");
  py::module_ os = py::module_::import("os");
  const std::string exe = cual + kExeSuffix;
  const std::string backup = brenk::py::platform_path(std::string(kBak) + "\\" + cual + ".bak");
  const std::string download = brenk::py::platform_path(std::string(kBak) + "\\" + exe);

  // 1-3
  const bool lsilencio = self.attr("defsilencio")().cast<bool>();
  py::object versions = load_versions();
  if (!versions.attr("has_section")(cual).cast<bool>()) versions.attr("add_section")(cual);
  versions.attr("set")(cual, "ver", version_text(nversion));
  write_versions(versions);
  bool lprimera = false;
  if (!os.attr("path").attr("lexists")(kBak).cast<bool>()) {
    os.attr("mkdir")(kBak);
    lprimera = true;
  }

  auto ajustes = brenk::py::Ajustes::load("actualizacion", {{"servidor", ""},
                                                            {"puerto", "212"},
                                                            {"usuario", "clientes"},
                                                            {"password", "", true},
                                                            {"clave_publica", ""}});
  const std::string servidor = ajustes.text("servidor");
  if (servidor.empty()) {
    brenk::py::say("Actualizacion omitida: no hay servidor configurado (ajustes.ini, [actualizacion] servidor)");
    return;
  }

  // 4-7
  tk::SystemTray tray;
  Bar bar{lsilencio ? py::none() : self.attr("splash")(cual)};
  bar.set(10);
  const std::vector<std::string> appejecutacion = process_names();
  const auto running = std::count(appejecutacion.begin(), appejecutacion.end(), exe);
  if (running >= 4) {
    tray.show_message("OJO, EJECUTADO DOS VECES", "", tk::TrayIcon::Information);
    brenk::py::exit_program(kRunning);
  }
  bar.set(20);

  // 8
  std::unique_ptr<brenk::ftp::Client> client;
  try {
    client = std::make_unique<brenk::ftp::Client>(servidor, static_cast<int>(ajustes.integer("puerto", 212, 1, 65535)),
                                                  ajustes.text("usuario"), ajustes.text("password"));
  } catch (std::exception&) {
    tray.show_message("SERVIDOR DE ACTUALIZACION SIN ACCESO", "", tk::TrayIcon::Information);
    bar.close();
    tray.close();
    return;
  }

  // 9-12
  bool lactu = false;
  std::vector<std::string> carpetas = client->nlst();
  if (std::find(carpetas.begin(), carpetas.end(), cual) == carpetas.end()) {
    client->abandon();
  } else {
    client->cwd(cual);
    carpetas = client->nlst();
    py::object to_float = py::module_::import("builtins").attr("float");
    py::object recorded = to_float(versions.attr("get")(cual, "ver"));
    const bool due = !lprimera && !carpetas.empty() && recorded < to_float(carpetas.front());
    if (due) {
      const std::string carpeta = carpetas.front();
      // 13-14
      if (running > 2) brenk::py::exit_program(kRunning);
      try {
        py::module_::import("shutil").attr("rmtree")(kBak);
        os.attr("mkdir")(kBak);
      } catch (py::error_already_set&) {
        tk::popup_error({std::string("no se crea carpeta ") + kBak}, {{"title", std::string("ERROR")},
                                                                    {"keep_on_top", true}});
      }
      // 15-17
      client->cwd(carpeta);
      bar.set(30);
      tray.show_message("Comienza descarga Update", "Version " + carpeta, tk::TrayIcon::Information);
      bar.set(40);
      bool downloaded = false;
      std::int64_t expected = -1;
      py::object tracker = py::none();
      try {
        expected = client->size(exe);
        tracker = self.attr("FtpUploadTracker")(expected, download, bar.splash);
        py::object handle = tracker.attr("handle");
        client->retr(exe, [&](std::string_view block) { handle(py::bytes(block.data(), block.size())); });
        py::object done = tracker;
        tracker = py::none();
        done.attr("close")();
        downloaded = true;
      } catch (std::exception&) {
        std::string text = failure_text(true);
        if (!tracker.is_none()) tracker.attr("close")();  // the partial file is not left open
        tray.show_message("Error", text);
      }
      // 18
      bar.set(70);
      tray.show_message("Update", "Version " + carpeta, tk::TrayIcon::Information);
      tray.show_message("Renombra fichero", "version anterior " + cual, tk::TrayIcon::Information);
      bar.set(80);
      // 19: only a complete file signed by the publisher's key replaces the executable.
      std::string rejected;
      if (downloaded) {
        std::error_code ec;
        auto got = std::filesystem::file_size(download, ec);
        if (ec || static_cast<std::int64_t>(got) != expected) {
          rejected = "el fichero descargado esta incompleto";
        } else if (auto signature = fetch_small(*client, exe + ".sig")) {
          rejected = brenk::signature::verify_file(download, *signature, ajustes.text("clave_publica"));
        } else {
          rejected = "no hay firma publicada para " + exe;
        }
        if (!rejected.empty()) tray.show_message("Update rechazado", rejected, tk::TrayIcon::Information);
      }
      if (downloaded && rejected.empty()) {
        try {
          os.attr("rename")(exe, backup);
          try {
            os.attr("rename")(download, exe);
          } catch (py::error_already_set&) {
            // The application's executable must never go missing.
            try {
              os.attr("rename")(backup, exe);
            } catch (py::error_already_set&) {
            }
            throw;
          }
          py::module_::import("time").attr("sleep")(1);
          lactu = true;
          versions.attr("set")(cual, "ver", carpeta);
          write_versions(versions);
        } catch (py::error_already_set&) {
          tray.show_message("FALLO Renombra fichero", failure_text(false), cual, tk::TrayIcon::Information);
        }
      }
    }
    // 20
    if (lactu) {
      bar.close();
      tk::popup_annoying({"Reinicie la aplicaci\u00f3n correctamente actualizada"},
                         {{"title", std::string("Acci\u00f3n necesaria")}, {"keep_on_top", true}});
      brenk::py::exit_program();
    }
    bar.set(90);
    client->quit();
  }
  // 21
  bar.set(100);
  bar.close();
  tray.close();
}

}  // namespace

void bind_update(py::module_& m) {
  m.def("update", &update, py::arg("cual"), py::arg("nversion") = py::none(),
        "Self-update of the application `cual` running version `nversion` (None: \"1.0\").");
}
