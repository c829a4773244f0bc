// The constructor, the session check and the token refresh.
#include <pybind11/stl.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <sstream>
#include <string>

#include "brenk/py/console.h"
#include "brenk/tk_py.h"
#include "brenk/toolkit.h"
#include "connection.h"
#include "credentials.h"
#include "gate.h"
#include "token_file.h"

namespace py = pybind11;
namespace http = brenk::http;

namespace crmgate {

namespace {

py::dict header_map(const std::string& access) {
  py::dict map;
  map["Authorization"] = access;
  return map;
}

void remove_file(const std::string& path) { py::module_::import("os").attr("remove")(path); }

// The tokens of the file, or none when it holds none that can be used (no
// table yet, no row, a token protected for another user).
std::optional<std::pair<std::string, std::string>> usable_tokens(const std::string& path) {
  try {
    return read_tokens(path);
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
  std::string path = text_of(self.attr("variable").attr("ficherotoken"));
  if (!file_exists(path)) return false;
  auto pair = usable_tokens(path);
  if (!pair || pair->second == refused) return false;
  self.attr("resfresh_token") = pair->second;
  self.attr("codigotoken") = header_map(pair->first);
  return true;
}

}  // namespace

void construct_gate(py::object self) {
  py::object variable = py::module_::import(module_name.c_str()).attr("conf")();
  self.attr("variable") = variable;
  py::dict cv = variable.attr("cvariables");
  if (text_of(cv["client_id"]).empty() || text_of(cv["client_secret"]).empty()) {
    brenk::tkpy::popup_error({"ERROR", "Necesito los datos API para seguir "});
    brenk::py::exit_program();
  }
  const auto& settings = variable.cast<Conf&>().settings;
  self.cast<Gate&>().waits = read_waits(settings);
  make_connection(self, settings);
  controlador(self);
}

// Bounded twice: by a count of other statuses in a row (answered at once,
// with growing pauses) and by the time of the whole check, so that a CRM
// answering 429 for ever ends it too. The first authorisation's time is not
// counted: the user's consent has its own limit.
void controlador(py::object self) {
  self.attr("estado") = false;
  const Waits waits = self.cast<Gate&>().waits;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::duration in_authorisation{};
  auto used = [&] { return std::chrono::duration<double>(Clock::now() - start - in_authorisation).count(); };
  long last = 0;
  long others = 0;  // other statuses in a row
  while (last != 200) {
    py::object variable = self.attr("variable");
    std::string token_file = text_of(variable.attr("ficherotoken"));
    if (!file_exists(token_file)) {
      auto before = Clock::now();
      crea(self);
      in_authorisation += Clock::now() - before;
    }
    auto tokens = usable_tokens(token_file);
    if (!tokens) {
      // Nothing to probe with: start again from a new authorisation.
      brenk::py::say("El fichero de tokens no tiene tokens utilizables; se pide una nueva autorización");
      remove_file(token_file);
      continue;
    }
    self.attr("resfresh_token") = tokens->second;
    py::dict codigotoken = header_map(tokens->first);
    self.attr("codigotoken") = codigotoken;

    http::Request req;
    req.method = "GET";
    req.url = text_of(variable.attr("cvariables")["urlapi"]) + "/users.me";
    req.headers = request_headers(codigotoken);
    last = send(self, std::move(req)).status;

    if (last == 200) break;
    double pause = 0;
    if (last == 401) {
      others = 0;
      remove_file(token_file);
    } else if (last == 503) {
      brenk::tkpy::popup_error({"ERROR", "Servicio teamleader temporamente apagado"});
      brenk::py::exit_program("Servicio teamleader temporamente apagado");
    } else if (last == 429) {
      others = 0;
      pause = waits.session_429_pause;
    } else if (++others >= waits.session_attempts) {
      brenk::py::raise_error(PyExc_ConnectionError, "El CRM respondió " + std::to_string(last) +
                                                        " a la comprobación de sesión " + std::to_string(others) +
                                                        " veces seguidas");
    } else {
      pause = waits.session_retry_pause * std::pow(2.0, static_cast<double>(others - 1));
    }
    // No pass may start past the limit: when the pause would reach it, the
    // check ends now rather than after waiting for nothing.
    if (used() + pause >= waits.session_time) {
      std::ostringstream limit;
      limit << waits.session_time;
      brenk::py::raise_error(PyExc_ConnectionError, "El CRM no aceptó la comprobación de sesión en " + limit.str() +
                                                        " s (tiempo_sesion en ajustes.ini); último estado " +
                                                        std::to_string(last));
    }
    wait_seconds(pause);
  }
  self.attr("estado") = true;
}

void crearrefresco(py::object self) {
  const Waits waits = self.cast<Gate&>().waits;
  py::object cv = self.attr("variable").attr("cvariables");
  std::string secret = text_of(cv["client_secret"]);
  std::string refresh = text_of(py::getattr(self, "resfresh_token", py::none()));
  nlohmann::ordered_json body = {
      {"client_id", text_of(cv["client_id"])},
      {"client_secret", secret},
      {"refresh_token", refresh},
      {"grant_type", "refresh_token"},
  };
  http::Request req;
  req.method = "POST";
  req.url = text_of(cv["token_url"]);
  req.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
  req.body = body.dump();
  // Held from before the request until the new pair is stored: a holder of
  // the file that refreshes at the same moment waits, then finds that pair.
  const auto longest_refresh = std::chrono::duration_cast<std::chrono::milliseconds>(
      limits_of(self).total + std::chrono::duration<double>(waits.refresh_pause));
  RefreshHold hold(text_of(self.attr("variable").attr("ficherotoken")), longest_refresh);
  http::Response res = send(self, std::move(req));
  if (res.status != 200 && res.status != 201) hold.release();  // nothing to store

  // A refusal (401, 400, or a success status whose answer carries an error)
  // first looks for a pair that another holder stored.
  if (res.status == 401) {
    if (!take_pair_from_file(self, refresh)) controlador(self);
  } else if (res.status == 429) {
    wait_seconds(waits.session_429_pause);
  } else if (res.status == 200 || res.status == 201) {
    wait_seconds(waits.refresh_pause);
    py::object answer = read_json(self, res);
    py::object error = answer.attr("get")("error");
    if (py::bool_(error)) {
      hold.release();
      if (take_pair_from_file(self, refresh)) return;
      brenk::tkpy::popup_auto_close(
          {"Error", "algo no fue bien en el refresco  dato = response.json()", std::to_string(res.status)});
      self.attr("estado") = false;
      set_lasterror(self, error);
      return;
    }
    std::string new_access = answer["access_token"].cast<std::string>();
    std::string new_refresh = answer["refresh_token"].cast<std::string>();
    hold.store(new_access, new_refresh);
    self.attr("resfresh_token") = new_refresh;
    self.attr("codigotoken") = header_map(new_access);
  } else if (res.status == 400) {
    take_pair_from_file(self, refresh);
  }
}

}  // namespace crmgate
