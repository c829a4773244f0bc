// The first authorisation: the parent's wait (crea) and the child's local
// web app (thread_webAPP), which share nothing but the token file.
#include <pybind11/stl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "archivo_token.h"
#include "brenk/authserver.h"
#include "brenk/py/console.h"
#include "brenk/tk_py.h"
#include "brenk/toolkit.h"
#include "conexion.h"
#include "gate.h"

namespace py = pybind11;
namespace auth = brenk::authserver;

namespace crmgate {

std::string module_name = "api_teamleader.crmgate";

namespace {

void escribir_error(const std::string& linea) {
  py::gil_scoped_acquire gil;
  py::module_::import("sys").attr("stderr").attr("write")(linea + "\n");
}

// The child process's whole work, picklable so that a fresh interpreter
// ("spawn") can receive it: what the child needs of the parent's object.
struct HijoAutorizacion {
  std::string ficherotoken;
  std::string urlfinal;
  long padre = 0;

  void operator()(py::object /*q*/) const {
    // End with the parent, even when it is killed; it may already be gone.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != padre) _exit(0);
    // The server loop runs without the interpreter, which would only note a
    // Ctrl-C: let SIGINT end the child as it ends any console program.
    py::module_ signal_mod = py::module_::import("signal");
    signal_mod.attr("signal")(signal_mod.attr("SIGINT"), signal_mod.attr("SIG_DFL"));
    servir_autorizacion(ficherotoken, urlfinal);
  }
};

void matar(py::object hijo) {
  if (hijo.attr("is_alive")().cast<bool>()) hijo.attr("kill")();
  hijo.attr("join")();  // reaped: no zombie stays
}

}  // namespace

void servir_autorizacion(const std::string& ficherotoken, const std::string& urlfinal) {
  py::object variable = py::module_::import(module_name.c_str()).attr("conf")();
  py::dict cv = variable.attr("cvariables");
  const brenk::py::SystemSettings& ajustes = variable.cast<Conf&>().ajustes;

  auth::CodeGrant plantilla;
  plantilla.token_url = texto(cv["token_url"]);
  plantilla.client_id = texto(cv["client_id"]);
  plantilla.client_secret = texto(cv["client_secret"]);
  const Limites limites = leer_limites(ajustes);
  plantilla.connect_timeout = limites.conexion;
  plantilla.total_timeout = limites.total;

  brenk::http::Client cliente;
  std::mutex uso;
  auto canjear = [&](const std::string& code) {
    std::lock_guard lock(uso);
    auth::CodeGrant grant = plantilla;
    grant.code = code;
    auto tokens = auth::exchange_code(cliente, grant);
    auto acceso = tokens.find("access_token");
    if (acceso == tokens.end() || !acceso->is_string())
      throw std::runtime_error("the token map holds no access token");
    if (acceso->get<std::string>().empty()) return auth::Outcome::NoToken;
    auto refresco = tokens.find("refresh_token");
    if (refresco == tokens.end() || !refresco->is_string())
      throw std::runtime_error("the token map holds no refresh token");
    try {
      guardar_tokens_nuevos(ficherotoken, acceso->get<std::string>(), refresco->get<std::string>());
    } catch (const FalloInsercion& e) {
      escribir_error(e.what());
      throw auth::StoreError(e.what());
    }
    return auth::Outcome::Stored;
  };

  auth::Server server(auth::Settings{texto(cv["authorization_base_url"]), plantilla.client_id, urlfinal, 5000},
                      canjear);
  if (!server.listen()) {
    escribir_error("No se puede atender la autorización en 127.0.0.1:5000");
    return;
  }
  // Listening already: ask the browser now, on a thread of its own, since
  // some browser commands only return when the browser closes.
  py::module_ threading = py::module_::import("threading");
  py::object abrir = py::module_::import("webbrowser").attr("open");
  threading.attr("Thread")(py::arg("target") = abrir,
                           py::arg("args") = py::make_tuple(server.root_url(), 2, true),
                           py::arg("daemon") = true)
      .attr("start")();
  py::gil_scoped_release sin_gil;
  server.serve();
}

void thread_webAPP(py::object self, py::object /*q*/) {
  py::object variable = self.attr("variable");
  servir_autorizacion(texto(variable.attr("ficherotoken")), texto(variable.attr("cvariables")["urlfinal"]));
}

void crea(py::object self) {
  py::module_ sys = py::module_::import("sys");
  py::module_ os = py::module_::import("os");
  py::object nulo = py::module_::import("builtins").attr("open")(os.attr("devnull"), "w");
  sys.attr("stdout") = nulo;
  sys.attr("stderr") = nulo;

  py::module_ mp = py::module_::import("multiprocessing");
  mp.attr("freeze_support")();
  // A fresh interpreter: forking a process that runs the window toolkit's
  // threads is not safe.
  py::object ctx = mp.attr("get_context")("spawn");
  py::object q = ctx.attr("Queue")();
  py::object variable = self.attr("variable");
  std::string fichero = texto(variable.attr("ficherotoken"));
  HijoAutorizacion trabajo{fichero, texto(variable.attr("cvariables")["urlfinal"]),
                           static_cast<long>(getpid())};
  py::object hijo = ctx.attr("Process")(py::arg("target") = py::cast(trabajo), py::arg("args") = py::make_tuple(q));
  hijo.attr("start")();

  const Esperas esperas = self.cast<Gate&>().esperas;
  py::object reloj = py::module_::import("time").attr("monotonic");
  const double limite = reloj().cast<double>() + esperas.espera_autorizacion;
  try {
    auto rendirse = [&] {
      matar(hijo);
      brenk::tkpy::popup_error({"ERROR", "Cliente API fallo"});
      brenk::py::exit_program("Client authentication fallado");
    };
    while (true) {
      // The limit holds for every pass, also while a file that never yields
      // tokens (its row could not be stored) is read again and again.
      if (reloj().cast<double>() >= limite) rendirse();
      if (!existe_fichero(fichero)) {
        // A child that has ended (it could not listen) writes nothing more:
        // waiting on would only keep the user waiting for the limit.
        if (!hijo.attr("exitcode").is_none()) rendirse();
        dormir(0.05);
        continue;
      }
      dormir(esperas.pausa_lectura);
      std::optional<std::pair<std::string, std::string>> tokens;
      try {
        tokens = leer_tokens(fichero);
      } catch (py::error_already_set& e) {
        if (!brenk::py::is_failure(e)) throw;  // a Ctrl-C is not a failed read
      }
      if (tokens) {
        self.attr("resfresh_token") = tokens->second;
        matar(hijo);
        return;
      }
      dormir(esperas.pausa_lectura);
    }
  } catch (...) {
    // Whatever ends the wait (a Ctrl-C, a failure), the child goes with it.
    if (hijo.attr("exitcode").is_none()) matar(hijo);
    throw;
  }
}

void bind_hijo(py::module_& m) {
  py::class_<HijoAutorizacion>(m, "_HijoAutorizacion", "El trabajo del proceso hijo de la autorización.")
      .def("__call__", &HijoAutorizacion::operator(), py::arg("q"))
      .def(py::pickle(
          [](const HijoAutorizacion& h) { return py::make_tuple(h.ficherotoken, h.urlfinal, h.padre); },
          [](const py::tuple& t) {
            return HijoAutorizacion{t[0].cast<std::string>(), t[1].cast<std::string>(), t[2].cast<long>()};
          }));
}

}  // namespace crmgate
