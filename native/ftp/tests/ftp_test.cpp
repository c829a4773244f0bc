/*
 * Checks the FTP client end to end against a real server process on the loopback address. Peer
 * builds a folder tree in the temporary directory, forks the server over it and learns its port
 * through a pipe. peer() starts it on first use and the tests share it, along with its root and
 * its command log. Tests steer the server's answers by putting small files in that root, and
 * remove them afterwards so that later tests meet the same tree. The last test does without Peer
 * and opens a listening socket of its own.
 */
#include "brenk/ftp.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "failing_new.h"

namespace fs = std::filesystem;
using brenk::ftp::Client;
using brenk::ftp::Error;

namespace {

// The pyftpdlib peer over a temporary root; ends when its stdin closes.
class Peer {
 public:
  Peer() {
    root_ = fs::temp_directory_path() / ("ftp_test_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "app" / "2.0");
    std::ofstream(root_ / "app" / "2.0" / "big.bin", std::ios::binary) << payload();
    std::ofstream(root_ / "app" / "2.0" / "empty.bin", std::ios::binary);
    fs::create_directories(root_ / "app" / "1.0" / "many");
    for (int i = 0; i < 400; ++i)
      std::ofstream(root_ / "app" / "1.0" / "many" / ("file-" + std::to_string(1000 + i) + "-with-a-long-name.bin"));
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      // The log lies beside the root, not in it, or it would show up in the listing that must be
      // exactly "app".
      std::string log = (root_.parent_path() / (root_.filename().string() + ".log")).string();
      execl(BRENK_PYTHON, BRENK_PYTHON, BRENK_FTP_PEER, root_.c_str(), "u", "secreto", log.c_str(), nullptr);
      // Reached only when execl fails; _exit leaves without running the exit handlers and static
      // destructors copied from the test process.
      _exit(127);
    }
    close(in[0]);
    // With the parent's copy of the write end closed, a child that dies before printing its port
    // gives end of file below instead of blocking the read for good.
    close(out[1]);
    stdin_ = in[1];
    FILE* f = fdopen(out[0], "r");
    if (fscanf(f, "%d", &port_) != 1) throw std::runtime_error("peer did not start");
    fclose(f);
  }
  ~Peer() {
    // Must come before waitpid: the peer ends when its stdin closes, so waiting first would hang.
    close(stdin_);
    waitpid(pid_, nullptr, 0);
    fs::remove_all(root_);
    fs::remove(root_.parent_path() / (root_.filename().string() + ".log"));
  }
  std::string commands() const {
    std::ifstream in(root_.parent_path() / (root_.filename().string() + ".log"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::string payload() {
    std::string data;
    // Takes the values 0 to 250, line ends and NUL among them, and repeats every 251 bytes. As
    // 8192 is no multiple of 251, a lost or swapped block changes the result.
    for (int i = 0; i < 50000; ++i) data += static_cast<char>(i * 7 % 251);
    return data;
  }
  int port() const { return port_; }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

Peer& peer() {
  static Peer p;
  return p;
}

TEST(Ftp, ListsChangesFolderSizesAndStreamsInBlocks) {
  Client c("127.0.0.1", peer().port(), "u", "secreto");
  EXPECT_EQ(c.nlst(), std::vector<std::string>{"app"});
  c.cwd("app");
  auto versions = c.nlst();
  // The names come in the server's order, which the test does not rely on.
  std::sort(versions.begin(), versions.end());
  EXPECT_EQ(versions, (std::vector<std::string>{"1.0", "2.0"}));
  c.cwd("2.0");
  EXPECT_EQ(c.size("big.bin"), 50000);
  std::string got;
  std::size_t largest = 0;
  c.retr("big.bin", [&](std::string_view block) {
    largest = std::max(largest, block.size());
    got += block;
  });
  EXPECT_EQ(got, Peer::payload());
  EXPECT_LE(largest, Client::kBlock);
  EXPECT_EQ(c.size("empty.bin"), 0);
  c.quit();
  // The log covers the peer's whole life, so the single-login check below needs this test to be
  // the first to log in.
  std::string log = peer().commands();
  // One login for the whole session, ended by QUIT.
  EXPECT_EQ(log.find("USER u"), log.rfind("USER u"));
  EXPECT_NE(log.find("QUIT"), std::string::npos);
}

// The error's text, or "" when nothing was thrown.
template <typename F>
std::string failure(F&& f) {
  // Only Error is turned into text; another exception type passes through and fails the test.
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(Ftp, FailuresThrowWithTheServersAnswer) {
  EXPECT_EQ(failure([] { Client("127.0.0.1", peer().port(), "u", "wrong"); }), "inicio de sesión: 530 Authentication failed.");
  // No server answers here, so the text is libcurl's own; "onnect" matches it with either a
  // capital or a small c.
  EXPECT_NE(failure([] { Client("127.0.0.1", 1, "u", "secreto"); }).find("onnect"), std::string::npos);  // refused
  Client c("127.0.0.1", peer().port(), "u", "secreto");
  EXPECT_NE(failure([&] { c.cwd("nothere"); }).find("CWD nothere: 550 "), std::string::npos);
  c.cwd("app");  // the failed CWD left the folder unchanged
  c.cwd("2.0");
  EXPECT_NE(failure([&] { c.size("missing.bin"); }).find("SIZE missing.bin: 550 "), std::string::npos);
  EXPECT_NE(failure([&] { c.retr("missing.bin", [](std::string_view) {}); }).find("RETR missing.bin: 550 "),
            std::string::npos);
  // The peer answers SIZE from this side file. The temporary stream closes at the end of the
  // statement, so the text is on disk before size() asks.
  std::ofstream(peer().root() / "app" / "2.0" / "big.bin.size") << "550 SIZE not allowed.";
  EXPECT_EQ(failure([&] { c.size("big.bin"); }), "SIZE big.bin: 550 SIZE not allowed.");
  fs::remove(peer().root() / "app" / "2.0" / "big.bin.size");
  // A sink that fails stops the transfer with its own exception.
  EXPECT_THROW(c.retr("big.bin", [](std::string_view) { throw std::runtime_error("disk full"); }),
               std::runtime_error);
  EXPECT_EQ(c.size("big.bin"), 50000);  // the connection is still usable
}

TEST(Ftp, RetrHandsOnWhatTheServerSendsWhateverItsSize) {
  // The file holds 50000 bytes: trusting 100 would cut it short, and trusting 60000 would make the
  // complete transfer look partial.
  for (const char* announced : {"100", "60000"}) {
    std::ofstream(peer().root() / "app" / "2.0" / "big.bin.size") << announced;
    Client c("127.0.0.1", peer().port(), "u", "secreto");
    c.cwd("app");
    c.cwd("2.0");
    EXPECT_EQ(c.size("big.bin"), std::stoll(announced));
    std::string got;
    c.retr("big.bin", [&](std::string_view block) { got += block; });
    EXPECT_EQ(got, Peer::payload()) << "announced " << announced;
  }
  fs::remove(peer().root() / "app" / "2.0" / "big.bin.size");
}

TEST(Ftp, ListingHasABound) {
  fs::path crowded = peer().root() / "crowded";
  fs::create_directories(crowded);
  const std::string padding(120, 'x');
  // Counts one byte per line end, so the total is a lower bound for CRLF lines. At 122 to 125
  // bytes a name, it takes about 8,400 files to pass 1,048,576.
  for (std::size_t i = 0, listed = 0; listed <= Client::kMaxListing; ++i) {
    std::string name = padding + std::to_string(i);
    std::ofstream(crowded / name);
    listed += name.size() + 1;  // and a line end
  }
  Client c("127.0.0.1", peer().port(), "u", "secreto");
  c.cwd("crowded");
  EXPECT_NE(failure([&] { c.nlst(); }).find("el listado supera"), std::string::npos);
  fs::remove_all(crowded);
}

TEST(Ftp, ExceptionInsideATransferIsCarriedOut) {
  Client c("127.0.0.1", peer().port(), "u", "secreto");
  for (const char* folder : {"app", "1.0", "many"}) c.cwd(folder);
  {
    // The listing (12 kB) cannot be kept: out of memory halfway through.
    brenk::testing::FailingAllocations out_of_memory(4096);
    // 400 names of 30 characters plus CRLF make 12,800 bytes. The bad_alloc is caught in the write
    // callback, kept in the state and rethrown by perform(), so it arrives with its own type and
    // not as Error.
    EXPECT_THROW(c.nlst(), std::bad_alloc);
  }
  EXPECT_EQ(c.nlst().size(), 400u);  // the client goes on
}

TEST(Ftp, QuitIsAnsweredOrThrows) {
  {
    Client c("127.0.0.1", peer().port(), "u", "secreto");
    c.nlst();
    EXPECT_NO_THROW(c.quit());
  }
  std::ofstream(peer().root() / "QUIT.refused");
  Client c("127.0.0.1", peer().port(), "u", "secreto");
  c.nlst();
  try {
    c.quit();
    // Records the failure without throwing, so the marker file is still removed below.
    ADD_FAILURE() << "a refused QUIT passed";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("550"), std::string::npos) << e.what();
  }
  fs::remove(peer().root() / "QUIT.refused");
}

TEST(Ftp, AbandonSendsNoQuit) {
  std::size_t before = 0;
  {
    // Earlier tests left their own QUITs in the shared log, so only the difference in the count
    // tells.
    std::string log = peer().commands();
    for (std::size_t at = log.find("QUIT"); at != std::string::npos; at = log.find("QUIT", at + 1)) ++before;
  }
  {
    Client c("127.0.0.1", peer().port(), "u", "secreto");
    c.nlst();
    c.abandon();
  }
  // Gives the peer time to log a QUIT sent by mistake; counting at once could miss it.
  usleep(300000);
  std::string log = peer().commands();
  std::size_t after = 0;
  for (std::size_t at = log.find("QUIT"); at != std::string::npos; at = log.find("QUIT", at + 1)) ++after;
  EXPECT_EQ(before, after);
}

}  // namespace

namespace {

// A server that accepts connections (the kernel's backlog) but never greets.
TEST(Ftp, SilentServerTimesOut) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero, so the kernel picks a free one and getsockname reads it back.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(Client("127.0.0.1", ntohs(addr.sin_port), "u", "p"), Error);
  auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound of 4 seconds shows that the client really waited and was not refused at once;
  // the upper one, 10, leaves room for a slow machine.
  EXPECT_GE(waited, std::chrono::seconds(Client::kTimeoutSeconds - 1));
  EXPECT_LT(waited, std::chrono::seconds(Client::kTimeoutSeconds + 5));
  close(fd);
}

}  // namespace
