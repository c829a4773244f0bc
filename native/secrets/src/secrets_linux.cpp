// Per-user protection on Linux: libsodium secretbox under a key file of the
// user's own (brenk/secrets.h).
#include "brenk/secrets.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brenk/files.h"
#include "form.h"

namespace brenk::secrets {
namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;
using Fault = KeyError::Fault;

void start_sodium() {
  if (sodium_init() < 0) throw KeyError(Fault::no_library, "libsodium cannot start");
}

static_assert(form::kSecretbox.smallest == crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);

[[noreturn]] void unusable(const std::filesystem::path& path, Fault fault, const std::string& why, int error = 0) {
  throw KeyError(fault, "key file " + path.string() + " " + why,
                 error ? std::error_code(error, std::generic_category()) : std::error_code());
}

[[noreturn]] void unreadable(const std::filesystem::path& path, int error) {
  unusable(path, Fault::unreadable, std::string("cannot be read: ") + std::strerror(error), error);
}

[[noreturn]] void damaged(const std::filesystem::path& path) {
  unusable(path, Fault::damaged,
           "is damaged: it does not hold a key of " + std::to_string(crypto_secretbox_KEYBYTES) + " bytes");
}

// Reads the key; nullopt when the file does not exist. A key of another
// length is damaged; one that group or others may read is made owner-only
// (`mended` says so), or refused where that cannot be done.
std::optional<Key> read_key(const std::filesystem::path& path, bool& mended) {
  files::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    // Missing, or below a plain file: no key stands there (and none can be made).
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    unreadable(path, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) unreadable(path, errno);
  if (S_ISDIR(st.st_mode)) unusable(path, Fault::folder, "is a folder, not a file");
  if (!S_ISREG(st.st_mode)) unusable(path, Fault::not_a_file, "is not a plain file");
  if (st.st_size != static_cast<off_t>(crypto_secretbox_KEYBYTES)) damaged(path);
  if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    if (::fchmod(fd.get(), st.st_mode & S_IRWXU) != 0) {
      const int error = errno;
      unusable(path, Fault::readable_by_others,
               std::string("may be read by others and cannot be made owner-only: ") + std::strerror(error), error);
    }
    mended = true;
  }
  Key key{};
  std::size_t got = 0;
  while (got < key.size()) {
    ssize_t n = ::read(fd.get(), key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != key.size()) {
    sodium_memzero(key.data(), key.size());
    damaged(path);
  }
  // A creation killed between putting the key in place and removing its
  // own name leaves a second copy of the key: it goes now, not at a next
  // creation that never comes.
  files::remove_leftovers(path);
  return key;
}

// The key file made once, whoever races to make it: each contender writes a
// whole key of its own and links it into place only when the name is free,
// so the first one stands and every other contender reads it.
Key create_key(const std::filesystem::path& path, bool& mended) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  Key key{};
  randombytes_buf(key.data(), key.size());
  bool made = false;
  try {
    made = files::create(path, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), 0600);
  } catch (const files::Error& e) {
    sodium_memzero(key.data(), key.size());
    throw KeyError(Fault::not_made, e.what(), e.error());
  }
  if (made) return key;
  sodium_memzero(key.data(), key.size());
  if (auto winner = read_key(path, mended)) return *winner;
  throw KeyError(Fault::not_made, "key file " + path.string() + " vanished while it was being made",
                 std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace

std::filesystem::path key_path() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    throw KeyError(Fault::no_data_folder, "no data folder: neither XDG_DATA_HOME nor HOME is set");
  }
  return base / "brenk" / "secretbox.key";
}

Protected protect(std::string_view clear) {
  start_sodium();
  Protected out;
  auto path = key_path();
  auto found = read_key(path, out.key_mended);
  Key key = found ? *found : create_key(path, out.key_mended);
  form::Bytes box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size());
  unsigned char* nonce = box.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(clear.data()), clear.size(), nonce,
                        key.data());
  sodium_memzero(key.data(), key.size());
  out.value = form::text_of(box);
  return out;
}

namespace form {

std::string to_base64(const Bytes& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<Bytes> decode_base64(std::string_view text) {
  Bytes out(text.size());
  size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

Revealed open(const Bytes& box) {
  start_sodium();
  Revealed out;
  auto path = key_path();
  auto key = read_key(path, out.key_mended);
  if (!key) {
    out.error = "no key for this user at " + path.string();
    out.closed = Revealed::Closed::no_key;
    return out;
  }
  const unsigned char* nonce = box.data();
  const unsigned char* cipher = nonce + crypto_secretbox_NONCEBYTES;
  size_t cipher_len = box.size() - crypto_secretbox_NONCEBYTES;
  std::string clear(cipher_len - crypto_secretbox_MACBYTES, '\0');
  int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()), cipher,
                                      cipher_len, nonce, key->data());
  sodium_memzero(key->data(), key->size());
  if (rc != 0) {
    out.error = "protected value does not open with this user's key";
    out.closed = Revealed::Closed::other_key;
  } else {
    out.value = std::move(clear);
  }
  return out;
}

}  // namespace form

}  // namespace brenk::secrets
