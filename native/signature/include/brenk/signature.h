// Origin check of a downloaded file: a detached Ed25519 signature
// (libsodium crypto_sign_verify_detached) over the whole file, checked
// against the publisher's public key.
#pragma once

#include <string>

namespace brenk::signature {

// Empty when `file` carries a valid signature by `public_key_b64`; otherwise
// why not, in words fit for the user. `signature` is the published
// signature: 64 raw bytes or their base64 text (surrounding white space
// ignored); `public_key_b64` is the 32-byte key in base64. 
std::string verify_file(const std::string& file, const std::string& signature,
                        const std::string& public_key_b64);

}  // namespace brenk::signature
