#include "brenk/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace brenk::http {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* headers = static_cast<Headers*>(user);
  std::string line(data, size * count);
  if (line.starts_with("HTTP/")) {
    headers->clear();  // a new response (redirect or 100 Continue) starts
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    auto trim = [](std::string s) {
      auto b = s.find_first_not_of(" \t\r\n");
      auto e = s.find_last_not_of(" \t\r\n");
      return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    headers->emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * count;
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
    if (!next) throw RequestError("out of memory building request headers", false);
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
  CURL* handle = nullptr;
  Impl() {
    global_init();
    handle = curl_easy_init();
    if (!handle) throw RequestError("cannot start the HTTP client", false);
  }
  ~Impl() { curl_easy_cleanup(handle); }
};

Client::Client() : impl_(std::make_unique<Impl>()) {}
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Response Client::send(const Request& request) {
  CURL* h = impl_->handle;
  // Options are set afresh for each request; the connection cache stays.
  curl_easy_reset(h);
  Response response;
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

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);
  if (request.method == "GET" && !send_body) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    throw RequestError(std::string(curl_easy_strerror(rc)) + " (" + request.method + " to " +
                           [&] {
                             // host only: a query string may carry a code or a token,
                             // and user information a password
                             auto scheme = request.url.find("://");
                             auto start = scheme == std::string::npos ? 0 : scheme + 3;
                             auto end = std::min(request.url.find_first_of("/?#", start), request.url.size());
                             auto at = request.url.rfind('@', end);
                             if (at != std::string::npos && at >= start) start = at + 1;
                             return request.url.substr(0, scheme == std::string::npos ? 0 : scheme + 3) +
                                    request.url.substr(start, end - start);
                           }() + ")",
                       rc == CURLE_OPERATION_TIMEDOUT);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  char* final_url = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &final_url);
  response.url = final_url ? final_url : request.url;
  return response;
}

std::string url_encode(const std::string& text) {
  global_init();
  char* out = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  if (!out) throw RequestError("out of memory encoding a URL", false);
  std::string result(out);
  curl_free(out);
  return result;
}

std::string url_decode(const std::string& text) {
  global_init();
  std::string plus_as_space = text;
  std::replace(plus_as_space.begin(), plus_as_space.end(), '+', ' ');
  int len = 0;
  char* out = curl_easy_unescape(nullptr, plus_as_space.data(), static_cast<int>(plus_as_space.size()), &len);
  if (!out) throw RequestError("out of memory decoding a URL", false);
  std::string result(out, static_cast<size_t>(len));
  curl_free(out);
  return result;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    // Form encoding writes blanks as "+", like browsers and Python's urlencode.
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
  global_init();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) throw RequestError("out of memory resolving a URL", false);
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
