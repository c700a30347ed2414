/*
 * Enciphers and deciphers byte vectors with Blowfish in CBC mode with PKCS#7 style padding, on top
 * of the libcrypto block functions. The constructor derives the key schedule, and each direction
 * keeps its own chain block. That chain carries over from one call to the next, so messages must
 * be deciphered in the order they were enciphered; restarted gives a cipher with the same key and
 * fresh chains.
 */
#include "vorlance/user/profile/BlowfishCipher.h"

// The Blowfish block functions of libcrypto are its low-level interface, which
// OpenSSL 3 marks deprecated in favour of the legacy provider. The low-level
// form needs no provider module at run time and cannot fail, so it is kept.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace vorlance {

struct BlowfishCipher::Schedule {
    BF_KEY key{};
    // OPENSSL_cleanse is used because a plain memset before destruction may be optimised away.
    ~Schedule() { OPENSSL_cleanse(&key, sizeof(key)); }
};

BlowfishCipher::BlowfishCipher(std::vector<uint8_t> key) : schedule_(std::make_unique<Schedule>()) {
    // The schedule cycles through the key bytes and needs at least one.
    if (key.empty()) key.assign(8, 0);
    // The schedule reads at most 72 bytes (18 words); BF_set_key does the same.
    const int length = static_cast<int>(std::min<std::size_t>(key.size(), BF_ROUNDS * 4 + 8));
    BF_set_key(&schedule_->key, length, key.data());
    OPENSSL_cleanse(key.data(), key.size());
}

BlowfishCipher::BlowfishCipher(std::unique_ptr<Schedule> schedule, bool) : schedule_(std::move(schedule)) {}

// Defined here, where Schedule is complete, as its unique_ptr requires.
BlowfishCipher::~BlowfishCipher() = default;

// Copies the derived schedule, which is much cheaper than running BF_set_key again.
BlowfishCipher BlowfishCipher::restarted() const {
    auto schedule = std::make_unique<Schedule>();
    schedule->key = schedule_->key;
    return BlowfishCipher(std::move(schedule), true);
}

BlowfishCipher::Block BlowfishCipher::encrypt_block(const Block& block) const {
    Block out{};
    BF_ecb_encrypt(block.data(), out.data(), &schedule_->key, BF_ENCRYPT);
    return out;
}

BlowfishCipher::Block BlowfishCipher::decrypt_block(const Block& block) const {
    Block out{};
    BF_ecb_encrypt(block.data(), out.data(), &schedule_->key, BF_DECRYPT);
    return out;
}

void BlowfishCipher::encrypt(const std::vector<uint8_t>& plaintext, std::vector<uint8_t>& ciphertext) {
    // The pad is 1 to 8 bytes, never 0: 13 bytes get 3 and become 16, while 16 bytes get a full
    // block and become 24.
    const std::size_t pad = block_size - plaintext.size() % block_size;
    std::vector<uint8_t> padded(plaintext);
    padded.insert(padded.end(), pad, static_cast<uint8_t>(pad));

    ciphertext.clear();
    ciphertext.reserve(padded.size());
    if (encrypt_chain_.empty()) encrypt_chain_.assign(block_size, 0);
    for (std::size_t offset = 0; offset < padded.size(); offset += block_size) {
        Block x{};
        for (std::size_t i = 0; i < block_size; ++i) x[i] = padded[offset + i] ^ encrypt_chain_[i];
        const Block e = encrypt_block(x);
        ciphertext.insert(ciphertext.end(), e.begin(), e.end());
        encrypt_chain_.assign(e.begin(), e.end());
    }
    OPENSSL_cleanse(padded.data(), padded.size());
}

// The output is cleared first, so it must not be the same vector as the input. Failure is shown
// only by an empty result.
void BlowfishCipher::decrypt(const std::vector<uint8_t>& ciphertext, std::vector<uint8_t>& plaintext) {
    plaintext.clear();
    if (ciphertext.size() % block_size != 0) return;
    plaintext.reserve(ciphertext.size());
    if (!ciphertext.empty() && decrypt_chain_.empty()) decrypt_chain_.assign(block_size, 0);
    for (std::size_t offset = 0; offset < ciphertext.size(); offset += block_size) {
        Block e{};
        std::copy_n(ciphertext.begin() + static_cast<std::ptrdiff_t>(offset), block_size, e.begin());
        const Block x = decrypt_block(e);
        for (std::size_t i = 0; i < block_size; ++i) plaintext.push_back(x[i] ^ decrypt_chain_[i]);
        decrypt_chain_.assign(e.begin(), e.end());
    }
    if (plaintext.empty()) return;
    // The last byte is the pad length: 3 drops three bytes, while 0 or 9 clears the result.
    const uint8_t pad = plaintext.back();
    if (pad >= 1 && pad <= block_size) {
        plaintext.resize(plaintext.size() - pad);
    } else {
        plaintext.clear();
    }
}

}  // namespace vorlance
