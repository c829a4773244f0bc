// The local web app of the OAuth 2.0 authorisation-code flow: it sends the
// browser to the CRM's consent page and takes the CRM's answer back.
//
// Two routes on 127.0.0.1 only:
//   "/"          makes a fresh unpredictable state, keeps it in the browser's
//                session cookie (signed with HMAC-SHA-256 under a key of 24
//                random bytes made per Server and never stored) and redirects
//                to the authorisation endpoint with response_type=code, the
//                client id and the state (no redirect address, no scope).
//   "/callback"  (GET) accepts the answer only when its "state" equals the
//                one in a correctly signed session cookie; then hands "code"
//                to the Exchange and sends the browser to the final page.
//                A missing or different state exchanges nothing and sends the
//                browser to the final page too.
// With an empty final page the app answers with a short page of its own
// instead of a redirect. A missing code or a failing Exchange gives an error
// page (500) and the app goes on serving; a StoreError gives a 500 page
// with its text. Requests run on the server's worker threads.
//
// Ownership: a Server owns its listening socket from listen() until it is
// destroyed; stop() may be called from any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "brenk/http.h"

namespace brenk::authserver {

struct Settings {
  std::string authorize_url;  // the CRM's authorisation endpoint
  std::string client_id;
  std::string final_url;      // page after the callback; "" answers with our own page
  int port = 5000;            // 0: any free port
};

// What the callback did with a code.
enum class Outcome { Stored, NoToken };

// Raised by an Exchange when the tokens arrived but could not be stored; its
// text is shown to the browser and is never a token.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Exchanges a code and stores the tokens; runs on a worker thread.
using Exchange = std::function<Outcome(const std::string& code)>;

class Server {
 public:
  Server(Settings settings, Exchange exchange);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 at the configured port; false when that fails.
  bool listen();
  // Serves until stop(); listen() must have succeeded.
  void serve();
  void stop();
  int port() const;
  // "http://127.0.0.1:<port>/"
  std::string root_url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The OAuth 2.0 authorisation-code grant (RFC 6749 4.1.3): a form-encoded
// POST of grant_type, code, client_id and client_secret with
// "Accept: application/json". Returns the token map. Raises RequestError
// from the client, or std::runtime_error (naming the status, never a secret)
// when the answer is not a 2xx JSON object.
struct CodeGrant {
  std::string token_url;
  std::string client_id;
  std::string client_secret;
  std::string code;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{60'000};
};
nlohmann::ordered_json exchange_code(brenk::http::Client& client, const CodeGrant& grant);

}  // namespace brenk::authserver
