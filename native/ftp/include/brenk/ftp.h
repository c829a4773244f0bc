// A small plain-FTP client on libcurl: one control connection kept for the
// life of the object (libcurl drops it after an aborted transfer and logs in
// again on the next call), passive mode, a 5-second limit on connecting and on
// every server answer or stalled transfer.
//
// Paths are relative to the login folder; each folder is entered with a CWD
// of its own, so a refusal names the folder refused. Every failure throws
// brenk::ftp::Error naming the command, with the server's own answer when
// the server refused it ("SIZE app: 550 SIZE not allowed."), else libcurl's
// reason (a refused connection, a time-out).
//
// Not thread-safe; it holds no Python and may be used with the interpreter's
// lock released.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brenk::ftp {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Client {
 public:
  static constexpr long kTimeoutSeconds = 5;
  static constexpr std::size_t kBlock = 8192;
  // The largest listing taken (a server that lists without end fails).
  static constexpr std::size_t kMaxListing = 1 << 20;

  // Connects and logs in (checked at once).
  Client(const std::string& host, int port, const std::string& user, const std::string& password);
  // Sends QUIT unless abandon() was called.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Changes the current folder to `folder` below the current one; throws
  // when the server refuses it.
  void cwd(const std::string& folder);
  // NLST of the current folder: the names, in the server's order; at most
  // kMaxListing bytes of them.
  std::vector<std::string> nlst();
  // SIZE of a file of the current folder; throws when refused or absent.
  std::int64_t size(const std::string& file);
  // RETR of a file of the current folder in binary mode, streamed: each
  // piece, at most kBlock bytes, is handed to `sink` in order. Hands on
  // every byte the server sends until it ends the transfer, no more and no
  // fewer, whatever size it announced: comparing with size() is the
  // caller's. A transfer that stalls for kTimeoutSeconds fails. An
  // exception from `sink` stops the transfer and is rethrown.
  void retr(const std::string& file, const std::function<void(std::string_view)>& sink);
  // Ends the session with QUIT and closes the link; throws when the server
  // refuses it or does not answer.
  void quit();
  // Drops the connection without QUIT.
  void abandon();

  struct State;

 private:
  std::string url(const std::string& file) const;
  std::unique_ptr<State> state_;
  std::vector<std::string> folders_;
};

}  // namespace brenk::ftp
