// The CRM connection of one crmgate object: every request of the object (the
// session probe, the refresh, the REST operations) goes through enviar().
//
// Each object keeps one brenk::http::Client in a hidden attribute, so the
// requests of its life reuse one kept-alive connection (one TLS handshake
// for page after page and call after call). The limits of the crmgate
// section of ajustes.ini (time-outs, the cap on an answer, the 429 pause,
// the bounds on attempts and pages, the second API root) are read once per
// object, when the connection is made. A copy of the object made in a forked or spawned process starts a
// connection of its own.
//
// Needs the GIL; enviar() releases it while the request is under way.
// Requests of one object from several threads are sent one at a time.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <string>

#include "brenk/http.h"
#include "brenk/py/system_settings.h"

namespace crmgate {

// What ajustes.ini says about the object's requests.
struct Limites {
  std::chrono::milliseconds conexion{10'000};  // connect time-out of each request
  std::chrono::milliseconds total{60'000};     // total time-out of each request
  double tope_mib = 32;                         // decoded answer kept at most, MiB
  double pausa_429 = 1;                         // REST operations' pause on 429, s
  long intentos = 30;                           // attempts of one REST request
  double tiempo_intentos = 300;                 // time for one REST request's attempts, s
  long paginas = 1000;                          // pages of one listing
  std::string urlapi2;                          // second API root, no trailing "/"
};

// The limits that the crmgate section of ajustes.ini sets.
Limites leer_limites(const brenk::py::SystemSettings& ajustes);

// Defines the hidden attribute's class inside `scope` (the crmgate class);
// once, at module initialisation, before any request.
void bind_conexion(pybind11::handle scope);

// Makes the object's connection with limits from settings already loaded
// (the constructor's); otherwise the first request loads them itself.
void preparar_conexion(pybind11::handle self, const brenk::py::SystemSettings& ajustes);

// The object's limits (making its connection if it has none yet).
const Limites& limites(pybind11::handle self);

// Sends one request on the object's connection with the configured time-outs
// and cap on the answer (those of `req` are replaced). A request that cannot
// be sent or answered raises ConnectionError with libcurl's text (when a
// time-out ran out, one that is a TimeoutError too; past the cap, one that
// names the setting); no attribute of the object changes then.
brenk::http::Response enviar(pybind11::handle self, brenk::http::Request req);

// The answer's body read with the host's json module. A body that is not
// JSON raises the host's JSONDecodeError, its document filtered of the
// object's credentials (credenciales.h).
pybind11::object leer_json(pybind11::handle self, const brenk::http::Response& respuesta);

// The header map (`codigotoken`) as request headers, in its own order.
// Names and values must be texts (or bytes); one holding a line break or a
// NUL raises ValueError naming the header, never showing its value.
brenk::http::Headers cabeceras(pybind11::handle codigotoken);

}  // namespace crmgate
