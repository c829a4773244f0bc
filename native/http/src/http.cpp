#include "brenk/http.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <limits>

#include "brenk/curl.h"

namespace brenk::http {
namespace {

bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// What one transfer takes in, and why it stopped early. The callbacks run
// inside libcurl's C frames: nothing may be thrown through them, so a
// failure is kept here, the transfer stopped, and send() throws it.
struct Transfer {
  Response& response;
  std::size_t max_body;
  std::size_t header_bytes = 0;
  bool too_large = false;
  std::exception_ptr failure;
};

// Any count but the one given stops the transfer with CURLE_WRITE_ERROR.
constexpr size_t kStop = 0;

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  try {
    // Decoded bytes: libcurl inflates before it calls here.
    if (n > t.max_body - t.response.body.size()) {
      t.too_large = true;
      return kStop;
    }
    t.response.body.append(data, n);
  } catch (...) {
    t.failure = std::current_exception();
    return kStop;
  }
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  try {
    std::string line(data, n);
    if (line.starts_with("HTTP/")) {
      t.response.headers.clear();  // a new response (redirect or 100 Continue) starts
      t.header_bytes = 0;
    }
    t.header_bytes += n;
    if (t.header_bytes > kMaxHeaderBytes) {
      t.too_large = true;
      return kStop;
    }
    if (auto colon = line.find(':'); colon != std::string::npos && !line.starts_with("HTTP/")) {
      auto trim = [](std::string s) {
        auto b = s.find_first_not_of(" \t\r\n");
        auto e = s.find_last_not_of(" \t\r\n");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
      };
      t.response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
  } catch (...) {
    t.failure = std::current_exception();
    return kStop;
  }
  return n;
}

// "http://host:port" of a URL: a path or query may carry a code or a token,
// and user information a password.
std::string host_only(const std::string& url) {
  auto scheme = url.find("://");
  auto start = scheme == std::string::npos ? 0 : scheme + 3;
  auto end = std::min(url.find_first_of("/?#", start), url.size());
  auto at = url.rfind('@', end);
  if (at != std::string::npos && at >= start) start = at + 1;
  return url.substr(0, scheme == std::string::npos ? 0 : scheme + 3) + url.substr(start, end - start);
}

// Sets one option; libcurl's refusal (a bad value, an option this build
// lacks) fails the request before anything is sent.
template <typename T>
void set(CURL* h, CURLoption option, T value, const std::string& target) {
  CURLcode rc = curl_easy_setopt(h, option, value);
  if (rc == CURLE_OK) return;
  throw RequestError("libcurl rechaza " + curl::option_name(option) + ": " + curl_easy_strerror(rc) + " (" +
                         target + ")",
                     RequestError::Kind::Failed);
}

// A time-out in libcurl's unit; 0 would mean none, so it must be positive.
long milliseconds(std::chrono::milliseconds limit, const char* which) {
  if (limit.count() <= 0) throw std::invalid_argument(std::string("el tiempo límite ") + which + " debe ser positivo");
  return static_cast<long>(std::min<long long>(limit.count(), std::numeric_limits<long>::max()));
}

// RAII over a curl_slist.
class HeaderList {
 public:
  HeaderList() = default;
  ~HeaderList() { curl_slist_free_all(list_); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  void add(const std::string& line) {
    auto* next = curl_slist_append(list_, line.c_str());
    if (!next) throw std::bad_alloc();
    list_ = next;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

}  // namespace

std::string Response::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (same_name(k, name)) return v;
  return {};
}

struct Client::Impl {
  curl::Easy handle;
  Impl() {
    if (!handle) throw RequestError("no se puede iniciar el cliente HTTP", RequestError::Kind::Failed);
  }
};

Client::Client() : impl_(std::make_unique<Impl>()) {}
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Response Client::send(const Request& request) {
  const long connect_ms = milliseconds(request.connect_timeout, "de conexión");
  const long total_ms = milliseconds(request.total_timeout, "total");
  const std::string target = request.method + " a " + host_only(request.url);
  CURL* h = impl_->handle.get();
  // Options are set afresh for each request; the connection cache stays.
  curl_easy_reset(h);
  Response response;
  Transfer transfer{response, request.max_body, 0, false, nullptr};
  HeaderList headers;
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (same_name(name, "Content-Type")) has_content_type = true;
    headers.add(value.empty() ? name + ";" : name + ": " + value);
  }
  // libcurl would add "Expect: 100-continue" to large bodies; peers that do
  // not know it stall for a second.
  headers.add("Expect:");
  const bool send_body = request.method != "GET" || !request.body.empty();
  if (send_body && !has_content_type) headers.add("Content-Type:");  // no type of our own

  set(h, CURLOPT_URL, request.url.c_str(), target);
  set(h, CURLOPT_PROTOCOLS_STR, "http,https", target);
  set(h, CURLOPT_NOSIGNAL, 1L, target);
  set(h, CURLOPT_SSL_VERIFYPEER, 1L, target);
  set(h, CURLOPT_SSL_VERIFYHOST, 2L, target);
  set(h, CURLOPT_CONNECTTIMEOUT_MS, connect_ms, target);
  set(h, CURLOPT_TIMEOUT_MS, total_ms, target);
  set(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L, target);
  set(h, CURLOPT_MAXREDIRS, 10L, target);
  set(h, CURLOPT_ACCEPT_ENCODING, "", target);
  set(h, CURLOPT_HTTPHEADER, headers.get(), target);
  set(h, CURLOPT_WRITEFUNCTION, on_body, target);
  set(h, CURLOPT_WRITEDATA, &transfer, target);
  set(h, CURLOPT_HEADERFUNCTION, on_header, target);
  set(h, CURLOPT_HEADERDATA, &transfer, target);
  if (request.method == "GET" && !send_body) {
    set(h, CURLOPT_HTTPGET, 1L, target);
  } else {
    set(h, CURLOPT_POST, 1L, target);
    set(h, CURLOPT_POSTFIELDS, request.body.data(), target);
    set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()), target);
    if (request.method != "POST") set(h, CURLOPT_CUSTOMREQUEST, request.method.c_str(), target);
  }

  CURLcode rc = curl_easy_perform(h);
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  if (transfer.too_large) {
    throw RequestError(transfer.header_bytes > kMaxHeaderBytes
                           ? "las cabeceras de la respuesta superan los " + std::to_string(kMaxHeaderBytes) + " bytes (" +
                                 target + ")"
                           : "la respuesta supera los " + std::to_string(request.max_body) + " bytes (" + target + ")",
                       RequestError::Kind::TooLarge);
  }
  if (rc != CURLE_OK) {
    throw RequestError(std::string(curl_easy_strerror(rc)) + " (" + target + ")",
                       rc == CURLE_OPERATION_TIMEDOUT ? RequestError::Kind::TimedOut : RequestError::Kind::Failed);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  char* final_url = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &final_url);
  response.url = final_url ? final_url : request.url;
  return response;
}

std::string url_encode(const std::string& text) {
  curl::start();
  char* out = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  if (!out) throw std::bad_alloc();
  std::string result(out);
  curl_free(out);
  return result;
}

std::string url_decode(const std::string& text) {
  curl::start();
  std::string plus_as_space = text;
  std::replace(plus_as_space.begin(), plus_as_space.end(), '+', ' ');
  int len = 0;
  char* out = curl_easy_unescape(nullptr, plus_as_space.data(), static_cast<int>(plus_as_space.size()), &len);
  if (!out) throw std::bad_alloc();
  std::string result(out, static_cast<size_t>(len));
  curl_free(out);
  return result;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    // The form encoding writes blanks as "+".
    auto enc = [](const std::string& s) {
      std::string e = url_encode(s), r;
      for (size_t i = 0; i < e.size(); ++i) {
        if (e.compare(i, 3, "%20") == 0) {
          r += '+';
          i += 2;
        } else {
          r += e[i];
        }
      }
      return r;
    };
    out += enc(name) + "=" + enc(value);
  }
  return out;
}

std::optional<std::string> resolve_url(const std::string& base, const std::string& reference) {
  curl::start();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) throw std::bad_alloc();
  // Setting a URL on a handle that holds one resolves it against that one.
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), CURLU_URLENCODE) != CURLUE_OK)
    return std::nullopt;
  char* out = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) return std::nullopt;
  std::string result(out);
  curl_free(out);
  return result;
}

}  // namespace brenk::http
