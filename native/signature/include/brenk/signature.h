// Origin check of a released executable.
//
// The publisher signs a short statement that names the application, the
// version folder and the executable's BLAKE2b-256 digest, with Ed25519
// (libsodium), and publishes it as "<executable>.sig" beside the executable.
// A downloaded file is genuine only when the statement's signature holds
// for the configured public key AND the statement names this application,
// this version folder and this file's digest: a build that the publisher
// signed for another version or another application is refused, so whoever
// controls the plain-FTP path cannot serve an old build under a new folder.
//
// The .sig file is UTF-8 text of five lines, each "<field> <value>":
//
//   brenk-release 1
//   application <application name>
//   version <version folder name>
//   blake2b-256 <digest: 64 lower-case hexadecimal digits>
//   signature <base64 of the 64-byte Ed25519 signature>
//
// The signed message is the first four lines, each ended by LF. A value is
// the rest of its line after the one blank, never empty and never holding a
// CR or LF, so the message is read one way only. Lines may end in CR LF (a
// file sent in FTP's ASCII mode); the signed message is the same.
//
// The digest is that of `b2sum -l 256 FILE` (BLAKE2b with a 32-byte output,
// libsodium's crypto_generichash), so a publisher can check it by hand.
// Files are read in pieces: no file is ever held whole in memory.
//
// Keys travel as base64 text: the public key (32 bytes) in the update's
// settings, the secret key (64 bytes) in the publisher's key file.
#pragma once

#include <stdexcept>
#include <string>

namespace brenk::signature {

// What a signature is about.
struct Release {
  std::string application;
  std::string version;
  std::string digest;  // 64 lower-case hex digits
};

// Thrown by the publisher's side (bad key, bad name, unreadable file).
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The BLAKE2b-256 digest of a file, in lower-case hex; Error when it cannot
// be read.
std::string file_digest(const std::string& path);

// The signed message of a release (the statement's first four lines); Error
// for an empty value or one holding CR or LF.
std::string statement(const Release& release);

// A new key pair, base64.
struct KeyPair {
  std::string public_key;
  std::string secret_key;
};
KeyPair make_key_pair();
// The public key that belongs to a secret key; Error when it is not one.
std::string public_key_of(const std::string& secret_key);

// The whole .sig text for a release; Error as statement() or for a bad key.
std::string sign(const Release& release, const std::string& secret_key);

// Empty when `file` is the executable that the publisher of `public_key`
// released as `application` `version`, according to `sig` (the .sig text,
// already bounded by the caller); otherwise why not, in words fit for the
// user.
std::string verify(const std::string& file, const std::string& sig, const std::string& application,
                   const std::string& version, const std::string& public_key);

}  // namespace brenk::signature
