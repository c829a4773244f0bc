// The forms of both platforms' protected values, shared by their
// implementations, so that each platform tells its own values, the other
// platform's and clear ones apart by one rule.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brenk/secrets.h"

namespace brenk::secrets::form {

using Bytes = std::vector<unsigned char>;

// A scheme's protected value: its prefix, then the canonical padded base64
// of at least `smallest` bytes.
struct Scheme {
  std::string_view prefix;
  std::size_t smallest;
  std::string_view platform;  // where its values open
};

// libsodium crypto_secretbox: a 24-byte nonce and a 16-byte authenticator
// around the cipher text.
inline constexpr Scheme kSecretbox{kSecretboxPrefix, 24 + 16, "Linux"};
// A DPAPI blob: it carries its provider, its master key, a salt, the cipher
// text and a signature, far more than 64 bytes even around nothing.
inline constexpr Scheme kDpapi{kDpapiPrefix, 64, "Windows"};

#ifdef _WIN32
inline constexpr const Scheme& kOwn = kDpapi;
inline constexpr const Scheme& kForeign = kSecretbox;
#else
inline constexpr const Scheme& kOwn = kSecretbox;
inline constexpr const Scheme& kForeign = kDpapi;
#endif

// The bytes a value of the scheme carries, when the text has its whole form.
std::optional<Bytes> body_of(std::string_view text, const Scheme& scheme);

// A protected value of this platform's scheme around `body`.
std::string text_of(const Bytes& body);

// This platform's base64 (secrets_<platform>.cpp), standard alphabet with
// padding: the encoding, and the bytes of any text its decoder takes
// (nullopt when it takes none). body_of() keeps only canonical texts.
std::string to_base64(const Bytes& bytes);
std::optional<Bytes> decode_base64(std::string_view text);

// Opens the body of a value of this platform's scheme
// (secrets_<platform>.cpp).
Revealed open(const Bytes& body);

}  // namespace brenk::secrets::form
