#include "brenk/signature.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using brenk::signature::verify_file;

namespace {

std::string b64(const unsigned char* data, std::size_t n) {
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, n, sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

struct Signed : ::testing::Test {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  unsigned char sig[crypto_sign_BYTES];
  fs::path file = fs::temp_directory_path() / ("sig_test_" + std::to_string(getpid()));
  std::string content = std::string(100000, 'x') + "end";

  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    std::ofstream(file, std::ios::binary) << content;
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(content.data()), content.size(), sk);
  }
  void TearDown() override { fs::remove(file); }
  std::string raw() const { return std::string(reinterpret_cast<const char*>(sig), sizeof sig); }
  std::string key() const { return b64(pk, sizeof pk); }
};

TEST_F(Signed, AcceptsRawAndBase64Signatures) {
  EXPECT_EQ(verify_file(file, raw(), key()), "");
  std::string padded = "  ";
  padded += key();
  padded += "\n";
  EXPECT_EQ(verify_file(file, b64(sig, sizeof sig) + "\n", padded), "");
}

TEST_F(Signed, RejectsWithAReason) {
  std::string other = raw();
  other[10] ^= 1;
  unsigned char pk2[crypto_sign_PUBLICKEYBYTES], sk2[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk2, sk2);
  struct Case {
    std::string sig, key;
  } cases[] = {
      {other, key()},                       // altered signature
      {raw(), b64(pk2, sizeof pk2)},        // someone else's key
      {"", key()},                          // nothing published
      {"not base64 at all!", key()},        // garbage
      {raw(), ""},                          // no key configured
      {raw(), "AAAA"},                      // key of the wrong length
  };
  for (const auto& c : cases) EXPECT_NE(verify_file(file, c.sig, c.key), "") << c.sig.size() << " " << c.key;
  // A file changed after signing.
  std::ofstream(file, std::ios::binary | std::ios::app) << "!";
  EXPECT_NE(verify_file(file, raw(), key()), "");
  EXPECT_NE(verify_file((file.string() + ".missing"), raw(), key()), "");
}

}  // namespace
