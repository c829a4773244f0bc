// Per-user protection of secrets at rest (tokens, client secret, passwords).
//
// A protected value is a text: the prefix "sbx1:" followed by the standard
// base64 of a fresh 24-byte nonce and the libsodium crypto_secretbox cipher
// text of the clear value. The key is 32 random bytes kept in a file that
// only the current user may read ($XDG_DATA_HOME/brenk/secretbox.key, with
// ~/.local/share standing in for an unset XDG_DATA_HOME), created on first
// use. The text holds only [A-Za-z0-9+/=:], so it fits an ini value, an SQL
// text column or a URL-free message without quoting.
//
// The key file is guarded like a private key: one that is not exactly 32
// bytes is refused as damaged (never replaced, since every stored secret
// hangs on it); one that group or others may read is made owner-only, and
// the result says so, so that the caller can tell the user; where that
// cannot be done it is refused.
//
// A text without the prefix is a clear value written by an earlier run and
// reads back unchanged. A protected value that does not open under this
// user's key (copied from another user or machine, or damaged) reads as
// absent; the reason never contains the value.
//
// Thread rule: the functions hold no state between calls but the key file.
// Concurrent first uses, in threads or processes, each write a complete key
// under a name of their own and link it into place without replacing: the
// first key stands and every other one reads it.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brenk::secrets {

inline constexpr std::string_view kPrefix = "sbx1:";

// Raised when the key file cannot be read or created, is damaged or cannot
// be made owner-only, or libsodium fails to start. The message names the key
// file, never a secret.
class KeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The key file for the current user, from the environment at call time.
std::filesystem::path key_path();

// True when the text carries the protected prefix.
bool is_protected(std::string_view text);

// Result of protecting a value.
struct Protected {
  std::string value;         // the protected text
  bool key_mended = false;   // the key file was readable by others and is now owner-only
};

// Protects a clear value under the current user's key (creating the key on
// first use). Throws KeyError.
Protected protect(std::string_view clear);

// Result of reading a stored value.
struct Revealed {
  std::optional<std::string> value;  // the clear value; empty when it did not open
  std::string error;                 // why it did not open; never holds the value
  bool key_mended = false;           // as in Protected
};

// Turns a stored value back into clear text: a clear value passes unchanged,
// a protected one is opened with the current user's key. Throws KeyError only
// when the key file exists but cannot be used (unreadable, damaged, readable
// by others beyond repair); a missing key means nothing protected can open
// here.
Revealed reveal(std::string_view stored);

}  // namespace brenk::secrets
