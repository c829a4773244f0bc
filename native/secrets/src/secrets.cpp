#include "brenk/secrets.h"

#include <sodium.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace brenk::secrets {
namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

void start_sodium() {
  if (sodium_init() < 0) throw KeyError("libsodium cannot start");
}

// Reads the key; nullopt when the file does not exist.
std::optional<Key> read_key(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw KeyError("cannot read key file " + path.string() + ": " + std::strerror(errno));
  }
  Key key{};
  ssize_t got = ::read(fd, key.data(), key.size());
  ::close(fd);
  if (got != static_cast<ssize_t>(key.size()))
    throw KeyError("key file " + path.string() + " is damaged");
  return key;
}

Key create_key(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  Key key{};
  randombytes_buf(key.data(), key.size());
  // Written under a private name, then linked into place: a concurrent first
  // use either wins or reads the complete key of the one that did.
  auto tmp = path;
  tmp += ".tmp" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw KeyError("cannot create key file " + path.string() + ": " + std::strerror(errno));
  ::fchmod(fd, 0600);
  bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  ok = (::fsync(fd) == 0) && ok;
  ::close(fd);
  if (!ok) {
    ::unlink(tmp.c_str());
    throw KeyError("cannot write key file " + path.string());
  }
  if (::link(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    if (err == EEXIST) {
      if (auto other = read_key(path)) return *other;
    }
    throw KeyError("cannot create key file " + path.string() + ": " + std::strerror(err));
  }
  ::unlink(tmp.c_str());
  return key;
}

std::string to_base64(const std::vector<unsigned char>& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
  std::vector<unsigned char> out(text.size());
  size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

}  // namespace

std::filesystem::path key_path() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    throw KeyError("no data folder: neither XDG_DATA_HOME nor HOME is set");
  }
  return base / "brenk" / "secretbox.key";
}

bool is_protected(std::string_view text) { return text.starts_with(kPrefix); }

std::string protect(std::string_view clear) {
  start_sodium();
  auto path = key_path();
  auto found = read_key(path);
  Key key = found ? *found : create_key(path);
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size());
  unsigned char* nonce = box.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(clear.data()), clear.size(), nonce,
                        key.data());
  sodium_memzero(key.data(), key.size());
  return std::string(kPrefix) + to_base64(box);
}

Revealed reveal(std::string_view stored) {
  if (!is_protected(stored)) return {std::string(stored), {}};
  start_sodium();
  auto bytes = from_base64(stored.substr(kPrefix.size()));
  if (!bytes || bytes->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return {std::nullopt, "protected value is damaged"};
  auto path = key_path();
  auto key = read_key(path);
  if (!key) return {std::nullopt, "no key for this user at " + path.string()};
  const unsigned char* nonce = bytes->data();
  const unsigned char* cipher = nonce + crypto_secretbox_NONCEBYTES;
  size_t cipher_len = bytes->size() - crypto_secretbox_NONCEBYTES;
  std::string clear(cipher_len - crypto_secretbox_MACBYTES, '\0');
  int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()), cipher,
                                      cipher_len, nonce, key->data());
  sodium_memzero(key->data(), key->size());
  if (rc != 0) return {std::nullopt, "protected value does not open with this user's key"};
  return {std::move(clear), {}};
}

}  // namespace brenk::secrets
