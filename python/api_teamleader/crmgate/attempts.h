// The request loop of the CRM operations: the attempts of one request, the
// rules that every operation follows between them, and the table of
// outcomes by which each operation ends.
//
// An attempt sends the request with the header map (`codigotoken`) as it
// stands at that moment. Between attempts:
//   - 401: crearrefresco(), then `estado`: false ends the operation with
//     `lasterror` "Fallo Refresco 401" and none; true sends the request
//     again, now with the renewed header map;
//   - 429: a pause (pausa_429 in ajustes.ini), then the request again;
//   - any other status without an outcome: the request again at once.
// The attempts of one request are bounded by a count and a time (intentos,
// tiempo_intentos), the time spent in crearrefresco() aside, since a
// refused refresh may run a whole new authorisation in the browser. Past
// the bound the operation ends with `lasterror` naming it and the last
// status, and none. Every `lasterror` goes through the credential filter
// (credentials.h).
//
// Needs the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "brenk/http.h"
#include "crm_limits.h"
#include "request_body.h"

namespace crmgate {

// The CRM's answer to one attempt, as an outcome reads it.
class Reply {
 public:
  Reply(pybind11::handle self, brenk::http::Response response);

  long status() const { return response_.status; }
  // The body read as JSON (connection.h: read_json), once.
  pybind11::object json();
  // The body as text, in its declared charset (UTF-8 by default).
  pybind11::object text() const;

 private:
  pybind11::handle self_;
  brenk::http::Response response_;
  pybind11::object json_;
};

// What an answer's status leads to: the operation's result.
using Outcome = std::function<pybind11::object(Reply&)>;
using Outcomes = std::map<long, Outcome>;

// The outcome of a status that is the whole answer: none.
inline pybind11::object no_result(Reply&) { return pybind11::none(); }

// How an operation sends its request and reads the answers.
struct Operation {
  const char* name;                 // named in lasterror when the bound is reached
  const char* method = "POST";
  bool reads_every_answer = false;  // every answer is read as JSON before its status is tested
};

// Sends the request until an answer's status has an outcome and returns
// that outcome's result; or none, after a refused refresh or past the bound.
pybind11::object request_until(pybind11::handle self, const Operation& operation, const std::string& url,
                               const Body& body, const Outcomes& outcomes);

// The attempts of one request, for request_until and for an operation that
// makes a single attempt of its own.
class Attempts {
 public:
  Attempts(pybind11::handle self, std::string operation);

  // One attempt, with the header map as it stands now.
  Reply send(const char* method, const std::string& url, const Body& body);
  // The refresh after a 401: true when the operation may go on.
  bool refresh_accepted();
  // The pause after a 429.
  void pause();
  // After an answer that calls for another attempt: false when the bound is
  // reached; otherwise true, after the pause that a 429 asks for.
  bool again(long status);

 private:
  using Clock = std::chrono::steady_clock;
  pybind11::handle self_;
  std::string operation_;
  Limits limits_;  // a copy: the object's connection may be replaced while the attempts run
  long sent_ = 0;
  Clock::time_point start_ = Clock::now();
  Clock::duration in_refresh_{};
};

// Sets `lasterror` and gives the operation's failed result, none.
pybind11::object fail(pybind11::handle self, pybind11::handle lasterror);
pybind11::object fail(pybind11::handle self, const std::string& lasterror);

}  // namespace crmgate
