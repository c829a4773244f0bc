// sign_release: the publisher's side of the self-update's origin check.
//
//   sign_release keygen CLAVE
//       Makes a new key pair. The secret key goes into the file CLAVE,
//       created readable by its owner only (an existing file is never
//       overwritten); the public key is printed, for "clave_publica" in the
//       [actualizacion] section of every installation's ajustes.ini.
//   sign_release public-key CLAVE
//       Prints the public key of the secret key in CLAVE.
//   sign_release sign CLAVE APLICACION VERSION EJECUTABLE
//       Writes EJECUTABLE.sig: the statement that EJECUTABLE is the release
//       of APLICACION in the version folder VERSION, signed with CLAVE.
//       Publish both files in APLICACION/VERSION/ on the update server.
//
// Exit status 0 on success, 1 on a failure (said on standard error, in
// Spanish like every text of the system), 2 on a wrong command line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "brenk/signature.h"

namespace sig = brenk::signature;

namespace {

constexpr std::size_t kMaxKeyFile = 1024;

int usage() {
  std::cerr << "uso: sign_release keygen CLAVE\n"
               "     sign_release public-key CLAVE\n"
               "     sign_release sign CLAVE APLICACION VERSION EJECUTABLE\n";
  return 2;
}

std::string read_key(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw sig::Error("no se puede abrir el fichero de clave " + path);
  std::string text(kMaxKeyFile + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxKeyFile) throw sig::Error(path + " no es un fichero de clave");
  return text;
}

void keygen(const std::string& path) {
  sig::KeyPair pair = sig::make_key_pair();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) throw sig::Error("no se puede crear " + path + ": " + std::strerror(errno));
  std::string line = pair.secret_key + "\n";
  bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fsync(fd) == 0;
  int saved = errno;
  close(fd);
  if (!written) {
    unlink(path.c_str());
    throw sig::Error("no se puede escribir " + path + ": " + std::strerror(saved));
  }
  std::cout << pair.public_key << "\n";
}

void sign(const std::string& key_file, const std::string& application, const std::string& version,
          const std::string& executable) {
  std::string text = sig::sign({application, version, sig::file_digest(executable)}, read_key(key_file));
  std::string out = executable + ".sig";
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) throw sig::Error("no se puede escribir " + out);
  std::cout << out << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string command = argv[1];
  try {
    if (command == "keygen" && argc == 3) {
      keygen(argv[2]);
    } else if (command == "public-key" && argc == 3) {
      std::cout << sig::public_key_of(read_key(argv[2])) << "\n";
    } else if (command == "sign" && argc == 6) {
      sign(argv[2], argv[3], argv[4], argv[5]);
    } else {
      return usage();
    }
  } catch (const sig::Error& e) {
    std::cerr << "sign_release: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
