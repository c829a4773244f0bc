// The constructor, the session check and the token refresh.
#include <pybind11/stl.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <sstream>
#include <string>

#include "archivo_token.h"
#include "brenk/py/console.h"
#include "brenk/tk_py.h"
#include "brenk/toolkit.h"
#include "conexion.h"
#include "credenciales.h"
#include "gate.h"

namespace py = pybind11;
namespace http = brenk::http;

namespace crmgate {

namespace {

py::dict cabecera(const std::string& acceso) {
  py::dict mapa;
  mapa["Authorization"] = acceso;
  return mapa;
}

void borrar(const std::string& ruta) { py::module_::import("os").attr("remove")(ruta); }

// The tokens of the file, or none when it holds none that can be used (no
// table yet, no row, a token protected for another user).
std::optional<std::pair<std::string, std::string>> tokens_utiles(const std::string& fichero) {
  try {
    return leer_tokens(fichero);
  } catch (py::error_already_set& e) {
    // A missing table is a file left half-made; any other failure is real.
    py::object operational = py::module_::import("sqlite3").attr("OperationalError");
    if (e.matches(operational) && std::string(py::str(e.value())).find("no such table") != std::string::npos)
      return std::nullopt;
    throw;
  }
}

// After the token endpoint refused the refresh token this holder sent:
// another holder of the file (a second crmgate object, a second process in
// this working directory) may have renewed the pair, spending the token this
// one holds, since each refresh token works once. When the file holds
// another pair than the refused one (told by its refresh token), this holder
// takes it and goes on with it: true then.
bool take_pair_from_file(py::object self, const std::string& refused) {
  std::string fichero = texto(self.attr("variable").attr("ficherotoken"));
  if (!existe_fichero(fichero)) return false;
  auto par = tokens_utiles(fichero);
  if (!par || par->second == refused) return false;
  self.attr("resfresh_token") = par->second;
  self.attr("codigotoken") = cabecera(par->first);
  return true;
}

}  // namespace

void construir_gate(py::object self) {
  py::object variable = py::module_::import(module_name.c_str()).attr("conf")();
  self.attr("variable") = variable;
  py::dict cv = variable.attr("cvariables");
  if (texto(cv["client_id"]).empty() || texto(cv["client_secret"]).empty()) {
    brenk::tkpy::popup_error({"ERROR", "Necesito los datos API para seguir "});
    brenk::py::exit_program();
  }
  const auto& ajustes = variable.cast<Conf&>().ajustes;
  self.cast<Gate&>().esperas = leer_esperas(ajustes);
  preparar_conexion(self, ajustes);
  controlador(self);
}

// Bounded twice: by a count of other statuses in a row (answered at once,
// with growing pauses) and by the time of the whole check, so that a CRM
// answering 429 for ever ends it too. The first authorisation's time is not
// counted: the user's consent has its own limit.
void controlador(py::object self) {
  self.attr("estado") = false;
  const Esperas esperas = self.cast<Gate&>().esperas;
  using Reloj = std::chrono::steady_clock;
  const Reloj::time_point inicio = Reloj::now();
  Reloj::duration en_autorizacion{};
  auto usado = [&] { return std::chrono::duration<double>(Reloj::now() - inicio - en_autorizacion).count(); };
  long ultimo = 0;
  long otros = 0;  // other statuses in a row
  while (ultimo != 200) {
    py::object variable = self.attr("variable");
    std::string fichero = texto(variable.attr("ficherotoken"));
    if (!existe_fichero(fichero)) {
      auto antes = Reloj::now();
      crea(self);
      en_autorizacion += Reloj::now() - antes;
    }
    auto tokens = tokens_utiles(fichero);
    if (!tokens) {
      // Nothing to probe with: start again from a new authorisation.
      brenk::py::say("El fichero de tokens no tiene tokens utilizables; se pide una nueva autorización");
      borrar(fichero);
      continue;
    }
    self.attr("resfresh_token") = tokens->second;
    py::dict codigotoken = cabecera(tokens->first);
    self.attr("codigotoken") = codigotoken;

    http::Request req;
    req.method = "GET";
    req.url = texto(variable.attr("cvariables")["urlapi"]) + "/users.me";
    req.headers = cabeceras(codigotoken);
    ultimo = enviar(self, std::move(req)).status;

    if (ultimo == 200) break;
    double pausa = 0;
    if (ultimo == 401) {
      otros = 0;
      borrar(fichero);
    } else if (ultimo == 503) {
      brenk::tkpy::popup_error({"ERROR", "Servicio teamleader temporamente apagado"});
      brenk::py::exit_program("Servicio teamleader temporamente apagado");
    } else if (ultimo == 429) {
      otros = 0;
      pausa = esperas.pausa_429_sesion;
    } else if (++otros >= esperas.intentos_sesion) {
      brenk::py::raise_error(PyExc_ConnectionError, "El CRM respondió " + std::to_string(ultimo) + " a la comprobación de sesión " +
                 std::to_string(otros) + " veces seguidas");
    } else {
      pausa = esperas.pausa_reintento_sesion * std::pow(2.0, static_cast<double>(otros - 1));
    }
    // No pass may start past the limit: when the pause would reach it, the
    // check ends now rather than after waiting for nothing.
    if (usado() + pausa >= esperas.tiempo_sesion) {
      std::ostringstream limite;
      limite << esperas.tiempo_sesion;
      brenk::py::raise_error(PyExc_ConnectionError, "El CRM no aceptó la comprobación de sesión en " + limite.str() +
                 " s (tiempo_sesion en ajustes.ini); último estado " + std::to_string(ultimo));
    }
    dormir(pausa);
  }
  self.attr("estado") = true;
}

void crearrefresco(py::object self) {
  const Esperas esperas = self.cast<Gate&>().esperas;
  py::object cv = self.attr("variable").attr("cvariables");
  std::string secreto = texto(cv["client_secret"]);
  std::string refresco = texto(py::getattr(self, "resfresh_token", py::none()));
  nlohmann::ordered_json cuerpo = {
      {"client_id", texto(cv["client_id"])},
      {"client_secret", secreto},
      {"refresh_token", refresco},
      {"grant_type", "refresh_token"},
  };
  http::Request req;
  req.method = "POST";
  req.url = texto(cv["token_url"]);
  req.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
  req.body = cuerpo.dump();
  // Held from before the request until the new pair is stored: a holder of
  // the file that refreshes at the same moment waits, then finds that pair.
  const auto longest_refresh = std::chrono::duration_cast<std::chrono::milliseconds>(
      limites(self).total + std::chrono::duration<double>(esperas.pausa_refresco));
  RefreshHold hold(texto(self.attr("variable").attr("ficherotoken")), longest_refresh);
  http::Response res = enviar(self, std::move(req));
  if (res.status != 200 && res.status != 201) hold.release();  // nothing to store

  // A refusal (401, 400, or a success status whose answer carries an error)
  // first looks for a pair that another holder stored.
  if (res.status == 401) {
    if (!take_pair_from_file(self, refresco)) controlador(self);
  } else if (res.status == 429) {
    dormir(esperas.pausa_429_sesion);
  } else if (res.status == 200 || res.status == 201) {
    dormir(esperas.pausa_refresco);
    py::object dato = leer_json(self, res);
    py::object error = dato.attr("get")("error");
    if (py::bool_(error)) {
      hold.release();
      if (take_pair_from_file(self, refresco)) return;
      brenk::tkpy::popup_auto_close(
          {"Error", "algo no fue bien en el refresco  dato = response.json()", std::to_string(res.status)});
      self.attr("estado") = false;
      poner_lasterror(self, error);
      return;
    }
    std::string nuevo_acceso = dato["access_token"].cast<std::string>();
    std::string nuevo_refresco = dato["refresh_token"].cast<std::string>();
    hold.store(nuevo_acceso, nuevo_refresco);
    self.attr("resfresh_token") = nuevo_refresco;
    self.attr("codigotoken") = cabecera(nuevo_acceso);
  } else if (res.status == 400) {
    take_pair_from_file(self, refresco);
  }
}

}  // namespace crmgate
