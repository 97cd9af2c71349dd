#pragma once
// The league's signatures: Ed25519 (libsodium's crypto_sign). Each board
// keeps its secret key to itself; what it signs, everybody holding its
// public key can check, and nobody else can sign in its name.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace league {

// A board's secret key: the 32-byte seed its key pair is made from,
// written as 64 hex digits. Never printed, logged, sent or shown.
struct SecretKey {
  std::array<uint8_t, 32> seed{};
  ~SecretKey();
  SecretKey() = default;
  SecretKey(const SecretKey&) = default;
  SecretKey& operator=(const SecretKey&) = default;
};
// A board's public key, 32 bytes, written as 64 hex digits.
using PublicKey = std::array<uint8_t, 32>;
// A packet's signature, 64 bytes, written as 128 hex digits.
using Signature = std::array<uint8_t, 64>;

// A key pair drawn from the system's randomness; nothing when libsodium
// cannot start.
struct KeyPair {
  SecretKey secret;
  PublicKey publicKey{};
};
std::optional<KeyPair> NewKeyPair();
PublicKey PublicKeyOf(const SecretKey& secret);

Signature SignText(std::string_view text, const SecretKey& secret);
bool SignatureFits(std::string_view text, const Signature& signature, const PublicKey& key);

// Hex digits of the sizes above; lower or upper case is read, lower case written.
std::optional<SecretKey> ParseSecretKey(std::string_view hex);
std::optional<PublicKey> ParsePublicKey(std::string_view hex);
std::optional<Signature> ParseSignature(std::string_view hex);
std::string PublicKeyText(const PublicKey& key);
std::string SignatureText(const Signature& signature);
// Only for writing LEAGUE.CFG, which keeps it.
std::string SecretKeyText(const SecretKey& secret);

// A short fingerprint of a public key for reading out over the phone:
// "3f0c 91ab ...", the key itself in groups of four digits.
std::string KeyFingerprint(const PublicKey& key);

// A BLAKE2b hash of text, its first digits hex digits (at most 64): what
// tells one text from another, where nothing is secret.
std::string HashText(std::string_view text, size_t digits);
// Eight hex digits that tell one league's files from another's where
// several leagues share a mailer's directories.
std::string LeagueTag(std::string_view league);

}  // namespace league
