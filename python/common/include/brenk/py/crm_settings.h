// The CRM link's section of ajustes.ini: addresses, waits and bounds. One
// model for every module that talks to the CRM or names its addresses (the
// CRM link and the configuration windows), so both read the same values.
#pragma once

#include "brenk/py/system_settings.h"

namespace brenk::py {

inline const char* kCrmSection = "crmgate";

// Defaults are the CRM's public addresses. Waits and bounds are settings so a
// site (or a test) can shorten them without touching the code.
inline const std::vector<SystemSetting>& crm_settings() {
  static const std::vector<SystemSetting> model = {
      {"servidor_web", "https://focus.teamleader.eu"},     // OAuth endpoints' host
      {"urlapi", "https://api.focus.teamleader.eu"},       // API root, no trailing "/"
      {"urlapi2", "https://api.focus.teamleader.eu"},      // second API root (quotations.download)
      {"urlfinal", ""},                                     // page after consent; "" = our own page
      {"espera_autorizacion", "900"},                       // seconds to wait for the user's consent
      {"tiempo_conexion", "10"},                            // connect time-out of every request, s
      {"tiempo_total", "60"},                               // total time-out of every request, s
      {"tope_respuesta_mib", "32"},                         // decoded answer kept at most, MiB
      {"pausa_429_sesion", "10"},                           // session check and refresh pause on 429, s
      {"pausa_429", "1"},                                   // REST operations' pause on 429, s
      {"pausa_lectura", "1"},                               // wait before reading a new token file, s
      {"pausa_refresco", "1"},                              // wait before reading a refresh answer, s
      {"intentos_sesion", "5"},                             // session check passes on other statuses
      {"pausa_reintento_sesion", "0.5"},                    // first pause between those passes (doubles), s
      {"tiempo_sesion", "300"},                             // whole session check, authorisation aside, s
      {"intentos", "30"},                                   // attempts of one REST operation
      {"tiempo_intentos", "300"},                           // total time of one REST operation, s
      {"paginas_lista", "1000"},                            // pages of one listing (50 items each)
  };
  return model;
}

// Loads the section (merging its defaults into ajustes.ini).
inline SystemSettings load_crm_settings() { return SystemSettings::load(kCrmSection, crm_settings()); }

}  // namespace brenk::py
