// The self-update's steps (update.h).
//
// Every wait on the server, the disk, the signature or the user runs without
// the interpreter's lock, so the program's other threads keep their turns.
// Only errors are caught where the update tells the user and goes on; an
// interrupt or an exit (KeyboardInterrupt, SystemExit) always passes through,
// with the swap either not made, or made and recorded.
#include "update.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "brenk/exeswap.h"
#include "brenk/ftp.h"
#include "brenk/processes.h"
#include "brenk/py/console.h"
#include "brenk/py/paths.h"
#include "brenk/py/settings_file.h"
#include "brenk/py/system_settings.h"
#include "brenk/signature.h"
#include "brenk/tk_py.h"
#include "brenk/toolkit.h"

namespace py = pybind11;
namespace tk = brenk::tk;
namespace ftp = brenk::ftp;

namespace libbrenkconfig {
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



// The error's text; for an operating-system failure its system message.
std::string error_text(const py::error_already_set& e, bool system_message) {
  if (system_message && e.matches(PyExc_OSError)) {
    py::object message = e.value().attr("strerror");
    if (!message.is_none()) return py::str(message);
  }
  return py::str(e.value());
}

// --- settings and the version file ------------------------------------------------

struct ServerSettings {
  std::string host;  // empty: none configured
  int port;
  std::string user;
  std::string password;
  std::string public_key;  // of the publisher's signatures
};

ServerSettings server_settings() {
  auto settings = brenk::py::SystemSettings::load("actualizacion", {{"servidor", ""},
                                                                    {"puerto", "212"},
                                                                    {"usuario", "clientes"},
                                                                    {"password", "", true},
                                                                    {"clave_publica", ""}});
  return {settings.text("servidor"), static_cast<int>(settings.integer("puerto", 212, 1, 65535)),
          settings.text("usuario"), settings.text("password"), settings.text("clave_publica")};
}

py::object load_versions() {
  py::object parser = py::module_::import("configparser").attr("ConfigParser")();
  brenk::py::read_settings(parser, kVersionFile);
  return parser;
}

// A new file replaces the old one in one rename: a full disk or a kill
// leaves the previous content, never less.
void write_versions(const py::object& parser) { brenk::py::write_settings(parser, kVersionFile); }

std::string version_text(const py::object& nversion) {
  if (nversion.is_none()) return "1.0";
  return py::str(nversion);
}

// --- what the user sees --------------------------------------------------------------

// The call's tray icon, removed on every way out of the call: its end, an
// error raised to the caller, an interrupt, the program's end.
struct Tray : tk::SystemTray {
  Tray() = default;
  ~Tray() {
    try {
      close();
    } catch (...) {
      // Nothing can be told from here; the icon goes with the process.
    }
  }
};

struct Bar {
  py::object splash;  // None in silent mode
  void set(int value) {
    if (!splash.is_none()) splash.attr("suma")(value);
  }
  void close() {
    if (!splash.is_none()) splash.attr("close")();
  }
};

// --- the server ----------------------------------------------------------------------

// The logged-in connection; none, after a console line that says why, when
// the server is out of reach. No host configured counts as out of reach.
std::unique_ptr<ftp::Client> connect(const ServerSettings& server) {
  std::string why;
  if (server.host.empty()) {
    why = "no hay servidor configurado (ajustes.ini, [actualizacion] servidor)";
  } else {
    try {
      return brenk::py::unlocked(
          [&] { return std::make_unique<ftp::Client>(server.host, server.port, server.user, server.password); });
    } catch (const ftp::Error& e) {
      why = server.host + ":" + std::to_string(server.port) + ": " + e.what();
    }
  }
  brenk::py::say("Actualización: sin acceso al servidor de actualización: " + why);
  return nullptr;
}

// Closes the tracker's file after a failed download. The failure that
// stopped the download is the one told, not a second one from the close.
void close_after_failure(py::object& tracker) {
  if (tracker.is_none()) return;
  py::object open = std::exchange(tracker, py::none());
  try {
    open.attr("close")();
  } catch (py::error_already_set& e) {
    if (!brenk::py::is_failure(e)) throw;
  }
}

// A finished download: the size that the server announced, and whether it
// went on sending past it (the transfer is then cut there, so that no
// server fills the disk).
struct Downloaded {
  std::int64_t announced;
  bool overran;
};

// Downloads the executable of the current server folder into `download`
// through the tracker, block by block; nothing after the balloon "Error"
// when any of it fails.
std::optional<Downloaded> download_executable(ftp::Client& client, const std::string& exe, const std::string& download,
                                              const Bar& bar, tk::SystemTray& tray) {
  struct Overrun {};
  py::module_ self = py::module_::import("mislibrerias.libbrenkconfig");
  py::object tracker = py::none();
  std::string failure;
  try {
    const std::int64_t announced = brenk::py::unlocked([&] { return client.size(exe); });
    tracker = self.attr("FtpUploadTracker")(announced, download, bar.splash);
    py::object handle = tracker.attr("handle");
    std::int64_t received = 0;
    bool overran = false;
    try {
      brenk::py::unlocked([&] {
        client.retr(exe, [&](std::string_view block) {
          received += static_cast<std::int64_t>(block.size());
          if (received > announced) throw Overrun{};
          py::gil_scoped_acquire held;
          handle(py::bytes(block.data(), block.size()));
          brenk::py::raise_pending_signals();
        });
      });
    } catch (const Overrun&) {
      overran = true;
    }
    std::exchange(tracker, py::none()).attr("close")();
    return Downloaded{announced, overran};
  } catch (const ftp::Error& e) {
    failure = e.what();
  } catch (py::error_already_set& e) {
    close_after_failure(tracker);
    if (!brenk::py::is_failure(e)) throw;
    failure = error_text(e, true);
  }
  close_after_failure(tracker);
  tray.show_message("Error", failure);
  return std::nullopt;
}

// The signature file beside the executable on the server, or why there is
// none to check.
struct Published {
  std::string text;
  std::string problem;
};

Published fetch_signature(ftp::Client& client, const std::string& name) {
  struct TooLarge {};
  Published p;
  try {
    client.retr(name, [&](std::string_view block) {
      if (p.text.size() + block.size() > kMaxSignature) throw TooLarge{};
      p.text += block;
    });
  } catch (const TooLarge&) {
    p.problem = "la firma publicada " + name + " ocupa más de " + std::to_string(kMaxSignature) + " bytes";
  } catch (const ftp::Error& e) {
    p.problem = "no se obtiene la firma publicada " + name + " (" + e.what() + ")";
  }
  return p;
}

// Empty when the download holds the bytes that the server announced and is
// the publisher's signed release of this application's version folder;
// otherwise why it is refused.
std::string refusal(ftp::Client& client, const std::string& cual, const std::string& carpeta, const std::string& exe,
                    const std::string& download, const Downloaded& downloaded, const std::string& public_key) {
  return brenk::py::unlocked([&]() -> std::string {
    const std::string announced = std::to_string(downloaded.announced);
    if (downloaded.overran) return "el servidor envía más de los " + announced + " bytes que anunció";
    std::error_code ec;
    auto got = std::filesystem::file_size(download, ec);
    if (ec) return "no se puede leer el fichero descargado: " + ec.message();
    if (static_cast<std::int64_t>(got) != downloaded.announced)
      return "se han recibido " + std::to_string(got) + " bytes de los " + announced + " que anunció el servidor";
    Published signature = fetch_signature(client, exe + ".sig");
    if (!signature.problem.empty()) return signature.problem;
    return brenk::signature::verify(download, signature.text, cual, carpeta, public_key);
  });
}

// --- the swap --------------------------------------------------------------------------

// Puts the download in place of the executable (the previous one kept as
// `backup`), pauses a second and records the installed version. True once
// the executable is replaced, also when recording its version then failed;
// each failure is told in the balloon "FALLO Renombra fichero".
bool swap_in(const std::string& cual, const std::string& carpeta, const std::string& exe, const std::string& download,
             const std::string& backup, py::object& versions, tk::SystemTray& tray) {
  auto record = [&] {
    try {
      versions.attr("set")(cual, "ver", carpeta);
      write_versions(versions);
    } catch (py::error_already_set& e) {
      if (!brenk::py::is_failure(e)) throw;
      tray.show_message("FALLO Renombra fichero", error_text(e, false), cual, tk::TrayIcon::Information);
    }
  };
  // Once the new executable is in place its version is recorded whatever
  // comes: a Ctrl-C during the swap's last step or in the pause after it.
  bool swapped = false;
  try {
    brenk::py::unlocked([&] {
      brenk::exeswap::replace_executable(exe, download, backup);
      swapped = true;
    });
    py::module_::import("time").attr("sleep")(1);
    brenk::py::raise_pending_signals();
  } catch (const brenk::exeswap::SwapError& e) {
    tray.show_message("FALLO Renombra fichero", e.what(), cual, tk::TrayIcon::Information);
    return false;
  } catch (py::error_already_set&) {
    if (swapped) record();
    throw;
  }
  record();
  return true;
}

}  // namespace

// --- the call --------------------------------------------------------------------------

void update(const std::string& cual, py::object nversion) {
  py::module_ self = py::module_::import("mislibrerias.libbrenkconfig");
  py::module_ os = py::module_::import("os");
  const std::string exe = cual + kExeSuffix;
  const std::string backup = brenk::py::platform_path(std::string(kBak) + "\\" + cual + ".bak");
  const std::string download = brenk::py::platform_path(std::string(kBak) + "\\" + exe);

  // Silent mode is asked first.
  const bool lsilencio = self.attr("defsilencio")().cast<bool>();

  // The server's settings come before anything is written: a damaged
  // ajustes.ini fails here and leaves version.ver and the first run alone.
  const ServerSettings server = server_settings();

  // The running version is recorded, the other applications' kept.
  py::object versions = load_versions();
  if (!versions.attr("has_section")(cual).cast<bool>()) versions.attr("add_section")(cual);
  versions.attr("set")(cual, "ver", version_text(nversion));
  write_versions(versions);

  // No "bak" yet: the first run, which never updates.
  bool lprimera = false;
  if (!os.attr("path").attr("lexists")(kBak).cast<bool>()) {
    os.attr("mkdir")(kBak);
    lprimera = true;
  }

  Tray tray;
  Bar bar{lsilencio ? py::none() : self.attr("splash")(cual)};
  bar.set(10);

  // Single instance: four copies running (this one among them) end this one at once.
  const std::size_t running = brenk::py::unlocked([&] { return brenk::processes::count_running(exe); });
  if (running >= 4) {
    tray.show_message("OJO, EJECUTADO DOS VECES", "", tk::TrayIcon::Information);
    brenk::py::exit_program(kRunning);
  }
  bar.set(20);

  std::unique_ptr<ftp::Client> client = connect(server);
  if (!client) {
    tray.show_message("SERVIDOR DE ACTUALIZACION SIN ACCESO", "", tk::TrayIcon::Information);
    bar.close();
    tray.close();
    return;
  }

  // The application's folder on the server, and its version folders.
  bool lactu = false;
  std::vector<std::string> carpetas = brenk::py::unlocked([&] { return client->nlst(); });
  if (std::find(carpetas.begin(), carpetas.end(), cual) == carpetas.end()) {
    client->abandon();  // no QUIT
  } else {
    brenk::py::unlocked([&] { client->cwd(cual); });
    carpetas = brenk::py::unlocked([&] { return client->nlst(); });
    // Due when not the first run and the first listed folder is a higher
    // version, compared as numbers.
    py::object to_float = py::module_::import("builtins").attr("float");
    py::object recorded = to_float(versions.attr("get")(cual, "ver"));
    const bool due = !lprimera && !carpetas.empty() && recorded < to_float(carpetas.front());
    if (due) {
      const std::string carpeta = carpetas.front();
      // Three copies running: none is replaced under the others.
      if (running > 2) brenk::py::exit_program(kRunning);

      // "bak" is emptied for the download; when that fails the user is told
      // and the update goes on.
      try {
        py::module_::import("shutil").attr("rmtree")(kBak);
        os.attr("mkdir")(kBak);
      } catch (py::error_already_set& e) {
        if (!brenk::py::is_failure(e)) throw;
        brenk::tkpy::popup_error({std::string("no se crea carpeta ") + kBak},
                                 {{"title", "ERROR"}, {"keep_on_top", true}});
      }

      brenk::py::unlocked([&] { client->cwd(carpeta); });
      bar.set(30);
      tray.show_message("Comienza descarga Update", "Version " + carpeta, tk::TrayIcon::Information);
      bar.set(40);
      const std::optional<Downloaded> downloaded = download_executable(*client, exe, download, bar, tray);
      bar.set(70);
      tray.show_message("Update", "Version " + carpeta, tk::TrayIcon::Information);
      tray.show_message("Renombra fichero", "version anterior " + cual, tk::TrayIcon::Information);
      bar.set(80);

      // Only the whole file, signed by the publisher for this application
      // and this version, replaces the executable.
      if (downloaded) {
        std::string refused = refusal(*client, cual, carpeta, exe, download, *downloaded, server.public_key);
        if (!refused.empty())
          tray.show_message("Update rechazado", refused, tk::TrayIcon::Information);
        else
          lactu = swap_in(cual, carpeta, exe, download, backup, versions, tray);
      }
    }

    // Updated: the user restarts the program. Otherwise the session ends.
    if (lactu) {
      bar.close();
      brenk::tkpy::popup_annoying({"Reinicie la aplicaci\u00f3n correctamente actualizada"},
                                  {{"title", "Acci\u00f3n necesaria"}, {"keep_on_top", true}});
      brenk::py::exit_program();
    }
    bar.set(90);
    brenk::py::unlocked([&] { client->quit(); });
  }
  bar.set(100);
  bar.close();
  tray.close();
}

}  // namespace libbrenkconfig
