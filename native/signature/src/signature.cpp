#include "brenk/signature.h"

#include <sodium.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace brenk::signature {
namespace {

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n";
  auto a = s.find_first_not_of(ws);
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

std::optional<std::vector<unsigned char>> from_base64(const std::string& text, std::size_t want) {
  std::vector<unsigned char> out(want + 3);
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || len != want)
    return std::nullopt;
  out.resize(len);
  return out;
}

}  // namespace

std::string verify_file(const std::string& file, const std::string& signature,
                        const std::string& public_key_b64) {
  if (sodium_init() < 0) return "no se puede comprobar la firma";
  auto key = from_base64(trim(public_key_b64), crypto_sign_PUBLICKEYBYTES);
  if (trim(public_key_b64).empty()) return "no hay clave publica configurada";
  if (!key) return "la clave publica configurada no es valida";
  std::vector<unsigned char> sig;
  if (signature.size() == crypto_sign_BYTES) {
    sig.assign(signature.begin(), signature.end());
  } else if (auto decoded = from_base64(trim(signature), crypto_sign_BYTES)) {
    sig = *decoded;
  } else {
    return "la firma publicada no es valida";
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return "no se puede leer el fichero descargado";
  // A plain (not pre-hashed) Ed25519 signature covers the whole message.
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return "no se puede leer el fichero descargado";
  if (crypto_sign_verify_detached(sig.data(), data.data(), data.size(), key->data()) != 0)
    return "la firma del fichero descargado no es valida";
  return "";
}

}  // namespace brenk::signature
