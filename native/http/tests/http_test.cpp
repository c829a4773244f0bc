#include "brenk/http.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "failing_new.h"

using namespace brenk::http;
using namespace std::chrono_literals;

namespace {

// gzip of `size` zero bytes: a few kilobytes that inflate a thousandfold.
std::string gzip_zeros(std::size_t size) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string zeros(1 << 20, '\0'), out;
  char buffer[1 << 16];
  for (std::size_t left = size; left > 0 || z.avail_in > 0;) {
    if (z.avail_in == 0) {
      std::size_t n = std::min(left, zeros.size());
      z.next_in = reinterpret_cast<Bytef*>(zeros.data());
      z.avail_in = static_cast<uInt>(n);
      left -= n;
    }
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

Request req(std::string method, std::string url, Headers headers = {}, std::string body = {}) {
  Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.body = std::move(body);
  return r;
}

// A real server on loopback that records what reached it.
class Peer : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      ports_.insert(req.remote_port);
      res.set_header("X-Seen-Auth", req.get_header_value("Authorization"));
      res.set_content("hola", "text/plain");
    });
    server_.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      ports_.insert(req.remote_port);
      content_type_ = req.get_header_value("Content-Type");
      res.status = 201;
      res.set_content(req.body, "application/octet-stream");
    });
    server_.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(1500ms);
      res.set_content("late", "text/plain");
    });
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/echo");
    });
    // /bytes?n=N: N plain bytes; /bomb: gzip of 64 MiB of zeros (64 KiB on
    // the wire); /endless: a chunked body that never ends.
    server_.Get("/bytes", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.get_param_value("n")), 'x'), "application/octet-stream");
    });
    server_.Get("/bomb", [](const httplib::Request&, httplib::Response& res) {
      static const std::string bomb = gzip_zeros(64u << 20);
      res.set_header("Content-Encoding", "gzip");
      res.set_content(bomb, "application/octet-stream");
    });
    server_.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
        static const std::string block(1 << 16, 'y');
        return sink.write(block.data(), block.size());
      });
    });
    server_.Get("/long-header", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Long", std::string(8000, 'h'));
      res.set_content("ok", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  void TearDown() override {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::set<int> ports_;
  std::string content_type_;
};

TEST_F(Peer, GetAndPostOverOneKeptConnection) {
  Client client;
  Request get = req("GET", url("/echo"), {{"Authorization", "tok"}});
  auto r1 = client.send(get);
  EXPECT_EQ(r1.status, 200);
  EXPECT_EQ(r1.body, "hola");
  EXPECT_EQ(r1.header("x-seen-auth"), "tok");
  Request post = req("POST", url("/echo"), {}, std::string("{\"a\": 1}\0z", 10));
  auto r2 = client.send(post);
  EXPECT_EQ(r2.status, 201);
  EXPECT_EQ(r2.body, post.body);
  EXPECT_EQ(content_type_, "");  // a raw body goes without a type of our own
  client.send(get);
  EXPECT_EQ(ports_.size(), 1u);
}

TEST_F(Peer, GivenContentTypeIsSent) {
  Client client;
  client.send(req("POST", url("/echo"), {{"Content-Type", "application/x-www-form-urlencoded"}},
                  form_encode({{"id", "a b&c"}, {"on", "2026-12-27"}})));
  EXPECT_EQ(content_type_, "application/x-www-form-urlencoded");
}

TEST_F(Peer, RedirectsOnlyWhenAsked) {
  Client client;
  EXPECT_EQ(client.send(req("GET", url("/moved"))).status, 302);
  Request follow = req("GET", url("/moved"));
  follow.follow_redirects = true;
  auto followed = client.send(follow);
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.url, url("/echo"));
}

TEST_F(Peer, TimeOutIsARequestErrorThatSaysSo) {
  Client client;
  try {
    Request slow = req("GET", url("/slow?code=secret"));
    slow.total_timeout = 300ms;
    client.send(slow);
    FAIL() << "no time-out";
  } catch (const RequestError& e) {
    EXPECT_TRUE(e.timed_out());
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
  }
}

TEST_F(Peer, DecodedBodyIsCappedAndTheErrorSaysSo) {
  struct Case {
    const char* path;
    bool too_large;
  };
  const Case cases[] = {
      {"/bytes?n=65536", false},  // exactly the cap
      {"/bytes?n=65537", true},
      {"/bomb", true},             // counted after decompression
      {"/endless", true},
  };
  Client client;
  for (const auto& c : cases) {
    Request r = req("GET", url(c.path));
    r.max_body = 65536;
    r.total_timeout = 20s;
    auto started = std::chrono::steady_clock::now();
    try {
      auto answer = client.send(r);
      EXPECT_FALSE(c.too_large) << c.path;
      EXPECT_EQ(answer.body.size(), 65536u) << c.path;
    } catch (const RequestError& e) {
      EXPECT_TRUE(c.too_large) << c.path << ": " << e.what();
      EXPECT_TRUE(e.too_large()) << c.path;
      EXPECT_FALSE(e.timed_out()) << c.path;
      EXPECT_NE(std::string(e.what()).find("supera los 65536 bytes"), std::string::npos) << e.what();
    }
    // Ended by the cap, long before the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.path;
  }
  // A compressed answer under the cap arrives decoded, and the client goes on.
  Request small = req("GET", url("/bomb"));
  small.max_body = 64u << 20;
  EXPECT_EQ(client.send(small).body, std::string(64u << 20, '\0'));
}

TEST_F(Peer, ExceptionInsideATransferIsCarriedOutAndTheClientGoesOn) {
  // Allocating the body or a header line fails halfway through the answer.
  for (const char* path : {"/bytes?n=100000", "/long-header"}) {
    Client client;
    {
      brenk::testing::FailingAllocations out_of_memory(4096);
      EXPECT_THROW(client.send(req("GET", url(path))), std::bad_alloc) << path;
    }
    EXPECT_EQ(client.send(req("GET", url("/echo"))).body, "hola") << path;
  }
}

TEST_F(Peer, RequestWithoutATimeLimitIsRefusedUnsent) {
  // /slow answers after 1.5 s: a request that runs without a limit waits
  // for it, one with a limit never starts.
  for (auto bad : {0ms, -1ms}) {
    for (bool connect : {true, false}) {
      Request r = req("GET", url("/slow"));
      (connect ? r.connect_timeout : r.total_timeout) = bad;
      Client client;
      auto started = std::chrono::steady_clock::now();
      EXPECT_THROW(client.send(r), std::invalid_argument) << bad.count() << (connect ? " connect" : " total");
      EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    }
  }
}

TEST_F(Peer, RefusedOptionIsNamedAndNothingIsSent) {
  Client client;
  // libcurl refuses texts longer than 8 MB.
  Request huge = req("GET", url("/echo?") + std::string(9u << 20, 'q'));
  try {
    client.send(huge);
    FAIL() << "an option libcurl refused went unnoticed";
  } catch (const RequestError& e) {
    EXPECT_NE(std::string(e.what()).find("CURLOPT_URL"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(ports_.empty());
}

TEST(Http, RefusedConnectionIsARequestErrorNamingTheHostAlone) {
  Client client;
  // Port 9 (discard) is closed on loopback here.
  try {
    Request closed = req("GET", "http://user:pa55word@127.0.0.1:9/path?code=secret");
    closed.connect_timeout = 2s;
    client.send(closed);
    FAIL() << "no error";
  } catch (const RequestError& e) {
    EXPECT_FALSE(e.timed_out());
    std::string what = e.what();
    EXPECT_NE(what.find("http://127.0.0.1:9"), std::string::npos) << what;
    for (const char* hidden : {"pa55word", "user", "secret", "path"})
      EXPECT_EQ(what.find(hidden), std::string::npos) << what;
  }
}

// A real TLS server on loopback (openssl s_server) with a self-signed
// certificate for 127.0.0.1: the client must refuse it.
class TlsPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl not installed";
    dir_ = std::filesystem::temp_directory_path() / ("http-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::string make_cert = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                            " -addext subjectAltName=IP:127.0.0.1 -keyout '" + (dir_ / "key.pem").string() +
                            "' -out '" + (dir_ / "cert.pem").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make_cert.c_str()), 0);
    port_ = free_port();
    server_ = ::fork();
    ASSERT_GE(server_, 0);
    if (server_ == 0) {
      std::string accept = "127.0.0.1:" + std::to_string(port_);
      std::string cert = (dir_ / "cert.pem").string(), key = (dir_ / "key.pem").string();
      ::execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(), "-cert",
               cert.c_str(), "-key", key.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 500 && !listening(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(listening()) << "openssl s_server did not start";
  }
  void TearDown() override {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  static int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
  }
  bool listening() const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }
  std::filesystem::path dir_;
  int port_ = 0;
  pid_t server_ = -1;
};

TEST_F(TlsPeer, UntrustedCertificateIsRefused) {
  Client client;
  try {
    client.send(req("GET", "https://127.0.0.1:" + std::to_string(port_) + "/"));
    FAIL() << "an untrusted peer was accepted";
  } catch (const RequestError& e) {
    EXPECT_FALSE(e.timed_out());
    EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
  }
}

TEST(Http, FormAndUrlEncoding) {
  EXPECT_EQ(form_encode({{"id", "a b&c=d"}, {"format", "pdf"}}), "id=a+b%26c%3Dd&format=pdf");
  EXPECT_EQ(form_encode({{"n", "Razón"}}), "n=Raz%C3%B3n");
  EXPECT_EQ(url_encode("a/b c"), "a%2Fb%20c");
  EXPECT_EQ(url_decode("a+b%2Fc%C3%B3"), "a b/có");
}

}  // namespace

TEST(Http, ReferencesResolveAgainstTheBaseAsLibcurlReadsThem) {
  const std::string base = "http://127.0.0.1:8080/Actividad/A%2FB/?q=1";
  struct Case { const char* reference; const char* resolved; };
  for (const auto& c : std::vector<Case>{
           {"e/3?x=1", "http://127.0.0.1:8080/Actividad/A%2FB/e/3?x=1"},  // escapes in the base stay
           {"../e/4", "http://127.0.0.1:8080/Actividad/e/4"},
           {"//otro:81/p", "http://otro:81/p"},
           {"https://h/x%2Fy", "https://h/x%2Fy"},
           {"/e/\xc3\xb1 x", "http://127.0.0.1:8080/e/%c3%b1%20x"},
       })
    EXPECT_EQ(brenk::http::resolve_url(base, c.reference), c.resolved) << c.reference;
  EXPECT_EQ(brenk::http::resolve_url(base, "javascript:void(0)"), std::nullopt);
  EXPECT_EQ(brenk::http::resolve_url("no es una dirección", "/x"), std::nullopt);
}

