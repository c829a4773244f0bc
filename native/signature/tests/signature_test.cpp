/*
 * Runs the publisher's and the user's side against each other on a real temporary file. For each
 * test the fixture makes a new key pair, writes the file and signs its digest as telbrenk 2.0; the
 * tests then vary the text, the expected release, the key or the file and look at what verify()
 * answers. Refusals are matched by a fragment of the Spanish message, so rewording those messages
 * can break these tests.
 */
#include "brenk/signature.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
namespace sig = brenk::signature;

namespace {

// Changes the first match only. Without a match the text comes back unaltered, and a refusal case
// built on it would then verify and fail the test.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct Release : ::testing::Test {
  sig::KeyPair keys = sig::make_key_pair();
  fs::path file = fs::temp_directory_path() / ("sig_test_" + std::to_string(getpid()));
  std::string content = std::string(200000, 'x') + "end";  // several pieces
  std::string signed_text;

  void SetUp() override {
    // The temporary stream is closed at the end of this statement, so the whole content is on disk
    // before file_digest() opens the file.
    std::ofstream(file, std::ios::binary) << content;
    signed_text = sig::sign({"telbrenk", "2.0", sig::file_digest(file)}, keys.secret_key);
  }
  void TearDown() override { fs::remove(file); }
  std::string check(const std::string& text, const std::string& app = "telbrenk", const std::string& version = "2.0") {
    return sig::verify(file, text, app, version, keys.public_key);
  }
};

TEST_F(Release, SignedReleaseVerifies) {
  EXPECT_EQ(check(signed_text), "");
  // Sent in FTP's ASCII mode: CR LF line ends.
  std::string crlf;
  for (char c : signed_text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(check(crlf), "");
  EXPECT_EQ(sig::public_key_of(keys.secret_key), keys.public_key);
  EXPECT_TRUE(signed_text.starts_with("brenk-release 1\napplication telbrenk\nversion 2.0\nblake2b-256 "))
      << signed_text;
}

TEST_F(Release, DigestIsTheOneB2sumGives) {
  FILE* p = popen(("b2sum -l 256 " + file.string() + " 2>/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  // The 65th byte stays zero and ends the string after the 64 digits. If b2sum is missing, the
  // shell still starts but prints no digest, so the short read leads to a skip.
  char out[65] = {};
  bool read = fread(out, 1, 64, p) == 64;
  pclose(p);
  if (!read) GTEST_SKIP() << "no b2sum here";
  EXPECT_EQ(sig::file_digest(file), std::string(out));
}

TEST_F(Release, RefusalsSayWhy) {
  sig::KeyPair stranger = sig::make_key_pair();
  std::string other_key_sig = sig::sign({"telbrenk", "2.0", sig::file_digest(file)}, stranger.secret_key);
  // Each case should fail at one particular check. The altered statement is checked as version
  // 3.0, matching its changed line, so the version comparison cannot be what refuses it and the
  // signature must.
  struct Case {
    const char* what;
    std::string text, app, version, reason;
  } cases[] = {
      {"another application's release", signed_text, "otra", "2.0", "otra aplicación (telbrenk)"},
      {"another version's release", signed_text, "telbrenk", "3.0", "otra versión (2.0)"},
      {"signed by someone else", other_key_sig, "telbrenk", "2.0", "no es válida"},
      {"statement altered after signing", replaced(signed_text, "version 2.0", "version 3.0"), "telbrenk", "3.0",
       "no es válida"},
      {"signature altered", replaced(signed_text, "signature ", "signature AAAA"), "telbrenk", "2.0", "no es válida"},
      {"a line missing", replaced(signed_text, "version 2.0\n", ""), "telbrenk", "2.0", "formato"},
      {"a line too many", signed_text + "extra 1\n", "telbrenk", "2.0", "formato"},
      {"an empty value", replaced(signed_text, "version 2.0", "version "), "telbrenk", "2.0", "formato"},
      {"nothing", "", "telbrenk", "2.0", "formato"},
      {"a bare signature of the bytes", std::string(64, 'x'), "telbrenk", "2.0", "formato"},
  };
  for (const auto& c : cases) {
    std::string reason = check(c.text, c.app, c.version);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
  }
  EXPECT_NE(sig::verify(file, signed_text, "telbrenk", "2.0", "").find("clave"), std::string::npos);
  // AAAA is valid base64 but decodes to 3 bytes where a public key needs 32.
  EXPECT_NE(sig::verify(file, signed_text, "telbrenk", "2.0", "AAAA").find("clave"), std::string::npos);

  std::ofstream(file, std::ios::binary | std::ios::app) << "!";  // changed after signing
  EXPECT_NE(check(signed_text).find("no es el firmado"), std::string::npos);
  // TearDown() removes the file again, which is harmless: fs::remove() returns false for a missing
  // file.
  fs::remove(file);
  EXPECT_NE(check(signed_text).find("no se puede leer"), std::string::npos);
}

TEST_F(Release, PublisherMistakesAreRefused) {
  std::string digest = sig::file_digest(file);
  EXPECT_THROW(sig::sign({"tel\nbrenk", "2.0", digest}, keys.secret_key), sig::Error);
  EXPECT_THROW(sig::sign({"telbrenk", "2.0\r", digest}, keys.secret_key), sig::Error);
  EXPECT_THROW(sig::sign({"telbrenk", "", digest}, keys.secret_key), sig::Error);
  EXPECT_THROW(sig::sign({"telbrenk", "2.0", "ABC"}, keys.secret_key), sig::Error);
  // A public key decodes well but has 32 bytes, not the 64 of a secret key.
  EXPECT_THROW(sig::sign({"telbrenk", "2.0", digest}, keys.public_key), sig::Error);
  EXPECT_THROW(sig::public_key_of("not a key"), sig::Error);
  EXPECT_THROW(sig::file_digest(file.string() + ".missing"), sig::Error);
}

}  // namespace
