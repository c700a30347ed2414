// Signing of one request digest from the expanded private key, against
// libsodium's own signing from the seed as the baseline of the same run. Both
// compute one SHA-512 nonce, one fixed-base multiplication and one challenge
// hash, so the ratio SignFromExpandedKey / LibsodiumSignFromSeed should stay
// near 1; a large ratio means the composed signing path went astray.

#include <benchmark/benchmark.h>
#include <sodium.h>

#include "vorlance/foundation/Ed25519.h"

namespace {

using namespace vorlance::ed25519;

unsigned char seed[crypto_sign_SEEDBYTES] = {0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60};

Digest request_digest() {
    return Digest([](Digest::Calculator& c) {
        c.append(std::string("get-film-profile-list"));
        c.append(uint32_t{1700000000});
    });
}

void LibsodiumSignFromSeed(benchmark::State& state) {
    if (sodium_init() < 0) state.SkipWithError("sodium_init failed");
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, seed);
    const Digest digest = request_digest();
    unsigned char signature[crypto_sign_BYTES];
    for (auto _ : state) {
        crypto_sign_detached(signature, nullptr, digest.data(), digest.size(), sk);
        benchmark::DoNotOptimize(signature);
    }
}
BENCHMARK(LibsodiumSignFromSeed);

void SignFromExpandedKey(benchmark::State& state) {
    keys::Private key;
    crypto_hash_sha512(key.data(), seed, sizeof seed);
    key[0] &= 248;
    key[31] &= 127;
    key[31] |= 64;
    const KeyPair pair(key.encode());
    if (!pair.valid) state.SkipWithError("key pair is not valid");
    const Digest digest = request_digest();
    for (auto _ : state) {
        auto signature = pair.sign(digest);
        benchmark::DoNotOptimize(signature->data());
    }
}
BENCHMARK(SignFromExpandedKey);

}  // namespace
