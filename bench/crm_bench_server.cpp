// A CRM stand-in for benchmarks: answers fast and keeps connections alive,
// so the client's cost is what a benchmark measures.
//
// Listens on 127.0.0.1 at a free port, prints that port on one line, and
// serves until its standard input closes. users.me answers 200 (the session
// check), every "*.list" path one fixed page of ten companies, anything else
// 404.
#include <httplib.h>

#include <iostream>
#include <string>
#include <thread>

namespace {

// With a charset the type is not one that the library compresses: brotli at
// its default quality would cost more than everything else in a call.
constexpr const char* kJson = "application/json; charset=utf-8";

std::string companies_page() {
  std::string data;
  for (int i = 1; i <= 10; ++i) {
    if (!data.empty()) data += ", ";
    auto n = std::to_string(i);
    data += R"({"id": "c0ffee00-0000-4000-8000-00000000000)" + std::to_string(i % 10) + R"(", "name": "Empresa )" +
            n + R"( S.L.", "vat_number": "B1234567)" + n + R"(", "emails": [{"type": "primary", "email": "info)" +
            n + R"(@example.com"}], "telephones": [], "website": null})";
  }
  return R"({"data": [)" + data + R"(]})";
}

}  // namespace

int main() {
  httplib::Server server;
  server.set_keep_alive_max_count(1'000'000);
  server.set_keep_alive_timeout(5);
  // Headers and body go out in two writes: without this, Nagle's algorithm
  // meets the client's delayed ACK on a kept-alive connection (40 ms a call).
  server.set_tcp_nodelay(true);
  const std::string companies = companies_page();
  const std::string user = R"({"data": {"id": "u-1", "first_name": "Ana", "last_name": "Bench"}})";

  auto users_me = [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(user, kJson);
  };
  server.Get("/users.me", users_me);
  server.Post("/users.me", users_me);
  server.Post(R"(/[A-Za-z]+\.list)", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(companies, kJson);
  });

  int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) {
    std::cerr << "no free port on 127.0.0.1\n";
    return 1;
  }
  std::cout << port << std::endl;
  std::thread stopper([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    server.stop();
  });
  server.listen_after_bind();
  stopper.join();
  return 0;
}
