/*
 * Turns keys, signatures and hashes into hex text and back, and has libsodium make keys, sign and
 * verify. Every call into libsodium's signing, hashing or randomness first asks SodiumReady, while
 * the hex conversions work without it. A secret is held as its 32-byte seed and widened to
 * libsodium's 64-byte form just for the length of one call. ParseHex and HexText serve all the
 * fixed-size types, so their text forms follow the same rules.
 */
#include "league/signing.h"

#include <sodium.h>

#include <algorithm>

#include "platform/invariant.h"

namespace league {

namespace {

// signing.h fixes its array sizes without libsodium's constants, and libsodium writes through bare
// pointers; a size that differed would overrun an array, so it stops the build here.
static_assert(crypto_sign_SEEDBYTES == 32 && crypto_sign_PUBLICKEYBYTES == 32 && crypto_sign_BYTES == 64);

bool SodiumReady() {
  // sodium_init gives 0 the first time, 1 when already done and -1 on failure. The static keeps
  // the first answer, so a failure lasts as long as the process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// libsodium's form of a secret key: the seed and the public key after it,
// wiped once used.
struct ExpandedKey {
  unsigned char bytes[crypto_sign_SECRETKEYBYTES];
  explicit ExpandedKey(const SecretKey& secret) {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_seed_keypair(pk, bytes, secret.seed.data());
  }
  ~ExpandedKey() { sodium_memzero(bytes, sizeof bytes); }
  // Not copyable, so there is one set of expanded bytes and its destructor wipes it.
  ExpandedKey(const ExpandedKey&) = delete;
  ExpandedKey& operator=(const ExpandedKey&) = delete;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <size_t N>
std::optional<std::array<uint8_t, N>> ParseHex(std::string_view hex) {
  // The exact length is asked for first, so the loop cannot read past the text; an odd or empty
  // text ends here too.
  if (hex.size() != 2 * N) return std::nullopt;
  std::array<uint8_t, N> bytes{};
  for (size_t i = 0; i < N; ++i) {
    int high = HexValue(hex[2 * i]);
    int low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "3f" gives 3 * 16 + 15 = 63.
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return bytes;
}

std::string HexText(const uint8_t* bytes, size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

}  // namespace

// Runs for every copy of a key; sodium_memzero is used because a plain memset before the end of an
// object's life may be optimized away.
SecretKey::~SecretKey() { sodium_memzero(seed.data(), seed.size()); }

std::optional<KeyPair> NewKeyPair() {
  if (!SodiumReady()) return std::nullopt;
  KeyPair pair;
  randombytes_buf(pair.secret.seed.data(), pair.secret.seed.size());
  pair.publicKey = PublicKeyOf(pair.secret);
  return pair;
}

PublicKey PublicKeyOf(const SecretKey& secret) {
  PublicKey key{};
  if (!SodiumReady()) return key;
  ExpandedKey expanded(secret);
  // The public key is the second half of the expanded form, bytes 32 to 63.
  std::copy(expanded.bytes + crypto_sign_SEEDBYTES, expanded.bytes + crypto_sign_SECRETKEYBYTES, key.begin());
  return key;
}

Signature SignText(std::string_view text, const SecretKey& secret) {
  Signature signature{};
  if (!SodiumReady()) return signature;
  ExpandedKey expanded(secret);
  int made = crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(text.data()),
                                  text.size(), expanded.bytes);
  VELKO_ASSERT(made == 0, "Ed25519 signs any text");
  return signature;
}

bool SignatureFits(std::string_view text, const Signature& signature, const PublicKey& key) {
  return SodiumReady() && crypto_sign_verify_detached(signature.data(),
                                                      reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                                      key.data()) == 0;
}

std::optional<SecretKey> ParseSecretKey(std::string_view hex) {
  auto bytes = ParseHex<32>(hex);
  if (!bytes) return std::nullopt;
  SecretKey secret;
  secret.seed = *bytes;
  // The parsed array has no wiping destructor of its own, unlike SecretKey, so this second copy of
  // the seed is cleared by hand.
  sodium_memzero(bytes->data(), bytes->size());
  return secret;
}

std::optional<PublicKey> ParsePublicKey(std::string_view hex) { return ParseHex<32>(hex); }
std::optional<Signature> ParseSignature(std::string_view hex) { return ParseHex<64>(hex); }
std::string PublicKeyText(const PublicKey& key) { return HexText(key.data(), key.size()); }
std::string SignatureText(const Signature& signature) { return HexText(signature.data(), signature.size()); }
std::string SecretKeyText(const SecretKey& secret) { return HexText(secret.seed.data(), secret.seed.size()); }

std::string KeyFingerprint(const PublicKey& key) {
  // 16 bytes make 32 digits, shown as eight groups of four.
  unsigned char hash[crypto_generichash_BYTES_MIN] = {};
  if (SodiumReady()) crypto_generichash(hash, sizeof hash, key.data(), key.size(), nullptr, 0);
  std::string hex = HexText(hash, sizeof hash);
  std::string text;
  for (size_t i = 0; i < hex.size(); i += 4) {
    if (i > 0) text += ' ';
    text += hex.substr(i, 4);
  }
  return text;
}

std::string HashText(std::string_view text, size_t digits) {
  unsigned char hash[32] = {};
  if (SodiumReady()) {
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
  }
  // Hashed to 32 bytes whatever digits is, then cut: BLAKE2b's output depends on the length asked
  // for, so this keeps a short text the beginning of a longer one.
  return HexText(hash, sizeof hash).substr(0, digits);
}

std::string LeagueTag(std::string_view league) { return HashText(league, 8); }

}  // namespace league
