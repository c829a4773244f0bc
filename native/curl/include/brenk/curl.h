// libcurl for the system's clients (brenk/http.h, brenk/ftp.h): its start
// and one easy handle, owned.
//
// libcurl must be started (curl_global_init) before its first handle is
// made. start() does it on its first call in the program, whichever thread
// makes it, and answers the same at every later call. Each module links its
// own copy of this library, so a process may start libcurl once per
// module: libcurl counts its starts, and this build of it is thread-safe
// (CURL_VERSION_THREADSAFE), so those starts may meet. libcurl is never
// stopped; its process-wide state lasts until the process ends.
//
// An Easy owns one CURL* from its constructor to its destructor
// (curl_easy_cleanup, which closes the handle's connections; over FTP it
// sends QUIT first). It sets no option and keeps nothing of its own: what
// to ask of libcurl, and what to do when libcurl cannot start or gives no
// handle (an empty Easy), is its user's.
//
// Thread rule: start() may be called from any thread; an Easy is used by
// one thread at a time, as libcurl's easy handles are.
#pragma once

#include <curl/curl.h>

#include <string>

namespace brenk::curl {

// True when libcurl is started for this program.
bool start();

class Easy {
 public:
  // Starts libcurl when it is not yet, then makes a handle; empty when
  // either fails (out of memory).
  Easy();
  ~Easy();
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;

  CURL* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Cleans the handle up now; it is empty afterwards.
  void reset();

 private:
  CURL* handle_ = nullptr;
};

// An option's name as libcurl's documentation writes it ("CURLOPT_URL");
// "CURLOPT_" and its number for an option this libcurl does not know.
std::string option_name(CURLoption option);

}  // namespace brenk::curl
