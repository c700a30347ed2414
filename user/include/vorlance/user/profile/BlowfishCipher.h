#pragma once
// The cipher of profile LUT payloads and of their cache files: Blowfish (64-bit
// blocks, 16 rounds, the published key schedule; here with a 32-byte key) in
// cipher-block chaining from an all-zero initialisation vector, with PKCS#7
// padding to the 8-byte block. The block cipher is libcrypto's; the chaining
// and padding rules are ours:
//
// - The chaining state outlives a call. The first encrypt() of an object
//   chains from the zero vector, every later one from the last ciphertext
//   block of the call before, and likewise for decrypt(); the two directions
//   are independent. So items enciphered one after another by one object are
//   segments of one CBC stream: a film profile file's three LUT items must be
//   deciphered by one object in the same order, while a camera item and every
//   cache file start from the zero vector with a fresh object.
// - encrypt() always adds 1 to 8 padding bytes of that value (an empty input
//   gives one whole block).
// - decrypt() gives an empty result, and leaves the chaining state as it was,
//   when the input length is not a multiple of 8; and an empty result when the
//   last deciphered byte is not 1 to 8 (only that byte is looked at). A wrong
//   key mostly ends there too.
//
// An object is used by one thread at a time. It holds the key only as its key
// schedule, which is wiped when the object is destroyed. Deriving the schedule
// costs as much as enciphering about 4 KB; restarted() gives a further cipher
// under the same key without deriving it again.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vorlance {

class BlowfishCipher {
public:
    static constexpr std::size_t block_size = 8;
    using Block = std::array<uint8_t, block_size>;

    // Any key length is accepted. Bytes beyond the 72 the key schedule reads are
    // ignored, as in the published algorithm; an empty key stands for eight
    // zero bytes (the rule every profile reader applies to an empty key).
    explicit BlowfishCipher(std::vector<uint8_t> key);
    ~BlowfishCipher();
    BlowfishCipher(const BlowfishCipher&) = delete;
    BlowfishCipher& operator=(const BlowfishCipher&) = delete;

    // A cipher under this object's key whose chaining starts from the zero
    // vector in both directions, as a new object's would; this object's own
    // chaining state is left as it is. The key schedule is copied.
    BlowfishCipher restarted() const;

    // `ciphertext` is cleared, then filled. Never fails.
    void encrypt(const std::vector<uint8_t>& plaintext, std::vector<uint8_t>& ciphertext);
    // `plaintext` is cleared, then filled; left empty on invalid input.
    void decrypt(const std::vector<uint8_t>& ciphertext, std::vector<uint8_t>& plaintext);

    // One block through the block cipher alone (no chaining).
    Block encrypt_block(const Block& block) const;
    Block decrypt_block(const Block& block) const;

private:
    struct Schedule;
    // Takes a copied schedule; the second argument keeps it apart from the
    // public constructor when called with {}.
    BlowfishCipher(std::unique_ptr<Schedule> schedule, bool copied);
    std::unique_ptr<Schedule> schedule_;
    std::vector<uint8_t> encrypt_chain_;  // empty until the first block
    std::vector<uint8_t> decrypt_chain_;
};

}  // namespace vorlance
