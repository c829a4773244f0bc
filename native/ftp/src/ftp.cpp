#include "brenk/ftp.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <exception>

#include "brenk/curl.h"

namespace brenk::ftp {

struct Client::State {
  std::string base;  // ftp://host:port/
  char error[CURL_ERROR_SIZE] = {};
  std::vector<curl_socket_t> sockets;  // opened by libcurl for this client
  // Operation in progress.
  const std::function<void(std::string_view)>* sink = nullptr;
  std::string text;
  std::string reply;    // the server's last complete answer line
  std::string partial;  // an answer line not yet complete
  std::exception_ptr failure;
  // Last, so that it goes first: its cleanup (QUIT, closing the sockets)
  // still calls back into the members above.
  curl::Easy curl;
};

namespace {

// The callbacks run inside libcurl's C frames: nothing may be thrown
// through them. A failure is kept in the state, the transfer stopped, and
// perform() throws it.

curl_socket_t open_socket(void* clientp, curlsocktype, struct curl_sockaddr* address) noexcept {
  auto* state = static_cast<Client::State*>(clientp);
  curl_socket_t fd = socket(address->family, address->socktype, address->protocol);
  if (fd == CURL_SOCKET_BAD) return fd;
  try {
    state->sockets.push_back(fd);
  } catch (...) {
    state->failure = std::current_exception();
    close(fd);
    return CURL_SOCKET_BAD;
  }
  return fd;
}

int close_socket(void* clientp, curl_socket_t fd) noexcept {
  auto& open = static_cast<Client::State*>(clientp)->sockets;
  std::erase(open, fd);  // its number may be reused by anyone once closed
  return close(fd);
}

size_t to_text(char* data, size_t size, size_t count, void* userp) noexcept {
  auto* state = static_cast<Client::State*>(userp);
  try {
    if (state->text.size() + size * count > Client::kMaxListing)
      throw Error("NLST: el listado supera los " + std::to_string(Client::kMaxListing) + " bytes");
    state->text.append(data, size * count);
  } catch (...) {
    state->failure = std::current_exception();
    return 0;  // stops the transfer
  }
  return size * count;
}

// libcurl hands every line that the server answers on the control
// connection to this callback; the last one of an answer is "NNN text".
size_t to_reply(char* data, size_t size, size_t count, void* userp) noexcept {
  auto* state = static_cast<Client::State*>(userp);
  std::string_view piece(data, size * count);
  try {
    for (char c : piece) {
      if (c == '\n') {
        std::string& line = state->partial;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) && line[3] == ' ') state->reply = line;
        line.clear();
      } else if (state->partial.size() < 512) {
        state->partial += c;
      }
    }
  } catch (...) {
    state->failure = std::current_exception();
    return 0;  // stops the transfer
  }
  return piece.size();
}

size_t to_sink(char* data, size_t size, size_t count, void* userp) noexcept {
  auto* state = static_cast<Client::State*>(userp);
  std::string_view all(data, size * count);
  try {
    // libcurl's pieces can be larger than a block: hand them on in slices.
    for (std::size_t at = 0; at < all.size(); at += Client::kBlock)
      (*state->sink)(all.substr(at, Client::kBlock));
  } catch (...) {
    state->failure = std::current_exception();
    return 0;  // stops the transfer
  }
  return all.size();
}

std::string escape(CURL* curl, const std::string& part) {
  char* e = curl_easy_escape(curl, part.c_str(), static_cast<int>(part.size()));
  if (!e) throw Error("sin memoria");
  std::string out(e);
  curl_free(e);
  return out;
}

// Sets one option; libcurl's refusal (a bad value, an option this build
// lacks) fails the call before anything is sent.
template <typename T>
void set(CURL* curl, CURLoption option, T value) {
  CURLcode rc = curl_easy_setopt(curl, option, value);
  if (rc == CURLE_OK) return;
  throw Error("libcurl rechaza " + curl::option_name(option) + ": " + curl_easy_strerror(rc));
}

// The kinds of call, by what they take from the server.
enum class Call {
  Command,   // an answer line only (login, CWD, SIZE)
  Listing,   // the names of a folder
  Download,  // a file's bytes, to the sink
};

// The options that differ between the kinds of call, all set by each call,
// so none depends on what an earlier (perhaps failed) call left.
void prepare(Client::State& s, Call call) {
  using Writer = size_t (*)(char*, size_t, size_t, void*) noexcept;
  CURL* h = s.curl.get();
  set(h, CURLOPT_NOBODY, call == Call::Command ? 1L : 0L);
  set(h, CURLOPT_DIRLISTONLY, call == Call::Listing ? 1L : 0L);
  // A download asks no SIZE of libcurl's own before the RETR, and does not
  // stop at the size announced: every byte sent reaches the sink.
  set(h, CURLOPT_IGNORE_CONTENT_LENGTH, call == Call::Download ? 1L : 0L);
  set(h, CURLOPT_WRITEFUNCTION, call == Call::Download ? Writer{to_sink} : Writer{to_text});
  set(h, CURLOPT_WRITEDATA, &s);
}

void perform(Client::State& s, const std::string& url, const char* what) {
  s.error[0] = '\0';
  s.failure = nullptr;
  s.reply.clear();
  s.partial.clear();
  CURL* h = s.curl.get();
  set(h, CURLOPT_URL, url.c_str());
  CURLcode rc = curl_easy_perform(h);
  if (s.failure) std::rethrow_exception(s.failure);
  if (rc != CURLE_OK) {
    // A refusal is best told in the server's own words.
    bool refused = !s.reply.empty() && (s.reply[0] == '4' || s.reply[0] == '5');
    std::string detail = refused ? s.reply : s.error[0] ? s.error : curl_easy_strerror(rc);
    throw Error(std::string(what) + ": " + detail);
  }
}

}  // namespace

Client::Client(const std::string& host, int port, const std::string& user, const std::string& password)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  if (!s.curl) throw Error("no se puede iniciar libcurl");
  CURL* h = s.curl.get();
  s.base = "ftp://" + host + ":" + std::to_string(port) + "/";
  try {
    set(h, CURLOPT_ERRORBUFFER, s.error);
    set(h, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    set(h, CURLOPT_OPENSOCKETDATA, &s);
    set(h, CURLOPT_CLOSESOCKETFUNCTION, close_socket);
    set(h, CURLOPT_CLOSESOCKETDATA, &s);
    set(h, CURLOPT_USERNAME, user.c_str());
    set(h, CURLOPT_PASSWORD, password.c_str());
    set(h, CURLOPT_PROTOCOLS_STR, "ftp");
    set(h, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
    set(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, kTimeoutSeconds);
    set(h, CURLOPT_ACCEPTTIMEOUT_MS, kTimeoutSeconds * 1000);
    // A transfer that stalls for the limit fails.
    set(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(h, CURLOPT_LOW_SPEED_TIME, kTimeoutSeconds);
    set(h, CURLOPT_NOSIGNAL, 1L);
    set(h, CURLOPT_HEADERFUNCTION, to_reply);
    set(h, CURLOPT_HEADERDATA, &s);
    prepare(s, Call::Command);
    perform(s, s.base, "inicio de sesión");
  } catch (...) {
    abandon();
    throw;
  }
}

Client::~Client() = default;

std::string Client::url(const std::string& file) const {
  std::string out = state_->base;
  for (const auto& f : folders_) out += escape(state_->curl.get(), f) + "/";
  if (!file.empty()) out += escape(state_->curl.get(), file);
  return out;
}

void Client::cwd(const std::string& folder) {
  if (!state_->curl) throw Error("sin conexión");
  folders_.push_back(folder);
  try {
    prepare(*state_, Call::Command);
    perform(*state_, url(""), ("CWD " + folder).c_str());
  } catch (...) {
    folders_.pop_back();
    throw;
  }
}

std::vector<std::string> Client::nlst() {
  State& s = *state_;
  if (!s.curl) throw Error("sin conexión");
  s.text.clear();
  prepare(s, Call::Listing);
  perform(s, url(""), "NLST");
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < s.text.size()) {
    std::size_t end = s.text.find('\n', at);
    if (end == std::string::npos) end = s.text.size();
    std::string line = s.text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) names.push_back(line);
    at = end + 1;
  }
  return names;
}

std::int64_t Client::size(const std::string& file) {
  State& s = *state_;
  if (!s.curl) throw Error("sin conexión");
  prepare(s, Call::Command);
  perform(s, url(file), ("SIZE " + file).c_str());
  curl_off_t length = -1;
  curl_easy_getinfo(s.curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length < 0) throw Error("SIZE " + file + ": el servidor no da el tamaño");
  return length;
}

void Client::retr(const std::string& file, const std::function<void(std::string_view)>& sink) {
  State& s = *state_;
  if (!s.curl) throw Error("sin conexión");
  prepare(s, Call::Download);
  s.sink = &sink;
  try {
    perform(s, url(file), ("RETR " + file).c_str());
  } catch (...) {
    s.sink = nullptr;
    throw;
  }
  s.sink = nullptr;
}

void Client::quit() {
  State& s = *state_;
  if (!s.curl) return;
  // libcurl sends its own QUIT on cleanup but hides the answer: send it here
  // on the kept control connection and read the reply, then drop the link.
  curl_socket_t fd = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(s.curl.get(), CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD) {
    abandon();  // no live connection: nothing to end
    return;
  }
  std::string reply;
  bool sent = ::send(fd, "QUIT\r\n", 6, MSG_NOSIGNAL) == 6;
  // The last line of a reply is "NNN text".
  auto complete = [&] {
    for (std::size_t at = 0, end; (end = reply.find('\n', at)) != std::string::npos; at = end + 1)
      if (end - at >= 4 && reply[at + 3] == ' ') return true;
    return false;
  };
  while (sent && !complete()) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(kTimeoutSeconds * 1000)) <= 0) break;
    char buf[512];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  abandon();
  if (!sent) throw Error("QUIT: se ha perdido la conexión");
  if (!complete()) throw Error("QUIT: el servidor no responde");
  while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
  if (reply[0] != '2') throw Error("QUIT: " + reply.substr(reply.rfind('\n') + 1));
}

void Client::abandon() {
  if (!state_->curl) return;
  // With its sockets shut, libcurl's closing QUIT goes nowhere.
  for (curl_socket_t fd : state_->sockets) shutdown(fd, SHUT_RDWR);
  state_->curl.reset();
}

}  // namespace brenk::ftp
