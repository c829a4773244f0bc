/*
 * Turns loaded settings into the Waits of the session check and the Limits of the requests. Both
 * readers start from a struct holding its defaults and overwrite it field by field, giving each
 * setting's key, default and bounds.
 */
#include "crm_limits.h"

namespace crmgate {
namespace {

std::chrono::milliseconds milliseconds(double seconds) {
  // Truncates to whole milliseconds: 0.0125 s gives 12. The lower bound of 0.01 s used for both
  // time-outs gives 10, so neither becomes zero.
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

}  // namespace

Waits read_waits(const brenk::py::SystemSettings& s) {
  Waits w;
  w.authorisation = s.number("espera_autorizacion", w.authorisation, 1, 7 * 86400);
  w.read_pause = s.number("pausa_lectura", w.read_pause, 0, 60);
  w.refresh_pause = s.number("pausa_refresco", w.refresh_pause, 0, 60);
  w.session_429_pause = s.number("pausa_429_sesion", w.session_429_pause, 0, 3600);
  w.session_attempts = s.integer("intentos_sesion", w.session_attempts, 1, 1000);
  w.session_retry_pause = s.number("pausa_reintento_sesion", w.session_retry_pause, 0, 600);
  w.session_time = s.number("tiempo_sesion", w.session_time, 0.01, 7 * 86400);
  return w;
}

Limits read_limits(const brenk::py::SystemSettings& s) {
  Limits l;
  // These two defaults are written in seconds because the fields hold milliseconds; they have to
  // stay in step with the 10'000 and 60'000 in the struct.
  l.connect = milliseconds(s.number("tiempo_conexion", 10, 0.01, 3600));
  l.total = milliseconds(s.number("tiempo_total", 60, 0.01, 86400));
  l.cap_mib = s.number("tope_respuesta_mib", l.cap_mib, 0.001, 4096);
  l.pause_429 = s.number("pausa_429", l.pause_429, 0, 3600);
  l.attempts = s.integer("intentos", l.attempts, 1, 100000);
  l.attempts_time = s.number("tiempo_intentos", l.attempts_time, 0.01, 7 * 86400);
  l.pages = s.integer("paginas_lista", l.pages, 1, 1000000);
  l.second_api_root = s.address("urlapi2");
  return l;
}

}  // namespace crmgate
