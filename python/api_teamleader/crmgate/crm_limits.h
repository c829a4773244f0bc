// What the crmgate section of ajustes.ini sets for the CRM link: how long
// the session check and the first authorisation wait, and the limits of
// every request to the CRM. Each value is read within its bounds; one out
// of them gives its default, with a console line (brenk/py/system_settings.h).
//
// Needs the GIL.
#pragma once

#include <chrono>
#include <string>

#include "brenk/py/system_settings.h"

namespace crmgate {

// The session check's and the first authorisation's waits.
struct Waits {
  double authorisation = 900;        // s of waiting for the token file
  double read_pause = 1;             // s after finding the file, and after a failed read
  double refresh_pause = 1;          // s before reading a refresh answer
  double session_429_pause = 10;     // s after a 429 to the probe or the refresh
  long session_attempts = 5;         // passes with an unexpected status in a row before giving up
  double session_retry_pause = 0.5;  // first pause between such passes; doubles
  double session_time = 300;         // s for the whole session check, the authorisation aside
};

// The limits of the object's requests.
struct Limits {
  std::chrono::milliseconds connect{10'000};  // connect time-out of each request
  std::chrono::milliseconds total{60'000};    // total time-out of each request
  double cap_mib = 32;                        // decoded answer kept at most, MiB
  double pause_429 = 1;                       // REST operations' pause on 429, s
  long attempts = 30;                         // attempts of one REST request
  double attempts_time = 300;                 // time for one REST request's attempts, s
  long pages = 1000;                          // pages of one listing
  std::string second_api_root;                // no trailing "/"
};

Waits read_waits(const brenk::py::SystemSettings& settings);
Limits read_limits(const brenk::py::SystemSettings& settings);

}  // namespace crmgate
