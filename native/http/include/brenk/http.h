// HTTP(S) client on libcurl: one request at a time, answers held whole.
//
// A Client owns one libcurl easy handle and keeps its connection alive
// between requests to the same host, so a series of calls pays for one TCP
// and TLS handshake. TLS peer and host verification are always on. Redirects
// are not followed unless asked for.
//
// Bounds: every request has a connect time-out and a total time-out, both
// positive (a request without them is refused before anything is sent), and
// a cap on the body it keeps, counted after decompression, so neither a
// stalled peer nor a compressed bomb nor an endless body can hold the caller
// or its memory. Header lines are capped too (kMaxHeaderBytes per answer).
//
// Failures: a request that runs out of time, passes a cap, is refused an
// option by libcurl, or cannot be sent or answered raises RequestError with
// a description that names the host alone (never the request's path, query,
// headers or body). An exception thrown while the answer is taken in (out of
// memory) stops the transfer and reaches the caller as it was thrown; the
// Client stays usable. An invalid Request (a time-out that is not positive)
// raises std::invalid_argument.
//
// Thread rule: a Client is used by one thread at a time; separate Clients
// are independent.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brenk::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

class RequestError : public std::runtime_error {
 public:
  enum class Kind { Failed, TimedOut, TooLarge };
  RequestError(const std::string& what, Kind kind) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }
  bool timed_out() const { return kind_ == Kind::TimedOut; }
  // The answer passed the request's max_body (or kMaxHeaderBytes).
  bool too_large() const { return kind_ == Kind::TooLarge; }

 private:
  Kind kind_;
};

// Far above any page or API answer the system reads.
inline constexpr std::size_t kDefaultMaxBody = 32u << 20;
// Header lines of one answer (of each answer when redirects are followed).
inline constexpr std::size_t kMaxHeaderBytes = 1u << 20;

struct Request {
  std::string method = "GET";  // GET, POST, ...
  std::string url;
  Headers headers;             // sent in this order, names as given
  std::string body;            // sent as is when method is not GET or body is not empty
  bool follow_redirects = false;
  std::chrono::milliseconds connect_timeout{10'000};  // > 0
  std::chrono::milliseconds total_timeout{60'000};    // > 0
  std::size_t max_body = kDefaultMaxBody;             // decoded bytes kept at most
};

struct Response {
  long status = 0;
  Headers headers;   // as received, in order (last response when redirected)
  std::string body;  // decoded bytes
  std::string url;   // the final address (after redirects)

  // First header of that name, compared without regard to case; "" if none.
  std::string header(const std::string& name) const;
};

class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  Response send(const Request& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// application/x-www-form-urlencoded text of the fields, in order.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);
// Percent-encoding of one text (RFC 3986 unreserved characters kept).
std::string url_encode(const std::string& text);
std::string url_decode(const std::string& text);
// A reference (absolute or relative) resolved against a base address, as
// libcurl reads addresses: blanks and bytes above 0x7F percent-encoded,
// percent-escapes kept as written. None when either cannot be read as an
// address.
std::optional<std::string> resolve_url(const std::string& base, const std::string& reference);

}  // namespace brenk::http
