/*
 * Drives a real Server over HTTP, with a lambda as the Exchange that records calls or fails on
 * purpose. Running serves on a free port, and begin() plays the browser's first visit, returning
 * the state and cookie that a test then sends back to "/callback", whole or altered. Redirects are
 * inspected and not followed, so the ".invalid" addresses are never contacted.
 */
#include "brenk/authserver.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

using brenk::authserver::Outcome;
using brenk::authserver::Server;
using brenk::authserver::Settings;
using brenk::authserver::StoreError;

namespace {

std::string query_param(const std::string& url, const std::string& name) {
  auto q = url.find('?');
  httplib::Params params;
  httplib::detail::parse_query_text(url.substr(q + 1), params);
  auto it = params.find(name);
  return it == params.end() ? std::string("<none>") : it->second;
}

// A server on a free port, serving on its own thread.
class Running {
 public:
  // The client id has a space and an "&" so that a missing escape would break the query. listen()
  // runs before the thread starts: the port is then known, and early requests queue until serve()
  // accepts them.
  Running(std::string final_url, brenk::authserver::Exchange exchange)
      : server(Settings{"http://crm.invalid/oauth2/authorize", "my id&x", std::move(final_url), 0},
               std::move(exchange)) {
    EXPECT_TRUE(server.listen());
    thread = std::thread([this] { server.serve(); });
  }
  // The join has to come before the members go: serve() still uses `server`, and destroying a
  // joinable thread ends the program.
  ~Running() {
    server.stop();
    thread.join();
  }
  // A new client for each call, so no connection is carried from one request to the next.
  httplib::Client client() { return httplib::Client("127.0.0.1", server.port()); }

  // Starts a consent: the redirect's state and the session cookie.
  std::pair<std::string, std::string> begin() {
    auto res = client().Get("/");
    EXPECT_EQ(res->status, 302);
    std::string cookie = res->get_header_value("Set-Cookie");
    // Only "session=<value>" is kept, which is what a browser sends back; the attributes after the
    // first ";" stay behind.
    return {query_param(res->get_header_value("Location"), "state"), cookie.substr(0, cookie.find(';'))};
  }

  Server server;
  std::thread thread;
};

TEST(AuthServer, RootRedirectsToConsentWithStateAndNoRedirectAddress) {
  Running app("http://final.invalid/", [](const std::string&) { return Outcome::Stored; });
  // libcurl shows the Location header as sent (httplib's client decodes it).
  brenk::http::Client curl;
  brenk::http::Request req;
  req.url = app.server.root_url();
  auto res = curl.send(req);
  ASSERT_EQ(res.status, 302);
  std::string location = res.header("Location");
  EXPECT_EQ(location.rfind("http://crm.invalid/oauth2/authorize?", 0), 0u) << location;
  EXPECT_EQ(query_param(location, "response_type"), "code");
  EXPECT_EQ(query_param(location, "client_id"), "my id&x") << location;
  EXPECT_EQ(query_param(location, "redirect_uri"), "<none>");
  EXPECT_EQ(query_param(location, "state").size(), 30u);
  // The session cookie: out of scripts' reach, and sent back on the CRM's
  // top-level redirect to "/callback" but on no other site's request.
  std::string cookie = res.header("Set-Cookie");
  std::vector<std::string> attributes;
  // `at + 2` skips the "; ". For the last attribute the inner find gives npos, and substr clamps
  // the huge count to the end of the string.
  for (std::size_t at = cookie.find(';'); at != std::string::npos; at = cookie.find(';', at + 1))
    attributes.push_back(cookie.substr(at + 2, cookie.find(';', at + 1) - at - 2));
  // Compares the whole list, so an added, dropped or reordered attribute fails too.
  EXPECT_EQ(attributes, (std::vector<std::string>{"Path=/", "HttpOnly", "SameSite=Lax"})) << cookie;
  // Every consent gets a new state.
  EXPECT_NE(app.begin().first, app.begin().first);
}

TEST(AuthServer, CallbackExchangesOnlyWithTheSessionsState) {
  // Atomic because the Exchange runs on the server's worker threads.
  std::atomic<int> exchanges{0};
  std::string seen_code;
  Running app("http://final.invalid/done", [&](const std::string& code) {
    seen_code = code;
    ++exchanges;
    return Outcome::Stored;
  });
  auto [state, cookie] = app.begin();
  auto [other_state, other_cookie] = app.begin();
  std::string tampered = cookie;
  // Alters a character inside the MAC. The very last one carries only four bits of it, and
  // changing that could make the text undecodable; the third from the end still decodes, so it is
  // the comparison of MACs that must refuse it. Swapping 'A' for 'B' and all others for 'A'
  // guarantees a change.
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';

  struct Case {
    std::string name, query, cookie;
  };
  // Each case but the last three lacks a cookie or a state. The two without either value matter
  // most: there both sides are empty and would match if emptiness were not refused.
  const Case refused[] = {
      {"no cookie", "state=" + state + "&code=c", ""},
      {"neither cookie nor state", "code=c", ""},
      {"empty state, no cookie", "state=&code=c", ""},
      {"no state", "code=c", cookie},
      {"other state", "state=" + other_state + "&code=c", cookie},
      {"tampered cookie", "state=" + state + "&code=c", tampered},
      {"state of another session", "state=" + state + "&code=c", other_cookie},
  };
  for (const auto& c : refused) {
    httplib::Headers headers;
    if (!c.cookie.empty()) headers.emplace("Cookie", c.cookie);
    auto res = app.client().Get(("/callback?" + c.query).c_str(), headers);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, 302) << c.name;
    // A refusal lands on the same page as a success, so only the count of exchanges below tells
    // them apart.
    EXPECT_EQ(res->get_header_value("Location"), "http://final.invalid/done") << c.name;
  }
  EXPECT_EQ(exchanges, 0);

  // The untouched pair still works after the refusals, and "%20" must reach the Exchange as a
  // space.
  auto res = app.client().Get(("/callback?code=the%20code&state=" + state).c_str(), {{"Cookie", cookie}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(res->get_header_value("Location"), "http://final.invalid/done");
  EXPECT_EQ(exchanges, 1);
  EXPECT_EQ(seen_code, "the code");
}

TEST(AuthServer, FailuresAnswerAnErrorPageAndServingGoesOn) {
  std::atomic<int> calls{0};
  Running app("", [&](const std::string& code) -> Outcome {
    ++calls;
    // Stands for a failure whose text holds a secret, which must not show up in the page.
    if (code == "boom") throw std::runtime_error("secret-token-value");
    if (code == "store") throw StoreError("No se puede hacer insert en temp");
    return Outcome::NoToken;
  });
  auto [state, cookie] = app.begin();
  httplib::Headers headers{{"Cookie", cookie}};

  auto missing = app.client().Get(("/callback?state=" + state).c_str(), headers);
  EXPECT_EQ(missing->status, 500);
  auto boom = app.client().Get(("/callback?code=boom&state=" + state).c_str(), headers);
  EXPECT_EQ(boom->status, 500);
  EXPECT_EQ(boom->body.find("secret-token-value"), std::string::npos);
  auto store = app.client().Get(("/callback?code=store&state=" + state).c_str(), headers);
  EXPECT_EQ(store->status, 500);
  EXPECT_NE(store->body.find("No se puede hacer insert en temp"), std::string::npos);
  // Two, not three: the callback without a code was answered before the Exchange was reached.
  EXPECT_EQ(calls, 2);

  // With no final page the app answers with its own page.
  auto done = app.client().Get(("/callback?code=ok&state=" + state).c_str(), headers);
  EXPECT_EQ(done->status, 200);
  EXPECT_NE(done->body.find("completado"), std::string::npos);
  auto refused = app.client().Get("/callback?code=ok&state=zzz", headers);
  // A refused state is no server error: it gets 200 and the app's own page, told from the
  // completed one by the "no".
  EXPECT_EQ(refused->status, 200);
  EXPECT_NE(refused->body.find("no se ha completado"), std::string::npos);
}

TEST(AuthServer, ListenFailsWhenThePortIsTaken) {
  Running first("", [](const std::string&) { return Outcome::Stored; });
  // Takes the port the first server was given. With SO_REUSEPORT on both sockets Linux would let
  // this bind succeed.
  Server second(Settings{"http://crm.invalid/a", "id", "", first.server.port()},
                [](const std::string&) { return Outcome::Stored; });
  EXPECT_FALSE(second.listen());
}

}  // namespace
