// Per-user protection on Windows: the platform's data protection (DPAPI)
// under the user's own master key (brenk/secrets.h).
#include <windows.h>
#include <wincrypt.h>
#include <dpapi.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "brenk/secrets.h"
#include "form.h"

namespace brenk::secrets {
namespace {

// A blob that DPAPI allocated for us: wiped and freed when it goes.
class LocalBlob {
 public:
  LocalBlob() = default;
  ~LocalBlob() {
    // The pointer is still null when DPAPI failed or was never called, so there is nothing to wipe
    // or free.
    if (!blob_.pbData) return;
    SecureZeroMemory(blob_.pbData, blob_.cbData);
    LocalFree(blob_.pbData);
  }
  // A copy would hold the same pointer, and the second destructor would wipe and free memory
  // already released.
  LocalBlob(const LocalBlob&) = delete;
  LocalBlob& operator=(const LocalBlob&) = delete;

  // Meant for one DPAPI call per object: a second one would overwrite the pointer and leak the
  // first blob.
  DATA_BLOB* out() { return &blob_; }
  const char* data() const { return reinterpret_cast<const char*>(blob_.pbData); }
  std::size_t size() const { return blob_.cbData; }

 private:
  DATA_BLOB blob_{};
};

// Bytes handed to DPAPI, which only reads them.
DATA_BLOB input(const void* data, std::size_t size) {
  // Stands in for an empty value, whose own data pointer may be null, so DPAPI gets a valid
  // address along with the length 0.
  static unsigned char nothing = 0;
  if (size > std::numeric_limits<DWORD>::max()) throw std::length_error("value too long to protect");
  return DATA_BLOB{static_cast<DWORD>(size),
                   size ? static_cast<BYTE*>(const_cast<void*>(data)) : &nothing};
}

[[noreturn]] void encoding_failed() {
  throw std::runtime_error("base64 encoding failed (error " + std::to_string(GetLastError()) + ")");
}

}  // namespace

// Empty because Windows keeps the master key itself; there is no key file here to name.
std::filesystem::path key_path() { return {}; }

Protected protect(std::string_view clear) {
  DATA_BLOB in = input(clear.data(), clear.size());
  LocalBlob blob;
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, blob.out())) {
    // Read before the message is built, since allocating strings may change the thread's last
    // error.
    const DWORD error = GetLastError();
    throw KeyError(KeyError::Fault::refused,
                   "Windows cannot protect a value for this user (error " + std::to_string(error) + ")",
                   std::error_code(static_cast<int>(error), std::system_category()));
  }
  Protected out;
  out.value = form::text_of(form::Bytes(blob.data(), blob.data() + blob.size()));
  return out;
}

namespace form {

std::string to_base64(const Bytes& bytes) {
  if (bytes.empty()) return {};
  constexpr DWORD kFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD size = 0;  // with the terminating NUL
  // Base64 turns three bytes into four letters, so half the DWORD range leaves room for the longer
  // text. This first call only asks for the size: 3 bytes give 5, four letters and the NUL.
  if (bytes.size() > std::numeric_limits<DWORD>::max() / 2 ||
      !CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), kFlags, nullptr, &size))
    encoding_failed();
  std::string out(size, '\0');
  // On success this call sets `size` to the letters written without the NUL, 4 in that example.
  if (!CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), kFlags, out.data(), &size))
    encoding_failed();
  out.resize(size);  // now without it
  return out;
}

std::optional<Bytes> decode_base64(std::string_view text) {
  if (text.size() > std::numeric_limits<DWORD>::max()) return std::nullopt;
  DWORD size = 0;
  auto length = static_cast<DWORD>(text.size());
  // A length of 0 would make the API look for a terminating NUL, which a string_view need not
  // have; body_of() turns empty text away beforehand.
  if (!CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr))
    return std::nullopt;
  Bytes out(size);
  if (!CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, out.data(), &size, nullptr, nullptr))
    return std::nullopt;
  out.resize(size);
  return out;
}

Revealed open(const Bytes& body) {
  DATA_BLOB in = input(body.data(), body.size());
  LocalBlob clear;
  Revealed out;
  // With UI forbidden, a blob that would need a prompt fails instead of waiting for one. Failure
  // is returned in `out`, where protect() throws.
  if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, clear.out())) {
    out.value = std::string(clear.data(), clear.size());
  } else {
    out.error = "protected value does not open for this Windows user (error " +
                std::to_string(GetLastError()) + ")";
    // Another user's blob and a damaged one both end here; only the error number in the message
    // may tell them apart.
    out.closed = Revealed::Closed::other_key;
  }
  return out;
}

}  // namespace form
}  // namespace brenk::secrets
