/*
 * Checks the wrapper against the real libcurl: start-up under contention, the thread-safe build it
 * relies on, and option names. Transfers read a local file, so no network is needed.
 */
#include "brenk/curl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "scratch_folder.h"

namespace {

// libcurl may deliver a body in several pieces, hence append. Returning any other count than the
// one received would abort the transfer.
size_t append(char* data, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

// Handles made on several threads at once, the first of them starting
// libcurl, each reads a file through its own handle.
TEST(Curl, HandlesMadeOnManyThreadsAtOnceEachWork) {
  brenk::testing::ScratchFolder folder("brenk-curl");
  const std::string content(100000, 'c');
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // thread reads it.
  std::ofstream(folder / "page.txt", std::ios::binary) << content;
  const std::string url = "file://" + (folder / "page.txt").string();

  std::vector<std::string> read(8);
  // Filled with a failure, so a thread that gets no handle and returns early is reported. Both
  // vectors have their full size before the threads start, and each thread writes only its own
  // element, so no lock is needed.
  std::vector<CURLcode> results(read.size(), CURLE_FAILED_INIT);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < read.size(); ++i) {
    // `i` is copied, as the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      brenk::curl::Easy handle;
      if (!handle) return;
      curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
      curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, append);
      curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &read[i]);
      results[i] = curl_easy_perform(handle.get());
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(results[i], CURLE_OK) << "thread " << i;
    EXPECT_EQ(read[i], content) << "thread " << i;
  }
  EXPECT_TRUE(brenk::curl::start());
}

// Each module starts libcurl on its own: that is safe only with a
// thread-safe libcurl.
TEST(Curl, ThisLibcurlStartsThreadSafely) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  EXPECT_NE(info->features & CURL_VERSION_THREADSAFE, 0) << "libcurl " << info->version;
}

TEST(Curl, OptionNames) {
  EXPECT_EQ(brenk::curl::option_name(CURLOPT_URL), "CURLOPT_URL");
  EXPECT_EQ(brenk::curl::option_name(CURLOPT_SERVER_RESPONSE_TIMEOUT), "CURLOPT_SERVER_RESPONSE_TIMEOUT");
  // No option has this number, so the lookup finds nothing and the name falls back to the digits.
  EXPECT_EQ(brenk::curl::option_name(static_cast<CURLoption>(99999)), "CURLOPT_99999");
}

}  // namespace
