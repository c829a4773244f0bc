/*
 * Keeps no table of open sessions: details() signs a new state into the cookie and callback()
 * recomputes the signature, so whichever worker thread takes a request needs only the key. The
 * constructor fills settings, exchange and key before a request can arrive, and the handlers only
 * read them. The order of calls is listen(), then serve(), which blocks, then stop() from another
 * thread; three atomics settle the race between the last two. exchange_code() uses none of this
 * state.
 */
#include "brenk/authserver.h"

#include <httplib.h>
#include <sodium.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace brenk::authserver {

namespace {

constexpr const char* kCookie = "session";
constexpr std::size_t kKeyBytes = 24;
// 30 characters drawn from 62 give about 178 bits. As 30 bytes they encode to exactly 40 base64url
// characters.
constexpr std::size_t kStateChars = 30;

std::string to_base64url(const unsigned char* data, std::size_t size) {
  // The length libsodium gives counts the closing NUL, so the string is cut at it below: a 32-byte
  // MAC gets 44 bytes here and ends as 43 characters.
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.find('\0'));
  return out;
}

// False when a character is outside the alphabet or the text does not end cleanly: with no end
// pointer passed, libsodium demands that the whole input is consumed. `out` is only meaningful
// after true. Empty text decodes to an empty string and counts as success.
bool from_base64url(const std::string& text, std::string& out) {
  out.assign(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return false;
  out.resize(len);
  return true;
}

// Letters and digits only: the state travels in an address and a cookie
// without escaping.
std::string new_state() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string state;
  // sizeof counts the literal's NUL, hence the - 1: indexes run from 0 to 61. randombytes_uniform
  // draws them without the bias a plain modulo would give.
  for (std::size_t i = 0; i < kStateChars; ++i) state += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
  return state;
}

// Finds one cookie in a "a=1; session=x.y" header; the first match wins. An absent cookie and an
// empty one both give "".
std::string cookie_value(const std::string& header, const std::string& name) {
  std::size_t pos = 0;
  while (pos < header.size()) {
    std::size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(pos, end - pos);
    std::size_t first = part.find_first_not_of(' ');
    if (first != std::string::npos) part.erase(0, first);
    // The "=" is part of the comparison, so "session2=x" is not taken for "session".
    if (part.compare(0, name.size() + 1, name + "=") == 0) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return {};
}

const char* kPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title></head>"
    "<body><p>%s</p></body></html>";

std::string page(const std::string& title, const std::string& text) {
  // The title goes in first, so the second search finds the text's place; a title must therefore
  // not contain "%s". The text may, as nothing is searched after it.
  std::string out = kPage;
  out.replace(out.find("%s"), 2, title);
  out.replace(out.find("%s"), 2, text);
  return out;
}

}  // namespace

// The route handlers hold a plain pointer to this object, so it must stay at one address and
// outlive every request. `exchange` can be entered by several worker threads at once and has to
// allow for that.
struct Server::Impl {
  Settings settings;
  Exchange exchange;
  httplib::Server http;
  std::array<unsigned char, kKeyBytes> key{};
  // 0 until listen() has bound a port.
  int port = 0;
  // None of these three flags is ever set back, so a Server serves once.
  std::atomic<bool> serving{false};
  std::atomic<bool> stopped{false};
  std::atomic<bool> done{false};

  // HMAC of the raw state, not of its encoded form, as 43 base64url characters. The init call
  // takes the key's length, which is why the key need not have libsodium's default size.
  std::string sign(const std::string& state) const {
    std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac{};
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, key.data(), key.size());
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(state.data()), state.size());
    crypto_auth_hmacsha256_final(&st, mac.data());
    return to_base64url(mac.data(), mac.size());
  }

  // The state held by a correctly signed cookie, or "".
  std::string session_state(const httplib::Request& req) const {
    std::string value = cookie_value(req.get_header_value("Cookie"), kCookie);
    // The base64url alphabet has no dot, so the first one can only be the separator between state
    // and MAC.
    std::size_t dot = value.find('.');
    if (dot == std::string::npos) return {};
    std::string state, mac, expected_mac;
    // The MACs are compared as decoded bytes. The size check must come before sodium_memcmp, which
    // reads the same number of bytes from both sides.
    if (!from_base64url(value.substr(0, dot), state) || !from_base64url(value.substr(dot + 1), mac) ||
        !from_base64url(sign(state), expected_mac) || mac.size() != expected_mac.size())
      return {};
    if (sodium_memcmp(mac.data(), expected_mac.data(), mac.size()) != 0) return {};
    return state;
  }

  // `completed` shows only on the app's own pages; with a final address both results redirect to
  // the same place.
  void to_final(httplib::Response& res, bool completed) const {
    if (!settings.final_url.empty()) {
      res.set_redirect(settings.final_url, 302);
    } else if (completed) {
      res.set_content(page("Autorización completada",
                           "La autorización se ha completado. Puede cerrar esta ventana."),
                      "text/html; charset=utf-8");
    } else {
      res.set_content(page("Autorización no completada",
                           "La autorización no se ha completado. Vuelva a empezar desde la "
                           "dirección local del programa."),
                      "text/html; charset=utf-8");
    }
  }

  void details(const httplib::Request&, httplib::Response& res) const {
    std::string state = new_state();
    std::string url = settings.authorize_url;
    // An endpoint that already has a query, such as "/authorize?x=1", is continued with "&".
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += "response_type=code&client_id=" + brenk::http::url_encode(settings.client_id) +
           "&state=" + brenk::http::url_encode(state);
    std::string cookie = to_base64url(reinterpret_cast<const unsigned char*>(state.data()), state.size());
    // The value is 40 characters of state, a dot and 43 of MAC. Lax rather than Strict, because
    // Strict would hold the cookie back when the CRM's site redirects to "/callback". Without an
    // expiry the browser drops it with its session.
    res.set_header("Set-Cookie", std::string(kCookie) + "=" + cookie + "." + sign(state) +
                                     "; Path=/; HttpOnly; SameSite=Lax");
    res.set_header("Cache-Control", "no-store");
    res.set_redirect(url, 302);
  }

  void callback(const httplib::Request& req, httplib::Response& res) const {
    std::string stored = session_state(req);
    std::string given = req.get_param_value("state");
    // The emptiness test is needed: with neither cookie nor "state" both strings are "", and two
    // empty strings would compare as equal.
    if (stored.empty() || given.size() != stored.size() ||
        sodium_memcmp(given.data(), stored.data(), stored.size()) != 0) {
      to_final(res, false);
      return;
    }
    if (!req.has_param("code")) {
      error(res, "Falta el código de autorización.");
      return;
    }
    try {
      // The Outcome is not looked at: NoToken ends on the same page as Stored, and only an
      // exception leads to an error page.
      exchange(req.get_param_value("code"));
    } catch (const StoreError& e) {
      error(res, e.what());
      return;
    } catch (const std::exception&) {
      // The exception's own text is withheld, since it could carry a secret; only StoreError,
      // caught first because it derives from std::exception, promises a text fit to show.
      error(res, "No se pudo obtener el token del CRM.");
      return;
    }
    to_final(res, true);
  }

  static void error(httplib::Response& res, const std::string& text) {
    res.status = 500;
    res.set_content(page("Error", text), "text/html; charset=utf-8");
  }
};

Server::Server(Settings settings, Exchange exchange) : impl_(std::make_unique<Impl>()) {
  // Must precede the first use of random bytes. A positive result means libsodium was already
  // started, so only a negative one is a failure.
  if (sodium_init() < 0) throw std::runtime_error("no se puede iniciar libsodium");
  impl_->settings = std::move(settings);
  impl_->exchange = std::move(exchange);
  randombytes_buf(impl_->key.data(), impl_->key.size());
  // No SO_REUSEPORT (the library's default): a second app on the same port
  // must fail to start, not share the port with a stale one.
  impl_->http.set_socket_options([](socket_t sock) {
    // On Linux this lets a restarted app bind while old connections linger in TIME_WAIT, yet still
    // refuses a port on which another socket listens.
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  Impl* self = impl_.get();
  impl_->http.Get("/", [self](const httplib::Request& req, httplib::Response& res) { self->details(req, res); });
  impl_->http.Get("/callback",
                  [self](const httplib::Request& req, httplib::Response& res) { self->callback(req, res); });
}

// stop() does not wait for serve() to return: the thread running serve() must be joined before the
// Server is destroyed.
Server::~Server() {
  stop();
  sodium_memzero(impl_->key.data(), impl_->key.size());
}

// Binding also starts listening, so a browser that connects before serve() waits in the backlog
// instead of being refused.
bool Server::listen() {
  if (impl_->settings.port == 0) {
    impl_->port = impl_->http.bind_to_any_port("127.0.0.1");
    return impl_->port > 0;
  }
  if (!impl_->http.bind_to_port("127.0.0.1", impl_->settings.port)) return false;
  impl_->port = impl_->settings.port;
  return true;
}

void Server::serve() {
  // Set before `stopped` is read, while stop() writes `stopped` before it reads `serving`.
  // Whichever comes first, either this call sees the stop and skips the loop, or stop() sees it
  // serving and waits.
  impl_->serving = true;
  if (!impl_->stopped) impl_->http.listen_after_bind();
  // Also reached when the loop was skipped or failed to start; without it stop() could wait for
  // ever for is_running().
  impl_->done = true;
}

void Server::stop() {
  impl_->stopped = true;
  // The library's stop() is lost when it comes before the accept loop runs.
  while (impl_->serving && !impl_->done && !impl_->http.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  impl_->http.stop();
}

int Server::port() const { return impl_->port; }

// Right only after listen(): with a configured port of 0 the real one is not known earlier.
std::string Server::root_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/"; }

nlohmann::ordered_json exchange_code(brenk::http::Client& client, const CodeGrant& grant) {
  brenk::http::Request req;
  req.method = "POST";
  req.url = grant.token_url;
  req.headers = {{"Accept", "application/json"},
                 {"Content-Type", "application/x-www-form-urlencoded"}};
  req.body = brenk::http::form_encode({{"grant_type", "authorization_code"},
                                       {"code", grant.code},
                                       {"client_id", grant.client_id},
                                       {"client_secret", grant.client_secret}});
  req.connect_timeout = grant.connect_timeout;
  req.total_timeout = grant.total_timeout;
  brenk::http::Response res = client.send(req);
  if (res.status < 200 || res.status > 299)
    throw std::runtime_error("el servidor de tokens responde " + std::to_string(res.status));
  // The last argument turns parse exceptions off: malformed JSON gives a discarded value, which is
  // not an object, so it ends in the same error as an array or a number would.
  auto tokens = nlohmann::ordered_json::parse(res.body, nullptr, false);
  if (!tokens.is_object()) throw std::runtime_error("la respuesta del servidor de tokens no es un objeto JSON");
  return tokens;
}

}  // namespace brenk::authserver
