// Per-user protection of secrets at rest (tokens, client secret, passwords).
//
// A protected value is a text: a prefix naming its scheme, then the standard
// padded base64 of what the scheme makes of the clear value. The text holds
// only [A-Za-z0-9+/=:], so it fits an ini value, an SQL text column or a
// URL-free message without quoting. Each platform has its own scheme, in a
// file of its own beside what both share (secrets.cpp):
//
// - Linux ("sbx1:"): a fresh 24-byte nonce and the libsodium
//   crypto_secretbox cipher text of the clear value. The key is 32 random
//   bytes kept in a file that only the current user may read
//   ($XDG_DATA_HOME/brenk/secretbox.key, with ~/.local/share standing in for
//   an unset XDG_DATA_HOME), created on first use.
// - Windows ("dpapi1:"): the blob of the platform's per-user data protection
//   (CryptProtectData, never prompting the user), which only the same
//   Windows user can open (on this machine, or where a roaming profile takes
//   the user's master key). Windows keeps that key: there is no key file,
//   key_path() is empty, key_mended is always false, and KeyError
//   (not_created) comes only from protect(), when Windows cannot protect
//   for this user (a profile that is not loaded, for one).
//
// A value is told protected by its whole form: a scheme's prefix, then
// canonical padded base64 of at least the scheme's smallest value (a nonce
// and an authenticator; 64 bytes of a DPAPI blob). Any other text, also one
// that merely begins with a prefix ("sbx1:miclave" typed by hand), is a clear
// value written by an earlier run or by a person, and reads back unchanged. A
// value of protected form that does not open here reads as absent: copied
// from another user or machine, damaged, or protected on the other platform
// (never taken for a clear password). The reason never contains the value.
//
// Linux's key file is guarded like a private key: one that is not exactly 32
// bytes is refused as damaged (never replaced, since every stored secret
// hangs on it); one that group or others may read is made owner-only, and
// the result says so, so that the caller can tell the user; where that
// cannot be done it is refused. Whenever the key is read, what killed
// creations of it left beside it is removed (brenk/files.h), so no second
// copy of the key outlives a kill.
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
#include <system_error>

namespace brenk::secrets {

inline constexpr std::string_view kSecretboxPrefix = "sbx1:";  // Linux's scheme
inline constexpr std::string_view kDpapiPrefix = "dpapi1:";    // Windows' scheme
// This platform's prefix, which protect() writes.
#ifdef _WIN32
inline constexpr std::string_view kPrefix = kDpapiPrefix;
#else
inline constexpr std::string_view kPrefix = kSecretboxPrefix;
#endif

// Raised when no key can be had. The message names the key file (on
// Windows, the platform's error), never a secret; kind() tells the caller
// whether the user must act, and fault() what the user is to repair, so that
// a caller can say it in words of its own.
class KeyError : public std::runtime_error {
 public:
  enum class Kind {
    // The key file stands but cannot be used (fault() says how). Every
    // stored secret hangs on it, so it is never replaced: the user repairs
    // or removes it.
    unusable,
    // There is no key and none could be made (a full disk, a folder that
    // takes no file, no data folder, libsodium not starting; on Windows, the
    // platform refusing to protect). Nothing is lost: a caller may keep the
    // value in the clear and try again later.
    not_created,
  };
  // What went wrong, by kind. error() holds the system's own error where
  // one is behind it.
  enum class Fault {
    // unusable:
    unreadable,          // it cannot be opened or read; error()
    folder,              // a folder stands in its place
    not_a_file,          // neither a folder nor a plain file (a device, a pipe)
    damaged,             // a plain file that holds no key: not exactly its length
    readable_by_others,  // group or others may read it and it cannot be made owner-only; error()
    // not_created:
    no_data_folder,  // neither XDG_DATA_HOME nor HOME is set
    not_made,        // the key file cannot be made in its folder; error()
    no_library,      // libsodium does not start
    refused,         // Windows does not protect values for this user; error()
  };
  KeyError(Fault fault, const std::string& what, std::error_code error = {})
      : std::runtime_error(what), fault_(fault), error_(error) {}
  // The faults of each kind stand together, the unusable ones first.
  Kind kind() const { return fault_ < Fault::no_data_folder ? Kind::unusable : Kind::not_created; }
  Fault fault() const { return fault_; }
  const std::error_code& error() const { return error_; }

 private:
  Fault fault_;
  std::error_code error_;
};

// The key file for the current user, from the environment at call time
// (empty on Windows).
std::filesystem::path key_path();

// True when the text has the whole form of a protected value of either
// platform (above).
bool is_protected(std::string_view text);

// Result of protecting a value.
struct Protected {
  std::string value;         // the protected text
  bool key_mended = false;   // the key file was readable by others and is now owner-only
};

// Protects a clear value under the current user's key (creating the key on
// first use). Throws KeyError: not_created when there was no key and none
// could be made, unusable when the key file cannot be used.
Protected protect(std::string_view clear);

// Result of reading a stored value.
struct Revealed {
  // Why a protected value did not open, so that a caller can say it in
  // words of its own.
  enum class Closed {
    none,            // it opened, or was clear
    no_key,          // this user has no key: nothing protected opens here
    other_key,       // protected for another user or machine, or damaged
    other_platform,  // protected on the other platform, where alone it opens
  };
  std::optional<std::string> value;  // the clear value; empty when it did not open
  std::string error;                 // why it did not open; never holds the value
  Closed closed = Closed::none;
  bool key_mended = false;  // as in Protected
};

// Turns a stored value back into clear text: a clear value passes unchanged,
// a protected one is opened with the current user's key. Throws KeyError
// (unusable) only when the key file exists but cannot be used; a missing key
// means nothing protected can open here. Never throws KeyError on Windows.
Revealed reveal(std::string_view stored);

}  // namespace brenk::secrets
