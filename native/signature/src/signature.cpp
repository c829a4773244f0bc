/*
 * Hashes a file, lays out the text to be signed for a release, signs it, and checks a published
 * signature against a file. statement() alone decides the signed bytes: sign() signs its result,
 * while verify() parses the .sig text, passes the values back through statement() and checks the
 * signature over that rebuilt message. The publisher's functions throw Error; verify() catches it
 * and returns a refusal as text, with an empty string for success.
 */
#include "brenk/signature.h"

#include <sodium.h>

#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

namespace brenk::signature {
namespace {

// These words fix both the signed bytes and the layout verify() expects, so changing one makes
// .sig files already published fail.
const char* const kHeader = "brenk-release 1";
const char* const kApplication = "application";
const char* const kVersion = "version";
const char* const kDigest = "blake2b-256";
const char* const kSignature = "signature";
constexpr std::size_t kDigestBytes = 32;
constexpr std::size_t kPiece = 1 << 16;

bool ready() { return sodium_init() >= 0; }

std::string trim(std::string_view s) {
  const char* ws = " \t\r\n";
  auto a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return "";
  return std::string(s.substr(a, s.find_last_not_of(ws) - a + 1));
}

std::string to_base64(const unsigned char* data, std::size_t n) {
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, n, sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// Exactly `want` bytes from base64 text, or nothing.
std::optional<std::vector<unsigned char>> from_base64(const std::string& text, std::size_t want) {
  // Three spare bytes let a slightly overlong text decode and then fail the length test: a 64-byte
  // signature with AAAA put before its base64 gives 67 bytes.
  std::vector<unsigned char> out(want + 3);
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder stops at the first character outside base64 and still
  // reports success, so end must be compared with the end of the text. No character is skipped,
  // which is why keys are trimmed first.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || len != want)
    return std::nullopt;
  out.resize(len);
  return out;
}

// Keeps the decoded key for the length of one call and wipes it on leaving, also when an exception
// passes. Copying is disabled so that no second copy misses the wipe.
struct SecretKey {
  unsigned char bytes[crypto_sign_SECRETKEYBYTES];
  explicit SecretKey(const std::string& base64) {
    auto decoded = from_base64(trim(base64), sizeof bytes);
    // This throws before a key byte reaches the member, since a constructor that throws never gets
    // the destructor's wipe.
    if (!ready() || !decoded) throw Error("no es una clave secreta Ed25519 (64 bytes en base64)");
    std::copy(decoded->begin(), decoded->end(), bytes);
    sodium_memzero(decoded->data(), decoded->size());
  }
  ~SecretKey() { sodium_memzero(bytes, sizeof bytes); }
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
};

// Upper case is refused because verify() compares digests as text and file_digest() writes lower
// case.
bool is_digest(const std::string& s) {
  return s.size() == 2 * kDigestBytes &&
         s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The lines of a text, each without its LF and a CR before it.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // Stepping past the LF means the last line end adds no empty line; an extra blank line does
    // count, and verify() then refuses the text for having six.
    at = end + 1;
  }
  return lines;
}

// The value of a "<field> <value>" line; nothing when the line is another field's.
std::optional<std::string> field(const std::string& line, const char* name) {
  std::string prefix = std::string(name) + " ";
  if (!line.starts_with(prefix) || line.size() == prefix.size()) return std::nullopt;
  return line.substr(prefix.size());
}

}  // namespace

std::string file_digest(const std::string& path) {
  if (!ready()) throw Error("no se puede iniciar libsodium");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("no se puede abrir " + path);
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, kDigestBytes);
  std::vector<char> piece(kPiece);
  // The last read comes up short and sets the fail bit, yet gcount() still tells how many bytes
  // arrived, so they are hashed before the loop ends. A file of 200003 bytes takes three pieces of
  // 65536 and one of 3395.
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()),
                              static_cast<unsigned long long>(in.gcount()));
  }
  // The end of the file sets only the eof and fail bits; bad() means a read error, and the digest
  // would cover part of the file.
  if (in.bad()) throw Error("no se puede leer " + path);
  unsigned char digest[kDigestBytes];
  crypto_generichash_final(&state, digest, sizeof digest);
  char hex[2 * kDigestBytes + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::string statement(const Release& release) {
  // An LF inside a value would add a line to the signed text, and lines_of() would strip a CR at
  // its end, so verify() could not rebuild the message.
  for (const std::string* value : {&release.application, &release.version})
    if (value->empty() || value->find_first_of("\r\n") != std::string::npos)
      throw Error("el nombre de la aplicación y la versión deben ser una línea de texto no vacía");
  if (!is_digest(release.digest)) throw Error("un resumen son 64 dígitos hexadecimales en minúscula");
  return std::string(kHeader) + "\n" + kApplication + " " + release.application + "\n" + kVersion + " " +
         release.version + "\n" + kDigest + " " + release.digest + "\n";
}

KeyPair make_key_pair() {
  if (!ready()) throw Error("no se puede iniciar libsodium");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  KeyPair pair{to_base64(pk, sizeof pk), to_base64(sk, sizeof sk)};
  sodium_memzero(sk, sizeof sk);
  return pair;
}

std::string public_key_of(const std::string& secret_key) {
  SecretKey sk(secret_key);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_ed25519_sk_to_pk(pk, sk.bytes);
  return to_base64(pk, sizeof pk);
}

std::string sign(const Release& release, const std::string& secret_key) {
  std::string message = statement(release);
  SecretKey sk(secret_key);
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       sk.bytes);
  return message + kSignature + " " + to_base64(sig, sizeof sig) + "\n";
}

std::string verify(const std::string& file, const std::string& sig, const std::string& application,
                   const std::string& version, const std::string& public_key) {
  if (!ready()) return "no se puede comprobar la firma";
  std::string key_text = trim(public_key);
  if (key_text.empty()) return "no hay clave pública configurada (ajustes.ini, [actualizacion] clave_publica)";
  auto key = from_base64(key_text, crypto_sign_PUBLICKEYBYTES);
  if (!key) return "la clave pública configurada no es válida";

  auto lines = lines_of(sig);
  std::optional<std::string> app, ver, digest, signature;
  if (lines.size() == 5 && lines[0] == kHeader) {
    app = field(lines[1], kApplication);
    ver = field(lines[2], kVersion);
    digest = field(lines[3], kDigest);
    signature = field(lines[4], kSignature);
  }
  if (!app || !ver || !digest || !signature) return "la firma publicada no tiene el formato de una firma";
  auto sig_bytes = from_base64(*signature, crypto_sign_BYTES);
  std::string message;
  try {
    // Rebuilding the message from the parsed values, instead of using the received bytes, is what
    // makes LF and CR LF texts verify alike. It also turns away a malformed digest.
    message = statement({*app, *ver, *digest});
  } catch (const Error&) {
    return "la firma publicada no tiene el formato de una firma";
  }
  if (!sig_bytes || crypto_sign_verify_detached(sig_bytes->data(), reinterpret_cast<const unsigned char*>(message.data()),
                                                message.size(), key->data()) != 0)
    return "la firma publicada no es válida para la clave configurada";

  // From here on the statement is the publisher's own.
  if (*app != application) return "la firma es de otra aplicación (" + *app + ")";
  if (*ver != version) return "la firma es de otra versión (" + *ver + "), no de la " + version;
  std::string actual;
  try {
    // The file is hashed last, only once the statement holds and names the expected release.
    actual = file_digest(file);
  } catch (const Error&) {
    return "no se puede leer el fichero descargado";
  }
  if (actual != *digest) return "el fichero descargado no es el firmado";
  return "";
}

}  // namespace brenk::signature
