#include "vorlance/user/profile/BlowfishCipher.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TestDir.h"

namespace vorlance {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes from_hex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string to_hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

BlowfishCipher::Block block(const std::string& hex) {
    BlowfishCipher::Block out{};
    const Bytes bytes = from_hex(hex);
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

Bytes bytes_of(const BlowfishCipher::Block& b) {
    return Bytes(b.begin(), b.end());
}

Bytes random_bytes(std::size_t n) {
    Bytes bytes(n);
    EXPECT_EQ(RAND_bytes(bytes.data(), static_cast<int>(n)), 1);
    return bytes;
}

Bytes padded(Bytes plain) {
    const std::size_t n = 8 - plain.size() % 8;
    plain.insert(plain.end(), n, uint8_t(n));
    return plain;
}

// The published ECB vectors of the algorithm's test set (8-byte keys).
TEST(BlowfishCipher, PublishedBlockVectors) {
    struct Vector {
        const char *key, *plain, *cipher;
    };
    const Vector vectors[] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
        {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
        {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
    };
    for (const Vector& v : vectors) {
        const BlowfishCipher cipher(from_hex(v.key));
        EXPECT_EQ(to_hex(bytes_of(cipher.encrypt_block(block(v.plain)))), v.cipher) << v.key;
        EXPECT_EQ(to_hex(bytes_of(cipher.decrypt_block(block(v.cipher)))), v.plain) << v.key;
    }
}

// The published key-schedule vectors: the key F0E1D2C3B4A5968778695A4B3C2D1E0F
// 0011223344556677 cut to 1 ... 24 bytes, each enciphering FEDCBA9876543210.
TEST(BlowfishCipher, PublishedKeyLengthVectors) {
    const std::string key = "f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677";
    const char* expected[] = {
        "f9ad597c49db005e", "e91d21c1d961a6d6", "e9c2b70a1bc65cf3", "be1e639408640f05", "b39e44481bdb1e6e",
        "9457aa83b1928c0d", "8bb77032f960629d", "e87a244e2cc85e82", "15750e7a4f4ec577", "122ba70b3ab64ae0",
        "3a833c9affc537f6", "9409da87a90f6bf2", "884f80625060b8b4", "1f85031c19e11968", "79d9373a714ca34f",
        "93142887ee3be15c", "03429e838ce2d14b", "a4299e27469ff67b", "afd5aed1c1bc96a8", "10851c0e3858da9f",
        "e6f51ed79b9db21f", "64a6e14afd36b46f", "80c7d7d45a5479ad", "05044b62fa52d080",
    };
    for (std::size_t length = 1; length <= 24; ++length) {
        const BlowfishCipher cipher(from_hex(key.substr(0, 2 * length)));
        EXPECT_EQ(to_hex(bytes_of(cipher.encrypt_block(block("fedcba9876543210")))), expected[length - 1]) << length;
    }
}

// The published CBC vector uses the IV FEDCBA9876543210; our chain starts from
// zero, so the IV goes into the first block by hand: C0 = E(P0 ^ IV) either way.
TEST(BlowfishCipher, PublishedChainVector) {
    Bytes plain = from_hex("37363534333231204e6f77206973207468652074696d6520666f722000000000");
    const Bytes iv = from_hex("fedcba9876543210");
    for (int i = 0; i < 8; ++i) plain[i] ^= iv[i];
    BlowfishCipher cipher(from_hex("0123456789abcdeff0e1d2c3b4a59687"));
    Bytes out;
    cipher.encrypt(plain, out);
    ASSERT_EQ(out.size(), 40u);  // the 32 bytes and a whole block of padding
    EXPECT_EQ(to_hex(Bytes(out.begin(), out.begin() + 32)),
              "6b77b4d63006dee605b156e27403979358deb9e7154616d959f1652bd5ff92cc");
}

TEST(BlowfishCipher, PaddingAndRoundTrips) {
    const Bytes key = random_bytes(32);
    {
        // An empty plaintext gives the encipherment of eight bytes of 8.
        BlowfishCipher cipher(key);
        Bytes out;
        cipher.encrypt({}, out);
        EXPECT_EQ(out, bytes_of(cipher.encrypt_block(block("0808080808080808"))));
        Bytes back{1, 2, 3};
        BlowfishCipher fresh(key);
        fresh.decrypt(out, back);
        EXPECT_TRUE(back.empty());
    }
    for (std::size_t length = 0; length <= 17; ++length) {
        const Bytes plain = random_bytes(length);
        BlowfishCipher one(key), other(key);
        Bytes sealed, again, opened;
        one.encrypt(plain, sealed);
        other.encrypt(plain, again);
        EXPECT_EQ(sealed.size(), (length / 8 + 1) * 8) << length;  // 8 gives 16, 13 gives 16
        EXPECT_EQ(sealed, again) << "two fresh objects agree";
        BlowfishCipher reader(key);
        reader.decrypt(sealed, opened);
        EXPECT_EQ(opened, plain) << length;
        // The padding bytes are the pad length: undo the chain by hand.
        const std::size_t last = sealed.size() - 8;
        BlowfishCipher::Block tail{};
        std::copy(sealed.begin() + last, sealed.end(), tail.begin());
        BlowfishCipher::Block raw = one.decrypt_block(tail);
        for (int i = 0; i < 8; ++i) raw[i] ^= last ? sealed[last - 8 + i] : 0;
        const std::size_t pad = 8 - length % 8;
        EXPECT_EQ(Bytes(raw.end() - pad, raw.end()), Bytes(pad, uint8_t(pad))) << length;
    }
}

TEST(BlowfishCipher, ChainsAcrossCallsOfOneObject) {
    const Bytes key = random_bytes(32);
    const Bytes items[] = {random_bytes(13), random_bytes(8), random_bytes(30)};
    BlowfishCipher writer(key);
    Bytes sealed[3];
    for (int i = 0; i < 3; ++i) writer.encrypt(items[i], sealed[i]);
    Bytes first_again;
    writer.encrypt(items[0], first_again);
    EXPECT_NE(first_again, sealed[0]) << "the second call chains from the first";

    BlowfishCipher reader(key);
    for (int i = 0; i < 3; ++i) {
        Bytes opened;
        reader.decrypt(sealed[i], opened);
        EXPECT_EQ(opened, items[i]) << i;
    }
    // A fresh object starts from the zero vector, so item 2 alone does not
    // come back (its first block chained from item 1's last).
    BlowfishCipher fresh(key);
    Bytes opened;
    fresh.decrypt(sealed[1], opened);
    EXPECT_NE(opened, items[1]);
}

TEST(BlowfishCipher, RestartedCipherStartsFromTheZeroVector) {
    const Bytes key = random_bytes(32);
    const Bytes items[] = {random_bytes(13), random_bytes(30)};
    // A cipher that has already chained in both directions.
    BlowfishCipher used(key), history(key);
    Bytes sealed, opened;
    for (const Bytes& item : items) {
        used.encrypt(item, sealed);
        history.encrypt(item, sealed);
    }
    used.decrypt(sealed, opened);
    history.decrypt(sealed, opened);

    BlowfishCipher restarted = used.restarted();
    BlowfishCipher fresh(key);
    for (const Bytes& item : items) {
        Bytes from_restarted, from_fresh;
        restarted.encrypt(item, from_restarted);
        fresh.encrypt(item, from_fresh);
        EXPECT_EQ(from_restarted, from_fresh);
    }
    BlowfishCipher reader = BlowfishCipher(key).restarted();  // outlives the cipher it came from
    BlowfishCipher sealer(key);
    for (const Bytes& item : items) {
        Bytes item_sealed, item_opened;
        sealer.encrypt(item, item_sealed);
        reader.decrypt(item_sealed, item_opened);
        EXPECT_EQ(item_opened, item);
    }
    // The original goes on from its own chain, as if nothing had been copied.
    Bytes next, expected;
    used.encrypt(items[0], next);
    history.encrypt(items[0], expected);
    EXPECT_EQ(next, expected);
    Bytes next_opened, expected_opened;
    used.decrypt(next, next_opened);
    history.decrypt(expected, expected_opened);
    EXPECT_EQ(next_opened, expected_opened);
}

TEST(BlowfishCipher, InvalidInputGivesAnEmptyResult) {
    const Bytes key = random_bytes(32);
    const Bytes item = random_bytes(20);
    BlowfishCipher writer(key);
    Bytes sealed;
    writer.encrypt(item, sealed);

    // Lengths that are not whole blocks: empty, and the chain is untouched, so
    // the real item still deciphers afterwards.
    BlowfishCipher reader(key);
    for (std::size_t length : {7u, 9u}) {
        Bytes out{9};
        reader.decrypt(Bytes(sealed.begin(), sealed.begin() + length), out);
        EXPECT_TRUE(out.empty()) << length;
    }
    Bytes out;
    reader.decrypt(sealed, out);
    EXPECT_EQ(out, item);

    // A last byte of 0 or above 8 is a bad pad.
    const BlowfishCipher blocks(key);
    for (const char* last_block : {"4142434445464700", "4142434445464709", "41424344454647ff"}) {
        BlowfishCipher fresh(key);
        Bytes result{1};
        fresh.decrypt(bytes_of(blocks.encrypt_block(block(last_block))), result);
        EXPECT_TRUE(result.empty()) << last_block;
    }
    // A wrong key mostly ends in a bad pad too; it never gives the plaintext.
    BlowfishCipher wrong(random_bytes(32));
    Bytes guessed;
    wrong.decrypt(sealed, guessed);
    EXPECT_NE(guessed, item);
}

TEST(BlowfishCipher, EmptyKeyIsEightZeroBytes) {
    BlowfishCipher empty({}), zeros(Bytes(8, 0));
    const Bytes plain = random_bytes(11);
    Bytes a, b;
    empty.encrypt(plain, a);
    zeros.encrypt(plain, b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(to_hex(bytes_of(empty.encrypt_block(block("0000000000000000")))), "4ef997456198dd78");
}

// Runs the Python reference over "<op> <key> <iv> <data>" lines.
std::vector<std::string> run_oracle(const std::vector<std::string>& lines) {
    const auto dir = vorlance::testing::fresh_test_dir();
    const std::string input = (dir / "oracle.in").string();
    {
        std::ofstream out(input);
        for (const auto& line : lines) out << line << "\n";
    }
    const std::string command =
        std::string(VORLANCE_PYTHON3) + " " + VORLANCE_BLOWFISH_ORACLE + " < " + input + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::vector<std::string> results;
    if (!pipe) return results;
    char buffer[1 << 16];
    while (std::fgets(buffer, sizeof(buffer), pipe)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        results.push_back(line);
    }
    ::pclose(pipe);
    return results;
}

// Another implementation reads what this one writes, and the other way round:
// single items from the zero vector, and three items chained as one stream.
TEST(BlowfishCipher, AgreesWithTheReferenceImplementation) {
    const Bytes key = random_bytes(32);
    const std::string zero_iv(16, '0');
    std::vector<std::string> lines;
    std::vector<Bytes> expected;
    for (std::size_t length = 0; length <= 17; ++length) {
        const Bytes plain = random_bytes(length);
        BlowfishCipher cipher(key);
        Bytes sealed;
        cipher.encrypt(plain, sealed);
        lines.push_back("dec " + to_hex(key) + " " + zero_iv + " " + to_hex(sealed));
        expected.push_back(padded(plain));
    }
    Bytes stream, stream_plain;
    BlowfishCipher chained(key);
    for (std::size_t length : {13u, 64u, 5u}) {
        const Bytes plain = random_bytes(length);
        Bytes sealed;
        chained.encrypt(plain, sealed);
        stream.insert(stream.end(), sealed.begin(), sealed.end());
        const Bytes p = padded(plain);
        stream_plain.insert(stream_plain.end(), p.begin(), p.end());
    }
    lines.push_back("dec " + to_hex(key) + " " + zero_iv + " " + to_hex(stream));
    expected.push_back(stream_plain);
    // The reference enciphers a padded text; ours must open it.
    const Bytes theirs_plain = random_bytes(21);
    lines.push_back("enc " + to_hex(key) + " " + zero_iv + " " + to_hex(padded(theirs_plain)));

    const auto results = run_oracle(lines);
    ASSERT_EQ(results.size(), lines.size()) << (results.empty() ? "no output" : results.front());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(results[i], to_hex(expected[i])) << i;
    BlowfishCipher reader(key);
    Bytes opened;
    reader.decrypt(from_hex(results.back()), opened);
    EXPECT_EQ(opened, theirs_plain);
}

}  // namespace
}  // namespace vorlance
