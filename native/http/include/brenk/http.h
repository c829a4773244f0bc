// HTTP(S) client on libcurl: one request at a time, answers held whole.
//
// A Client owns one libcurl easy handle and keeps its connection alive
// between requests to the same host, so a series of calls pays for one TCP
// and TLS handshake. TLS peer and host verification are always on. Every
// request has a connect time-out and a total time-out; a request that runs
// out of either, or cannot be sent or answered, raises RequestError with
// libcurl's description (never the request's headers or body). Redirects
// are not followed unless asked for.
//
// Thread rule: a Client is used by one thread at a time; separate Clients
// are independent.
#pragma once

#include <chrono>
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
  RequestError(const std::string& what, bool timed_out)
      : std::runtime_error(what), timed_out_(timed_out) {}
  bool timed_out() const { return timed_out_; }

 private:
  bool timed_out_;
};

struct Request {
  std::string method = "GET";  // GET, POST, ...
  std::string url;
  Headers headers;             // sent in this order, names as given
  std::string body;            // sent as is when method is not GET or body is not empty
  bool follow_redirects = false;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{60'000};
};

struct Response {
  long status = 0;
  Headers headers;   // as received, in order (last response when redirected)
  std::string body;  // raw bytes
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
